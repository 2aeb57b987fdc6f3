#!/usr/bin/env python3
"""xfrutil.exe on a real Windows console, under Wine.

Given a Unix pseudo-terminal as its standard streams, a Windows program under
Wine gets a console of its own, which Wine draws into the terminal with escape
sequences. This check types at that console through a pseudo-terminal of its
own (standard input may be closed) and reads back what it shows:

  1. auth-config: the Access Key typed is echoed, the Secret Key typed never
     reaches the console in any form, the other prompts take a bare Enter, the
     run ends with status 0 and the file it says it saved holds the key pair;
  2. against an xfr-emulator on 127.0.0.1 holding addresses whose names mix
     CJK and ASCII (made with the Linux program), a list-address table and a
     get-address envelope on the console, drawn into screen rows, against the
     Linux program's output through a pipe drawn the same way;
  3. Ctrl+C typed at the console (byte 0x03) ends wait-job of a job that never
     starts (its envelope naming the state it last saw), and auth-config at
     the Secret Key prompt, within 6 s, each with the envelope that says the
     run was interrupted, the configuration file before it unchanged and
     nothing left beside it; and wait-job's progress line, before that, is
     one row redrawn in place;
  4. with no arguments and a console of its own (a double click from the
     desktop) the notice shows and the run waits for a key; started from cmd,
     which shares its console, it prints what the Linux program prints.

Wine's console counts every character as one column, a wide one too, and
expands a tab to the next stop as it counts: after a CJK name a terminal shows
the next column where the console's count puts it, not where Linux's does.
So a table that differs drawn by display width is compared as the console
counts, one column a character: the same characters in the same cells. Spaces
that a tab swallows show on no screen; scripts/test-windows.sh compares the
bytes through a pipe.

The caller sets WINEPREFIX and keeps a wineserver running. Every child is
bounded in time and stopped by its own process id. One line per check; exit
status 1 when any check fails.
"""

import argparse
import codecs
import fcntl
import json
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import termios
import time
import unicodedata

COLUMNS, LINES = 200, 60
CTRL_C_BOUND_S = 6.0
# STATUS_CONTROL_C_EXIT (0xC000013A) as Wine hands a Windows exit code on:
# its low byte.
CTRL_C_STATUS = 0x3A
KEY_ID = "AKCONSOLECHECK"
KEY_SECRET = "SKconsole-Check-7q4"

SECRETS = []  # masked in everything this check prints


def masked(text):
    for secret in SECRETS:
        text = text.replace(secret, "<secret>")
    return text


def say(line):
    print(masked("console: " + line), flush=True)


class CheckFailed(Exception):
    pass


# --- the screen ------------------------------------------------------------

def display_width(ch):
    if unicodedata.combining(ch):
        return 0
    return 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1


def one_column(ch):
    return 0 if unicodedata.combining(ch) else 1


_WIDE_TAIL = object()  # the right half of a two-column character


