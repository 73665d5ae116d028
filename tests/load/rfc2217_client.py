#!/usr/bin/env python3
"""Drives voxa-sim's port 0 over telnet as a remote serial port
(--port0 rfc2217:0) with pyserial's rfc2217:// client, as host software
does: commands are answered, a baud rate the client sets takes effect on the
module's line (a mismatched rate gets no answer, as on a cable), and with
xonxoff=True the module's XOFF stops the client so that a burst loses no
line.

Exit status 0 when all holds, 1 otherwise (with the reason).
"""

import argparse
import os
import re
import select
import subprocess
import sys
import time

import serial

PROMPT = b">\r"


def fail(msg):
    print("rfc2217: " + msg, file=sys.stderr)
    sys.exit(1)


def start_sim(sim):
    proc = subprocess.Popen([sim, "--no-sound", "--port0", "rfc2217:0"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    err = b""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        m = re.search(rb"port 0 listens on 127\.0\.0\.1:(\d+)", err)
        if m:
            return proc, int(m.group(1))
        r, _, _ = select.select([proc.stderr], [], [], 0.5)
        if r:
            err += os.read(proc.stderr.fileno(), 4096)
    proc.kill()
    fail("voxa-sim named no port: %r" % err)


def command(port, line, timeout=3):
    """The module's answer to one line, up to its reply code."""
    port.write(line + b"\r")
    port.timeout = timeout
    got = port.read_until(PROMPT)
    return got


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", required=True)
    args = ap.parse_args()
    proc, tcp = start_sim(args.sim)
    try:
        url = "rfc2217://127.0.0.1:%d" % tcp
        # Opening negotiates the options and sets up the port; a client
        # that opens after start-up sends an empty line for a prompt.
        port = serial.serial_for_url(url, baudrate=115200, timeout=3)
        deadline = time.monotonic() + 20
        while command(port, b"", 1) != PROMPT:
            if time.monotonic() > deadline:
                fail("no prompt for an empty line")
        answer = command(port, b"vers")
        if not re.fullmatch(rb"VOXA5 V[^\r]*\r>\r", answer):
            fail("vers answered %r" % answer)
        # The client's rate is the host side's: at 9600 the module gets
        # garbage and answers nothing that ends in a prompt.
        port.baudrate = 9600
        garbage = command(port, b"vers", 1)
        if b"VOXA5" in garbage:
            fail("vers answered at 9600 baud: %r" % garbage)
        port.baudrate = 115200
        command(port, b"", 2)   # ends the garbage line ("!")
        answer = command(port, b"vers")
        if not re.fullmatch(rb"VOXA5 V[^\r]*\r>\r", answer):
            fail("vers at 115200 again answered %r" % answer)
        port.close()

        # XON/XOFF: a burst far larger than the module takes in one go.
        port = serial.serial_for_url(url, baudrate=115200, xonxoff=True, timeout=3)
        lines = 400
        port.write(b"\r")
        port.read_until(PROMPT)
        port.write(b"*R 0\r" * lines)
        got = b""
        deadline = time.monotonic() + 60
        while got.count(PROMPT) < lines and time.monotonic() < deadline:
            chunk = port.read(4096)
            if not chunk:
                break
            got += chunk
        port.close()
        if got.count(PROMPT) != lines or b"\x13" in got:
            fail("%d of %d lines answered with XON/XOFF (%d errors)"
                 % (got.count(PROMPT), lines, got.count(b"!\r")))
    finally:
        proc.terminate()
        proc.wait(timeout=10)
    print("rfc2217: commands answered, a rate change takes effect, XON/XOFF holds a burst")


if __name__ == "__main__":
    main()
