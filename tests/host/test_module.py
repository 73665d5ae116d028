"""The Python host library against voxa-sim in live mode, over the transport
named by VOXA_TRANSPORT (pty, the default, or tcp)."""

import os
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "host", "python"))
sys.path.insert(0, HERE)
import voxa  # noqa: E402
from simulator import Simulator  # noqa: E402

TRANSPORT = os.environ.get("VOXA_TRANSPORT", "pty")
SPOT, BOX = 130, (300, 180, 500, 300)
INSIDE = ((BOX[0] + BOX[2]) // 2, (BOX[1] + BOX[3]) // 2)


def rgb565(rgb):
    """A colour as the frame buffer keeps it and prx reads it back."""
    r, g, b = rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF
    return (r & 0xF8) << 16 | (g & 0xFC) << 8 | (b & 0xF8)


def word565(rgb):
    """The RGB565 word of a colour."""
    return (rgb >> 19 & 0x1F) << 11 | (rgb >> 10 & 0x3F) << 5 | (rgb >> 3 & 0x1F)


class LiveModuleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator(TRANSPORT)
        try:
            cls.m = voxa.Module(cls.sim.url, timeout=10)
        except Exception:
            cls.sim.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.m.close()
        cls.sim.stop()

    def setUp(self):
        self.m.clear()
        while self.m.next_event(0.05) is not None:   # nothing left from an earlier test
            pass

    def test_start_up_is_skipped_to_the_first_prompt(self):
        self.assertTrue(any(line.startswith("!Error loading bitmaps")
                            for line in self.m.startup_messages), self.m.startup_messages)
        self.assertRegex(self.m.command("vers")[0], r"^VOXA5 V\d+\.\d+\.\d+")

    def test_replies(self):
        cases = [
            # line, reply code, what the answer says (a pattern; None: nothing)
            ("l 10 10 100 60", ">", None),
            ("", ">", None),
            ("S 112233 FFFFFF", ">", None),
            ("S", ">", rf"^112233 \({word565(0x112233):04X}\) FFFFFF \(FFFF\)$"),
            ("o", ">", r"^0 0$"),
            ("no such command", "!", None),
            ("x 127 0 0 10 10", "!", None),
            ("xc 100", "!", r"^:touch index must be 128 to 255$"),
            ("*IERR", "#", None),
            ("~0000vers", "#", None),                       # a CRC prefix that is wrong
            (voxa.with_crc(b"o").decode().rstrip("\r"), ">", r"^0 0$"),  # and one that is right
        ]
        for line, code, says in cases:
            with self.subTest(line=line):
                reply = self.m.ask(line)
                self.assertEqual(reply.code, code, reply.lines)
                if says is None:
                    self.assertEqual(reply.lines, [])
                else:
                    self.assertEqual(len(reply.lines), 1, reply.lines)
                    self.assertRegex(reply.lines[0], says)
                if code != ">":
                    with self.assertRaises(voxa.ReplyError) as raised:
                        self.m.command(line)
                    self.assertIs(type(raised.exception), voxa.protocol.ERROR_FOR_CODE[code])
                    self.assertEqual(raised.exception.code, code)
                    self.assertEqual(raised.exception.lines, reply.lines)
        self.m.command("S 000 FFF")

    def test_line_length_limit(self):
        longest = "o" + " " * 127   # 128 characters: the most a line holds
        self.assertEqual(self.m.command(longest), ["0 0"])
        with self.assertRaises(ValueError):
            self.m.command(longest + " ")
        self.m.crc = True
        try:
            self.assertEqual(self.m.command(longest[:123]), ["0 0"])
            with self.assertRaises(ValueError):
                self.m.command(longest[:124])
        finally:
            self.m.crc = False
        self.assertEqual(self.m.command("o"), ["0 0"])   # nothing was lost on the way

    def test_crc_prefix_mode(self):
        self.m.crc = True
        try:
            self.assertRegex(self.m.version()[0], r"^VOXA5 V")
            self.m.origin(7, 9)
            self.assertEqual(self.m.command("o"), ["7 9"])
            with self.assertRaises(voxa.CommandFailed):
                self.m.command("no such command")
        finally:
            self.m.crc = False
            self.m.origin(0, 0)

    def test_helpers_draw_and_read_back(self):
        self.m.rect(*BOX, kind=1, colour="00A000")
        self.m.circle(100, 100, 20, fill=1)
        self.assertEqual(int(self.m.read_pixel(*INSIDE)[0], 16), rgb565(0x00A000))
        self.assertEqual(int(self.m.read_pixel(100, 100)[0], 16), 0)
        self.assertEqual(int(self.m.read_pixel(5, 5)[0], 16), rgb565(0xFFFFFF))
        with self.assertRaises(voxa.CommandFailed):
            self.m.pen(0)

    def test_reports_between_and_during_commands(self):
        self.m.hot_spot_plain(SPOT, *BOX)
        self.m.hot_spot_option(SPOT, "r")
        # Between commands: the reader thread keeps the reports.
        self.sim.tap(*INSIDE)
        time.sleep(0.3)
        self.assertEqual(self.m.command("o"), ["0 0"])
        self.assertEqual(self.m.next_event(5), voxa.HotSpotPress(SPOT))
        self.assertEqual(self.m.next_event(5), voxa.HotSpotRelease(SPOT))
        # During one: the module waits 1.5 s (hot spots keep working) while a
        # finger comes and goes; the reports are not part of its answer.
        finger = threading.Thread(target=lambda: (time.sleep(0.3), self.sim.tap(*INSIDE)))
        finger.start()
        try:
            self.assertEqual(self.m.pause(1500), [])
        finally:
            finger.join()
        self.assertEqual([self.m.next_event(5), self.m.next_event(5)],
                         [voxa.HotSpotPress(SPOT), voxa.HotSpotRelease(SPOT)])
        # Beside the hot spot: nothing.
        self.sim.tap(BOX[0] - 100, BOX[3] + 50)
        self.assertIsNone(self.m.next_event(1.0))

    def test_binary_reports(self):
        self.m.hot_spot_plain(SPOT, *BOX)
        self.m.hot_spot_position_silent(150, 20, 20, 220, 120)
        self.assertEqual(self.m.binary(1), ["on"])
        try:
            self.assertTrue(self.m.binary_reports)
            self.sim.tap(*INSIDE)
            self.assertEqual(self.m.wait_event(timeout=5), voxa.HotSpotPress(SPOT))
            self.sim.tap(20 + 12, 20 + 40)
            ev = self.m.wait_event(voxa.Touch, timeout=5)
            self.assertEqual(ev.spot, 150)
            # the sensor puts the finger within a pixel of where it was
            self.assertLessEqual(abs(ev.x - 12), 1)
            self.assertLessEqual(abs(ev.y - 40), 1)
            self.assertRegex(self.m.command("vers")[0], r"^VOXA5")
        finally:
            self.assertEqual(self.m.binary(0), ["off"])
        self.assertFalse(self.m.binary_reports)
        self.sim.tap(*INSIDE)
        self.assertEqual(self.m.wait_event(timeout=5), voxa.HotSpotPress(SPOT))

    def test_out_text_is_the_answer_of_its_command(self):
        self.assertEqual(self.m.out("hello\rhost\r"), ["hello", "host"])
        self.assertIsNone(self.m.next_event(0.3))

    def test_streamed_lines_with_pauses_are_all_answered(self):
        # The pauses let more than the module's 384 bytes pile up, so it
        # must send XOFF, and the library (or the terminal driver) must
        # stop writing until its XON.
        lines = []
        for i in range(600):
            lines.append("w 150" if i % 100 == 99 else f"l {i % 800} 0 {799 - i % 800} 479")
        before = self.m.xoff_count
        replies = self.m.stream(lines, timeout=30)
        self.assertEqual([r.code for r in replies], [">"] * len(lines))
        self.assertTrue(all(r.lines == [] for r in replies))
        if TRANSPORT == "tcp":   # on a pty the terminal driver takes the XOFF
            self.assertGreater(self.m.xoff_count, before)


class ReconnectTest(unittest.TestCase):
    def test_a_later_connection_finds_the_running_module(self):
        sim = Simulator(TRANSPORT)
        try:
            with voxa.Module(sim.url) as first:
                first.origin(5, 5)
            # This connection gets no start-up prompt: the library asks for
            # one with an empty line. voxa-sim may turn a TCP client away
            # right after the last one left: a few tries.
            for attempt in range(20):
                try:
                    second = voxa.Module(sim.url, startup_timeout=5)
                    break
                except voxa.PortClosed:
                    time.sleep(0.05)
            with second:
                self.assertEqual(second.startup_messages, [])
                self.assertEqual(second.command("o"), ["5 5"])
                self.assertEqual(second.command("o"), ["5 5"])   # and in step
        finally:
            sim.stop()


if __name__ == "__main__":
    unittest.main()
