"""`Module`: one serial connection to a display module.

A background thread reads the port all the time and sorts what arrives
(`protocol.Sorter`): reply codes and answer lines go to the command that is
waiting for them, reports go to the event queue, so a touch that comes
between two commands (or in the middle of one) is never lost.
"""

from __future__ import annotations

import collections
import queue
import threading
import time
from dataclasses import dataclass, field
from typing import Callable, Iterable, Iterator

import serial

from . import protocol
from .commands import Helpers
from .protocol import (ERROR_FOR_CODE, Event, PortClosed, ReplyError, Sorter, Text, Timeout,
                       VoxaError)


@dataclass
class Reply:
    """The outcome of one command: its reply code and the lines before it."""

    code: str
    lines: list[str]


@dataclass
class _Pending:
    label: str
    size: int = 0
    lines: list[str] = field(default_factory=list)
    code: str | None = None
    done: threading.Event = field(default_factory=threading.Event)


def open_port(url: str, baudrate: int = 115200,
              flow: bool = True) -> tuple[serial.SerialBase, bool]:
    """Opens a pyserial URL (a device or pty path, socket://HOST:PORT,
    rfc2217://HOST:PORT). Returns the port and whether the operating
    system's driver honours the module's XOFF for us (a serial device with
    IXON); otherwise the caller must watch for XOFF and pace its writes.
    `flow` False opens it without XON/XOFF (an RS-485 bus has none)."""
    local_tty = "://" not in url and flow
    try:
        port = serial.serial_for_url(url, baudrate=baudrate, timeout=0.05,
                                     xonxoff=local_tty, do_not_open=False)
    except (serial.SerialException, ValueError, OSError) as e:
        raise PortClosed(f"cannot open {url}: {e}") from e
    if local_tty:
        _output_flow_only(port)
    sock = getattr(port, "_socket", None)
    if sock is not None:
        # Short lines and replies go back and forth: no coalescing delay.
        import socket
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return port, local_tty


def _output_flow_only(port):
    """IXON (our output stops at the module's XOFF) without IXOFF: the reader
    thread keeps up, and an XOFF of ours would only hold the module's
    answers back."""
    try:
        import termios
        attrs = termios.tcgetattr(port.fd)
        attrs[0] = (attrs[0] | termios.IXON) & ~termios.IXOFF
        termios.tcsetattr(port.fd, termios.TCSANOW, attrs)
    except (ImportError, AttributeError, OSError):
        pass


