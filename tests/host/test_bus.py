"""The Python library's bus master against a bus of three modules
(voxa-sim --bus 3): discovery with its slots, addressed commands, Q."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "host", "python"))
sys.path.insert(0, HERE)
import voxa  # noqa: E402
from simulator import Simulator  # noqa: E402

ADDRESSES = [0x31, 0x33, 0x3F]


def wait_until_up(bus, address):
    """The modules boot for about 0.2 s and send no prompt on the bus: ask
    one until it answers."""
    for _ in range(50):
        try:
            return bus.command(address, "vers", timeout=0.3)
        except voxa.Timeout:
            continue
    raise AssertionError(f"module {address:02X} never answered")


class BusTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator(bus=3, addresses=ADDRESSES)
        cls.bus = voxa.Bus(cls.sim.url, timeout=3)
        wait_until_up(cls.bus, ADDRESSES[0])

    @classmethod
    def tearDownClass(cls):
        cls.bus.close()
        cls.sim.stop()

    def test_discovery_finds_every_module(self):
        self.assertEqual(self.bus.discover([0x3]), ADDRESSES)
        self.assertEqual(self.bus.discover([0x4]), [])

    def test_each_module_answers_only_its_own_frames(self):
        for address in ADDRESSES:
            with self.subTest(address=f"{address:02X}"):
                # the settings byte 3E holds the module's own address
                reply = self.bus.command(address, "*eer 3e")
                self.assertEqual(reply.lines, [f"3E = {address:02X}"])
                self.assertIsNone(reply.code)     # an answer stands for the ">"
                self.assertEqual(self.bus.command(address, "l 1 1 5 5").code, ">")
                with self.assertRaises(voxa.CommandFailed):
                    self.bus.command(address, "no such command")
        with self.assertRaises(voxa.Timeout):
            self.bus.command(0x32, "vers", timeout=0.5)

    def test_reports_come_with_the_next_answer(self):
        # A notification waits in the module until it answers; "out" text
        # shaped like a macro note comes back with out's own answer.
        reply = self.bus.command(0x33, 'out "m7\\r"')
        self.assertEqual(reply.events, [voxa.MacroStarted(7)])
        self.assertEqual(reply.events[0].source, 0x33)
        self.assertEqual(self.bus.poll(0x33), [])     # nothing left queued
        self.assertEqual(self.bus.poll(0x31), [])


class NeighboursTest(unittest.TestCase):
    def test_discovery_sorts_out_answers_that_collide(self):
        # 31 and 32 answer one slot apart, and an answer is longer than a slot.
        sim = Simulator(bus=2, addresses=[0x31, 0x32])
        try:
            with voxa.Bus(sim.url) as bus:
                wait_until_up(bus, 0x31)
                self.assertEqual(bus.discover([0x3, 0x4]), [0x31, 0x32])
        finally:
            sim.stop()


if __name__ == "__main__":
    unittest.main()
