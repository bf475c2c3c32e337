#!/usr/bin/env python3
"""Client start bench: installs the packaged kzr in a fresh Wine prefix
against the demo server, then starts the installed client several times and
measures, from the moment the process is started,

  present  the main window's first present: a point of the login frame shows
           the frame's colour on the screen;
  page     the login page's first painted frame: a point of the page hole
           shows the login page's colour (the loading picture has none of it);

each beside the start-up of an empty GUI program (bench/empty_window.cpp: a
window filled with one colour) measured the same way in the same run, just
before. A probe in the same prefix (bench/client_start_probe.cpp) reads the
screen, so both times are what reaches the display. Goals: present at most
150 ms after the empty program's start-up; page at most 600 ms.

Usage (after scripts/build.sh; needs Xvfb, takes a minute or two):
  python3 bench/client_start.py [runs]
"""
import os
import statistics
import subprocess
import sys
import time

repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(repo, "tests", "install"))
import install_e2e as e2e  # noqa: E402

BUILD = os.path.join(repo, "build", "x64")
PROBE = os.path.join(BUILD, "bench", "client_start_probe.exe")
EMPTY = os.path.join(BUILD, "bench", "empty_window.exe")

# The main window's class and title are the game's display name. Points are
# relative to its top-left corner (the 1400x800 login frame): one on the
# frame's banner, one in the middle of the 848x480 page hole at (294,159).
WINDOW = "Velmora"
FRAME_POINT = "present:700,60:%s~40"
PAGE_POINT = "page:718,399:%s~24"
FRAME_COLOUR = os.environ.get("NQ_BENCH_FRAME_COLOUR", "000000")
PAGE_COLOUR = os.environ.get("NQ_BENCH_PAGE_COLOUR", "ffffff")
EMPTY_POINT = "present:200,150:3366cc~8"
TIMEOUT_MS = 60000


class Probe:
    """The screen probe, started and ready before the program it times."""

    def __init__(self, prefix, window, title, points):
        self.proc = subprocess.Popen([e2e.WINE, PROBE, window, title, str(TIMEOUT_MS)] + points,
                                     env=prefix.env(), stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline().split()
        if not line or line[0] != "ready":
            raise RuntimeError("probe did not start: %r" % line)

    def events(self):
        """{name: seconds since 1970} of every point seen, until the probe ends."""
        seen = {}
        for line in self.proc.stdout:
            name, value = line.split()
            if name == "timeout":
                raise RuntimeError("the screen never showed %s" % value)
            seen[name] = int(value) / 1e6
        self.proc.wait()
        return seen


def start(prefix, exe, args=()):
    program = prefix.win_path(exe) if exe.startswith(prefix.prefix) else exe
    return subprocess.Popen([e2e.WINE, program] + list(args), env=prefix.env(),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL, cwd=os.path.dirname(exe))


def end(proc):
    """Ends a started Windows process (the loader execs into it)."""
    proc.terminate()
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def empty_startup(prefix):
    probe = Probe(prefix, "NqBenchEmptyWindow", "-", [EMPTY_POINT])
    started = time.time()
    proc = start(prefix, EMPTY)
    seen = probe.events()
    end(proc)
    return seen["present"] - started


def client_start(prefix, exe):
    probe = Probe(prefix, WINDOW, WINDOW,
                  [FRAME_POINT % FRAME_COLOUR, PAGE_POINT % PAGE_COLOUR])
    started = time.time()
    proc = start(prefix, exe)
    seen = probe.events()
    end(proc)
    # The engine's watchdog ends Chromium once the client is gone.
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and subprocess.run(
            ["pgrep", "-f", prefix.prefix + ".*chrom"], stdout=subprocess.DEVNULL).returncode == 0:
        time.sleep(0.1)
    return seen["present"] - started, seen["page"] - started


def figures(name, values):
    return "%s min %.0f / median %.0f / max %.0f ms" % (
        name, min(values) * 1e3, statistics.median(values) * 1e3, max(values) * 1e3)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5

    class Args:
        work = os.path.join(BUILD, "bench", "client_start")
        build = BUILD
        repo = None
    Args.repo = repo
    paths = {"kzr": os.path.join(BUILD, "kzr.exe"), "abc": "", "kzr_update": "", "kzr_full": "",
             "sevenzip": os.path.join(BUILD, "outside", "sevenzip", "7z.dll")}
    bench = e2e.E2E(Args, paths)
    os.makedirs(Args.work, exist_ok=True)

    display = 71
    while os.path.exists("/tmp/.X%d-lock" % display) or os.path.exists("/tmp/.X11-unix/X%d" % display):
        display += 1
    xvfb = subprocess.Popen(["Xvfb", ":%d" % display, "-screen", "0", "1600x900x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.environ["DISPLAY"] = ":%d" % display
    prefix = None
    try:
        pristine = bench.make_pristine()
        bench.server.start(sevenzip=paths["sevenzip"])
        prefix = bench.fresh(pristine, "client_start")
        run = bench.install(prefix, bench.kzr)
        if run["rc"] != 0:
            raise RuntimeError("installer exit code %d" % run["rc"])
        exe = os.path.join(prefix.base, "kzr", "kzr.exe")
        # One server for every start, as on a desktop where Wine already runs.
        subprocess.run([e2e.WINESERVER, "-p"], env=prefix.env())
        prefix.wine("wineboot")
        empties, presents, pages = [], [], []
        for n in range(runs):
            empty = empty_startup(prefix)
            present, page = client_start(prefix, exe)
            empties.append(empty)
            presents.append(present)
            pages.append(page)
            print("run %d: empty program %.0f ms; client first present %.0f ms (%+.0f ms), "
                  "login page first frame %.0f ms" %
                  (n + 1, empty * 1e3, present * 1e3, (present - empty) * 1e3, page * 1e3))
        print(figures("empty program start-up:", empties))
        print(figures("client first present:  ", presents))
        print(figures("  minus the empty start:", [p - e for p, e in zip(presents, empties)]))
        print(figures("login page first frame:", pages))
        print("goals: first present <= 150 ms after the empty program's start-up; "
              "first page frame <= 600 ms")
    finally:
        if prefix:
            prefix.stop()
        bench.server.stop()
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
