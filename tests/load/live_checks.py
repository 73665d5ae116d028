#!/usr/bin/env python3
"""Live-mode rules of voxa-sim seen from a host program (wall-clock paced):

  tcp    output before the first client is kept for it; a second client is
         turned away with a message; after a client leaves mid-answer the
         next one starts on a clean line
  stdio  the end of standard input ends the run once every line is answered
  lost   bytes sent before the module has set up its port are lost, and the
         trace says so
  cli    every bad command line exits 2 with a message; --window without a
         display too; --version and --help exit 0
  control  the control socket answers each step and query with one line, a
         touch reaches the firmware, reset restarts it, --screen-every keeps
         a picture of the screen up to date

Exit status 0 when every check of the chosen group holds.
"""

import argparse
import os
import re
import select
import socket
import subprocess
import sys
import tempfile
import time


def fail(msg):
    print("FAILED:", msg)
    sys.exit(1)


def read_until(sock, pattern, timeout):
    """Bytes from sock until `pattern` (bytes) has arrived or timeout."""
    data = b""
    deadline = time.monotonic() + timeout
    while pattern not in data and time.monotonic() < deadline:
        r, _, _ = select.select([sock], [], [], 0.1)
        if r:
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
    return data


def start_tcp(sim):
    proc = subprocess.Popen([sim, "--port0", "tcp:0", "--no-sound"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = b""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        r, _, _ = select.select([proc.stderr], [], [], 0.5)
        if r:
            err += os.read(proc.stderr.fileno(), 4096)
            m = re.search(rb"listens on 127\.0\.0\.1:(\d+)", err)
            if m:
                return proc, int(m.group(1))
    proc.kill()
    fail("no port printed for tcp:0: %r" % err)


def check_tcp(sim):
    proc, port = start_tcp(sim)
    try:
        # Connect well after start-up: the banner and the prompt still come.
        time.sleep(1.0)
        first = socket.create_connection(("127.0.0.1", port))
        got = read_until(first, b">\r", 5)
        if not got.endswith(b"Data Flash.\r>\r"):
            fail("first client missed the start-up output: %r" % got[-80:])
        second = socket.create_connection(("127.0.0.1", port))
        refusal = read_until(second, b"\n", 5)
        if b"already has a client" not in refusal:
            fail("second client was not told: %r" % refusal)
        rest = second.recv(100)
        if rest:
            fail("second client kept connected: %r" % rest)
        second.close()
        # A long answer, and the client gone in the middle of it.
        first.sendall(b"*sht\r")
        partial = read_until(first, b"rxInt", 5)
        if b"rxInt" not in partial:
            fail("no answer to *sht: %r" % partial)
        first.close()
        time.sleep(0.05)
        third = socket.create_connection(("127.0.0.1", port))
        time.sleep(1.0)
        third.sendall(b"vers\r")
        got = read_until(third, b"VOXA5", 5)
        before = got[:got.find(b"VOXA5")]
        # Whatever came before the answer is whole lines of the module's.
        if before and not before.endswith(b"\r"):
            fail("third client started mid-line: %r" % before[:80])
        if before and not re.fullmatch(rb"([^\r]*\r)*", before):
            fail("third client got a partial line: %r" % before[:80])
        third.close()
    finally:
        proc.terminate()
        proc.wait(10)
    print("tcp: early output kept, second client refused, clean line after a hang-up")


def check_stdio(sim):
    proc = subprocess.Popen([sim, "--no-sound"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    out = b""
    deadline = time.monotonic() + 20
    while b">\r" not in out and time.monotonic() < deadline:
        r, _, _ = select.select([proc.stdout], [], [], 0.5)
        if r:
            out += os.read(proc.stdout.fileno(), 4096)
    if b">\r" not in out:
        proc.kill()
        fail("no first prompt on stdio")
    # Two lines, one of them waiting half a second, then the end of input.
    proc.stdin.write(b"w 500\rvers\r")
    proc.stdin.close()
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        r, _, _ = select.select([proc.stdout], [], [], 0.5)
        if r:
            chunk = os.read(proc.stdout.fileno(), 4096)
            if not chunk:
                break
            out += chunk
    try:
        proc.wait(timeout=max(0.1, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        proc.kill()
        fail("the run did not end after the end of standard input")
    if proc.returncode != 0:
        fail("exit status %d" % proc.returncode)
    tail = out[out.find(b">\r") + 2:]
    if not re.fullmatch(rb">\rVOXA5 V[^\r]*\r>\r", tail):
        fail("not every line answered before the end: %r" % tail)
    print("stdio: the run ends after the last answer")


def check_lost(sim):
    # From a pipe: the bytes wait for the first prompt and are answered.
    with tempfile.TemporaryDirectory() as d:
        trace = os.path.join(d, "t.trace")
        r = subprocess.run([sim, "--no-sound", "--trace", trace], input=b"vers\r",
                           capture_output=True, timeout=30)
        if r.returncode != 0:
            fail("exit status %d" % r.returncode)
        if "lost" in open(trace).read():
            fail("the trace says bytes from a pipe were lost")
        if b"VOXA5" not in r.stdout:
            fail("a line piped in before the port was set up was not answered")
    # From a pseudo-terminal opened at once: lost, as on the module, and
    # said once on standard error.
    proc = subprocess.Popen([sim, "--no-sound", "--port0", "pty"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = b""
    deadline = time.monotonic() + 20
    while b"\n" not in err.partition(b"port 0 is ")[2] and time.monotonic() < deadline:
        err += os.read(proc.stderr.fileno(), 4096)
    path = re.search(rb"port 0 is (\S+)", err)
    if not path:
        proc.kill()
        fail("no pseudo-terminal named: %r" % err)
    fd = os.open(path.group(1), os.O_RDWR | os.O_NOCTTY)
    os.write(fd, b"vers\rvers\r")
    deadline = time.monotonic() + 5
    while b"was lost" not in err and time.monotonic() < deadline:
        r, _, _ = select.select([proc.stderr], [], [], 0.2)
        if r:
            err += os.read(proc.stderr.fileno(), 4096)
    time.sleep(0.5)
    proc.terminate()
    err += proc.communicate(timeout=10)[1]
    os.close(fd)
    if err.count(b"was lost") != 1:
        fail("bytes lost before the port was set up not said once: %r" % err)
    print("lost: a pipe's bytes wait for the prompt; a terminal's early bytes are lost, said once")


def check_cli(sim):
    with tempfile.TemporaryDirectory() as d:
        prompt = os.path.join(d, "prompt.vsim")
        with open(prompt, "w") as f:
            f.write('expect ">\\r"\n')
        bad = [
            (["--bogus"], "not expected"),
            (["--window-scale", "5"], "not in range"),
            (["--script"], "--script"),
            (["--touch-pressure", "nan"], "not a finite number"),
            (["--temperature", "nan"], "not a finite number"),
            (["--touch-offset", "nan,inf"], "not a finite number"),
            (["--touch-scale", "1,inf"], "not a finite number"),
            (["--power-cut-after-writes", "0"], "1 or more"),
            (["--port0", "tcp:70000"], "port number"),
            (["--script", d], "is a folder"),
            (["--script", "/dev/zero"], "larger than"),
            (["--script", prompt, "--trace", "/dev/full"], "cannot write trace file"),
            (["--window", "--port0", "none"], "no display"),
        ]
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for args, says in bad:
            r = subprocess.run([sim, "--no-sound"] + args, capture_output=True, timeout=60,
                               stdin=subprocess.DEVNULL, env=env)
            if r.returncode != 2 or says.encode() not in r.stderr:
                fail("%s: exit status %d, %r" % (" ".join(args), r.returncode, r.stderr[-200:]))
        for args in (["--version"], ["--help"]):
            r = subprocess.run([sim] + args, capture_output=True, timeout=30)
            if r.returncode != 0 or not r.stdout:
                fail("%s: exit status %d" % (args[0], r.returncode))
    print("cli: %d bad command lines exit 2 with their reason" % len(bad))


def check_control(sim):
    with tempfile.TemporaryDirectory() as d:
        sock_path = os.path.join(d, "ctl")
        png = os.path.join(d, "screen.png")
        proc = subprocess.Popen([sim, "--no-sound", "--port0", "tcp:0", "--control", sock_path,
                                 "--screen-every", "100", png],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        try:
            err = b""
            deadline = time.monotonic() + 20
            port = None
            while port is None and time.monotonic() < deadline:
                r, _, _ = select.select([proc.stderr], [], [], 0.5)
                if r:
                    err += os.read(proc.stderr.fileno(), 4096)
                    m = re.search(rb"port 0 listens on 127\.0\.0\.1:(\d+)", err)
                    port = int(m.group(1)) if m and b"control listens" in err else None
            if port is None:
                fail("voxa-sim did not start: %r" % err)
            host = socket.create_connection(("127.0.0.1", port))
            if not read_until(host, b">\r", 5).endswith(b">\r"):
                fail("no first prompt")
            ctl = socket.socket(socket.AF_UNIX)
            ctl.connect(sock_path)

            def ask(line):
                ctl.sendall(line.encode() + b"\n")
                return read_until(ctl, b"\n", 5).decode()

            table = [
                ("time", r"ok \d+\.\d{6} ms\n"),
                ("trace on", r"error: no trace file .*\n"),
                ("wait 10", r"error: send, wait and expect belong to scripts.*\n"),
                ("touch 900 10", r"error: the point is off the 800x480 screen\n"),
                ("bogus", r"error: unknown step 'bogus'.*\n"),
                ("screenshot " + os.path.join(d, "shot.png"), r"ok\n"),
            ]
            for line, want in table:
                got = ask(line)
                if not re.fullmatch(want, got):
                    fail("%r answered %r" % (line, got))
            if not os.path.exists(os.path.join(d, "shot.png")):
                fail("screenshot wrote nothing")
            # A touch on a hot spot reports its press to the host.
            host.sendall(b"xs 130 0 0 799 479\r")
            read_until(host, b">\r", 5)
            if ask("touch 400 240") != "ok\n":
                fail("touch refused")
            got = read_until(host, b"x130\r", 5)
            ask("release")
            if b"x130\r" not in got:
                fail("the touch did not reach the firmware: %r" % got)
            # reset: the module starts again and prompts.
            if ask("reset") != "ok\n":
                fail("reset refused")
            got = read_until(host, b"Flash.\r>\r", 10)
            if not got.endswith(b"Flash.\r>\r"):
                fail("no new prompt after reset: %r" % got[-60:])
            t0 = os.stat(png).st_mtime_ns
            time.sleep(0.5)
            if os.stat(png).st_mtime_ns == t0:
                fail("--screen-every stopped writing %s" % png)
            with open(png, "rb") as f:
                if f.read(8) != b"\x89PNG\r\n\x1a\n":
                    fail("--screen-every wrote no PNG")
            ctl.close()
            host.close()
        finally:
            proc.terminate()
            proc.wait(10)
        if os.path.exists(sock_path):
            fail("the control socket was left behind")
    print("control: %d answers checked, touch, reset and the periodic screen work" % len(table))


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--sim", required=True)
    p.add_argument("check", choices=["tcp", "stdio", "lost", "cli", "control"])
    a = p.parse_args()
    checks = {"tcp": check_tcp, "stdio": check_stdio, "lost": check_lost, "cli": check_cli,
              "control": check_control}
    checks[a.check](a.sim)


if __name__ == "__main__":
    main()
