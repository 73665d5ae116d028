"""Typed helpers for the common command families, made from one list.

Each entry of COMMANDS is (name, template, family, keyword, summary). The
template is the command line with `{name}` fields; a `[...]` group is left
out when any field in it is None. A field whose name ends in `text` is sent
as a double-quoted text with its quotes and backslashes escaped; a list or
tuple is sent as its items separated by blanks. `keyword` is the start of
the line by which the module recognises the command (None: the template's
first word); the test suite checks every keyword against the firmware's
command table, so a helper cannot drift from the module.

    m.rect(10, 10, 100, 60, kind=1, colour="FF0000")   # r 10 10 100 60 1 FF0000
    m.text("Hello", 20, 20)                              # t "Hello" 20 20
"""

from __future__ import annotations

import re
from typing import Any, NamedTuple


class Command(NamedTuple):
    name: str
    template: str
    family: str
    keyword: str | None
    summary: str

    @property
    def key(self) -> str:
        return self.keyword if self.keyword is not None else re.split(r"[ {\[]", self.template)[0]

    @property
    def fields(self) -> list[str]:
        return re.findall(r"\{(\w+)\}", self.template)

    @property
    def optional(self) -> set[str]:
        return {f for group in re.findall(r"\[([^\]]*)\]", self.template)
                for f in re.findall(r"\{(\w+)\}", group)}


