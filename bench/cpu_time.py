#!/usr/bin/env python3
"""CPU seconds (user + system) of a command and of everything it ran.

    cpu_time.py --units LOG COMMAND...   as a compiler launcher
        (CMAKE_CXX_COMPILER_LAUNCHER): appends "seconds<TAB>object file" to
        LOG, the object being the argument after -o
    cpu_time.py --total FILE COMMAND...  writes "seconds" to FILE

The figure is the rusage of the command's process as wait4 reports it: its
own time and that of every descendant it waited for (the compiler proper and
the assembler under the driver; ninja's jobs and the linker under cmake
--build). The command's exit status is passed on.
"""
import os
import sys


def run(argv):
    pid = os.posix_spawnp(argv[0], argv, os.environ)
    _, status, usage = os.wait4(pid, 0)
    return os.waitstatus_to_exitcode(status), usage.ru_utime + usage.ru_stime


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ("--units", "--total"):
        sys.exit(__doc__)
    mode, out, argv = sys.argv[1], sys.argv[2], sys.argv[3:]
    code, seconds = run(argv)
    if mode == "--total":
        with open(out, "w") as f:
            f.write(f"{seconds:.2f}\n")
    else:
        target = argv[argv.index("-o") + 1] if "-o" in argv[:-1] else argv[-1]
        # One short write to a file opened for appending: lines of parallel
        # compilers do not interleave.
        with open(out, "a") as f:
            f.write(f"{seconds:.2f}\t{target}\n")
    # A signal's death comes back as a negative code; the shell's 128 + N
    # keeps it visible to ninja.
    sys.exit(code if code >= 0 else 128 - code)


if __name__ == "__main__":
    main()
