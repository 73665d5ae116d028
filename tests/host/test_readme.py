"""README's quick start, run as written against voxa-sim with the demo card
in its slot (as ./start.sh starts it): only the port's path is replaced by
the simulator's, and a finger touches the button."""

import contextlib
import io
import os
import re
import shutil
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "host", "python"))
sys.path.insert(0, HERE)
from simulator import ROOT, Simulator  # noqa: E402


def quick_start():
    with open(os.path.join(ROOT, "README.md")) as f:
        readme = f.read()
    section = readme.split("## Quick start from Python", 1)[1]
    return re.search(r"```python\n(.*?)```", section, re.S)[1]


class ReadmeTest(unittest.TestCase):
    def test_quick_start_draws_and_waits_for_a_touch(self):
        code = quick_start()
        self.assertLessEqual(len(code.strip().splitlines()), 5)
        tmp = tempfile.TemporaryDirectory()
        card = os.path.join(tmp.name, "card.img")   # the module writes to its card
        shutil.copyfile(os.environ.get("VOXA_CARD", os.path.join(ROOT, "build", "content",
                                                                 "demo", "card.img")), card)
        sim = Simulator("pty", extra=["--card", card])
        try:
            code = code.replace('"/dev/pts/5"', repr(sim.url))
            out = io.StringIO()
            scope = {}

            def run():
                with contextlib.redirect_stdout(out):
                    exec(code, scope)

            runner = threading.Thread(target=run)
            runner.start()
            deadline = time.monotonic() + 20
            while "m" not in scope or not scope["m"].command("xset 130 p") == []:
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.1)
            time.sleep(0.3)   # the last line is waiting by now
            sim.tap(400, 240)
            runner.join(20)
            self.assertFalse(runner.is_alive())
            self.assertEqual(out.getvalue().strip(), "HotSpotPress(spot=130)")
            time.sleep(0.5)   # the finger is up: the button no longer inverted
            # the button's colour, exactly representable in RGB565
            colour = int(re.search(r'colour="([0-9A-F]{6})"', code)[1], 16)
            self.assertEqual(colour & 0xF8FCF8, colour)
            self.assertEqual(int(scope["m"].read_pixel(320, 200)[0], 16), colour)
            scope["m"].close()
        finally:
            sim.stop()
            tmp.cleanup()


if __name__ == "__main__":
    unittest.main()
