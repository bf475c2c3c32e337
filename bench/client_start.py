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
import datetime
import os
import re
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
# dark brown of the title banner; one in the 848x480 page hole at (294,159),
# on the lit side of the demo login page's planet (page point 216,246),
# which neither the empty hole nor the loading picture shows. Another login
# page needs its own colour there (NQ_BENCH_PAGE_COLOUR, rrggbb).
WINDOW = "Velmora"
FRAME_POINT = "present:700,40:%s~12" % os.environ.get("NQ_BENCH_FRAME_COLOUR", "362712")
PAGE_POINT = "page:510,405:%s~28" % os.environ.get("NQ_BENCH_PAGE_COLOUR", "df995d")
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
    print("    empty program: window visible %.0f ms, first present %.0f ms" % (
        (seen["found"] - started) * 1e3, (seen["present"] - started) * 1e3))
    return seen["present"] - started


LOG_RECORD = re.compile(r"^(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3}) \[\s*(\d+)\]\[\s*\d+\](.*)$")


def log_times(log_path, after, texts):
    """Seconds since 1970 of the first record after |after| holding each text
    (the client's own log, local time with milliseconds)."""
    found = {}
    now = datetime.datetime.fromtimestamp(after)
    with open(log_path, encoding="latin-1") as f:
        for line in f:
            m = LOG_RECORD.match(line.rstrip("\n"))
            if not m:
                continue
            month, day, h, mi, sec, ms, _, text = m.groups()
            when = now.replace(month=int(month), day=int(day), hour=int(h), minute=int(mi),
                               second=int(sec), microsecond=int(ms) * 1000).timestamp()
            if when + 0.001 < after:
                continue
            for key, part in texts.items():
                if key not in found and part in text:
                    found[key] = when
    return found


def chromium_pids():
    """Every Chromium process on the machine, zombies included (other test
    runs may have their own)."""
    out = subprocess.run(["pgrep", "chrom"], capture_output=True, text=True).stdout
    return set(out.split())


def client_start(prefix, exe):
    before = chromium_pids()
    probe = Probe(prefix, WINDOW, WINDOW, [FRAME_POINT, PAGE_POINT])
    started = time.time()
    proc = start(prefix, exe)
    seen = probe.events()
    end(proc)
    # Where the time went, from the client's own records.
    marks = log_times(os.path.join(prefix.base, e2e.FAMILY + ".log"), started,
                      {"main": "-------log start", "window": "OnCreate:LoadUrl",
                       "url": "WebWindow::OnUrlChanged"})
    print("    client: log start %s, web window created %s, main window visible %.0f ms,"
          " first present %.0f ms, first page address %s, page frame %.0f ms" % (
              ms(marks.get("main"), started), ms(marks.get("window"), started),
              (seen["found"] - started) * 1e3, (seen["present"] - started) * 1e3,
              ms(marks.get("url"), started), (seen["page"] - started) * 1e3))
    # The engine's watchdog ends Chromium once the client is gone. Until the
    # last of its processes has been reaped a new Wine process starts slowly
    # here, which would count against the next empty program.
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and chromium_pids() - before:
        time.sleep(0.05)
    return seen["present"] - started, seen["page"] - started


def ms(when, started):
    return "%.0f ms" % ((when - started) * 1e3) if when else "?"


def figures(name, values):
    return "%s min %.0f / median %.0f / max %.0f ms" % (
        name, min(values) * 1e3, statistics.median(values) * 1e3, max(values) * 1e3)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    e2e.run_on_private_loopback()

    class Args:
        work = os.path.join(BUILD, "bench", "client_start")
        build = BUILD
        repo = None
    Args.repo = repo
    paths = {"kzr": os.path.join(BUILD, "kzr.exe"), "abc": "", "kzr_update": "", "kzr_full": "",
             "sevenzip": os.path.join(BUILD, "outside", "sevenzip", "7z.dll")}
    bench = e2e.E2E(Args, paths)
    os.makedirs(Args.work, exist_ok=True)

    xvfb, os.environ["DISPLAY"] = e2e.start_xvfb()
    prefix = None
    try:
        pristine = bench.make_pristine()
        # On the host's loopback (where no namespace of its own is allowed)
        # another run on this machine may hold the fixed demo ports a while.
        deadline = time.monotonic() + 600
        while True:
            try:
                bench.server.start(sevenzip=paths["sevenzip"])
                break
            except RuntimeError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(5)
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
