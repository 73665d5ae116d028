"""program_flash: the demo card's image into a fresh module's data flash,
verified by the library and then read back range by range by the test."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "host", "python"))
sys.path.insert(0, HERE)
import voxa  # noqa: E402
from simulator import ROOT, Simulator  # noqa: E402

IMAGE = os.environ.get("VOXA_IMAGE",
                       os.path.join(ROOT, "build", "content", "demo", "card", "VOXA1.BIN"))
# With VOXA_IMG_TOOL (voxa-img) the test builds a small image of its own
# instead: a few KB of macros, several of the pieces a TCP link sends.
IMG_TOOL = os.environ.get("VOXA_IMG_TOOL")


def small_image(folder):
    with open(os.path.join(folder, "m.mac"), "w") as f:
        for n in range(1, 25):
            f.write(f"@macro {n} m{n}\n")
            f.write("".join(f"l {i} {n} {799 - i} {479 - n}\n" for i in range(0, 400, 40)))
    with open(os.path.join(folder, "m.toml"), "w") as f:
        f.write('macros = "m.mac"\n')
    out = os.path.join(folder, "small.bin")
    subprocess.run([IMG_TOOL, "build", os.path.join(folder, "m.toml"), "-o", out], check=True,
                   capture_output=True, timeout=60)
    with open(out, "rb") as f:
        return f.read()


class FlashTest(unittest.TestCase):
    def test_program_and_load(self):
        if IMG_TOOL:
            with tempfile.TemporaryDirectory() as folder:
                image = small_image(folder)
        else:
            with open(IMAGE, "rb") as f:
                image = f.read()
        sim = Simulator(os.environ.get("VOXA_TRANSPORT", "pty"))
        try:
            with voxa.Module(sim.url, timeout=10) as m:
                stages = []
                m.program_flash(image, lambda stage, done, total: stages.append((stage, done)))
                self.assertEqual([s for s in ("erasing", "programming", "verifying")
                                  if (s, max(d for t, d in stages if t == s)) in stages],
                                 ["erasing", "programming", "verifying"])
                self.assertEqual(stages[-1], ("verifying", len(image)))
                # the test's own check of the last range
                start = max(0, len(image) - 100)
                crc = m.command(f"*CEXT {start:X} {len(image) - 1:X}")[-1]
                self.assertEqual(int(crc, 16), voxa.crc16(image[start:]))
                m.command("*LOAD", timeout=30)
                self.assertNotEqual(m.list_macros(), [])
        finally:
            sim.stop()

    def test_not_an_image_is_refused_before_anything_is_sent(self):
        with self.assertRaisesRegex(voxa.FlashError, "magic"):
            voxa.program_flash(None, b"\x00" * 64)


if __name__ == "__main__":
    unittest.main()
