#!/usr/bin/env python3
"""Kills voxa-sim (SIGKILL) at random moments while the module writes what
it keeps, and checks that nothing it acknowledged with ">" is lost and that
every file it left is whole:

  eeprom  `bfs N` then `*ees` saves a beeper frequency; after a kill the next
          start uses the saved value (killed before the ">": the old value,
          the new one, or the default of a block left marked invalid)
  card    `*getScreenAsBMPFile` captures the screen to a folder card; after a
          kill every capture answered ">" is in the folder, each a whole BMP
  flash   `voxa-img program` downloads an image into the data flash; after a
          kill that came once it had finished, the module finds the image

  kill_sweep.py --bin build/bin --kills 100            (by hand: 100 a kind)
  kill_sweep.py --bin build/bin --seconds 20           (CI: a fixed time)

Prints one line per kind with its count of kills and exits 1 on the first
loss, naming the kill that showed it.
"""

import argparse
import os
import random
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time


class Sim:
    """voxa-sim in live mode with port 0 on TCP."""

    def __init__(self, binary, args):
        self.proc = subprocess.Popen(
            [binary, "--port0", "tcp:0", "--no-sound"] + args,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        line = self.proc.stderr.readline().decode()
        m = re.search(r"listens on 127\.0\.0\.1:(\d+)", line)
        if not m:
            self.kill()
            raise SystemExit("voxa-sim did not start: " + line + self.proc.stderr.read().decode())
        self.port = int(m.group(1))
        self.sock = socket.create_connection(("127.0.0.1", self.port))
        self.data = b""

    def read_until(self, pattern, timeout=20.0):
        """Everything up to and including `pattern`, or None at the timeout."""
        deadline = time.monotonic() + timeout
        while pattern not in self.data:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            r, _, _ = select.select([self.sock], [], [], min(left, 0.1))
            if r:
                chunk = self.sock.recv(65536)
                if not chunk:
                    return None
                self.data += chunk
        at = self.data.index(pattern) + len(pattern)
        got, self.data = self.data[:at], self.data[at:]
        return got

    def command(self, text, timeout=20.0):
        self.sock.sendall(text.encode() + b"\r")
        return self.read_until(b">\r", timeout)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()
        try:
            self.sock.close()
        except AttributeError:
            pass


def fail(kind, n, msg):
    print(f"FAILED: {kind}, kill {n}: {msg}")
    sys.exit(1)


def start(binary, args):
    sim = Sim(binary, args)
    if sim.read_until(b">\r", 30) is None:
        sim.kill()
        raise SystemExit("no prompt from voxa-sim " + " ".join(args))
    return sim


def eeprom_kill(binary, work, n, state, rnd):
    path = os.path.join(work, "eeprom.bin")
    sim = start(binary, ["--eeprom", path])
    answer = sim.command("bf")
    got = int(re.search(rb"(\d+)", answer).group(1)) if answer else None
    if state["saved"] is None:
        state["default"] = got   # a blank chip: the module's default
    elif state["after"]:
        allowed = {state["saved"]}
    else:
        # A save cut off: the old block, the new one, or (the block marked
        # invalid while it is written) the defaults.
        allowed = {state["saved"], state["pending"], state["default"]}
    if state["saved"] is not None and got not in allowed:
        sim.kill()
        fail("eeprom", n, f"bf answered {got}; wanted one of {sorted(allowed)}")
    state["saved"] = got
    value = rnd.randint(100, 4000)
    sim.command(f"bfs {value}")
    state["pending"] = value
    sim.sock.sendall(b"*ees\r")
    # A save takes about 0.75 s: kill anywhere in it or after it.
    delay = rnd.uniform(0, 1.2)
    state["after"] = sim.read_until(b">\r", delay) is not None
    if state["after"]:
        state["saved"] = value
        state["answered"] += 1
        time.sleep(rnd.uniform(0, 0.05))
    sim.kill()


BMP_NAME = re.compile(r"^VOXA\d{4}\.BMP$", re.I)


def card_kill(binary, work, n, state, rnd):
    folder = os.path.join(work, "card")
    os.makedirs(folder, exist_ok=True)
    sim = start(binary, ["--card", folder])
    sim.sock.sendall(b"*getScreenAsBMPFile\r")
    # A capture takes about 0.9 s.
    delay = rnd.uniform(0, 1.4)
    if sim.read_until(b">\r", delay) is not None:
        state["acked"] += 1
        state["answered"] += 1
        time.sleep(rnd.uniform(0, 0.05))
    sim.kill()
    files = sorted(f for f in os.listdir(folder) if BMP_NAME.match(f))
    whole = 0
    for f in files:
        with open(os.path.join(folder, f), "rb") as fh:
            data = fh.read()
        if data[:2] == b"BM" and int.from_bytes(data[2:6], "little") == len(data):
            whole += 1
        elif data:
            # The card holds a file being written as an empty entry until
            # it is closed: an unanswered capture may be empty, never part.
            fail("card", n, f"{f} is not a whole BMP ({len(data)} bytes)")
    if whole < state["acked"]:
        fail("card", n, f"{state['acked']} captures acknowledged, {whole} whole in the folder")
    state["acked"] = whole
    # Keep the card from filling up: start again from an empty folder.
    if len(files) >= 6:
        for f in files:
            os.remove(os.path.join(folder, f))
        state["acked"] = 0


def flash_kill(binary, work, n, state, rnd):
    path = os.path.join(work, "flash.bin")
    sim = start(binary, ["--flash", path])
    if state["done"]:
        answer = sim.command("lsmac")
        if answer is None or b"invalid" in answer:
            sim.kill()
            fail("flash", n, f"the image downloaded before the kill is gone: {answer!r}")
    prog = subprocess.Popen(
        [os.path.join(os.path.dirname(binary), "voxa-img"), "program", state["image"],
         "--port", f"tcp:127.0.0.1:{sim.port}", "--method", "bdld"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # voxa-img needs the port: this script lets go of it first.
    sim.sock.close()
    # The sweep's small image takes about 2 s to erase and download.
    delay = rnd.uniform(0, 3.0)
    try:
        state["done"] = prog.wait(timeout=delay) == 0
        state["answered"] += state["done"]
    except subprocess.TimeoutExpired:
        state["done"] = False
    sim.proc.send_signal(signal.SIGKILL)
    sim.proc.wait()
    prog.kill()
    prog.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True, help="the build's bin/ folder")
    ap.add_argument("--image", help="an image for the flash downloads (default: the sweep's "
                    "small NEW.BIN in the build tree)")
    ap.add_argument("--kills", type=int, default=100, help="kills of each kind")
    ap.add_argument("--seconds", type=float, default=0,
                    help="instead: this long in all, shared between the kinds")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--kinds", default="eeprom,card,flash")
    a = ap.parse_args()
    sim = os.path.join(a.bin, "voxa-sim")
    image = a.image or os.path.join(a.bin, "..", "tests", "sweep", "NEW.BIN")
    rnd = random.Random(a.seed)
    kinds = a.kinds.split(",")
    with tempfile.TemporaryDirectory(prefix="voxa-kill-") as work:
        states = {
            "eeprom": {"saved": None, "answered": 0},
            "card": {"acked": 0, "answered": 0},
            "flash": {"done": False, "image": image, "answered": 0},
        }
        steps = {"eeprom": eeprom_kill, "card": card_kill, "flash": flash_kill}
        counts = {k: 0 for k in kinds}
        for kind in kinds:
            end = time.monotonic() + a.seconds / len(kinds) if a.seconds else 0
            n = 0
            while (n < a.kills) if not a.seconds else (time.monotonic() < end or n < 3):
                n += 1
                steps[kind](sim, work, n, states[kind], rnd)
            counts[kind] = n
    print("kills: " + ", ".join(f"{k} {counts[k]} ({states[k]['answered']} after the answer)"
                                for k in kinds) + "; nothing acknowledged lost")
    print(f"{sum(counts.values())} passed, 0 failed")


if __name__ == "__main__":
    main()
