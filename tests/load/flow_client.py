#!/usr/bin/env python3
"""Pushes a stream of command lines into voxa-sim's port 0 over its
pseudo-terminal in live mode, as a host with XON/XOFF flow control would, and
checks that every line got exactly one reply.

Flow control:
  kernel  the terminal driver stops sending on the module's XOFF and resumes on
          its XON (termios IXON), as a host program that opens a serial port
          with software flow control does
  user    this program reads XOFF/XON itself and paces its writes to the line
          rate, never more than a short chunk ahead

Exit status 0 when every line was answered once and as expected, 1 otherwise.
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
BAUD = 115200
BYTE_S = 10.0 / BAUD

# Short drawing commands, answered ">" alone, and one with a long answer.
SHORT = [b"l 10 10 100 60", b"r 5 5 50 50 1", b"p 1", b"o 0 0", b"s 0 2", b"pw 3 4",
         b"l 799 0 0 479", b"c 400 240 30"]
LONG = b"*R 0"
LONG_ANSWER = re.compile(rb"Reg 0x00200000 = [0-9A-Fa-f]{8}\r")


def make_lines(total_bytes, long_every):
    """Command lines adding up to about total_bytes, every long_every-th one
    with a long answer."""
    lines, size, i = [], 0, 0
    while size < total_bytes:
        if long_every and i % long_every == long_every - 1:
            line = LONG
        else:
            line = SHORT[i % len(SHORT)]
        lines.append(line + b"\r")
        size += len(line) + 1
        i += 1
    return lines


def start_sim(sim, extra):
    # No beeps on this computer's speaker while the test runs.
    helptext = subprocess.run([sim, "--help"], capture_output=True).stdout
    quiet = ["--no-sound"] if b"--no-sound" in helptext else []
    proc = subprocess.Popen([sim, "--port0", "pty"] + quiet + extra,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    path = None
    deadline = time.monotonic() + 30
    err = b""
    while time.monotonic() < deadline:
        r, _, _ = select.select([proc.stderr], [], [], 1)
        if not r:
            continue
        chunk = os.read(proc.stderr.fileno(), 4096)
        if not chunk:
            break
        err += chunk
        m = re.search(rb"port 0 is (/dev/\S+)", err)
        if m:
            path = m.group(1).decode()
            break
    if path is None:
        proc.kill()
        sys.exit("voxa-sim did not name its pseudo-terminal: " + err.decode(errors="replace"))
    return proc, path


def open_port(path, flow):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(fd)
    attrs = termios.tcgetattr(fd)
    if flow == "kernel":
        attrs[0] |= termios.IXON
    else:
        attrs[0] &= ~termios.IXON
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    return fd


class Reader:
    """Splits what the module sends into CR-terminated lines."""

    def __init__(self):
        self.partial = b""
        self.replies = []       # reply codes in order
        self.answers = 0        # long answers seen
        self.other = []         # any other line
        self.stopped = False    # user flow control: XOFF seen, no XON yet
        self.xoffs = 0

    def feed(self, data, track_flow):
        for b in data:
            if track_flow and b == XOFF:
                self.stopped = True
                self.xoffs += 1
                continue
            if track_flow and b == XON:
                self.stopped = False
                continue
            self.partial += bytes([b])
            if b == 0x0D:
                line, self.partial = self.partial, b""
                if len(line) == 2 and line[0] in REPLY_CODES:
                    self.replies.append(line[:1])
                elif LONG_ANSWER.fullmatch(line):
                    self.answers += 1
                else:
                    self.other.append(line)


def pump(fd, rd, flow, until, idle_s):
    """Reads what is there; returns False once nothing came for idle_s."""
    last = time.monotonic()
    while time.monotonic() < until:
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            try:
                data = os.read(fd, 65536)
            except BlockingIOError:
                data = b""
            if data:
                rd.feed(data, flow == "user")
                last = time.monotonic()
                return True
        if time.monotonic() - last > idle_s:
            return False
    return False


def run(args):
    proc, path = start_sim(args.sim, args.sim_args)
    try:
        fd = open_port(path, args.flow)
        rd = Reader()
        # The first prompt says the module listens.
        deadline = time.monotonic() + 20
        while not rd.replies and time.monotonic() < deadline:
            pump(fd, rd, args.flow, deadline, 20)
        if not rd.replies:
            print("no first prompt", file=sys.stderr)
            return 1
        rd.replies.clear()
        rd.other.clear()

        lines = []
        if args.pause_ms:
            lines.append(b"w %d\r" % args.pause_ms)
        lines += make_lines(args.bytes, args.long_every)
        data = b"".join(lines)
        longs = sum(1 for ln in lines if ln.startswith(LONG))

        start = time.monotonic()
        pos = 0
        chunk = 32
        next_write = start
        while pos < len(data):
            if args.flow == "user":
                # Paced to the line: never more than one chunk ahead of it.
                now = time.monotonic()
                if rd.stopped or now < next_write:
                    pump(fd, rd, args.flow, min(now + 0.01, max(next_write, now + 0.001)), 1e9)
                    continue
            else:
                r, w, _ = select.select([fd], [fd], [], 0.05)
                if fd in r:
                    pump(fd, rd, args.flow, time.monotonic() + 0.001, 1e9)
                if fd not in w:
                    continue
            try:
                n = os.write(fd, data[pos:pos + chunk])
            except BlockingIOError:
                n = 0
            pos += n
            if args.flow == "user":
                next_write = max(next_write, time.monotonic() - 0.005) + n * BYTE_S
                pump(fd, rd, args.flow, time.monotonic() + 0.0005, 1e9)
        # Everything written; the answers follow.
        while len(rd.replies) < len(lines):
            if not pump(fd, rd, args.flow, time.monotonic() + 60, 10):
                break
        elapsed = time.monotonic() - start
        os.close(fd)
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()

    ok_replies = rd.replies.count(b">")
    bad = len(rd.replies) - ok_replies
    print("%d lines (%d bytes, %d with a long answer) in %.1f s: %.0f lines/s, %.0f bytes/s"
          % (len(lines), len(data), longs, elapsed, len(lines) / elapsed, len(data) / elapsed))
    print("replies: %d '>', %d other (%s); long answers %d of %d; other lines %d"
          % (ok_replies, bad, b"".join(c for c in rd.replies if c != b">")[:40].decode(),
             rd.answers, longs, len(rd.other)))
    if args.flow == "user":
        print("XOFFs seen: %d" % rd.xoffs)
    failed = (ok_replies != len(lines) or bad or rd.answers != longs or rd.other)
    if rd.other:
        print("unexpected lines:", rd.other[:5], file=sys.stderr)
    print("FAILED" if failed else "all lines answered once")
    return 1 if failed else 0


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--sim", required=True, help="the voxa-sim program")
    p.add_argument("--bytes", type=int, default=1 << 20, help="bytes of commands to send")
    p.add_argument("--long-every", type=int, default=8,
                   help="every Nth line asks for a long answer (0: none)")
    p.add_argument("--pause-ms", type=int, default=0,
                   help="start with 'w MS', so that the lines pile up behind it")
    p.add_argument("--flow", choices=["kernel", "user"], default="kernel")
    p.add_argument("sim_args", nargs="*", help="more voxa-sim options (after --)")
    sys.exit(run(p.parse_args()))


if __name__ == "__main__":
    main()
