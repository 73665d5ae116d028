"""What goes over the module's serial line: reply codes, the CRC prefix,
report events and the sorter that tells answer lines, reply codes and
reports apart in the byte stream.

Nothing here touches a port; `Module` feeds the sorter with what it reads.
"""

from __future__ import annotations

import re
from dataclasses import dataclass, field

XON = 0x11
XOFF = 0x13
CR = 0x0D
LF = 0x0A

REPLY_CODES = ">!#^?"


# --- errors ---------------------------------------------------------------

class VoxaError(Exception):
    """Anything that went wrong talking to the module."""


class ReplyError(VoxaError):
    """The module answered a command with a code other than `>`.

    `code` is the reply code, `lines` what the module said before it (its
    message, such as ":touch index must be 128 to 255"), `command` the line
    that was sent."""

    code = "?"

    def __init__(self, command: str, lines: list[str], code: str | None = None):
        if code is not None:
            self.code = code
        self.command = command
        self.lines = list(lines)
        self.message = "\n".join(self.lines)
        said = f": {self.message}" if self.message else ""
        super().__init__(f"{command!r} answered {self.code!r} ({self.meaning}){said}")

    meaning = "unknown reply"


class CommandFailed(ReplyError):
    code = "!"
    meaning = "failed: no such command, bad arguments, or the action failed"


class InternalError(ReplyError):
    code = "#"
    meaning = "internal error, or a wrong CRC prefix"


class BufferOverflow(ReplyError):
    code = "^"
    meaning = "the module's receive buffer overflowed; everything pending was dropped"


class ReceiveError(ReplyError):
    code = "?"
    meaning = "a receive error on the line"


ERROR_FOR_CODE = {c.code: c for c in (CommandFailed, InternalError, BufferOverflow, ReceiveError)}


class Timeout(VoxaError, TimeoutError):
    """No reply (or no prompt) within the time allowed."""


class PortClosed(VoxaError):
    """The serial port or connection went away."""


# --- CRC prefix -----------------------------------------------------------

def crc16(data: bytes) -> int:
    """The module's CRC-16 (reflected polynomial 0xA001, start 0xFFFF, no
    final inversion): the line prefix and the checksum commands use it."""
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def with_crc(line: bytes) -> bytes:
    """The line as the module checks it: "~" + four hex digits of the CRC of
    the command and its CR, then the command and CR."""
    body = line + b"\r"
    return b"~%04X" % crc16(body) + body


# --- events ---------------------------------------------------------------

@dataclass(frozen=True)
class Event:
    """A report the module sent on its own. `source` is the bus address of
    the module that sent it (None off the bus)."""

    source: int | None = field(default=None, compare=False, kw_only=True, repr=False)


@dataclass(frozen=True)
class HotSpotPress(Event):
    spot: int


@dataclass(frozen=True)
class HotSpotRelease(Event):
    spot: int


@dataclass(frozen=True)
class Touch(Event):
    """A press on a position-reporting hot spot (`xxy`, `xxynb`): x and y
    relative to the hot spot's top-left corner."""

    spot: int
    x: int
    y: int


@dataclass(frozen=True)
class Slider(Event):
    spot: int
    value: int


@dataclass(frozen=True)
class Toggle(Event):
    button: int
    state: int


@dataclass(frozen=True)
class MacroStarted(Event):
    macro: int


@dataclass(frozen=True)
class MacroEnded(Event):
    macro: int


@dataclass(frozen=True)
class Aux(Event):
    """Text that arrived on the aux port (pass-through, `auxIO 1`)."""

    text: str


@dataclass(frozen=True)
class Text(Event):
    """A line the module sent outside any command's answer that is no known
    report: `out "..."` text, or start-up messages after a restart."""

    text: str


_TEXT_REPORTS = [
    (re.compile(r"x(\d+) (-?\d+) (-?\d+)"), lambda m: Touch(*map(int, m.groups()))),
    (re.compile(r"x(\d+)"), lambda m: HotSpotPress(int(m[1]))),
    (re.compile(r"r(\d+)"), lambda m: HotSpotRelease(int(m[1]))),
    (re.compile(r"l(\d+):(-?\d+)"), lambda m: Slider(int(m[1]), int(m[2]))),
    (re.compile(r"s(\d+) ([01])"), lambda m: Toggle(int(m[1]), int(m[2]))),
    (re.compile(r"m(\d+)"), lambda m: MacroStarted(int(m[1]))),
    (re.compile(r"e(\d+)"), lambda m: MacroEnded(int(m[1]))),
    (re.compile(r"a (.*)", re.S), lambda m: Aux(m[1])),
]


