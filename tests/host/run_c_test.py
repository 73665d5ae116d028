#!/usr/bin/env python3
"""Starts voxa-sim with port 0 on a pty and a control socket, then runs the
C library's test program on them: run_c_test.py VOXA_SIM TEST_PROGRAM."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
os.environ["VOXA_SIM"] = sys.argv[1]
from simulator import Simulator  # noqa: E402

sim = Simulator("pty")
try:
    sys.exit(subprocess.run([sys.argv[2], sim.url, sim.control_path], timeout=120).returncode)
finally:
    sim.stop()
