#!/usr/bin/env python3
"""varnel-sim.exe started the ways Explorer starts it, under Wine. Double-clicked, or with
files dropped onto it, in a window of its own it waits for a key before that window
closes; given options, or with its input or output a pipe or a file, it never waits.

A pseudo-terminal stands in for the window: Wine makes a console for a program that has a
terminal among its standard handles, with the program its only process, as Windows does
when Explorer starts one; a handle redirected to a pipe or a file is no console there.

usage: explorer_session.py CASE WINE_RUN SIM_EXE PLUGIN_DLL FAKES_DIR WORK_DIR
  CASE: waits, never_waits or dropped; FAKES_DIR holds crashing/Varnel1.dll
"""
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import time

case, wine_run, sim, plugin, fakes, work = sys.argv[1:7]
work = os.path.join(work, "explorer_" + case)
failures = []
PROMPT = "Press any key"
HINT = "no data folder beside varnel-sim.exe"


def fail(message):
    failures.append(message)
    print("FAIL (%s): %s" % (case, message))


def block_file(members):
    """Four header bytes, then each member and four zero bytes."""
    return b"\x04\0\0\0" + b"".join(m.encode() + b"\0\0\0\0" for m in members)


def lay_out(name, market, dll=plugin):
    """A folder holding the two programs, and with `market` a host's data and stocks.txt.
    993001 lists SH600001 and SH600002; 993002 lists SH600002."""
    folder = os.path.join(work, name)
    os.makedirs(folder)
    shutil.copy(sim, os.path.join(folder, "varnel-sim.exe"))
    shutil.copy(dll, os.path.join(folder, "Varnel1.dll"))
    if market:
        blocks = os.path.join(folder, "data", "b$", "Block")
        os.makedirs(blocks)
        for code, members in (("993001", ["SH600001", "SH600002"]), ("993002", ["SH600002"])):
            with open(os.path.join(blocks, code + ".blk"), "wb") as f:
                f.write(block_file(members))
        with open(os.path.join(folder, "stocks.txt"), "w") as f:
            f.write("SH600001\n")
    return folder


def screen_text(raw):
    """What the console showed: Wine draws it with cursor moves, a moved-over cell a space."""
    text = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or 1), raw)
    text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07", b"", text)
    return text.decode("utf-8", "replace").replace("\r", "")


class Run:
    """varnel-sim.exe ARGS in FOLDER with a terminal for each standard handle named in
    `terminal` ("in", "out", "err"), the others /dev/null (in) or a file. It waited when it
    asked for a key and was still running a second later; a key then ends it."""

    def __init__(self, folder, args, terminal=("in", "out", "err"), stdin=None):
        master, slave = pty.openpty()
        out_file = open(os.path.join(folder, "stdout.txt"), "wb")
        handles = {
            "stdin": slave if "in" in terminal else (stdin or subprocess.DEVNULL),
            "stdout": slave if "out" in terminal else out_file,
            "stderr": slave if "err" in terminal else subprocess.STDOUT,
        }
        process = subprocess.Popen([wine_run, "./varnel-sim.exe"] + args, cwd=folder, **handles)
        os.close(slave)
        out_file.close()
        raw, self.waited, deadline = b"", False, time.time() + 60
        while process.poll() is None and time.time() < deadline:
            raw += self._read(master, 0.2)
            time.sleep(0.05)  # no terminal in use reads at once as closed
            if PROMPT.encode() in re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", raw) and not self.waited:
                time.sleep(1)
                self.waited = process.poll() is None
                os.write(master, b"x")
        if process.poll() is None:
            process.kill()
            fail("varnel-sim.exe %s: still running after 60 s" % " ".join(args))
        self.rc = process.wait()
        raw += self._read(master, 0.5)
        os.close(master)
        self.screen = screen_text(raw)
        with open(os.path.join(folder, "stdout.txt"), "rb") as f:
            self.stdout = f.read().decode("utf-8", "replace").replace("\r", "")

    @staticmethod
    def _read(master, timeout):
        data = b""
        while select.select([master], [], [], timeout)[0]:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the terminal's other side has closed
                break
            if not chunk:
                break
            data += chunk
            timeout = 0.05
        return data


