#!/usr/bin/env python3
"""measure-commands: the module's own time per command on the emulated board.

  measure-commands.py [--elf ELF] [--card IMAGE] [--table FILE] [--out CSV]
                      [--clock virtual|work|host]

Boots the firmware under voxa-arm with instruction counting (--clock virtual:
each instruction 8 ns, idle time skipped), then sends the commands of the
table one at a time, each once the module has answered the one before, and
prints per command the board's time from the moment the firmware took the
line's last byte (its CR) to the moment it wrote the reply code (the `>`,
`!`, `#`, `^` or `?` that ends the answer). Both moments come from the
board's own free-running 1 MHz clock, kept by the port for port 0's bytes and
read through the emulator's monitor, so the figure does not depend on when
the host's bytes reached the board.

The table (default command-times.tsv beside this script) has one command a
line: NAME, a tab, the command line without its CR. `#` starts a comment.
Rows whose name starts with `card:` need --card and are left out without it.
The CSV has name,command,reply,us: reply is the reply code, us the
microseconds.
"""
import argparse
import csv
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPLY_CODES = b">!#^?"
TX_KEPT = 256   # the port's ring of send times


def fail(msg, status=2):
    print(f"measure-commands: {msg}", file=sys.stderr)
    sys.exit(status)


def read_table(path, with_card):
    rows = []
    try:
        lines = open(path, encoding="utf-8").read().splitlines()
    except OSError as e:
        fail(f"cannot read the table {path}: {e.strerror}")
    for n, line in enumerate(lines, 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        name, tab, command = line.partition("\t")
        if not tab or not name or not command:
            fail(f"{path}:{n}: expected NAME, a tab and the command line")
        if name.startswith("card:") and not with_card:
            continue
        rows.append((name, command))
    return rows


def symbol_address(elf, name):
    nm = "arm-none-eabi-nm"
    try:
        out = subprocess.run([nm, elf], capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        fail(f"cannot list the symbols of {elf} with {nm}: {e}")
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] == name:
            return int(parts[0], 16)
    fail(f"{elf} has no {name}: a firmware image from before the port kept its line times")


class Board:
    """The firmware under voxa-arm, its port 0 and monitor on local sockets."""

    def __init__(self, elf, card, clock, tmp):
        names = ["port0", "port1", "events", "monitor"]
        cmd = [os.path.join(HERE, "voxa-arm"), "--elf", elf, "--clock", clock]
        for n in names:
            cmd += [f"--{n}", f"unix:{tmp}/{n}"]
        if card:
            cmd += ["--card", card]
        self.proc = subprocess.Popen(cmd, stderr=subprocess.DEVNULL)
        self.socks = {}
        deadline = time.monotonic() + 20
        # The emulator waits on its sockets one after the other, in an order
        # of its own: try them all in turns.
        while len(self.socks) < len(names):
            for n in names:
                if n in self.socks:
                    continue
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                try:
                    s.connect(f"{tmp}/{n}")
                    self.socks[n] = s
                except OSError:
                    s.close()
            if self.proc.poll() is not None:
                fail("voxa-arm stopped before the board started", 4)
            if time.monotonic() > deadline:
                fail("the emulator's sockets did not all appear", 4)
            time.sleep(0.01)
        for s in self.socks.values():
            s.setblocking(False)
        self.out = bytearray()   # everything port 0 sent
        self.monitor("")

    def close(self):
        for s in self.socks.values():
            s.close()
        self.proc.terminate()
        self.proc.wait()

    def _drain(self, name):
        try:
            data = self.socks[name].recv(65536)
        except BlockingIOError:
            return b""
        if not data:
            fail(f"the emulator closed its {name}", 4)
        return data

    def pump(self):
        self.out += self._drain("port0")
        for n in ("port1", "events"):
            self._drain(n)

    def wait_reply(self, start, timeout_s):
        """Waits until what port 0 sent from START ends in a reply code on a
        line of its own; returns that code."""
        deadline = time.monotonic() + timeout_s
        while True:
            self.pump()
            tail = bytes(self.out[start:])
            if len(tail) >= 2 and tail.endswith(b"\r") and tail[-2] in REPLY_CODES and (
                    len(tail) == 2 or tail[-3] == 0x0D):
                return chr(tail[-2])
            if time.monotonic() > deadline:
                fail(f"no reply code after {timeout_s} s; the module sent {tail[-200:]!r}", 1)
            time.sleep(0.002)

    def monitor(self, command):
        s = self.socks["monitor"]
        if command:
            s.setblocking(True)
            s.sendall(command.encode() + b"\n")
            s.setblocking(False)
        reply = b""
        deadline = time.monotonic() + 20
        while not reply.endswith(b"(qemu) "):
            reply += self._drain("monitor")
            self.pump()
            if time.monotonic() > deadline:
                fail("the emulator's monitor did not answer", 4)
            time.sleep(0.001)
        return reply.decode(errors="replace")

    def words(self, address, count):
        reply = self.monitor(f"xp /{count}wx 0x{address:x}")
        values = [int(v, 16) for v in re.findall(r"0x([0-9a-fA-F]{8})\b(?!:)", reply)]
        if len(values) != count:
            fail(f"the monitor's answer to xp is not {count} words: {reply!r}", 4)
        return values


def main():
    ap = argparse.ArgumentParser(prog="measure-commands", description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    root = os.path.dirname(os.path.dirname(HERE))
    ap.add_argument("--elf", default=os.path.join(root, "build-arm-port", "bin", "voxa-fw.elf"))
    ap.add_argument("--card", help="an SD card image for the card: rows (bitmaps, macros)")
    ap.add_argument("--table", default=os.path.join(HERE, "command-times.tsv"))
    ap.add_argument("--out", help="the CSV file (default: standard output)")
    ap.add_argument("--clock", default="virtual", choices=["virtual", "work", "host"])
    ap.add_argument("--timeout", type=float, default=120,
                    help="wall seconds a reply may take (default 120)")
    args = ap.parse_args()
    if not os.path.exists(args.elf):
        fail(f"no firmware image at {args.elf} (ports/arm/check-arm.sh builds it)")
    if args.card and not os.path.isfile(args.card):
        fail(f"--card {args.card}: no such file")
    rows = read_table(args.table, bool(args.card))
    times = symbol_address(args.elf, "armLineTimes")

    results = []
    with tempfile.TemporaryDirectory(prefix="measure-commands.") as tmp:
        board = Board(args.elf, args.card, args.clock, tmp)
        try:
            board.wait_reply(0, args.timeout)   # the first prompt
            sent = 0
            for name, command in rows:
                start = len(board.out)
                line = command.encode("latin-1") + b"\r"
                board.socks["port0"].setblocking(True)
                board.socks["port0"].sendall(line)
                board.socks["port0"].setblocking(False)
                sent += len(line)
                code = board.wait_reply(start, args.timeout)
                rx_count, rx_last, tx_count = board.words(times, 3)
                # Everything the host received and sent went through the
                # port's count, or the figures belong to other bytes.
                if rx_count != sent or tx_count != len(board.out):
                    fail(f"{name}: the board counted {rx_count} bytes in and {tx_count} out, "
                         f"the host {sent} and {len(board.out)}", 4)
                slot = (tx_count - 2) % TX_KEPT   # the reply code, before its CR
                (tx_code,) = board.words(times + 12 + 4 * slot, 1)
                results.append((name, command, code, (tx_code - rx_last) & 0xFFFFFFFF))
        finally:
            board.close()

    out = open(args.out + ".tmp", "w", newline="") if args.out else sys.stdout
    w = csv.writer(out, lineterminator="\n")
    w.writerow(["name", "command", "reply", "us"])
    w.writerows(results)
    if args.out:
        out.close()
        os.replace(args.out + ".tmp", args.out)


if __name__ == "__main__":
    main()
