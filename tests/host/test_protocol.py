"""The host library's stream sorting, CRC prefix and command list, without a
module: bytes in, items out."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "host", "python"))
import voxa  # noqa: E402
from voxa import protocol  # noqa: E402
from voxa.commands import COMMANDS, render  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def sort(data, binary=False, position_spots=()):
    flows = []
    s = protocol.Sorter(on_flow=flows.append)
    s.binary = binary
    s.position_spots = set(position_spots)
    items = s.feed(data)
    return [(i.code and ("code", i.code)) or (i.event and ("event", i.event))
            or ("line", i.line) for i in items], flows


class SorterTest(unittest.TestCase):
    def test_text_stream(self):
        cases = [
            # what the module sent, what the host must make of it
            (b">\r", [("code", ">")]),
            (b"VOXA5 V1.2.0\r>\r", [("line", "VOXA5 V1.2.0"), ("code", ">")]),
            (b":touch index must be 128 to 255\r!\r",
             [("line", ":touch index must be 128 to 255"), ("code", "!")]),
            (b"#\r^\r?\r", [("code", "#"), ("code", "^"), ("code", "?")]),
            # a report in the middle of an answer is not part of it
            (b"000000\rx130\r>\r",
             [("line", "000000"), ("event", voxa.HotSpotPress(130)), ("code", ">")]),
            (b"r131\rx7 12 40\rl140:-3\rs5 1\rm3\re3\ra hello there\r",
             [("event", voxa.HotSpotRelease(131)), ("event", voxa.Touch(7, 12, 40)),
              ("event", voxa.Slider(140, -3)), ("event", voxa.Toggle(5, 1)),
              ("event", voxa.MacroStarted(3)), ("event", voxa.MacroEnded(3)),
              ("event", voxa.Aux("hello there"))]),
            # near misses are answer lines
            (b"x130 5\rs5 2\rrgb\r", [("line", "x130 5"), ("line", "s5 2"), ("line", "rgb")]),
            # start-up lines end CR LF; the LF is dropped
            (b"!Error loading bitmaps\r\n>\r", [("line", "!Error loading bitmaps"),
                                                 ("code", ">")]),
            # a ">" right after text is its own reply code, a "!" is not
            (b"Invalid Foreground Color>\r", [("line", "Invalid Foreground Color"),
                                              ("code", ">")]),
            (b":Erasing sector 0... done!\r", [("line", ":Erasing sector 0... done!")]),
        ]
        for data, want in cases:
            with self.subTest(data=data):
                self.assertEqual(sort(data)[0], want)

    def test_flow_control_bytes_are_dropped_and_heard(self):
        items, flows = sort(b"VOX\x13A5\x11\r>\x13\r")
        self.assertEqual(items, [("line", "VOXA5"), ("code", ">")])
        self.assertEqual(flows, [True, False, True])

    def test_a_line_split_over_reads_is_one_line(self):
        s = protocol.Sorter()
        got = [i for chunk in (b"VOX", b"A5 V1", b".2.0\r", b">", b"\r") for i in s.feed(chunk)]
        self.assertEqual([(i.line, i.code) for i in got], [("VOXA5 V1.2.0", None), (None, ">")])

    def test_binary_reports(self):
        cases = [
            (b"X\xc8", (), [("event", voxa.HotSpotPress(200))]),
            (b"R\x0d", (), [("event", voxa.HotSpotRelease(13))]),    # n may be a CR
            (b"X\x96\x0c\x00\x28\x01", (150,), [("event", voxa.Touch(150, 12, 296))]),
            (b"L\x8c\x2a\x01", (), [("event", voxa.Slider(140, 298))]),
            (b"S\x05\x01M\x03E\x03", (), [("event", voxa.Toggle(5, 1)),
                                         ("event", voxa.MacroStarted(3)),
                                         ("event", voxa.MacroEnded(3))]),
            # text answers and reply codes still come as lines
            (b"on\r>\rX\x82", (), [("line", "on"), ("code", ">"),
                                    ("event", voxa.HotSpotPress(130))]),
            # flow control bytes are never report bytes
            (b"X\x13\x82", (), [("event", voxa.HotSpotPress(130))]),
        ]
        for data, spots, want in cases:
            with self.subTest(data=data):
                self.assertEqual(sort(data, binary=True, position_spots=spots)[0], want)

    def test_position_spots_follow_the_commands_sent(self):
        spots = set()
        for line, want in [("xxy 150 0 0 10 10", {150}), ("xxynb 151 0 0 9 9", {150, 151}),
                           ("xs 150 0 0 10 10", {151}), ("xset 152 x", {151, 152}),
                           ("xset 151 -x", {152}), ("xc 152", set()),
                           ("xxy 153 1 1 5 5", {153}), ("z", set())]:
            protocol.track_position_spots(line, spots)
            self.assertEqual(spots, want, line)


class CrcTest(unittest.TestCase):
    def test_check_values(self):
        self.assertEqual(voxa.crc16(b""), 0xFFFF)
        self.assertEqual(voxa.crc16(b"123456789"), 0x4B37)

    def test_prefix_covers_the_command_and_its_cr(self):
        line = voxa.with_crc(b"vers")
        self.assertTrue(line.startswith(b"~") and line.endswith(b"vers\r"))
        self.assertEqual(int(line[1:5], 16), voxa.crc16(b"vers\r"))


def firmware_keywords():
    """The literal start of every entry's text in the firmware's command
    table: the text up to its first conversion, trailing blanks cut."""
    with open(os.path.join(ROOT, "firmware", "cmd", "dispatch_table.h")) as f:
        table = f.read()
    texts = re.findall(r'\bX\(\s*\d+\s*,\s*\w+\s*,\s*"((?:[^"\\]|\\.)*)"', table)
    keywords = set()
    for t in texts:
        t = t.replace('\\"', '"')
        keywords.add(t.split("%")[0].rstrip())
    return keywords


class CommandListTest(unittest.TestCase):
    def test_every_helper_names_a_command_of_the_firmware(self):
        keywords = firmware_keywords()
        self.assertIn("vers", keywords)   # the table was read at all
        for cmd in COMMANDS:
            with self.subTest(cmd.name):
                self.assertIn(cmd.key, keywords)
                sample = render(cmd, {f: 1 for f in cmd.fields})
                self.assertTrue(sample.startswith(cmd.key), sample)

    def test_rendering(self):
        by_name = {c.name: c for c in COMMANDS}
        cases = [
            ("rect", dict(x0=1, y0=2, x1=3, y1=4), "r 1 2 3 4"),
            ("rect", dict(x0=1, y0=2, x1=3, y1=4, kind=1, colour="F00"), "r 1 2 3 4 1 F00"),
            ("text", dict(text='say "hi" \\o/'), 't "say \\"hi\\" \\\\o/"'),
            ("text", dict(text="A", x=5, y=6, mode="T"), 't "A" 5 6 T'),
            ("out", dict(text="one\r\x1btwo\n"), 'out "one\\r\\x1Btwo\\n"'),
            ("text", dict(text="A", x=5), 't "A"'),   # a half-given group is left out
            ("chart_values", dict(n=2, values=[10, 20, 30]), "cv 2 10 20 30"),
            ("macro", dict(n=3), "m 3"),
            ("macro", dict(n="shapes", args="140 220"), "m shapes 140 220"),
        ]
        for name, values, want in cases:
            with self.subTest(name=name, values=values):
                self.assertEqual(render(by_name[name], values), want)
        with self.assertRaisesRegex(TypeError, "y1"):
            render(by_name["line"], dict(x0=1, y0=2, x1=3))

    def test_helpers_take_positional_and_named_arguments(self):
        sent = []

        class Fake(voxa.commands.Helpers):
            def command(self, line, timeout=None):
                sent.append(line)
                return []

        Fake().rect(10, 10, 100, 60, colour="00A000", kind=1)
        Fake().hot_spot_plain(130, 1, 2, 3, 4)
        self.assertEqual(sent, ["r 10 10 100 60 1 00A000", "xs 130 1 2 3 4"])
        with self.assertRaises(TypeError):
            Fake().line(1, 2, 3, 4, 5)


if __name__ == "__main__":
    unittest.main()
