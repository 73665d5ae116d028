#!/usr/bin/env python3
"""Runs the examples of docs/macros.md: its `mac` blocks become one image,
each `session` block a voxa-sim script from power-on whose answers must be
exactly the lines the document shows.

    check_macro_doc.py VOXA-SIM VOXA-IMG MACROS.md WORKDIR
"""
import re
import subprocess
import sys
from pathlib import Path


def blocks(text, kind):
    return re.findall(r"^```" + kind + r"\n(.*?)^```", text, re.S | re.M)


def quoted(text):
    # The script's TEXT escapes; a document's \xHH (ESC) passes through.
    return '"' + text.replace('"', '\\"') + '"'


def script(session):
    steps, answer = ['expect ">\\r" 20000'], []

    def flush():
        if answer:
            steps.append("expect-exact " + quoted("".join(l + "\\r" for l in answer)) + " 5000")
            answer.clear()

    for line in session.splitlines():
        if line.startswith("host: "):
            flush()
            steps.append("send " + quoted(line[6:] + "\\r"))
        elif line.startswith("touch: "):
            flush()
            steps += ["touch " + line[7:], "wait 100", "release", "wait 100"]
        elif line.startswith("wait: "):
            flush()
            steps.append("wait " + line[6:])
        else:
            answer.append(line)
    flush()
    return "\n".join(steps) + "\n"


def main():
    sim, img, doc, work = sys.argv[1], sys.argv[2], Path(sys.argv[3]), Path(sys.argv[4])
    text = doc.read_text()
    macros, sessions = blocks(text, "mac"), blocks(text, "session")
    if not macros or not sessions:
        sys.exit(f"{doc}: no mac or session blocks")
    card = work / "card"
    card.mkdir(parents=True, exist_ok=True)
    (work / "doc.mac").write_text("\n".join(macros))
    (work / "doc.toml").write_text('macros = "doc.mac"\n')
    subprocess.run([img, "build", str(work / "doc.toml"), "-o", str(card / "VOXA1.BIN")],
                   check=True, capture_output=True)
    failed = []
    for n, session in enumerate(sessions, 1):
        path = work / f"session{n}.vsim"
        path.write_text(script(session))
        run = subprocess.run([sim, "--card", str(card), "--script", str(path)],
                             capture_output=True, text=True)
        if run.returncode != 0:
            failed.append(f"session {n} ({session.splitlines()[0]}):\n{run.stderr}")
    if failed:
        sys.exit("\n".join(failed))


if __name__ == "__main__":
    main()
