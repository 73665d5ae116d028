"""Programming an image (voxa1.bin) into a module's data flash over its
host port, the same way `voxa-img program` does: ask the flash's size
(`xma`), erase the 64 KB units the image covers (`xmc FEEB N`, the whole
chip past 64 units), stream the image raw (`bdld`, paced by the module's
XON/XOFF; over TCP in pieces the module's ring holds), then check it range by range against the module's CRC-16
(`*CEXT START END`)."""

from __future__ import annotations

import re
from typing import Callable

from .protocol import VoxaError, crc16

MAGIC = 0xFEEB
UNIT = 0x10000
CHECK_SPAN = 8192
STREAM_BLOCK = 1024
SEGMENT = 384          # three of the module's 128-byte blocks: less than its XOFF mark


class FlashError(VoxaError):
    """The image cannot go into this module's flash, or did not verify."""


def check_image(image: bytes):
    if len(image) < 8 or int.from_bytes(image[:2], "little") != MAGIC:
        raise FlashError("not an image: it does not start with the magic 0xFEEB")


def _download(module, address: int, data: bytes, progress: Callable[[int], None]):
    """One `bdld` of data at address: its ">", the raw bytes, its reply."""
    with module._command_lock:
        module.command(f"bdld 4 {address:X} {len(data)} 3000")
        done = module._send_bytes(b"", f"bdld data at 0x{address:X}")
        for at in range(0, len(data), STREAM_BLOCK):
            module.write_raw(data[at:at + STREAM_BLOCK])
            progress(min(len(data), at + STREAM_BLOCK))
        reply = module._wait(done, 30)
    if reply.code != ">":
        raise FlashError(f"the module stopped the download at 0x{address:X} ({reply.code!r}): "
                         f"{reply.lines}")


def program_flash(module, image: bytes,
                  progress: Callable[[str, int, int], None] | None = None):
    """Erases, programs and verifies. `progress(stage, done, total)` hears
    "erasing" (64 KB units), "programming" and "verifying" (bytes)."""
    check_image(image)
    report = progress or (lambda stage, done, total: None)
    sizes = module.command("xma")
    m = re.fullmatch(r"(\d+) (\d+) (\d+)", sizes[-1] if sizes else "")
    if not m or int(m[1]) == 0:
        raise FlashError(f"the module's xma answer was not understood: {sizes}")
    flash_size, sector_size = int(m[1]), int(m[2])
    if len(image) > flash_size:
        raise FlashError(f"the image has {len(image)} bytes; the module's data flash holds "
                         f"{flash_size}")

    units = (len(image) + UNIT - 1) // UNIT
    if units > 64:
        report("erasing", 0, units)
        module.command(f"xmc {MAGIC:X}", timeout=180)
        report("erasing", units, units)
    else:
        per_sector = max(1, sector_size // UNIT)
        for u in range(0, units, per_sector):
            module.command(f"xmc {MAGIC:X} {u}", timeout=30)
            report("erasing", min(units, u + per_sector), units)

    # Over a serial device the terminal driver stops at the module's XOFF,
    # so the image goes as one stream. Without one (TCP) nothing tells how
    # much is still in flight, so it goes in pieces that fit the module's
    # receive ring, each a download of its own; the first piece, which
    # holds the magic, goes last, so a transfer cut off anywhere leaves no
    # valid image.
    if module._driver_flow:
        pieces = [0]
        size = len(image)
    else:
        size = SEGMENT
        pieces = list(range(SEGMENT, len(image), SEGMENT)) + [0]
    sent = 0
    for at in pieces:
        piece = image[at:at + size]
        _download(module, at, piece, lambda n: report("programming", sent + n, len(image)))
        sent += len(piece)

    for at in range(0, len(image), CHECK_SPAN):
        n = min(CHECK_SPAN, len(image) - at)
        answer = module.command(f"*CEXT {at:X} {at + n - 1:X}")
        got = re.search(r"0x([0-9A-Fa-f]{4})", answer[-1] if answer else "")
        if not got:
            raise FlashError(f"the checksum answer was not understood: {answer}")
        want = crc16(image[at:at + n])
        if int(got[1], 16) != want:
            raise FlashError(f"verify failed: bytes 0x{at:X}-0x{at + n - 1:X} read back with "
                             f"checksum 0x{int(got[1], 16):04X}, the image has 0x{want:04X}")
        report("verifying", at + n, len(image))
