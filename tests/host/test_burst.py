"""A megabyte of command lines streamed through the Python library over a
pty with the module's XON/XOFF honoured by the terminal driver: every line
gets exactly one reply and none is lost. VOXA_BURST_BYTES sets the size."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "host", "python"))
sys.path.insert(0, HERE)
import voxa  # noqa: E402
from simulator import Simulator  # noqa: E402

TOTAL = int(os.environ.get("VOXA_BURST_BYTES", 1 << 20))


class BurstTest(unittest.TestCase):
    def test_every_line_is_answered_once(self):
        # Short drawing lines, every 50th one with an answer; a pause now and
        # then lets the ring fill past the module's XOFF mark.
        lines, size, i = [], 0, 0
        while size < TOTAL:
            if i % 2000 == 1999:
                line = "w 100"
            elif i % 50 == 49:
                line = "o"
            else:
                line = f"l {i % 800} {i % 480} {799 - i % 800} {479 - i % 480}"
            lines.append(line)
            size += len(line) + 1
            i += 1
        sim = Simulator("pty")
        try:
            with voxa.Module(sim.url) as m:
                replies = m.stream(lines, timeout=60)
                codes = [r.code for r in replies]
                self.assertEqual(codes.count(">"), len(lines), set(codes))
                for line, r in zip(lines, replies):
                    self.assertEqual(r.lines, ["0 0"] if line == "o" else [], line)
                self.assertEqual(m.command("o"), ["0 0"])   # still in step
        finally:
            sim.stop()


if __name__ == "__main__":
    unittest.main()
