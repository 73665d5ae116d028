"""Host library for the VOXA5 display module.

    from voxa import Module, HotSpotPress
    with Module("/dev/ttyUSB0") as m:          # or a pty path, socket://127.0.0.1:PORT
        m.clear()
        m.rect(300, 180, 500, 300, kind=1, colour="00A000")
        m.hot_spot_plain(130, 300, 180, 500, 300)
        print(m.wait_event(HotSpotPress, timeout=60))
"""

from .bus import Bus, BusReply
from .commands import COMMANDS, Command, quote, render
from .flash import FlashError, program_flash
from .module import Module, Reply, open_port
from .protocol import (Aux, BufferOverflow, CommandFailed, Event, HotSpotPress, HotSpotRelease,
                       InternalError, MacroEnded, MacroStarted, PortClosed, ReceiveError,
                       ReplyError, Slider, Sorter, Text, Timeout, Toggle, Touch, VoxaError,
                       crc16, with_crc)

__version__ = "1.0.0"

__all__ = [
    "Module", "Reply", "open_port", "Bus", "BusReply", "program_flash", "FlashError",
    "COMMANDS", "Command", "quote", "render",
    "Event", "HotSpotPress", "HotSpotRelease", "Touch", "Slider", "Toggle", "MacroStarted",
    "MacroEnded", "Aux", "Text",
    "VoxaError", "ReplyError", "CommandFailed", "InternalError", "BufferOverflow",
    "ReceiveError", "Timeout", "PortClosed", "Sorter", "crc16", "with_crc",
]
