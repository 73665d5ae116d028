"""`Bus`: the master of an RS-485 bus of modules in addressed mode.

Every frame to a module is the start-of-frame character, its address as
two upper-case hex digits, the command and CR. Everything a module sends
starts with the start-of-frame character and "FF" (the master's address).
A module answers only when addressed: its queued reports come first, then
its answer; a `>` only when it had nothing else to say for that command.
So an answer ends at a reply code, or once the bus has been quiet for a
short gap after the last line.
"""

from __future__ import annotations

import re
import threading
import time
from dataclasses import dataclass

from .module import open_port
from .protocol import (CR, ERROR_FOR_CODE, LF, REPLY_CODES, Event, PortClosed, ReplyError,
                       Text, Timeout, parse_text_report)

_DISCOVERY = re.compile(r"SOF([0-9A-F]{2})ADR([0-9A-F]{2})")


@dataclass
class BusReply:
    """One module's answer burst: its reply code (None when it answered with
    text and no code), its answer lines and the reports it had queued."""

    code: str | None
    lines: list[str]
    events: list[Event]


class Bus:
    """`Bus("/dev/ttyUSB1")`, then `bus.command(0x31, "vers")`,
    `bus.discover()`, `bus.poll(0x31)`.

    `gap` is the quiet time (seconds) that ends an answer without a reply
    code; it must be longer than the pauses inside one module's answer."""

    def __init__(self, url: str, *, baudrate: int = 115200, sof: str = "#",
                 timeout: float = 2.0, gap: float = 0.08):
        if len(sof) != 1:
            raise ValueError("the start-of-frame is one character")
        self.url = url
        self.baudrate = baudrate
        self.sof = sof.encode("latin-1")
        self.timeout = timeout
        self.gap = gap
        # No flow control on the bus: a collision's garble may hold an XOFF.
        self._port, _ = open_port(url, baudrate, flow=False)
        self._lock = threading.Lock()
        self._rx = bytearray()

    def close(self):
        self._port.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    @property
    def slot(self) -> float:
        """One discovery slot in seconds: 115200 / baud milliseconds."""
        return (115200 // self.baudrate) / 1000.0

    def frame(self, address: int, text: str | bytes) -> bytes:
        if not 0 <= address <= 0xFE:
            raise ValueError(f"bus address {address:#x} is not 00-FE")
        body = text if isinstance(text, bytes) else text.encode("latin-1")
        return self.sof + b"%02X" % address + body + b"\r"

    def command(self, address: int, text: str, timeout: float | None = None) -> BusReply:
        """Sends one command to one module; raises a ReplyError for `!`/`#`
        and Timeout when the module says nothing."""
        reply = self.ask(address, text, timeout)
        if reply.code not in (None, ">"):
            raise ERROR_FOR_CODE.get(reply.code, ReplyError)(
                f"{address:02X}:{text}", reply.lines, reply.code)
        return reply

    def ask(self, address: int, text: str, timeout: float | None = None) -> BusReply:
        """As `command`, without raising for the reply code."""
        with self._lock:
            self._drop_input()
            self._write(self.frame(address, text))
            lines = self._read_burst(self.timeout if timeout is None else timeout)
        if not lines:
            raise Timeout(f"module {address:02X} did not answer {text!r}")
        code, answer, events = None, [], []
        for line in lines:
            if len(line) == 1 and line in REPLY_CODES:
                code = line
                continue
            ev = parse_text_report(line)
            if ev is not None:
                events.append(type(ev)(**{**ev.__dict__, "source": address}))
            else:
                answer.append(line)
        return BusReply(code, answer, events)

    def poll(self, address: int) -> list[Event]:
        """Collects the reports a module has queued (the `Q` command)."""
        reply = self.command(address, "Q")
        return reply.events + [Text(line, source=address) for line in reply.lines]

    def discover(self, high_nibbles=range(16)) -> list[int]:
        """The addresses of the modules on the bus. For each high nibble one
        discovery frame; every module with that nibble answers after as many
        slots as its low nibble, so all 16 slots are listened to. A slot is
        shorter than an answer, so modules whose low nibbles are next to
        each other answer over each other; when a window holds such a
        garbled answer, every address of that nibble not found yet is asked
        on its own (`Q`)."""
        found = set()
        for h in high_nibbles:
            with self._lock:
                self._drop_input()
                self._write(self.sof + b"?%X\r" % h)
                lines = self._read_for(16 * self.slot + 0.1)
            garbled = False
            for line in lines:
                m = _DISCOVERY.fullmatch(line)
                if m and int(m[1], 16) == self.sof[0] and int(m[2], 16) >> 4 == h:
                    found.add(int(m[2], 16))
                else:
                    garbled = True
            if garbled or (lines and not found):
                for address in range(h << 4, min((h << 4) + 16, 0xFF)):
                    if address in found:
                        continue
                    try:
                        self.ask(address, "Q", timeout=0.15)
                        found.add(address)
                    except Timeout:
                        pass
        return sorted(found)

    # --- the line -------------------------------------------------------------

    def _write(self, data: bytes):
        try:
            self._port.write(data)
            self._port.flush()
        except OSError as e:
            raise PortClosed(f"writing to {self.url} failed: {e}") from e

    def _drop_input(self):
        self._port.reset_input_buffer()
        self._rx.clear()

    def _read_some(self) -> bool:
        try:
            data = self._port.read(256)
        except OSError as e:
            raise PortClosed(f"reading from {self.url} failed: {e}") from e
        self._rx += data
        return bool(data)

    def _take_lines(self) -> list[str]:
        """Complete lines in what was read, each without its bus prefix."""
        prefix = self.sof + b"FF"
        out = []
        while (cr := self._rx.find(CR)) >= 0:
            raw = bytes(self._rx[:cr]).lstrip(bytes([LF]))
            del self._rx[:cr + 1]
            at = raw.find(prefix)
            # a line without the prefix is kept whole: a collision's garble
            out.append((raw[at + len(prefix):] if at >= 0 else raw).decode("latin-1"))
        return out

    def _read_burst(self, timeout: float) -> list[str]:
        deadline = time.monotonic() + timeout
        lines: list[str] = []
        last = None
        while True:
            if self._read_some():
                last = time.monotonic()
                lines += self._take_lines()
                if lines and len(lines[-1]) == 1 and lines[-1] in REPLY_CODES:
                    return lines
            now = time.monotonic()
            if lines and last is not None and now - last >= self.gap:
                return lines
            if now >= deadline:
                return lines

    def _read_for(self, seconds: float) -> list[str]:
        end = time.monotonic() + seconds
        lines = []
        while time.monotonic() < end:
            if self._read_some():
                lines += self._take_lines()
        return lines