def parse_text_report(line: str) -> Event | None:
    """The event a text line stands for, or None for an ordinary line."""
    for pattern, make in _TEXT_REPORTS:
        m = pattern.fullmatch(line)
        if m:
            return make(m)
    return None


# Binary reports: the first byte names the event; the count is the bytes
# that follow it. A press on a position-reporting hot spot carries four more.
_BINARY_LENGTH = {ord("X"): 1, ord("R"): 1, ord("L"): 3, ord("S"): 2, ord("M"): 1, ord("E"): 1}


def parse_binary_report(data: bytes) -> Event:
    kind, n = data[0], data[1]
    if kind == ord("X") and len(data) == 6:
        return Touch(n, int.from_bytes(data[2:4], "little", signed=True),
                     int.from_bytes(data[4:6], "little", signed=True))
    return {
        ord("X"): lambda: HotSpotPress(n),
        ord("R"): lambda: HotSpotRelease(n),
        ord("L"): lambda: Slider(n, int.from_bytes(data[2:4], "little", signed=True)),
        ord("S"): lambda: Toggle(n, data[2]),
        ord("M"): lambda: MacroStarted(n),
        ord("E"): lambda: MacroEnded(n),
    }[kind]()


# --- the sorter -------------------------------------------------------------

@dataclass
class Item:
    """One thing found in the stream: a reply code, an answer line or an
    event (exactly one is set)."""

    code: str | None = None
    line: str | None = None
    event: Event | None = None


class Sorter:
    """Turns the module's bytes into reply codes, lines and events.

    Flow control bytes are dropped wherever they are (`on_flow` hears them).
    An LF at the start of a line is dropped (start-up lines end CR LF). A `>`
    right after text with no line end (`*FB`, `Invalid Foreground Color>`)
    is a reply code of its own; a trailing `!` is not, since answer lines
    such as ":Erasing ... done!" end in one.

    With `binary` set, a line that starts with one of the binary report
    letters is taken as a binary report; `position_spots` are the hot spots
    whose press carries a position (four more bytes)."""

    def __init__(self, on_flow=None):
        self.on_flow = on_flow
        self.binary = False
        self.position_spots: set[int] = set()
        self._line = bytearray()
        self._binary = bytearray()
        self._binary_due = 0

    def feed(self, data: bytes) -> list[Item]:
        out: list[Item] = []
        for b in data:
            if b in (XON, XOFF):
                if self.on_flow:
                    self.on_flow(b == XOFF)
                continue
            if self._binary_due:
                self._binary.append(b)
                self._binary_due -= 1
                if len(self._binary) == 2 and self._binary[0] == ord("X") and \
                        self._binary[1] in self.position_spots:
                    self._binary_due += 4
                if not self._binary_due:
                    out.append(Item(event=parse_binary_report(bytes(self._binary))))
                    self._binary.clear()
                continue
            if self.binary and not self._line and b in _BINARY_LENGTH:
                self._binary = bytearray([b])
                self._binary_due = _BINARY_LENGTH[b]
                continue
            if b == LF and not self._line:
                continue
            if b != CR:
                self._line.append(b)
                continue
            text = self._line.decode("latin-1")
            self._line.clear()
            if len(text) > 1 and text.endswith(">"):
                out.append(self._classify(text[:-1]))
                text = ">"
            out.append(self._classify(text))
        return out

    @staticmethod
    def _classify(text: str) -> Item:
        if len(text) == 1 and text in REPLY_CODES:
            return Item(code=text)
        event = parse_text_report(text)
        if event is not None:
            return Item(event=event)
        return Item(line=text)

    def reset(self):
        self._line.clear()
        self._binary.clear()
        self._binary_due = 0


# Hot spot commands that decide whether a press report carries a position
# (binary reports need to know how many bytes follow).
_POSITION_ON = re.compile(r"xxy(?:nb)?\s*(\d+)\b")
_POSITION_OFF = re.compile(r"(?:x|xt|xs|xsnb)\s*(\d+)\s")
_XSET = re.compile(r"xset\s+(\d+)\s+([+-]?)x\b")
_CLEAR_ONE = re.compile(r"xc\s+(\d+)$")


def track_position_spots(line: str, spots: set[int]):
    """Updates `spots` for a command line the host sends."""
    if m := _POSITION_ON.match(line):
        spots.add(int(m[1]))
    elif m := _POSITION_OFF.match(line):
        spots.discard(int(m[1]))
    elif m := _XSET.match(line):
        (spots.discard if m[2] == "-" else spots.add)(int(m[1]))
    elif m := _CLEAR_ONE.match(line):
        spots.discard(int(m[1]))
    elif line.startswith("xc all") or line == "z" or line.startswith("zs"):
        spots.clear()