C = Command
COMMANDS: list[Command] = [
    # drawing
    C("line", "l {x0} {y0} {x1} {y1}", "drawing", None, "a line in the pen size and colour"),
    C("rect", "r {x0} {y0} {x1} {y1}[ {kind}][ {colour}]", "drawing", None,
      "a rectangle: kind 0 outline, 1 filled (in colour), 2 dotted, 3 filled"),
    C("triangle", "tr {x1} {y1} {x2} {y2} {x3} {y3}[ {colour}]", "drawing", None,
      "a triangle outline, or filled with colour"),
    C("circle", "c {x} {y} {r}[ {fill}]", "drawing", None, "a circle; any fill fills it"),
    C("pixel", "pw {x} {y}", "drawing", "pw", "one pixel in the foreground colour"),
    C("read_pixel", "prx {x} {y}", "drawing", "pr", "a pixel as red, green, blue bytes (hex)"),
    C("pen", "p {size}", "drawing", None, "the pen size, 1-480"),
    C("colours", "S {fg} {bg}", "drawing", None, "foreground and background as hex RRGGBB"),
    C("colour_index", "s {fg} {bg}", "drawing", None, "colours from the colour table (0-19)"),
    C("origin", "o {x} {y}", "drawing", None, "moves the drawing origin"),
    C("draw_mode", "d {mode}", "drawing", None, "n normal, x XOR"),
    C("clear", "z", "drawing", None, "clears the screen, hot spots and origin"),
    C("clear_objects", "zs[ {bitmap}]", "drawing", None,
      "clears hot spots and widgets, keeps the screen (draws bitmap if given)"),
    C("save_state", "ss", "drawing", None, "saves the graphics state"),
    C("restore_state", "sr", "drawing", None, "restores the saved graphics state"),
    # text
    C("text", "t {text}[ {x} {y}][ {mode}]", "text", None,
      "text at the cursor or at (x, y); mode N, X, T, R or TR is remembered"),
    C("text_once", "T {text}[ {x} {y}][ {mode}]", "text", 'T "',
      "as text, the mode for this text only"),
    C("font", "f {name}", "text", None, "selects a font by name"),
    C("align", "ta {align}", "text", None, "text alignment, two letters such as CT"),
    # bitmaps
    C("bitmap", "xi {n} {x} {y}", "bitmaps", None, "draws bitmap n of the image"),
    C("list_bitmaps", "lsbmp", "bitmaps", "ls", "lists the image's bitmaps"),
    # macros
    C("macro", "m {n}[ {args}]", "macros", "m", "runs macro n (a number or a name) with its arguments"),
    C("macro_notes", "*macnote {mode}", "macros", None,
      "macro notifications: 0 off, 1 start, 2 end, 3 both"),
    C("macro_on_touch", "xm {spot} {press}[ {release}]", "macros", None,
      "press and release macros of a hot spot"),
    C("list_macros", "lsmac", "macros", None, "lists the image's macros"),
    # hot spots
    C("hot_spot", "x {n} {x0} {y0} {x1} {y1}", "hot spots", None,
      "hot spot n (128-255): inverts, beeps, reports presses"),
    C("hot_spot_repeat", "xt {n} {x0} {y0} {x1} {y1}", "hot spots", None,
      "as hot_spot, repeating while held"),
    C("hot_spot_plain", "xs {n} {x0} {y0} {x1} {y1}", "hot spots", None,
      "as hot_spot without inverting"),
    C("hot_spot_silent", "xsnb {n} {x0} {y0} {x1} {y1}", "hot spots", None,
      "reports presses, no inversion, no beep"),
    C("hot_spot_position", "xxy {n} {x0} {y0} {x1} {y1}", "hot spots", None,
      "reports the press position (a Touch event); beeps"),
    C("hot_spot_position_silent", "xxynb {n} {x0} {y0} {x1} {y1}", "hot spots", None,
      "reports the press position, no beep"),
    C("hot_spot_option", "xset {n} {item}", "hot spots", None,
      "one option: p press, r release, b beep, x position, T, t; +item sets, -item clears"),
    C("clear_hot_spot", "xc {n}", "hot spots", None, "removes hot spot n"),
    C("clear_hot_spots", "xc all", "hot spots", "xc all", "removes every hot spot"),
    C("reports_off", "*xn off", "hot spots", "*xn off", "silences every hot spot's reports"),
    # buttons
    C("button", "bd {n} {x} {y} {kind} {rest}", "buttons", None,
      "bitmap button n: kind and the rest as the command reference gives them"),
    C("remove_button", "bc {n}", "buttons", None, "removes button n (the picture stays)"),
    C("button_state", "ssb {n} {state}", "buttons", None, "sets a toggle button's state"),
    C("disable_buttons", "xd {n}[ {last}]", "buttons", None, "disables button n (to last)"),
    C("enable_buttons", "xe {n}[ {last}]", "buttons", None, "enables button n (to last)"),
    # sliders
    C("slider", "sl {n} {bg} {x} {y} {knob} {offset} {orient} {reverse} {repeat} {max} {min}",
      "sliders", None, "linear slider on hot spot n"),
    C("slider_value", "sv {n} {value}", "sliders", None, "moves a linear slider's knob"),
    C("dial", "slc {n} {bg} {x} {y} {knob} {type} {max} {min} {start} {per_rev} {max_angle} "
      "{min_angle} {start_deg} {radius} {range}", "sliders", None,
      "circular slider on hot spot n"),
    C("dial_value", "svc {n} {value}", "sliders", None, "sets a circular slider"),
    # charts and level bars
    C("chart", "cd {n} {x0} {y0} {x1} {y1} {type} {step} {min} {max} {colour}[ {pens}]",
      "charts", None, "chart n (0-9); pens: more (width, colour) pairs"),
    C("chart_values", "cv {n} {values}", "charts", None, "one sample for each pen"),
    C("level_bar", "ld {n} {x0} {y0} {x1} {y1} {axis} {direction} {min} {colour}[ {bands}]",
      "charts", None, "level bar n; bands: more (value, colour) pairs"),
    C("level", "lv {n} {value}", "charts", None, "shows a value on a level bar"),
    # meters
    C("meter", "md {n} {rest}", "meters", None, "meter n: face, needle and range as the "
      "command reference gives them"),
    C("meter_value", "mv {n} {value}", "meters", None, "turns a meter's needle"),
    # backlight and panel
    C("backlight_on", "xbl on", "backlight", "xbl on", "backlight on"),
    C("backlight_off", "xbl off", "backlight", "xbl of", "backlight off"),
    C("brightness", "xbb {level}", "backlight", None, "brightness 0-255, saved"),
    C("brightness_unsaved", "xbbs {level}", "backlight", "xbb", "brightness, not saved"),
    C("panel_on", "v on", "backlight", "v on", "panel power, data and backlight on"),
    C("panel_off", "v off", "backlight", "v of", "panel off"),
    # beeper
    C("beep", "beep {ms}", "beeper", None, "beeps ms milliseconds"),
    C("beep_wait", "beepw {ms}", "beeper", None, "beeps and answers when it has ended"),
    C("volume", "bv {volume}", "beeper", None, "beeper volume 0-255, saved"),
    C("frequency", "bf {hz}", "beeper", None, "beeper frequency, saved"),
    C("alarm", "al {type} {ms}", "beeper", None, "alarm sound 1-3 for ms milliseconds"),
    # system
    C("version", "vers", "system", None, "the firmware's version line"),
    C("pause", "w {ms}", "system", None, "the module waits ms milliseconds"),
    C("out", "out {text}", "system", None, "sends text back as a report"),
    C("aux_out", "aout {text}", "system", None, "sends text out of the aux port"),
    C("aux_pass_through", "auxIO {on}", "system", None, "aux text reported to the host"),
    C("binary", "*binr {on}", "system", None, "touch reports and macro notes as bytes"),
]
del C


