#!/usr/bin/env python3
"""A host program for the VOXA5 display module: draws a screen with one button
and reacts when the button is touched.

It talks to the module over a serial line the way a real host does, here the
pseudo-terminal of voxa-sim's live mode:

    examples/host_demo.py --sim build/bin/voxa-sim      # starts voxa-sim --port0 pty
    examples/host_demo.py --pty /dev/pts/5              # a module (or voxa-sim) already running

Touch the button (with voxa-sim --window, or `voxa-ctl SOCKET touch 400 240`
when voxa-sim runs with --control SOCKET) and the program repaints it, reads
a pixel back and prints what it did. --touches N ends the program after N
press/release pairs (the test suite uses it); otherwise Ctrl-C ends it.

Only the Python standard library is used: os, termios/tty and select.
"""

import argparse
import os
import re
import select
import subprocess
import sys
import termios
import time
import tty

XON, XOFF = 0x11, 0x13
REPLY_CODES = b">!#^?"
# Unsolicited reports of the module: press "x130", press with position
# "x130 12 40", release "r130", slider "l130:42", toggle button "s5 1",
# macro start/end "m3"/"e3".
REPORT = re.compile(rb"^(x\d+( -?\d+ -?\d+)?|r\d+|l\d+:-?\d+|s\d+ [01]|[me]\d+)$")

BUTTON = 130                       # hot spot numbers 128-255 are ours to define
BUTTON_BOX = (300, 180, 500, 300)  # x0 y0 x1 y1
UP_COLOUR, DOWN_COLOUR = "00A000", "C00000"


class ModuleError(Exception):
    pass


class Module:
    """One serial connection to the module: commands with their replies, and
    the reports that arrive between them."""

    def __init__(self, fd, trace=False):
        self.fd = fd
        self.pending = b""    # bytes read but not yet sorted into lines
        self.reports = []     # reports seen while waiting for something else
        self.trace = trace

    def _read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.fd, 4096)
        except BlockingIOError:
            return False
        except OSError as e:          # EIO: the other end of the pty went away
            raise ModuleError(f"the port closed: {e}") from e
        if not data:
            raise ModuleError("the port closed")
        # With IXON on, the terminal driver consumes the module's XOFF/XON
        # and holds our writes; drop any that still get through.
        self.pending += bytes(b for b in data if b not in (XON, XOFF))
        return True

    def _next_line(self, deadline):
        """The next CR-ended line (without the CR). A `>` that follows text
        with no line end (`*FB`, `Invalid Foreground Color>`) is split off as
        a line of its own; a `!` is not, since answers such as `...done!`
        end in one."""
        while True:
            cr = self.pending.find(b"\r")
            if cr >= 0:
                line, self.pending = self.pending[:cr], self.pending[cr + 1:]
                line = line.lstrip(b"\n")
                if len(line) > 1 and line.endswith(b">"):
                    self.pending = line[-1:] + b"\r" + self.pending
                    line = line[:-1]
                if self.trace:
                    print(f"  <- {line!r}", file=sys.stderr)
                return line
            left = deadline - time.monotonic()
            if left <= 0:
                raise ModuleError(f"no line end within the time limit (have {self.pending!r})")
            self._read(left)

    def wait_prompt(self, timeout=10.0):
        """Skips the start-up messages up to the first prompt; returns them."""
        deadline = time.monotonic() + timeout
        messages = []
        while True:
            line = self._next_line(deadline)
            if line == b">":
                return messages
            messages.append(line)

    def sync(self, quiet=0.3, timeout=10.0):
        """For a module that is already running: sends an empty line and
        reads until its prompt has come and the port has been quiet for a
        while, so that an old prompt or message still in the port (the
        start-up's, when the port was opened late) is not taken for the
        reply to our next command."""
        self.command("", timeout)
        while self._read(quiet):
            pass
        self.pending = b""

    def command(self, line, timeout=5.0):
        """Sends one command line; returns (reply code, answer lines). Reports
        that arrive meanwhile go to self.reports, not into the answer."""
        if self.trace:
            print(f"  -> {line!r}", file=sys.stderr)
        data = line.encode("latin1") + b"\r"
        while data:                   # a write blocks while the module has sent XOFF
            try:
                data = data[os.write(self.fd, data):]
            except BlockingIOError:
                select.select([], [self.fd], [], 0.1)
        deadline = time.monotonic() + timeout
        answer = []
        while True:
            got = self._next_line(deadline)
            if len(got) == 1 and got in REPLY_CODES:
                return got.decode(), answer
            if REPORT.match(got):
                self.reports.append(got.decode())
            else:
                answer.append(got.decode("latin1"))

    def ok(self, line):
        """A command that must succeed; returns its answer lines."""
        code, answer = self.command(line)
        if code != ">":
            raise ModuleError(f"{line!r} answered {code!r} {answer}")
        return answer

    def next_report(self, timeout):
        """The next report, or None after timeout seconds."""
        deadline = time.monotonic() + timeout
        while not self.reports:
            if time.monotonic() >= deadline:
                return None
            try:
                line = self._next_line(deadline)
            except ModuleError:
                if time.monotonic() >= deadline:
                    return None
                raise
            if REPORT.match(line):
                self.reports.append(line.decode())
            elif line:
                print(f"(unexpected line {line!r})")
        return self.reports.pop(0)