class Screen:
    """A terminal of COLUMNS x LINES drawing what Wine's console sends it.

    Rows scroll into a history, so every row ever drawn can be read back.
    `width` gives the columns a character takes: display_width as a terminal
    draws it, or one_column as Wine's console counts."""

    def __init__(self, width=display_width, columns=COLUMNS, lines=LINES):
        self.width, self.columns, self.lines = width, columns, lines
        self.rows = [[]]
        self.top = 0  # history row shown at the window's first line
        self.row = self.col = 0
        self.decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self.pending = ""
        self.unknown = []  # escape sequences this screen does not draw

    def feed(self, data):
        self.pending += self.decoder.decode(data)
        text, self.pending = self.pending, ""
        i = 0
        while i < len(text):
            ch = text[i]
            if ch == "\x1b":
                end = self._escape(text, i)
                if end is None:  # cut in the middle: wait for the rest
                    self.pending = text[i:]
                    return
                i = end
                continue
            if ch < " " or ch == "\x7f":
                self._control(ch)
            else:
                self._put(ch)
            i += 1

    def _escape(self, text, i):
        if i + 1 >= len(text):
            return None
        kind = text[i + 1]
        if kind == "[":
            m = re.compile(r"\[([0-9;?]*)([ -/]*)([@-~])").match(text, i + 1)
            if not m:
                return None if len(text) - i < 32 else self._note(text[i:i + 8], i + 2)
            self._csi(m.group(1), m.group(2), m.group(3), text[i:m.end()])
            return m.end()
        if kind == "]":  # window title and the like, up to BEL or ST
            for end_mark in ("\x07", "\x1b\\"):
                j = text.find(end_mark, i + 2)
                if j >= 0:
                    return j + len(end_mark)
            return None
        if kind in "78=>":  # cursor save/restore, keypad modes
            return i + 2
        if kind == "\x1b":  # a second ESC cancels the first, as on a terminal
            return i + 1
        return self._note(text[i:i + 2], i + 2)

    def _note(self, seq, end):
        self.unknown.append(seq)
        return end

    def _csi(self, params, inter, final, seq):
        if params.startswith("?"):
            if final in "hl":  # cursor shown or hidden, and other modes: nothing drawn
                return
            self.unknown.append(seq)
            return
        nums = [int(p) if p else 0 for p in params.split(";")] if params else []

        def arg(k, default):
            return nums[k] if len(nums) > k and nums[k] else default

        if inter:
            self.unknown.append(seq)
        elif final == "m":
            pass  # colours
        elif final == "C":
            self.col = min(self.columns - 1, self.col + arg(0, 1))
        elif final == "D":
            self.col = max(0, self.col - arg(0, 1))
        elif final == "A":
            self.row = max(self.top, self.row - arg(0, 1))
        elif final == "B":
            self.row = min(self.top + self.lines - 1, self.row + arg(0, 1))
            self._reach(self.row)
        elif final == "G":
            self.col = min(self.columns - 1, arg(0, 1) - 1)
        elif final in "Hf":
            self.row = self.top + min(self.lines, arg(0, 1)) - 1
            self.col = min(self.columns, arg(1, 1)) - 1
            self._reach(self.row)
        elif final == "K":
            line = self.rows[self.row]
            mode = nums[0] if nums else 0
            if mode == 0:
                del line[self.col:]
            elif mode == 1:
                for c in range(min(self.col + 1, len(line))):
                    line[c] = None
            else:
                line.clear()
        elif final == "J":
            mode = nums[0] if nums else 0
            if mode in (2, 3):
                for r in range(self.top, len(self.rows)):
                    self.rows[r] = []
            elif mode == 0:
                del self.rows[self.row][self.col:]
                for r in range(self.row + 1, len(self.rows)):
                    self.rows[r] = []
            else:
                self.unknown.append(seq)
        elif final == "X":
            line = self.rows[self.row]
            for c in range(self.col, min(len(line), self.col + arg(0, 1))):
                line[c] = None
        else:
            self.unknown.append(seq)

    def _reach(self, row):
        while len(self.rows) <= row:
            self.rows.append([])
        if row >= self.top + self.lines:
            self.top = row - self.lines + 1

    def _control(self, ch):
        if ch == "\r":
            self.col = 0
        elif ch == "\n":
            self.row += 1
            self._reach(self.row)
        elif ch == "\b":
            self.col = max(0, self.col - 1)
        elif ch == "\t":
            self.col = min(self.columns - 1, (self.col // 8 + 1) * 8)
        elif ch == "\x07":
            pass
        else:
            self.unknown.append(repr(ch))

    def _put(self, ch):
        w = self.width(ch)
        if w == 0:
            return
        if self.col + w > self.columns:  # wraps to the next row
            self.col = 0
            self.row += 1
            self._reach(self.row)
        line = self.rows[self.row]
        while len(line) < self.col + w:
            line.append(None)
        line[self.col] = ch
        if w == 2:
            line[self.col + 1] = _WIDE_TAIL
        self.col += w

    def text_rows(self):
        """The rows drawn, trailing spaces and trailing empty rows left out."""
        out = []
        for line in self.rows:
            out.append("".join(" " if c is None else c for c in line if c is not _WIDE_TAIL).rstrip())
        while out and not out[-1]:
            out.pop()
        return out


def draw(data, width, tty=False):
    """Rows of `data` drawn on a Screen; `tty`: as a terminal shows the bytes
    of a program writing to it directly (a line feed also returns)."""
    s = Screen(width)
    s.feed(data.replace(b"\n", b"\r\n") if tty else data)
    return s


def strip_escapes(data):
    """The bytes Wine's console sent, without its escape sequences."""
    return re.sub(rb"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b\][^\x07]*\x07|\x1b.", b"", data)


# --- programs on the console -------------------------------------------------

def clean_env(extra):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("XFR_") and k.lower() not in
           ("http_proxy", "https_proxy", "no_proxy", "all_proxy", "debug")}
    # Wine's console writes to the terminal in the locale's character set; in
    # the C locale CJK would come out as "?".
    env.update({"LC_ALL": "C.UTF-8", "LANG": "C.UTF-8", "TERM": "xterm", "WINEDEBUG": "-all"})
    env.update(extra)
    return env


class Console:
    """One program run under Wine with a pseudo-terminal as its console."""

    def __init__(self, argv, env, limit_s):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:  # the child: the terminal is its standard streams
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", LINES, COLUMNS, 0, 0))
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        self.started = time.monotonic()
        self.deadline = self.started + limit_s
        self.raw = bytearray()
        self.screen = Screen()
        self.status = None  # exit status once it ended
        self.ended_at = None
        self.closed = False  # the terminal's far side is closed
        self.fd_open = True

    def _read(self, wait_s):
        if self.closed:
            time.sleep(wait_s)
            return
        ready, _, _ = select.select([self.fd], [], [], wait_s)
        if not ready:
            return
        try:
            data = os.read(self.fd, 65536)
        except OSError:  # EIO: every holder of the terminal closed it
            data = b""
        if not data:
            self.closed = True
            return
        self.raw += data
        self.screen.feed(data)

    def _reap(self):
        if self.status is None:
            pid, st = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = os.waitstatus_to_exitcode(st)
                self.ended_at = time.monotonic()
        return self.status is not None

    def shows(self, text):
        text = text.rstrip()  # rows are read without their trailing spaces
        return any(text in row for row in self.screen.text_rows())

    def wait_for(self, text, what):
        """Reads until a row shows `text`; fails when the run ends first or
        outlives its limit."""
        while not self.shows(text):
            if self._reap() or time.monotonic() > self.deadline:
                self.stop()
                raise CheckFailed("%s did not show %r; the console showed:\n%s" % (
                    what, text, self.show()))
            self._read(0.05)

    def pump(self, seconds):
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            self._read(0.05)

    def _wait_raw(self):
        # Wine's console takes the terminal out of line mode only when the
        # program first reads from it, a moment after the prompt shows; typed
        # before that, the terminal itself would echo and turn CR into LF.
        while termios.tcgetattr(self.fd)[3] & (termios.ICANON | termios.ECHO):
            if self._reap() or time.monotonic() > self.deadline:
                self.stop()
                raise CheckFailed("the console never took the terminal out of line mode:\n" + self.show())
            self._read(0.01)

    def type(self, text):
        self._wait_raw()
        for ch in text.encode("utf-8"):
            os.write(self.fd, bytes([ch]))
            self._read(0.02)

    def send(self, data):
        os.write(self.fd, data)

    def line_mode(self):
        return bool(termios.tcgetattr(self.fd)[3] & termios.ICANON)

    def finish(self, within_s=None):
        """Waits for the end (at most `within_s` more seconds, else up to the
        run's limit), then reads what is left; stops the run if it is still
        going. The exit status, or None when it had to be stopped."""
        deadline = self.deadline if within_s is None else min(
            self.deadline, time.monotonic() + within_s)
        while not self._reap() and time.monotonic() < deadline:
            self._read(0.05)
        if self.status is None:
            self.stop()
            return None
        drain_until = time.monotonic() + 2
        while not self.closed and time.monotonic() < drain_until:
            self._read(0.05)
        self._close()
        return self.status

    def _close(self):
        if self.fd_open:
            os.close(self.fd)
            self.fd_open = False
            self.closed = True

    def stop(self):
        if self._reap():
            self._close()
            return
        for sig, grace in ((signal.SIGTERM, 2.0), (signal.SIGKILL, 5.0)):
            try:
                os.kill(self.pid, sig)
            except ProcessLookupError:
                pass
            until = time.monotonic() + grace
            while not self._reap() and time.monotonic() < until:
                time.sleep(0.05)
            if self.status is not None:
                break
        self._close()

    def show(self):
        return "\n".join("  | " + row for row in self.screen.text_rows()[-20:])


def check(name, fn):
    try:
        detail = fn()
    except CheckFailed as e:
        say("%s FAILED: %s" % (name, e))
        return False
    except (OSError, ValueError, subprocess.SubprocessError) as e:
        say("%s FAILED: %s: %s" % (name, type(e).__name__, e))
        return False
    say("%s: %s" % (name, detail or "passed"))
    return True


# --- 1. auth-config with the secret typed at the console -------------------

def check_secret_prompt(opt):
    home = os.path.join(opt.scratch, "home-auth")
    os.makedirs(home)
    key_id, secret = "AKTYPEDATCONSOLE", "SKtyped-at-Console-93x"
    SECRETS.append(secret)
    run = Console([opt.wine, opt.exe, "auth-config"], clean_env({"WINEHOME": home}), 60)
    try:
        run.wait_for("please input Access Key (AK): ", "auth-config")
        run.type(key_id + "\r")
        run.wait_for("please input Secret Key (SK): ", "auth-config after the Access Key")
        run.type(secret + "\r")
        run.wait_for("please input Endpoint: ", "auth-config after the Secret Key")
        run.type("\r")
        run.wait_for("please input User ID: ", "auth-config after the Endpoint")
        run.type("\r")
        status = run.finish()
    finally:
        run.stop()
    rows = run.screen.text_rows()
    problems = []
    raw = bytes(run.raw)
    visible = strip_escapes(raw)
    for form, data in (("as sent", raw), ("without escape sequences", visible),
                       ("drawn", "\n".join(rows).encode("utf-8"))):
        if secret.encode() in data:
            problems.append("the Secret Key typed reached the console (%s)" % form)
    if secret.encode("utf-16-le") in raw:
        problems.append("the Secret Key typed reached the console in UTF-16")
    want = ["please input Access Key (AK): " + key_id, "please input Secret Key (SK):",
            "please input Endpoint:", "please input User ID:"]
    if rows[:4] != want:
        problems.append("the prompts and echoes drawn were %r, not %r" % (rows[:4], want))
    if status != 0:
        problems.append("auth-config ended with status %r" % status)
    saved = [r for r in rows if r.startswith("config has been saved to ")]
    if not saved:
        problems.append("no \"config has been saved to\" line")
    else:
        path = saved[-1][len("config has been saved to "):]
        if re.match(r"^[Zz]:\\", path):  # Wine's drive of the Unix root
            path = "/" + path[3:].replace("\\", "/")
        if os.path.realpath(os.path.dirname(path)) != os.path.realpath(home):
            problems.append("saved to %s, not in the home %s" % (path, home))
        else:
            try:
                with open(path, encoding="utf-8") as f:
                    saved_config = json.load(f)
            except (OSError, ValueError) as e:
                problems.append("the file it saved cannot be read as JSON: %s" % e)
            else:
                got = {k: saved_config.get(k) for k in ("AccessKeyId", "AccessKeySecret", "Endpoint", "Userid")}
                if got != {"AccessKeyId": key_id, "AccessKeySecret": secret, "Endpoint": "", "Userid": ""}:
                    problems.append("the file it saved holds %s" % masked(json.dumps(got)))
    if problems:
        raise CheckFailed("; ".join(problems) + "; the console showed:\n" + run.show())
    return "the Access Key echoed, the Secret Key never on the console, saved to the home, passed"


# --- the emulator ----------------------------------------------------------

class Emulator:
    def __init__(self, opt):
        data = os.path.join(opt.scratch, "emulator-data")
        os.makedirs(data)
        env = clean_env({"XFR_EMULATOR_ACCESS_KEY_ID": KEY_ID,
                         "XFR_EMULATOR_ACCESS_KEY_SECRET": KEY_SECRET})
        # timeout(1) bounds it even when this check is killed.
        port_file = os.path.join(opt.scratch, "emulator.out")
        with open(port_file, "wb") as out, open(os.path.join(opt.scratch, "emulator.err"), "wb") as err:
            self.proc = subprocess.Popen(
                ["timeout", "900", opt.emulator, "--data-root", data,
                 "--state", os.path.join(opt.scratch, "emulator.db"), "--port", "0"],
                stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=env)
        line = ""
        until = time.monotonic() + 30
        while time.monotonic() < until and self.proc.poll() is None:
            with open(port_file) as f:
                line = f.readline()
            if line.endswith("\n"):
                break
            time.sleep(0.05)
        line = line.strip()
        if not line.isdigit():
            self.stop()
            raise CheckFailed("the emulator did not print its port")
        self.endpoint = "http://127.0.0.1:%s" % line
        self.flags = ["-e", self.endpoint, "-i", KEY_ID, "-k", KEY_SECRET, "-u", "1234567890"]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def linux(opt, emu, *args):
    """The Linux program through a pipe: its standard output."""
    home = os.path.join(opt.scratch, "home-linux")
    os.makedirs(home, exist_ok=True)
    r = subprocess.run([opt.linux_xfrutil, *emu.flags, *args], stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=60, env=clean_env({"HOME": home}))
    if r.returncode != 0:
        raise CheckFailed("the Linux program's %s ended with %d: %s" % (
            args[0], r.returncode, r.stderr.decode("utf-8", "replace")))
    return r.stdout


def on_console(opt, emu, *args):
    home = os.path.join(opt.scratch, "home-console")
    os.makedirs(home, exist_ok=True)
    run = Console([opt.wine, opt.exe, *emu.flags, *args], clean_env({"WINEHOME": home}), 60)
    status = run.finish()
    if status != 0:
        raise CheckFailed("xfrutil.exe %s on the console ended with %r:\n%s" % (args[0], status, run.show()))
    return run


NAMES = ["迁移地址一", "ＡＢ", "plain-ascii", "混合mix名"]


def seed(opt, emu):
    for i, name in enumerate(NAMES):
        linux(opt, emu, "create-address", name, "--address-type", "local", "--prefix", "p%d" % i)
    # A job never started stays IMPORT_JOB_BEGIN: wait-job follows it for ever.
    linux(opt, emu, "create-job", "held-job", "--src-address", "plain-ascii", "--dest-address",
          "ＡＢ", "--transfer-mode", "all", "--overwrite-mode", "always")


def replacement_note(console_rows, linux_rows):
    """Says how the console mangled the CJK names, when it shows U+FFFD."""
    text = "\n".join(console_rows)
    if "\ufffd" not in text:
        return ""
    runs = [len(m) for m in re.findall("\ufffd+", text)]
    notes = []
    for name in NAMES:
        wide = "".join(ch for ch in name if ord(ch) > 127)
        if not wide or not any(name in row for row in linux_rows):
            continue
        notes.append("%s (%d characters, %d UTF-8 bytes)" % (name, len(wide), len(wide.encode())))
    return ("; the console shows U+FFFD in runs of %s where the Linux program printed %s: a "
            "U+FFFD per byte means the UTF-8 reached the console one byte per write, each byte "
            "decoded alone" % (sorted(set(runs)), ", ".join(notes)))


def diff_rows(a, b, a_name, b_name):
    lines = []
    for i in range(max(len(a), len(b))):
        x = a[i] if i < len(a) else "<none>"
        y = b[i] if i < len(b) else "<none>"
        if x != y:
            lines.append("  row %d %s: %r\n  row %d %s: %r" % (i + 1, a_name, x, i + 1, b_name, y))
    return "\n".join(lines[:8])


def check_table(opt, emu):
    want = linux(opt, emu, "list-address")
    run = on_console(opt, emu, "list-address")
    raw = bytes(run.raw)
    if run.screen.unknown:
        raise CheckFailed("escape sequences this check cannot draw: %r" % run.screen.unknown[:10])
    shown = draw(raw, display_width).text_rows()
    linux_rows = draw(want, display_width, tty=True).text_rows()
    if not all(any(n in row for row in linux_rows) for n in NAMES):
        raise CheckFailed("the Linux program's table lacks a name of %r:\n%s" % (NAMES, want.decode()))
    if shown == linux_rows:
        return "the table lines up as on Linux (CJK two columns), passed"
    # Wine's console counts a character as one column: compare as it counts.
    shown_1 = draw(raw, one_column).text_rows()
    linux_1 = draw(want, one_column, tty=True).text_rows()
    if shown_1 == linux_1:
        return ("the same characters and padding as on Linux, passed; drawn by display width the "
                "columns after CJK names are off, as Wine's console expands a tab counting a wide "
                "character as one column")
    first = next(i for i in range(max(len(shown_1), len(linux_1)))
                 if i >= len(shown_1) or i >= len(linux_1) or shown_1[i] != linux_1[i])
    raise CheckFailed(
        "the console's table differs from the Linux program's, also counted one column a "
        "character:\n%s%s\n  the console's bytes of row %d: %r" % (
            diff_rows(shown_1, linux_1, "console", "Linux"),
            replacement_note(shown, linux_rows), first + 1, row_bytes(raw, first)))


def row_bytes(raw, index):
    rows = raw.split(b"\n")
    return rows[index][:600] if index < len(rows) else b""


def check_json(opt, emu):
    name = NAMES[0]
    want = linux(opt, emu, "get-address", name)
    run = on_console(opt, emu, "get-address", name)
    mask = lambda rows: [re.sub(r'"LogTime": "[^"]*"', '"LogTime": "-"', r) for r in rows]
    shown = mask(draw(bytes(run.raw), display_width).text_rows())
    linux_rows = mask(draw(want, display_width, tty=True).text_rows())
    wanted_row = '    "Name": "%s",' % name
    problems = []
    if wanted_row not in shown:
        problems.append("no row %r" % wanted_row)
    if shown != linux_rows:
        problems.append("the envelope drawn differs from the Linux program's:\n" +
                        diff_rows(shown, linux_rows, "console", "Linux"))
    if problems:
        row = [r for r in bytes(run.raw).split(b"\n") if b'"\x1b[?25h\x1b[?25lN' in r or b'"Name"' in r]
        raise CheckFailed("; ".join(problems) + replacement_note(shown, linux_rows) +
                          "\n  the console's bytes of the Name row: %r" % (row[0][:600] if row else b""))
    return "get-address shows %s as the Linux program does, passed" % name


# --- 3. Ctrl+C at the console ----------------------------------------------

def ctrl_c_after(run, text, what):
    """Types Ctrl+C once `text` shows; the status, the seconds to the end and
    who read the byte. The rows and bytes shown before it stay on `run`. While the program reads no input the terminal stays in
    line mode and turns 0x03 into SIGINT, which Wine hands to the console as
    Ctrl+C; while it reads, Wine's console reads the byte itself."""
    run.wait_for(text, what)
    run.pump(1.5)  # well into the wait, not at its start
    by = "the terminal's SIGINT" if run.line_mode() else "Wine's console reading it"
    run.rows_before_ctrl_c = run.screen.text_rows()
    run.raw_before_ctrl_c = bytes(run.raw)
    sent = time.monotonic()
    run.send(b"\x03")
    status = run.finish(within_s=CTRL_C_BOUND_S)
    took = (run.ended_at or time.monotonic()) - sent
    if status is None:
        raise CheckFailed("still running %.0f s after Ctrl+C (%s; stopped by this check):\n%s" % (
            CTRL_C_BOUND_S, by, run.show()))
    if status != CTRL_C_STATUS or took > CTRL_C_BOUND_S:
        raise CheckFailed("ended with status %d after %.1f s (%s), not %d within %.0f s:\n%s" % (
            status, took, by, CTRL_C_STATUS, CTRL_C_BOUND_S, run.show()))
    return status, took, by


def expect_interrupted(run, *also):
    """The envelope the run ended with says Ctrl+C stopped it, and holds
    `also`. Rows are joined and blanks dropped: a long line wraps."""
    shown = re.sub(r"\s", "", "".join(run.screen.text_rows()))
    wanted = ['"ErrorCode":"Interrupted"', '"ErrorMsg":"therunwasinterruptedbySIGINT(Ctrl+C)', *also]
    missing = [w for w in wanted if re.sub(r"\s", "", w) not in shown]
    if missing:
        raise CheckFailed("after Ctrl+C the console shows no %r:\n%s" % (missing, run.show()))


def check_ctrl_c_wait(opt, emu):
    home = os.path.join(opt.scratch, "home-wait")
    os.makedirs(home)
    run = Console([opt.wine, opt.exe, *emu.flags, "wait-job", "held-job", "--interval", "1"],
                  clean_env({"WINEHOME": home}), 60)
    try:
        status, took, by = ctrl_c_after(run, "held-job: begin, 0:00:0", "wait-job")
        expect_interrupted(run, "job held-job was 'begin' when last seen")
    finally:
        run.stop()
        opt.progress_rows = getattr(run, "rows_before_ctrl_c", None)
        opt.progress_raw = getattr(run, "raw_before_ctrl_c", None)
    return "Ctrl+C (through %s) ended wait-job after %.1f s, status %d, its envelope naming the " \
           "last state, passed" % (by, took, status)


def check_progress_line(opt):
    """wait-job's progress line, redrawn in place each second, as the console
    showed it just before Ctrl+C."""
    rows = opt.progress_rows
    if rows is None:
        raise CheckFailed("no wait-job run to look at")
    if len(rows) != 1 or not re.fullmatch(r"held-job: begin, 0:00:0[1-9]", rows[0]):
        raw = opt.progress_raw
        raise CheckFailed("the console showed %r, not one row \"held-job: begin, 0:00:0N\"; the "
                          "console's bytes of the last redraw: %r" % (rows, raw[raw.rfind(b"\r"):][-400:]))
    return "wait-job's progress redrawn in place, passed"


def check_ctrl_c_auth(opt):
    home = os.path.join(opt.scratch, "home-ctrl-c")
    os.makedirs(home)
    config = os.path.join(home, ".xfrutilconfig")
    before = json.dumps({"Endpoint": "http://127.0.0.1:1", "Userid": "1", "AccessKeySecret": "old-secret",
                         "AccessKeyId": "old-id", "RegionId": ""}, indent=2).encode()
    SECRETS.append("old-secret")
    with open(config, "wb") as f:
        f.write(before)
    run = Console([opt.wine, opt.exe, "auth-config"], clean_env({"WINEHOME": home}), 60)
    try:
        run.wait_for("please input Access Key (AK): ", "auth-config")
        run.type("AKNEW\r")
        run.wait_for("please input Secret Key (SK): ", "auth-config after the Access Key")
        run.type("SKhalf")
        status, took, by = ctrl_c_after(run, "please input Secret Key (SK): ", "auth-config")
        expect_interrupted(run)
    finally:
        run.stop()
    with open(config, "rb") as f:
        after = f.read()
    others = sorted(set(os.listdir(home)) - {".xfrutilconfig"})
    if after != before or others:
        raise CheckFailed("after Ctrl+C the configuration file %s, other files: %r" % (
            "is unchanged" if after == before else "changed", others))
    return "Ctrl+C (through %s) at the Secret Key prompt ended auth-config after %.1f s, " \
           "status %d, with the envelope, the configuration file as it was, passed" % (by, took, status)


# --- 4. started from the desktop -----------------------------------------

def check_desktop_notice(opt):
    """No arguments and a console of its own, as a double click from the
    desktop gives it: the notice, then a wait for a key. Started from cmd,
    which shares its console, the same run prints what the Linux program
    prints and ends at once."""
    home = os.path.join(opt.scratch, "home-desktop")
    os.makedirs(home)
    env = clean_env({"WINEHOME": home})
    run = Console([opt.wine, opt.exe], env, 60)
    try:
        run.wait_for("xfrutil is a command-line tool", "xfrutil.exe without arguments")
        run.wait_for("Press any key to close this window.", "the notice")
        run.pump(1.5)
        if run._reap():
            raise CheckFailed("the run ended without a key, status %s:\n%s" % (run.status, run.show()))
        run.type("x")
        status = run.finish(within_s=10)
    finally:
        run.stop()
    if status != 0:
        raise CheckFailed("after a key the run ended with %s, not 0:\n%s" % (status, run.show()))
    want = subprocess.run([opt.linux_xfrutil], capture_output=True, timeout=60,
                          env=clean_env({"HOME": home}))
    shared = Console([opt.wine, "cmd", "/c", opt.exe], env, 60)
    try:
        status = shared.finish(within_s=30)
    finally:
        shared.stop()
    rows = draw(bytes(shared.raw), one_column).text_rows()
    linux_rows = draw(want.stdout + want.stderr, one_column, tty=True).text_rows()
    if status != want.returncode or rows != linux_rows:
        raise CheckFailed("started from cmd: status %s (Linux %d), the console showed:\n%s\n"
                          "differences:\n%s" % (status, want.returncode, shared.show(),
                                                 diff_rows(rows, linux_rows, "console", "Linux")))
    return "the notice and a wait for a key on a console of its own; from cmd, the Linux " \
           "program's output and status %d, passed" % status


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--exe", required=True, help="xfrutil.exe")
    p.add_argument("--wine", required=True, help="wine64")
    p.add_argument("--linux-xfrutil", required=True, help="the Linux xfrutil")
    p.add_argument("--emulator", required=True, help="the Linux xfr-emulator")
    p.add_argument("--scratch", required=True, help="an empty folder for this check's files")
    opt = p.parse_args()
    if not os.environ.get("WINEPREFIX"):
        print("console: WINEPREFIX is not set", file=sys.stderr)
        return 2
    for name in ("exe", "wine", "linux_xfrutil", "emulator"):
        path = os.path.abspath(getattr(opt, name))
        if not os.path.isfile(path):
            print("console: %s is missing" % path, file=sys.stderr)
            return 2
        setattr(opt, name, path)
    opt.scratch = os.path.abspath(opt.scratch)
    os.makedirs(opt.scratch, exist_ok=True)
    if os.listdir(opt.scratch):
        print("console: %s is not empty" % opt.scratch, file=sys.stderr)
        return 2
    SECRETS.append(KEY_SECRET)
    opt.progress_rows = opt.progress_raw = None

    results = [check("the secret typed at auth-config", lambda: check_secret_prompt(opt))]
    emu = None
    try:
        emu = Emulator(opt)
        seed(opt, emu)
    except (CheckFailed, OSError, subprocess.SubprocessError) as e:
        say("the emulator with CJK names FAILED: %s" % e)
        results.append(False)
        if emu is not None:
            emu.stop()
            emu = None
    if emu is not None:
        try:
            results.append(check("a table with CJK names", lambda: check_table(opt, emu)))
            results.append(check("an envelope with CJK names", lambda: check_json(opt, emu)))
            results.append(check("Ctrl+C during wait-job", lambda: check_ctrl_c_wait(opt, emu)))
            results.append(check("wait-job's progress line", lambda: check_progress_line(opt)))
        finally:
            emu.stop()
    results.append(check("Ctrl+C during auth-config", lambda: check_ctrl_c_auth(opt)))
    results.append(check("started from the desktop", lambda: check_desktop_notice(opt)))
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