def quote(text: str) -> str:
    """A text as the module's quoted-text argument: quotes and backslashes
    escaped, CR and LF as \\r and \\n, other control bytes as \\xHH."""
    out = []
    for ch in text:
        if ch in '"\\':
            out.append("\\" + ch)
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\n":
            out.append("\\n")
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append(f"\\x{ord(ch):02X}")
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def _value(name: str, value: Any) -> str:
    if name.endswith("text"):
        return quote(str(value))
    if isinstance(value, (list, tuple)):
        return " ".join(str(v) for v in value)
    return str(value)


def render(cmd: Command, values: dict[str, Any]) -> str:
    """The command line for these field values."""
    def fill(part: str) -> str | None:
        out = []
        for piece in re.split(r"(\{\w+\})", part):
            m = re.fullmatch(r"\{(\w+)\}", piece)
            if not m:
                out.append(piece)
                continue
            if values.get(m[1]) is None:
                return None
            out.append(_value(m[1], values[m[1]]))
        return "".join(out)

    line = []
    for piece in re.split(r"(\[[^\]]*\])", cmd.template):
        if piece.startswith("["):
            filled = fill(piece[1:-1])
            if filled is not None:
                line.append(filled)
        else:
            filled = fill(piece)
            if filled is None:
                missing = [f for f in re.findall(r"\{(\w+)\}", piece) if values.get(f) is None]
                raise TypeError(f"{cmd.name}() needs {', '.join(missing)}")
            line.append(filled)
    return "".join(line)


def _make(cmd: Command):
    fields = cmd.fields
    optional = cmd.optional

    def helper(self, *args, timeout=None, **kwargs):
        if len(args) > len(fields):
            raise TypeError(f"{cmd.name}() takes at most {len(fields)} arguments")
        values = dict(zip(fields, args))
        for k, v in kwargs.items():
            if k not in fields:
                raise TypeError(f"{cmd.name}() has no argument {k!r}")
            values[k] = v
        return self.command(render(cmd, values), timeout=timeout)

    sig = ", ".join(f + ("=None" if f in optional else "") for f in fields)
    helper.__name__ = cmd.name
    helper.__qualname__ = f"Helpers.{cmd.name}"
    helper.__doc__ = (f"{cmd.name}({sig}, timeout=None): `{cmd.template}`, {cmd.summary}. "
                      f"({cmd.family})")
    return helper


class Helpers:
    """Mixed into Module: one method per entry of COMMANDS, each sending the
    rendered line with `self.command` (with its `timeout`, if given) and
    returning its answer lines."""


for _cmd in COMMANDS:
    setattr(Helpers, _cmd.name, _make(_cmd))
del _cmd