class Module(Helpers):
    """A display module on a serial port.

    >>> with Module("/dev/ttyUSB0") as m:
    ...     m.command("l 10 10 100 60")
    ...     m.hot_spot(130, 300, 180, 500, 300)
    ...     for ev in m.events():
    ...         print(ev)

    `url` is anything pyserial opens. `crc` puts the CRC prefix before every
    line. `sync` waits for the module's first prompt (or, for a module that
    is already running, gets one with an empty line) so that no start-up
    output is taken for an answer; the start-up lines are kept in
    `startup_messages`. `on_event` is called from the reader thread for each
    report, in addition to the event queue."""

    def __init__(self, url: str, *, baudrate: int = 115200, timeout: float = 5.0,
                 crc: bool = False, sync: bool = True, startup_timeout: float = 15.0,
                 on_event: Callable[[Event], None] | None = None,
                 hold_timeout: float = 10.0):
        self.url = url
        self.timeout = timeout
        self.crc = crc
        self.hold_timeout = hold_timeout
        self.on_event = on_event
        self.startup_messages: list[str] = []
        self.xoff_count = 0
        self._port, self._driver_flow = open_port(url, baudrate)
        self._rate = baudrate / 10.0
        self._line_free_at = 0.0
        self._held = threading.Event()
        self._sorter = Sorter(on_flow=self._flow)
        self._pending: collections.deque[_Pending] = collections.deque()
        self._events: queue.Queue[Event] = queue.Queue()
        self._backlog: collections.deque[Event] = collections.deque()   # set aside by wait_event
        self._prompts = 0
        self._state = threading.Condition()
        self._write_lock = threading.Lock()
        self._command_lock = threading.RLock()
        self._closed = False
        self._error: Exception | None = None
        self._reader = threading.Thread(target=self._read_loop, name=f"voxa {url}", daemon=True)
        self._reader.start()
        if sync:
            try:
                self.sync(startup_timeout)
            except Exception:
                self.close()
                raise

    # --- life cycle ---------------------------------------------------------

    def close(self):
        self._closed = True
        self._reader.join(2)
        try:
            self._port.close()
        except Exception:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def sync(self, timeout: float = 15.0, quiet: float = 0.25):
        """Waits for a prompt: the start-up one, or the answer to an empty
        line sent when none comes (a module that started before we opened
        the port). Then waits until the port is quiet for `quiet` seconds, so
        a second prompt (ours and the start-up's) is not taken for the reply
        to the next command."""
        deadline = time.monotonic() + timeout
        nudge_at = time.monotonic() + 1.5
        with self._state:
            start = self._prompts
        while True:
            self._raise_reader_error()
            now = time.monotonic()
            with self._state:
                if self._prompts != start:
                    break
                if now >= deadline:
                    raise Timeout(f"no prompt from the module on {self.url} within {timeout} s")
                self._state.wait(min(0.05, deadline - now))
            if now >= nudge_at:   # written outside the lock the reader needs
                self._write(b"\r")
                nudge_at = now + 1.0
        while True:
            with self._state:
                seen = self._prompts, len(self.startup_messages)
            time.sleep(quiet)
            with self._state:
                if (self._prompts, len(self.startup_messages)) == seen:
                    return

    # --- commands -----------------------------------------------------------

    def command(self, line: str, timeout: float | None = None) -> list[str]:
        """Sends one command line; returns its answer lines. A reply code
        other than `>` raises the matching `ReplyError` (CommandFailed,
        InternalError, BufferOverflow, ReceiveError) with the module's
        message; no reply in time raises Timeout."""
        reply = self.ask(line, timeout)
        if reply.code != ">":
            raise ERROR_FOR_CODE.get(reply.code, ReplyError)(line, reply.lines, reply.code)
        return reply.lines

    def ask(self, line: str, timeout: float | None = None) -> Reply:
        """As `command`, but returns the reply code instead of raising."""
        with self._command_lock:
            p = self._send_line(line)
            return self._wait(p, timeout)

    def stream(self, lines: Iterable[str], timeout: float | None = None) -> list[Reply]:
        """Sends many lines without waiting for each reply (flow control
        paces the writes); returns one Reply per line, in order. `timeout`
        is how long the last reply may take after the last line went out."""
        with self._command_lock:
            sent = [self._send_line(line) for line in lines]
            return [self._wait(p, timeout) for p in sent]

    def macro_binary(self, number: int, timeout: float | None = None) -> list[str]:
        """Runs macro `number` with the three-byte binary call (0x82 'M' n)."""
        if not 1 <= number <= 255 or number in (protocol.XON, protocol.XOFF):
            raise ValueError(f"macro {number} cannot be called in binary (1-255, not 17 or 19)")
        with self._command_lock:
            p = self._send_bytes(bytes([0x82, ord("M"), number]), f"binary macro {number}")
            reply = self._wait(p, timeout)
        if reply.code != ">":
            raise ERROR_FOR_CODE.get(reply.code, ReplyError)(p.label, reply.lines, reply.code)
        return reply.lines

    @property
    def binary_reports(self) -> bool:
        return self._sorter.binary

    def _send_line(self, line: str) -> _Pending:
        if "\r" in line or "\n" in line:
            raise ValueError(f"one command line at a time, without line ends: {line!r}")
        data = line.encode("latin-1")
        if len(data) + (5 if self.crc else 0) > 128:
            # The module answers a longer line "!" and drops everything
            # pending with it: later replies would be out of step.
            raise ValueError(f"a command line holds at most 128 characters"
                             f"{' with its CRC prefix' if self.crc else ''}: {line[:40]!r}...")
        if line.startswith("*binr"):
            parts = line.split()
            if len(parts) == 2 and parts[1].lstrip("-").isdigit():
                # Reports after this line come in the form it asks for.
                self._sorter.binary = int(parts[1]) != 0
        protocol.track_position_spots(line, self._sorter.position_spots)
        return self._send_bytes(protocol.with_crc(data) if self.crc else data + b"\r", line)

    # Without a terminal driver that stops at XOFF, the bytes of unanswered
    # lines are kept below this: the module's ring holds 512, and what is
    # in flight on a TCP connection or a lagging line is not ours to see.
    window = 448

    def _send_bytes(self, data: bytes, label: str) -> _Pending:
        p = _Pending(label, len(data))
        with self._state:
            if not self._driver_flow:
                deadline = time.monotonic() + self.hold_timeout
                while sum(q.size for q in self._pending) + len(data) > self.window:
                    self._raise_reader_error()
                    if time.monotonic() >= deadline:
                        raise Timeout(f"the module answered nothing for {self.hold_timeout} s "
                                      f"with {len(self._pending)} lines outstanding")
                    self._state.wait(0.05)
            self._pending.append(p)
        try:
            self._write(data)
        except Exception:
            with self._state:
                if p in self._pending:
                    self._pending.remove(p)
            raise
        return p

    def _wait(self, p: _Pending, timeout: float | None) -> Reply:
        limit = self.timeout if timeout is None else timeout
        deadline = time.monotonic() + limit
        while not p.done.wait(0.05):
            self._raise_reader_error()
            if time.monotonic() >= deadline:
                with self._state:
                    if p.done.is_set():
                        break
                    # Drop it and every later one: their replies would be
                    # out of step with the commands from here on.
                    while self._pending:
                        if self._pending.popleft() is p:
                            break
                raise Timeout(f"no reply to {p.label!r} within {limit} s"
                              + (f" (got {p.lines})" if p.lines else ""))
        return Reply(p.code or "?", p.lines)

    # --- raw writing, paced and held by flow control --------------------------

    def _flow(self, xoff: bool):
        if xoff:
            self.xoff_count += 1
            self._held.set()
        else:
            self._held.clear()

    def _write(self, data: bytes, whole: bool = True):
        """Writes data. With `whole` (a command line) the module's XOFF is
        waited for before the line and not inside it: the module sends XON
        only when it takes a complete line, so a line cut off under XOFF
        would hold the link for good. Its 128 bytes of headroom after the
        XOFF take the rest of a line. Raw data stops at the XOFF anywhere."""
        with self._write_lock:
            if self._driver_flow:
                # The terminal driver stops at the module's XOFF by itself.
                self._port_write(data)
                return
            # No driver between us and the module (TCP, RFC 2217): stop at its
            # XOFF ourselves and keep little in flight by writing at the
            # line's own rate, a few bytes at a time.
            for at in range(0, len(data), 16):
                if at == 0 or not whole:
                    self._wait_for_xon()
                chunk = data[at:at + 16]
                now = time.monotonic()
                ahead = self._line_free_at - now
                if ahead > 16 / self._rate:
                    time.sleep(ahead - 16 / self._rate)
                    now = time.monotonic()
                self._port_write(chunk)
                self._line_free_at = max(now, self._line_free_at) + len(chunk) / self._rate

    def _wait_for_xon(self):
        held_since = time.monotonic()
        while self._held.is_set():
            self._raise_reader_error()
            if time.monotonic() - held_since > self.hold_timeout:
                raise Timeout(f"the module held the line (XOFF) for more than "
                              f"{self.hold_timeout} s")
            time.sleep(0.002)

    def _port_write(self, data: bytes):
        try:
            self._port.write(data)
        except (serial.SerialException, OSError) as e:
            raise PortClosed(f"writing to {self.url} failed: {e}") from e

    def write_raw(self, data: bytes):
        """Bytes straight onto the line (a download's data), stopped at the
        module's XOFF wherever it comes."""
        self._write(data, whole=False)

    # --- the reader thread ----------------------------------------------------

    def _read_loop(self):
        try:
            while not self._closed:
                # pyserial's read(n) waits until n bytes or the time-out: take
                # one byte (or the time-out), then whatever else is there, so
                # an XOFF is acted on at once.
                data = self._port.read(1)
                if data and self._port.in_waiting:
                    data += self._port.read(self._port.in_waiting)
                if data:
                    self._take(self._sorter.feed(data))
        except Exception as e:   # the port went away: every waiter hears it
            if not self._closed:
                with self._state:
                    self._error = PortClosed(f"reading from {self.url} failed: {e}")
                    self._state.notify_all()

    def _take(self, items):
        for item in items:
            if item.event is not None:
                self._events.put(item.event)
                if self.on_event:
                    self.on_event(item.event)
                continue
            with self._state:
                p = self._pending[0] if self._pending else None
                if item.code is not None:
                    if p is None:
                        self._prompts += 1
                        self._state.notify_all()
                        continue
                    self._pending.popleft()
                    p.code = item.code
                    p.done.set()
                    self._state.notify_all()
                elif p is not None:
                    p.lines.append(item.line)
                elif self._prompts == 0:
                    self.startup_messages.append(item.line)
                    self._state.notify_all()
                else:
                    self._events.put(Text(item.line))

    def _raise_reader_error(self):
        if self._error is not None:
            raise self._error

    # --- events -----------------------------------------------------------------

    def next_event(self, timeout: float | None = None) -> Event | None:
        """The next report, or None when none comes within `timeout` seconds
        (None: wait for ever)."""
        if self._backlog:
            return self._backlog.popleft()
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            self._raise_reader_error()
            left = 0.1 if deadline is None else min(0.1, deadline - time.monotonic())
            if left <= 0:
                return None
            try:
                return self._events.get(timeout=left)
            except queue.Empty:
                continue

    def events(self, timeout: float | None = None) -> Iterator[Event]:
        """Reports as they come: `for ev in module.events(): ...`. With a
        `timeout`, the iteration ends after that many seconds without one."""
        while True:
            ev = self.next_event(timeout)
            if ev is None:
                return
            yield ev

    def wait_event(self, kind: type | tuple[type, ...] = Event, timeout: float = 5.0,
                   where: Callable[[Event], bool] | None = None) -> Event:
        """The next report of `kind` (and matching `where`); other reports
        that come first are kept for later. Raises Timeout."""
        skipped = []
        deadline = time.monotonic() + timeout
        try:
            while True:
                ev = self.next_event(max(0.0, deadline - time.monotonic()))
                if ev is None:
                    raise Timeout(f"no {getattr(kind, '__name__', kind)} report within "
                                  f"{timeout} s (other reports: {skipped})")
                if isinstance(ev, kind) and (where is None or where(ev)):
                    return ev
                skipped.append(ev)
        finally:
            self._backlog.extendleft(reversed(skipped))

    # --- content ------------------------------------------------------------------

    def program_flash(self, image: bytes, progress: Callable[[str, int, int], None] | None = None):
        """Programs an image (a voxa1.bin) into the module's data flash and
        verifies it; see `flash.program_flash`."""
        from .flash import program_flash
        program_flash(self, image, progress)


__all__ = ["Module", "Reply", "open_port", "VoxaError"]
