"""Starts voxa-sim in live mode for the host library's tests and talks to its
control socket. Every wait has a time-out."""

import os
import re
import select
import socket
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SIM = os.environ.get("VOXA_SIM", os.path.join(ROOT, "build", "bin", "voxa-sim"))


class Simulator:
    """voxa-sim with port 0 (or, with bus=N, the bus master) on a pty or a
    TCP port and a control socket. `url` is what voxa.Module opens."""

    def __init__(self, transport="pty", bus=0, addresses=None, extra=()):
        self.tmp = tempfile.TemporaryDirectory()
        self.control_path = os.path.join(self.tmp.name, "ctl")
        args = [SIM, "--no-sound"]
        if bus:
            args += ["--bus", str(bus), "--bus-port", "pty"]
            if addresses:
                args += ["--bus-address", ",".join(f"0x{a:02X}" for a in addresses)]
            want = [rb"port 1 is (/dev/\S+)"]
        else:
            args += ["--port0", "pty" if transport == "pty" else "tcp:0",
                     "--control", self.control_path]
            want = [rb"port 0 is (/dev/\S+)" if transport == "pty"
                    else rb"port 0 listens on (127\.0\.0\.1:\d+)", rb"control listens"]
        args += list(extra)
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
        text = b""
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and not all(re.search(w, text) for w in want):
            ready, _, _ = select.select([self.proc.stderr], [], [], 0.2)
            if ready:
                chunk = os.read(self.proc.stderr.fileno(), 4096)
                if not chunk:
                    break
                text += chunk
        found = re.search(want[0], text)
        if not found or not all(re.search(w, text) for w in want):
            self.stop()
            raise RuntimeError(f"voxa-sim did not start: {text.decode(errors='replace')}")
        where = found[1].decode()
        self.url = where if where.startswith("/dev/") else f"socket://{where}"

    def control(self, step):
        """One control step; raises unless the answer is ok."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(10)
            s.connect(self.control_path)
            s.sendall(step.encode() + b"\n")
            answer = s.makefile().readline().strip()
        if answer != "ok":
            raise RuntimeError(f"control step {step!r}: {answer}")

    def tap(self, x, y, hold=0.3):
        """A finger down at (x, y) for `hold` seconds, then lifted."""
        self.control(f"touch {x} {y}")
        time.sleep(hold)
        self.control("release")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        self.proc.stderr.close()
        self.tmp.cleanup()
