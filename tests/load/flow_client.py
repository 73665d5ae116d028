#!/usr/bin/env python3
"""Pushes a stream of command lines into voxa-sim's port 0 over its
pseudo-terminal in live mode, as a host with XON/XOFF flow control would, and
checks that every line got exactly one reply.

Flow control:
  kernel    the terminal driver stops sending on the module's XOFF and resumes
            on its XON (termios IXON), as a host program that opens a serial
            port with software flow control does
  pyserial  the same through pyserial (xonxoff=True) with plain blocking
            writes, as most host programs are written; a write that cannot
            go on for --stall-s seconds is a hang
  user      this program reads XOFF/XON itself and paces its writes to the
            line rate, never more than a short chunk ahead

Mix:
  short  drawing commands of at most 15 characters
  long   three lines in four of 40 to 100 characters: text drawn (answered
         ">") and texts sent back (answered with the text, then ">"); now and
         then a wait behind which the lines pile up beyond the XOFF level

Exit status 0 when every line was answered once and as expected, 1 otherwise.
"""

import argparse
import os
import re
import select
import subprocess
import sys
import termios
import threading
import time
import tty

XON, XOFF = 0x11, 0x13
REPLY_CODES = b">!#^?"
BAUD = 115200

# Short drawing commands, answered ">" alone, and one with a long answer.
SHORT = [b"l 10 10 100 60", b"r 5 5 50 50 1", b"p 1", b"o 0 0", b"s 0 2", b"pw 3 4",
         b"l 799 0 0 479", b"c 400 240 30"]
LONG = b"*R 0"
LONG_ANSWER = re.compile(rb"Reg 0x00200000 = [0-9A-Fa-f]{8}\r")
# The long mix's long answers: out "echo ...\r" sends its text back.
ECHO = b"out"
ECHO_ANSWER = re.compile(rb"echo [a-z0-9 ]+\r")
WORDS = b"the quick brown fox jumps over the lazy dog 0123456789 and back again".split()


def filler(n, i):
    """n characters of words, starting at a different word for each i."""
    text = b""
    k = i
    while len(text) < n:
        text += WORDS[k % len(WORDS)] + b" "
        k += 1
    return text[:n - 1] + b"x"


def long_line(i):
    """The long mix's i-th text line, 40 to 100 characters before the CR:
    text drawn (answered ">") or a text sent back (a long answer)."""
    length = 40 + (i * 37) % 61
    if i % 2 == 0:
        # out "echo TEXT\r" is 13 characters around the text.
        return ECHO + b' "echo ' + filler(length - 13, i) + b'\\r"'
    # t "TEXT" 10 10 is 10 characters around the text.
    return b't "' + filler(length - 10, i) + b'" 10 10'


# The long mix holds the module now and then for as long as the line needs to
# bring more than the module's XOFF level, so that XOFF and XON come into play
# with long lines on both sides of them.
PILE_UP_EVERY = 32
PILE_UP_BYTES = 450


