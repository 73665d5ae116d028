"""Reports of the demo card's widgets page through the Python library: a
slider's values and the macro notifications of the macros that touches
start, as text and as binary reports."""

import os
import re
import shutil
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "host", "python"))
sys.path.insert(0, HERE)
import voxa  # noqa: E402
from simulator import ROOT, Simulator  # noqa: E402

CARD = os.environ.get("VOXA_CARD", os.path.join(ROOT, "build", "content", "demo", "card.img"))
SLIDER = 200    # the widgets page's slider: its bar from x 20, at y 300


class CardTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        card = os.path.join(cls.tmp.name, "card.img")   # the module writes to its card
        shutil.copyfile(CARD, card)
        cls.sim = Simulator("pty", extra=["--card", card])
        cls.m = voxa.Module(cls.sim.url, timeout=10)
        listing = "\n".join(cls.m.list_macros())
        cls.macros = {name: int(n) for n, name in re.findall(r"#(\d+): (\w+)", listing)}

    @classmethod
    def tearDownClass(cls):
        cls.m.close()
        cls.sim.stop()
        cls.tmp.cleanup()

    def slide(self, xs):
        """Taps along the slider's bar; returns the reports that came, less
        the module's text messages: with binary reports on, a macro run
        now and then also sends ":no command lines processed", a firmware
        matter this test does not judge."""
        for x in xs:
            self.sim.tap(x, 310, 0.4)
            time.sleep(0.4)
        return [e for e in self.m.events(1.0) if not isinstance(e, voxa.Text)]

    def test_slider_and_macro_reports(self):
        self.m.macro("widgets", timeout=10)
        self.m.macro_notes(3)
        level = self.macros["level"]     # the slider's press macro
        for binary in (0, 1):
            with self.subTest(binary=binary):
                self.m.binary(binary)
                events = self.slide([60, 150, 200])
                sliders = [e for e in events if isinstance(e, voxa.Slider)]
                self.assertEqual([e.spot for e in sliders], [SLIDER] * 3, events)
                values = [e.value for e in sliders]
                self.assertEqual(values, sorted(set(values)), "further right, larger")
                self.assertTrue(all(0 <= v <= 100 for v in values), values)
                # each new value runs the press macro, started and ended
                self.assertEqual(events, [e for s in sliders for e in
                                          (s, voxa.MacroStarted(level), voxa.MacroEnded(level))])
        self.m.binary(0)

    def test_a_hot_spot_macro_is_announced(self):
        self.m.macro_notes(3)
        self.m.hot_spot_plain(130, 600, 400, 700, 470)
        self.m.macro_on_touch(130, "tiles")
        tiles = self.macros["tiles"]
        self.sim.tap(650, 430)
        self.assertEqual([self.m.next_event(5) for _ in range(3)],
                         [voxa.HotSpotPress(130), voxa.MacroStarted(tiles),
                          voxa.MacroEnded(tiles)])


if __name__ == "__main__":
    unittest.main()
