#!/usr/bin/env python3
"""The firmware image's sizes: code and constant data (from the link map's
input sections), static RAM without the frame buffer and the image buffer.

  size-report.py ELF MAP
"""
import re
import subprocess
import sys


def sections(elf):
    out = subprocess.run(["arm-none-eabi-size", "-A", elf], check=True, capture_output=True,
                         text=True).stdout
    sizes = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[0].startswith(".") and parts[1].isdigit():
            sizes[parts[0]] = int(parts[1])
    return sizes


def text_split(map_path):
    """Bytes of code and of constant data in the .text output section, and
    how much of the constant data is font data."""
    code = const = fonts = 0
    in_text = False
    pending = None   # an input section name on a line of its own
    for line in open(map_path, encoding="utf-8", errors="replace"):
        if line.startswith(".text"):
            in_text = True
        elif in_text and re.match(r"^\.\S", line):
            break
        if not in_text:
            continue
        m = re.match(r"^ (\.\S+)\s*$", line)
        if m:
            pending = m.group(1)
            continue
        m = re.match(r"^ (\.\S+)?\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+)", line)
        if not m:
            continue
        name = m.group(1) or pending
        pending = None
        if not name:
            continue
        size = int(m.group(2), 16)
        if name.startswith(".rodata"):
            const += size
            if "GUI_Font" in m.group(3):
                fonts += size
        elif name.startswith((".text", ".vectors")):
            code += size
    return code, const, fonts


def main():
    elf, map_path = sys.argv[1], sys.argv[2]
    s = sections(elf)
    code, const, fonts = text_split(map_path)
    ram = s.get(".data", 0) + s.get(".bss", 0) + s.get(".noinit", 0)
    print(f"voxa-fw.elf: code {code} bytes, constant data {const} bytes ({fonts} of them fonts); "
          f"static RAM {ram} bytes (.data {s.get('.data', 0)}, .bss {s.get('.bss', 0)}) "
          f"+ stacks {s.get('.stacks', 0)} + C library heap {s.get('.heap', 0)}; "
          f"not counted: frame buffer {s.get('.framebuffer', 0)}, "
          f"image buffer {s.get('.extmem', 0)}")


if __name__ == "__main__":
    main()