def make_lines(total_bytes, long_every, mix="short", baud=115200):
    """Command lines adding up to about total_bytes, every long_every-th one
    with a long answer; in the long mix three lines in four are long texts
    and every PILE_UP_EVERY-th a wait that lets lines pile up."""
    pile_up_ms = -(-PILE_UP_BYTES * 10 * 1000 // baud)
    lines, size, i = [], 0, 0
    while size < total_bytes:
        if mix == "long" and i % PILE_UP_EVERY == PILE_UP_EVERY - 1:
            line = b"w %d" % pile_up_ms
        elif long_every and i % long_every == long_every - 1:
            line = LONG
        elif mix == "long" and i % 4 != 0:
            line = long_line(i)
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
        self.echoes = 0         # texts sent back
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
                elif ECHO_ANSWER.fullmatch(line):
                    self.echoes += 1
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


def set_speed(fd, baud):
    attrs = termios.tcgetattr(fd)
    attrs[4] = attrs[5] = getattr(termios, "B%d" % baud)
    termios.tcsetattr(fd, termios.TCSANOW, attrs)


class PyserialPort:
    """The port through pyserial with xonxoff=True: blocking writes, and a
    thread that reads everything the module sends into the Reader."""

    def __init__(self, path, rd, stall_s):
        try:
            import serial
        except ImportError:
            sys.exit("pyserial is missing (Debian: python3-serial; scripts/install-deps.sh "
                     "installs it)")
        self.timeout_error = serial.SerialTimeoutException
        self.ser = serial.Serial(path, baudrate=BAUD, xonxoff=True, timeout=0.05,
                                 write_timeout=stall_s)
        self.rd = rd
        self.last = time.monotonic()
        self.done = False
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while not self.done:
            data = self.ser.read(65536)
            if data:
                self.rd.feed(data, False)
                self.last = time.monotonic()

    def write_all(self, data):
        """Writes data in pieces; returns the bytes written before a stall."""
        pos = 0
        while pos < len(data):
            try:
                n = self.ser.write(data[pos:pos + 256])
            except self.timeout_error:
                return pos
            pos += n or 0
        return pos

    def wait(self, until, idle_s):
        """Waits until until() holds; False once nothing came for idle_s."""
        while not until():
            if time.monotonic() - self.last > idle_s:
                return False
            time.sleep(0.01)
        return True

    def close(self):
        self.done = True
        self.thread.join(2)
        self.ser.close()


def write_flow(fd, rd, flow, data, byte_s, stall_s):
    """The kernel and user modes' writer: non-blocking writes beside reads.
    Returns the bytes written before the writes were held for stall_s."""
    pos = 0
    chunk = 32
    next_write = time.monotonic()
    moved = (pos, time.monotonic())
    while pos < len(data):
        if pos != moved[0]:
            moved = (pos, time.monotonic())
        elif time.monotonic() - moved[1] > stall_s:
            break
        if flow == "user":
            # Paced to the line: never more than one chunk ahead of it.
            now = time.monotonic()
            if rd.stopped or now < next_write:
                pump(fd, rd, flow, min(now + 0.01, max(next_write, now + 0.001)), 1e9)
                continue
        else:
            r, w, _ = select.select([fd], [fd], [], 0.05)
            if fd in r:
                pump(fd, rd, flow, time.monotonic() + 0.001, 1e9)
            if fd not in w:
                continue
        try:
            n = os.write(fd, data[pos:pos + chunk])
        except BlockingIOError:
            n = 0
        pos += n
        if flow == "user":
            next_write = max(next_write, time.monotonic() - 0.005) + n * byte_s
            pump(fd, rd, flow, time.monotonic() + 0.0005, 1e9)
    return pos


def run(args):
    proc, path = start_sim(args.sim, args.sim_args)
    port = None
    fd = -1
    try:
        rd = Reader()
        if args.flow == "pyserial":
            port = PyserialPort(path, rd, args.stall_s)
            wait = port.wait
        else:
            fd = open_port(path, args.flow)

            def wait(until, idle_s):
                while not until():
                    if not pump(fd, rd, args.flow, time.monotonic() + 60, idle_s):
                        return False
                return True

        # The first prompt says the module listens.
        if not wait(lambda: rd.replies, 20):
            print("no first prompt", file=sys.stderr)
            return 1
        if args.baud != BAUD:
            # The module answers at the old rate, then both sides change.
            rd.replies.clear()
            line = b"baudp %d\r" % args.baud
            if port:
                port.write_all(line)
            else:
                os.write(fd, line)
            if not wait(lambda: rd.replies, 10) or rd.replies != [b">"]:
                print("baudp %d not answered '>'" % args.baud, file=sys.stderr)
                return 1
            if port:
                port.ser.baudrate = args.baud
            else:
                set_speed(fd, args.baud)
        rd.replies.clear()
        rd.other.clear()

        lines = []
        if args.pause_ms:
            lines.append(b"w %d\r" % args.pause_ms)
        lines += make_lines(args.bytes, args.long_every, args.mix, args.baud)
        data = b"".join(lines)
        longs = sum(1 for ln in lines if ln.startswith(LONG))
        echoes = sum(1 for ln in lines if ln.startswith(ECHO))
        long_text = sum(1 for ln in lines if len(ln) > 40)

        start = time.monotonic()
        if port:
            written = port.write_all(data)
        else:
            written = write_flow(fd, rd, args.flow, data, 10.0 / args.baud, args.stall_s)
        # Everything written (or stalled); the answers follow.
        wait(lambda: len(rd.replies) >= len(lines), 10)
        elapsed = time.monotonic() - start
    finally:
        if port:
            port.close()
        elif fd >= 0:
            os.close(fd)
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()

    ok_replies = rd.replies.count(b">")
    bad = len(rd.replies) - ok_replies
    print("%d lines (%d bytes, %d of 40-100 characters, %d with a long answer) at %d baud, "
          "%s flow control, in %.1f s: %.0f lines/s, %.0f bytes/s"
          % (len(lines), len(data), long_text, longs + echoes, args.baud, args.flow, elapsed,
             len(lines) / elapsed, len(data) / elapsed))
    print("answered %d of %d lines: %d '>', %d other (%s); long answers %d of %d, texts sent "
          "back %d of %d; other lines %d"
          % (len(rd.replies), len(lines), ok_replies, bad,
             b"".join(c for c in rd.replies if c != b">")[:40].decode(),
             rd.answers, longs, rd.echoes, echoes, len(rd.other)))
    if written < len(data):
        print("the write stalled at byte %d of %d" % (written, len(data)))
    if args.flow == "user":
        print("XOFFs seen: %d" % rd.xoffs)
    failed = (written < len(data) or ok_replies != len(lines) or bad or rd.answers != longs
              or rd.echoes != echoes or rd.other)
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
    p.add_argument("--mix", choices=["short", "long"], default="short",
                   help="short lines only, or long text lines and answers among them")
    p.add_argument("--pause-ms", type=int, default=0,
                   help="start with 'w MS', so that the lines pile up behind it")
    p.add_argument("--flow", choices=["kernel", "pyserial", "user"], default="kernel")
    p.add_argument("--baud", type=int, default=BAUD,
                   help="both sides change to this rate first (baudp)")
    p.add_argument("--stall-s", type=float, default=20,
                   help="writes held this long are a hang")
    p.add_argument("sim_args", nargs="*", help="more voxa-sim options (after --)")
    sys.exit(run(p.parse_args()))


if __name__ == "__main__":
    main()
