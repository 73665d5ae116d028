#!/usr/bin/env python3
"""Opens every page of the demo card in voxa-sim, by its menu key and by the
host command the menu names, and probes the screenshots: the page cleared
what the menu drew, its Menu key is there with a black label inside it, and
the menu's own keys hold their labels.

    check_pages.py VOXA-SIM CARD.img DEMO.mac WORKDIR
"""
import re
import shutil
import subprocess
import sys
from pathlib import Path

KEY_W, KEY_H = 104, 48          # the card's key pictures (records 16, 17)
MENU_KEYS_Y = 180               # the menu's row of keys, 120 pixels apart
MENU_KEY = (680, 12)            # each page's Menu key
TOUCH_PAGE_KEYS = [(480, 140), (480, 220)]


def menu_key_x(i):
    return 60 + 120 * i


# Page name, and an area where the menu draws but the page must not.
PAGES = [
    ("title", (60, MENU_KEYS_Y, 764, MENU_KEYS_Y + KEY_H)),
    ("stars", (0, 430, 800, 470)),
    ("shapes", (0, 430, 800, 470)),
    ("tiles", (0, 430, 800, 470)),
    ("widgets", (0, 430, 800, 470)),
    ("touch", (0, 430, 800, 470)),
]


def host_commands(mac):
    """The page commands the menu's text tells the host to send."""
    menu = mac.split("@macro 6 menu", 1)[1].split("@macro", 1)[0]
    line = next(l for l in menu.splitlines() if re.search(r'^t ".*m 1\b', l))
    return re.findall(r"m \d+", line)


def read_png(path):
    """Pixels of a screenshot as {(x, y): (r, g, b)}, read by ImageMagick."""
    ppm = subprocess.run(["convert", str(path), "-depth", "8", "ppm:-"],
                         check=True, capture_output=True).stdout
    # ImageMagick writes the header as three lines: P6, width and height, 255.
    magic, size, maxval, data = ppm.split(b"\n", 3)
    w, h = map(int, size.split())
    if magic != b"P6" or maxval != b"255" or len(data) != 3 * w * h:
        sys.exit(f"{path}: ImageMagick gave no 8-bit PPM")
    return {(i % w, i // w): tuple(data[3 * i:3 * i + 3]) for i in range(w * h)}


def white(c):
    return min(c) >= 240


def dark(c):
    return max(c) < 90


def area(x0, y0, x1, y1):
    return [(x, y) for y in range(y0, y1) for x in range(x0, x1)]


def check_key(px, x, y, what, errors):
    """A key at (x, y): its face there, a dark label on it, nothing of the
    label on its border or in the margin beside it."""
    face = px[x + KEY_W // 2, y + 4]
    if white(face) or dark(face):
        errors.append(f"{what}: no key face at ({x + KEY_W // 2}, {y + 4}): {face}")
    inside = area(x + 2, y + 2, x + KEY_W - 2, y + KEY_H - 2)
    if not any(dark(px[p]) for p in inside):
        errors.append(f"{what}: no dark label inside the key at ({x}, {y})")
    right_border = {px[x + KEY_W - 1, yy] for yy in range(y + 2, y + KEY_H - 2)}
    if len(right_border) != 1:
        errors.append(f"{what}: the label crosses the key's right edge at x {x + KEY_W - 1}")
    margin = area(x - 8, y, x, y + KEY_H) + area(x + KEY_W, y, min(x + KEY_W + 8, 800), y + KEY_H)
    if not all(white(px[p]) for p in margin):
        errors.append(f"{what}: something drawn beside the key at ({x}, {y})")


def main():
    sim, card, mac, work = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3]), Path(sys.argv[4])
    if "/" in sim:
        sim = str(Path(sim).resolve())   # the script runs in WORKDIR
    work.mkdir(parents=True, exist_ok=True)
    commands = host_commands(mac.read_text())
    if len(commands) != len(PAGES):
        sys.exit(f"the menu names {commands}, the check knows pages {[p for p, _ in PAGES]}")

    steps = ['expect ">\\r" 20000', "wait 300", "screenshot menu.png"]
    menu_x, menu_y = MENU_KEY[0] + KEY_W // 2, MENU_KEY[1] + KEY_H // 2
    for i, ((name, _), command) in enumerate(zip(PAGES, commands)):
        steps += [f"touch {menu_key_x(i) + KEY_W // 2} {MENU_KEYS_Y + KEY_H // 2}",
                  f'expect "x{i}\\r"', "release", "wait 600", f"screenshot {name}_touch.png",
                  # The page's Menu key brings the menu back: the next key
                  # touch only reports if it did.
                  f"touch {menu_x} {menu_y}", 'expect "x9\\r"', "release", "wait 600",
                  f'send "{command}\\r"', 'expect ">\\r" 5000', "wait 300",
                  f"screenshot {name}_host.png", 'send "m menu\\r"', 'expect ">\\r"']
    # The touch page writes each report it causes under its pad.
    steps += [f'send "{commands[-1]}\\r"', 'expect ">\\r"', "screenshot touch_before.png",
              "touch 220 230", 'expect "x130 200 120\\r"', "release", "wait 300",
              "screenshot touch_report.png"]
    script = work / "pages.vsim"
    script.write_text("\n".join(steps) + "\n")
    copy = work / "card.img"
    shutil.copyfile(card, copy)
    run = subprocess.run([sim, "--card", str(copy), "--script", str(script)], cwd=work,
                         capture_output=True, text=True)
    copy.unlink()
    if run.returncode != 0:
        sys.exit(f"voxa-sim exit status {run.returncode}\n{run.stderr}")

    errors = []
    menu = read_png(work / "menu.png")
    for i, (name, _) in enumerate(PAGES):
        check_key(menu, menu_key_x(i), MENU_KEYS_Y, f"menu key {name}", errors)
    for name, blank in PAGES:
        if all(white(menu[p]) for p in area(*blank)):
            errors.append(f"{name}: the probe area {blank} is blank on the menu too")
        for how in ("touch", "host"):
            shot = f"{name}_{how}.png"
            px = read_png(work / shot)
            drawn = [p for p in area(*blank) if not white(px[p])]
            if drawn:
                errors.append(f"{shot}: the menu is not cleared: {px[drawn[0]]} at {drawn[0]}")
            check_key(px, *MENU_KEY, f"{shot} Menu key", errors)
            labels = [px[p] for p in area(MENU_KEY[0] + 2, MENU_KEY[1] + 2,
                                          MENU_KEY[0] + KEY_W - 2, MENU_KEY[1] + KEY_H - 2)]
            if any(c[2] > 150 and c[0] < 90 for c in labels):
                errors.append(f"{shot}: the Menu label is not black")
    before, after = read_png(work / "touch_before.png"), read_png(work / "touch_report.png")
    for x, y in TOUCH_PAGE_KEYS:
        check_key(after, x, y, "touch page key", errors)
    line = area(150, 396, 780, 420)
    if any(dark(before[p]) for p in line) or not any(dark(after[p]) for p in line):
        errors.append("touch page: no report line written under the pad after a touch")
    if errors:
        sys.exit("\n".join(errors))


if __name__ == "__main__":
    main()