def expect(what, run, rc, waits, shown=()):
    if run.rc != rc:
        fail("%s: exit status %d, not %d: %s%s" % (what, run.rc, rc, run.screen, run.stdout))
    if run.waited != waits:
        fail("%s: %s: %s" % (what, "did not wait for a key" if waits else "waited for a key", run.screen))
    if not waits and PROMPT in run.screen + run.stdout:
        fail("%s: asked for a key: %s" % (what, run.screen))
    for text in shown:
        # A line longer than the window wraps on the screen.
        if text not in run.screen + run.stdout and text not in run.screen.replace("\n", ""):
            fail("%s: '%s' not shown: %s%s" % (what, text, run.screen, run.stdout))


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)

if case == "waits":
    # Double-clicked where the release was unzipped: it says where the two files belong.
    unzipped = lay_out("unzipped", market=False)
    expect("double-clicked, no data", Run(unzipped, []), 3, True,
           [HINT, "copy both files, varnel-sim.exe and Varnel1.dll", "run sample\\run-sample.cmd"])
    # Double-clicked, or a list dropped onto it, in a host's folder: a session, then the wait.
    host = lay_out("host", market=True)
    expect("double-clicked in a host's folder", Run(host, []), 0, True, ["993001", "Rank"])
    with open(os.path.join(host, "more.txt"), "w") as f:
        f.write("SH600002\n")
    expect("a list dropped", Run(host, ["more.txt"]), 0, True, ["993002", "Rank"])
    # Double-clicked in a host's folder without stocks.txt: it says how to give it a list.
    bare = lay_out("no-list", market=True)
    os.remove(os.path.join(bare, "stocks.txt"))
    expect("double-clicked without stocks.txt", Run(bare, []), 3, True, ["no stocks.txt beside", "Drop a list file (one stock code a line) onto varnel-sim.exe"])
    # The crash handler ends the process itself: it waits there too, or the window would
    # close on the one message that matters.
    crashing = lay_out("crashing", market=True, dll=os.path.join(fakes, "crashing", "Varnel1.dll"))
    with open(os.path.join(crashing, "crash.txt"), "w") as f:
        f.write("SH600005\n")
    expect("a crashing plug-in", Run(crashing, ["crash.txt"]), 7, True, ["the plug-in crashed"])

elif case == "never_waits":
    unzipped = lay_out("unzipped", market=False)
    expect("options given", Run(unzipped, ["--csv"]), 3, False, ["cannot list the Block folder"])
    expect("/?", Run(unzipped, ["/?"]), 0, False, ["Usage: varnel-sim"])
    # No options, yet a handle is no console: a script, CI or a test started it.
    expect("input from a file", Run(unzipped, [], terminal=("out", "err")), 3, False, [HINT])
    expect("input from a pipe", Run(unzipped, [], terminal=("out", "err"), stdin=subprocess.PIPE), 3, False, [HINT])
    expect("output to a file", Run(unzipped, [], terminal=("in",)), 3, False, [HINT])
    expect("no terminal at all", Run(unzipped, [], terminal=()), 3, False, [HINT])

elif case == "dropped":
    # Lists dropped onto it: one slot each, in order, one of them named outside the ANSI
    # code page (1252 under this Wine), which the C runtime's ANSI argv cannot spell.
    host = lay_out("host", market=True)
    lists = os.path.join(host, "lists")
    os.makedirs(lists)
    for name, code in (("a.txt", "SH600001"), ("市场.txt", "SH600002")):
        with open(os.path.join(lists, name), "w") as f:
            f.write(code + "\n")
    table = ["   1  993001       1       1", "   2  993002       0       1"]
    dropped = Run(host, ["lists\\a.txt", "Z:" + os.path.join(lists, "市场.txt").replace("/", "\\")], terminal=())
    expect("two lists dropped", dropped, 0, False, ["2 slots"] + table)
    # With options too, a bare name is a list at its place on the command line.
    mixed = Run(host, ["--stocks", "lists\\a.txt", "--csv", "lists\\市场.txt"], terminal=())
    expect("options and a list", mixed, 0, False, ["1,993001,1,1", "2,993002,0,1"])
    # The console shows a name as it is, though the code page cannot spell it.
    with open(os.path.join(lists, "空.txt"), "w") as f:
        f.write("SZ999999\n")
    shown = Run(host, ["--csv", "lists\\空.txt"], terminal=("err",))
    expect("a name on the console", shown, 0, False, ["no stock of lists\\空.txt is listed in any block"])
    if "?" in shown.screen:
        fail("the console shows a name with \"?\": %s" % shown.screen)

else:
    sys.exit("explorer_session.py: no case " + case)

sys.exit(1 if failures else 0)
