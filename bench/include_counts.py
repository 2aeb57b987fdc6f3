#!/usr/bin/env python3
"""How many units include each heavy header, and through which include.

    include_counts.py [--header TEXT]... [--jobs N] BUILD_DIR

Preprocesses every unit of BUILD_DIR/compile_commands.json with -H (no code
is generated) and prints, for each header whose path contains TEXT (default:
the headers named in DEFAULT_HEADERS), the number of units that include it,
directly from the .cpp or through other headers, and the includes of the
units' own .cpp through which it arrives most often.
"""
import argparse
import collections
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

DEFAULT_HEADERS = [
    "/pugixml.hpp", "/nlohmann/json.hpp", "/re2/re2.h", "/absl/", "/c++/12/regex",
    "/curl/curl.h", "/openssl/", "/codec/xml_reader.h", "/codec/convert.h",
    "/codec/json_typed.h", "/service/client.h",
]
COMPILER = re.compile(r"(clang\+\+|[gc]\+\+)(-[\d.]+)?$")


def preprocess_command(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    # Anything before the compiler is a launcher (ccache, a timer).
    start = next(i for i, a in enumerate(args) if COMPILER.search(os.path.basename(a)))
    out, skip = [], False
    for a in args[start:]:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-MD", "-MMD", "-c") or a.startswith("-ftime-trace"):
            continue
        out.append(a)
    return out + ["-E", "-H", "-o", os.devnull]


def include_tree(entry):
    """(unit, [(depth, path)]) in the order the preprocessor met them."""
    proc = subprocess.run(preprocess_command(entry), cwd=entry["directory"],
                          capture_output=True, text=True)
    if proc.returncode != 0:
        sys.stderr.write(f"include_counts: {entry['file']} failed:\n{proc.stderr[-2000:]}")
    tree = []
    for line in proc.stderr.splitlines():
        m = re.match(r"^(\.+) (.*)$", line)
        if m:
            tree.append((len(m.group(1)), os.path.normpath(m.group(2))))
    return entry["file"], tree


def short_path(path, source):
    if path.startswith(source + os.sep):
        return os.path.relpath(path, source)
    m = re.search(r"/include/(c\+\+/\d+/|x86_64-linux-gnu/)?(.*)", path)
    return "<" + m.group(2) + ">" if m else path


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--header", action="append", help="part of a header's path (repeatable)")
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--via", type=int, default=4, help="includes shown per header")
    ap.add_argument("build")
    args = ap.parse_args()
    wanted = args.header or DEFAULT_HEADERS
    entries = json.load(open(os.path.join(args.build, "compile_commands.json")))
    source = os.path.commonpath([e["file"] for e in entries])

    units = collections.defaultdict(set)     # wanted -> units including it
    direct = collections.defaultdict(set)    # wanted -> units whose .cpp includes it
    via = collections.defaultdict(collections.Counter)  # wanted -> the .cpp's include -> units
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for unit, tree in pool.map(include_tree, entries):
            top = None
            for depth, path in tree:
                if depth == 1:
                    top = path
                for w in wanted:
                    if w in path and unit not in units[w]:
                        units[w].add(unit)
                        if depth == 1:
                            direct[w].add(unit)
                        via[w][short_path(top, source)] += 1

    n = len(entries)
    print(f"units of {args.build}: {n}")
    print(f"  {'header':<24} {'units':>5} {'direct':>6}  most often through (the unit's own include: units)")
    for w in wanted:
        through = ", ".join(f"{h}: {c}" for h, c in via[w].most_common(args.via))
        print(f"  {w.strip('/'):<24} {len(units[w]):5d} {len(direct[w]):6d}  {through}")


if __name__ == "__main__":
    main()
