#!/usr/bin/env python3
"""Runs examples/host_demo.py against voxa-sim and plays a finger through
voxa-sim's control socket: two presses on the button, one touch beside it.
Passes when the demo saw exactly the two presses and two releases and read
back the button in its pressed and its released colour each time.

    test_host_demo.py VOXA_SIM
"""

import os
import queue
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import host_demo  # noqa: E402  (the constants the demo draws with)


def rgb565(rgb):
    """A colour as the module's frame buffer keeps it, read back by prx."""
    r, g, b = (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF
    return (r & 0xF8) << 16 | (g & 0xFC) << 8 | (b & 0xF8)


def control(path, step):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.connect(path)
        s.sendall(step.encode() + b"\n")
        answer = s.makefile().readline().strip()
    if answer != "ok":
        raise RuntimeError(f"control step {step!r}: {answer}")


def main():
    sim = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        sock = os.path.join(tmp, "ctl")
        demo = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "host_demo.py"), "--sim", sim,
             "--control", sock, "--touches", "2", "--timeout", "20"],
            stdout=subprocess.PIPE, text=True)
        out = []
        for line in demo.stdout:
            out.append(line)
            if line.startswith("ready"):
                break
        else:
            print("".join(out), "host_demo never got ready", sep="")
            return 1
        # The demo's lines from here on, read beside the finger's steps: the
        # finger stays down until the demo has read the button back, so a
        # slow machine cannot lift it before the press is seen.
        lines = queue.Queue()
        reader = threading.Thread(target=lambda: [lines.put(l) for l in demo.stdout],
                                  daemon=True)
        reader.start()

        def until(prefix, seconds):
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                try:
                    line = lines.get(timeout=max(0.0, end - time.monotonic()))
                except queue.Empty:
                    break
                out.append(line)
                if line.startswith(prefix):
                    return
        x0, y0, x1, y1 = host_demo.BUTTON_BOX
        inside = ((x0 + x1) // 2, (y0 + y1) // 2)
        beside = (x0 - 100, y1 + 50)
        # Beside the button first: no hot spot there, so no report.
        control(sock, f"touch {beside[0]} {beside[1]}")
        time.sleep(0.4)
        control(sock, "release")
        time.sleep(0.4)
        for x, y in (inside, inside):
            control(sock, f"touch {x} {y}")
            until("press on", 20)
            control(sock, "release")
            until("release on", 20)
        try:
            demo.wait(timeout=30)
        except subprocess.TimeoutExpired:
            demo.kill()
            demo.wait()
        reader.join(timeout=5)
        while not lines.empty():
            out.append(lines.get())
        text = "".join(out)
        print(text, end="")

    down = f"{rgb565(int(host_demo.DOWN_COLOUR, 16)):06X}"
    up = f"{rgb565(int(host_demo.UP_COLOUR, 16)):06X}"
    n = host_demo.BUTTON
    presses = re.findall(rf"^press on {n}: button pixel now (\w+)$", text, re.M)
    releases = re.findall(rf"^release on {n}: button pixel now (\w+)$", text, re.M)
    failures = []
    if demo.returncode != 0:
        failures.append(f"host_demo exited {demo.returncode}")
    if not re.search(r"^start-up: !Error loading bitmaps", text, re.M):
        failures.append("the start-up message before the first prompt was not seen")
    if presses != [down, down]:
        failures.append(f"presses read back {presses}, expected two of {down}")
    if releases != [up, up]:
        failures.append(f"releases read back {releases}, expected two of {up}")
    if re.search(r"^(report |\(unexpected line)", text, re.M):
        failures.append("a report or line the demo did not expect")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