def open_port(path):
    """Opens the serial port raw, 8N1, with XON/XOFF flow control in the
    terminal driver: our writes stop as soon as the module sends XOFF."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(fd)
    attrs = termios.tcgetattr(fd)
    attrs[0] |= termios.IXON      # honour the module's XOFF/XON on output
    attrs[0] &= ~termios.IXOFF    # the module's 512-byte buffer needs no help from us
    attrs[4] = attrs[5] = termios.B115200
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    return fd


def start_sim(sim, extra):
    """Starts voxa-sim with port 0 on a new pseudo-terminal; returns the
    process and the pty's path, which voxa-sim prints on standard error."""
    proc = subprocess.Popen([sim, "--port0", "pty", "--no-sound"] + extra,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    deadline = time.monotonic() + 10
    text = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([proc.stderr], [], [], 0.2)
        if ready:
            chunk = os.read(proc.stderr.fileno(), 4096)
            if not chunk:
                break
            text += chunk
            m = re.search(rb"port 0 is (/dev/\S+)", text)
            if m and ("--control" not in extra or b"control listens" in text):
                return proc, m.group(1).decode()
    proc.kill()
    raise ModuleError(f"voxa-sim did not say where port 0 is: {text.decode(errors='replace')}")


def draw_button(mod, colour, label):
    x0, y0, x1, y1 = BUTTON_BOX
    mod.ok(f"r {x0} {y0} {x1} {y1} 1 {colour}")    # filled rectangle in that colour
    mod.ok("s 1 0")                                  # white text...
    mod.ok("ta CT")                                  # ...centred
    mod.ok(f't "{label}" {(x0 + x1) // 2} {y0 + 50} T')
    mod.ok("s 0 1")


def pixel(mod, x, y):
    """Reads a pixel back as 0xRRGGBB (the module keeps 5/6/5 bits)."""
    answer = mod.ok(f"prx {x} {y}")
    return int(answer[-1], 16)


def draw_screen(mod):
    mod.ok("s 0 1")                 # black on white
    mod.ok("z")                     # clear: screen, hot spots, origin
    mod.ok("f 24")
    mod.ok('t "VOXA5 host demo" 20 20')
    mod.ok("f 16")
    mod.ok('t "Touch the button." 20 60')
    mod.ok("p 3")
    mod.ok("r 10 10 789 469")       # a frame round the screen, pen 3
    mod.ok("p 1")
    draw_button(mod, UP_COLOUR, "Press me")
    x0, y0, x1, y1 = BUTTON_BOX
    mod.ok(f"xs {BUTTON} {x0} {y0} {x1} {y1}")  # hot spot: press report, beep, no inversion
    mod.ok(f"xset {BUTTON} r")                     # and a release report


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    src = ap.add_mutually_exclusive_group(required=True)
    src.add_argument("--sim", help="voxa-sim to start with --port0 pty")
    src.add_argument("--pty", help="the module's serial port (a pty or tty path)")
    ap.add_argument("--control", help="with --sim: voxa-sim's --control socket")
    ap.add_argument("--touches", type=int, default=0,
                    help="end after this many press/release pairs (0: run until Ctrl-C)")
    ap.add_argument("--timeout", type=float, default=0,
                    help="give up when no report comes for this many seconds (0: wait for ever)")
    ap.add_argument("--trace", action="store_true", help="show every line on standard error")
    args = ap.parse_args()

    proc = None
    if args.sim:
        extra = ["--control", args.control] if args.control else []
        proc, path = start_sim(args.sim, extra)
    else:
        path = args.pty
    try:
        mod = Module(open_port(path), trace=args.trace)
        # A module that is already running: an empty line gets a prompt.
        if proc is None:
            mod.sync()
        else:
            for message in mod.wait_prompt():
                print(f"start-up: {message.decode('latin1')}")
        print("module:", mod.ok("vers")[0])
        draw_screen(mod)
        print("ready: screen drawn, waiting for touches", flush=True)

        pairs = 0
        cx, cy = (BUTTON_BOX[0] + 10, BUTTON_BOX[1] + 10)
        while args.touches == 0 or pairs < args.touches:
            report = mod.next_report(args.timeout or 1e9)
            if report is None:
                print(f"no touch report within {args.timeout} s")
                return 1
            if report == f"x{BUTTON}":
                draw_button(mod, DOWN_COLOUR, "Pressed")
                print(f"press on {BUTTON}: button pixel now {pixel(mod, cx, cy):06X}", flush=True)
            elif report == f"r{BUTTON}":
                draw_button(mod, UP_COLOUR, "Press me")
                pairs += 1
                print(f"release on {BUTTON}: button pixel now {pixel(mod, cx, cy):06X}",
                      flush=True)
            else:
                print(f"report {report}", flush=True)
        return 0
    except ModuleError as e:
        print(f"host_demo: {e}", file=sys.stderr)
        return 1
    finally:
        if proc:
            proc.terminate()
            proc.wait(5)


if __name__ == "__main__":
    sys.exit(main())
