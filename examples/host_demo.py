#!/usr/bin/env python3
"""A host program for the VOXA5 display module: draws a screen with one button
and reacts when the button is touched.

It uses the host library in host/python (Debian's python3-serial is all it
needs) and talks to the module over a serial line the way a real host does,
here the pseudo-terminal of voxa-sim's live mode:

    examples/host_demo.py --sim build/bin/voxa-sim      # starts voxa-sim --port0 pty
    examples/host_demo.py --port /dev/pts/5             # a module (or voxa-sim) already running
    examples/host_demo.py --port socket://127.0.0.1:40123

Touch the button (with voxa-sim --window, or `voxa-ctl SOCKET touch 400 240`
when voxa-sim runs with --control SOCKET) and the program repaints it, reads
a pixel back and prints what it did. --touches N ends the program after N
press/release pairs (the test suite uses it); otherwise Ctrl-C ends it.
"""

import argparse
import os
import re
import select
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host",
                                "python"))
import voxa  # noqa: E402

BUTTON = 130                       # hot spot numbers 128-255 are ours to define
BUTTON_BOX = (300, 180, 500, 300)  # x0 y0 x1 y1
UP_COLOUR, DOWN_COLOUR = "00A000", "C00000"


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
    raise voxa.VoxaError(f"voxa-sim did not say where port 0 is: {text.decode(errors='replace')}")


def draw_button(mod, colour, label):
    x0, y0, x1, y1 = BUTTON_BOX
    mod.rect(x0, y0, x1, y1, kind=1, colour=colour)
    mod.colour_index(1, 0)              # white text...
    mod.align("CT")                     # ...centred
    mod.text_once(label, (x0 + x1) // 2, y0 + 50, mode="T")
    mod.colour_index(0, 1)


def pixel(mod, x, y):
    """Reads a pixel back as 0xRRGGBB (the module keeps 5/6/5 bits)."""
    return int(mod.read_pixel(x, y)[-1], 16)


def draw_screen(mod):
    mod.colour_index(0, 1)              # black on white
    mod.clear()                         # screen, hot spots, origin
    mod.font("24")
    mod.text("VOXA5 host demo", 20, 20)
    mod.font("16")
    mod.text("Touch the button.", 20, 60)
    mod.pen(3)
    mod.rect(10, 10, 789, 469)          # a frame round the screen, pen 3
    mod.pen(1)
    draw_button(mod, UP_COLOUR, "Press me")
    mod.hot_spot_plain(BUTTON, *BUTTON_BOX)   # press report, beep, no inversion
    mod.hot_spot_option(BUTTON, "r")          # and a release report


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    src = ap.add_mutually_exclusive_group(required=True)
    src.add_argument("--sim", help="voxa-sim to start with --port0 pty")
    src.add_argument("--port", "--pty", dest="port",
                     help="the module's serial port: a device or pty path, socket://HOST:PORT")
    ap.add_argument("--control", help="with --sim: voxa-sim's --control socket")
    ap.add_argument("--touches", type=int, default=0,
                    help="end after this many press/release pairs (0: run until Ctrl-C)")
    ap.add_argument("--timeout", type=float, default=0,
                    help="give up when no report comes for this many seconds (0: wait for ever)")
    args = ap.parse_args()

    proc = None
    if args.sim:
        extra = ["--control", args.control] if args.control else []
        proc, path = start_sim(args.sim, extra)
    else:
        path = args.port
    try:
        with voxa.Module(path) as mod:
            for message in mod.startup_messages:
                print(f"start-up: {message}")
            print("module:", mod.version()[0])
            draw_screen(mod)
            print("ready: screen drawn, waiting for touches", flush=True)

            pairs = 0
            cx, cy = (BUTTON_BOX[0] + 10, BUTTON_BOX[1] + 10)
            while args.touches == 0 or pairs < args.touches:
                ev = mod.next_event(args.timeout or None)
                if ev is None:
                    print(f"no touch report within {args.timeout} s")
                    return 1
                if ev == voxa.HotSpotPress(BUTTON):
                    draw_button(mod, DOWN_COLOUR, "Pressed")
                    print(f"press on {BUTTON}: button pixel now {pixel(mod, cx, cy):06X}",
                          flush=True)
                elif ev == voxa.HotSpotRelease(BUTTON):
                    draw_button(mod, UP_COLOUR, "Press me")
                    pairs += 1
                    print(f"release on {BUTTON}: button pixel now {pixel(mod, cx, cy):06X}",
                          flush=True)
                else:
                    print(f"report {ev}", flush=True)
        return 0
    except voxa.VoxaError as e:
        print(f"host_demo: {e}", file=sys.stderr)
        return 1
    finally:
        if proc:
            proc.terminate()
            proc.wait(5)


if __name__ == "__main__":
    sys.exit(main())
