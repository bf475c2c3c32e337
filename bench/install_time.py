#!/usr/bin/env python3
"""Install-time bench: runs the packaged kzr installer in fresh Wine prefixes
against the demo server and prints, per run, where the time goes (from the
installer's own log records) and the ratio of the install flow (reading the
packaged configuration to starting the installed copy) to copying the same
files with CopyFileW in one process, measured in the same prefix right after.

Usage (after scripts/build.sh; takes a minute or two):
  python3 bench/install_time.py [runs]
"""
import datetime
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(repo, "tests", "install"))
import install_e2e as e2e  # noqa: E402

BUILD = os.path.join(repo, "build", "x64")
RECORD = re.compile(r"^(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3}) \[\s*(\d+)\]\[\s*\d+\]\[\w\]\[\s*\d+\]\[[^\]]*\] (.*)$")


def records(log_path):
    """(seconds of the day, process id, text) of every record."""
    out = []
    with open(log_path, encoding="latin-1") as f:
        for line in f:
            m = RECORD.match(line.rstrip("\n"))
            if m:
                _, _, h, mi, s, ms, pid, text = m.groups()
                out.append((int(h) * 3600 + int(mi) * 60 + int(s) + int(ms) / 1000.0, pid, text))
    return out


def one_run(bench, pristine, n):
    prefix = bench.fresh(pristine, "bench%d" % n)
    started = time.time()
    run = bench.install(prefix, bench.kzr)
    if run["rc"] != 0:
        raise RuntimeError("installer exit code %d" % run["rc"])
    ended = started + run["seconds"]
    recs = records(os.path.join(prefix.base, e2e.FAMILY + ".log"))
    first = next(r for r in recs if "InstallHelper::GetGameConfigFromLocal" in r[2])
    installer = [r for r in recs if r[1] == first[1]]
    last = next(r for r in installer if "InstallHelper::RunAppGame" in r[2])
    flow = last[0] - first[0]
    # Where the flow's time goes: the gaps before each of its records.
    steps = []
    inside = [r for r in installer if first[0] <= r[0] <= last[0]]
    for before, after in zip(inside, inside[1:]):
        steps.append((after[0] - before[0], after[2][:70]))
    day = datetime.datetime.fromtimestamp(started)
    midnight = day.replace(hour=0, minute=0, second=0, microsecond=0).timestamp()
    before_flow = first[0] - (started - midnight)
    after_flow = (ended - midnight) - last[0]

    files = []
    for root, _, names in os.walk(prefix.base):
        for name in names:
            if not name.startswith(e2e.FAMILY + ".log") and name != "config.ini":
                files.append(os.path.join(root, name))
    dest = os.path.join(prefix.prefix, "drive_c", "copy_baseline")
    os.makedirs(dest, exist_ok=True)
    out = subprocess.run([e2e.WINE, bench.p["tool"], "copy", prefix.win_path(dest)] +
                         [prefix.win_path(f) for f in files], env=prefix.env(),
                         capture_output=True, text=True)
    prefix.stop()
    copy = int(out.stdout.strip().splitlines()[-1]) / 1e6
    size = sum(os.path.getsize(f) for f in files)
    shutil.rmtree(prefix.dir, ignore_errors=True)
    return flow, copy, before_flow, after_flow, steps, len(files), size


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    class Args:
        work = os.path.join(BUILD, "bench", "install_time")
        build = BUILD
    Args.repo = repo
    paths = {"kzr": os.path.join(BUILD, "kzr.exe"), "abc": "", "kzr_update": "", "kzr_full": "",
             "tool": os.path.join(BUILD, "tests", "install", "install_e2e_tool.exe"),
             "sevenzip": os.path.join(BUILD, "outside", "sevenzip", "7z.dll")}
    bench = e2e.E2E(Args, paths)
    os.makedirs(Args.work, exist_ok=True)
    pristine = bench.make_pristine()
    bench.server.start(sevenzip=paths["sevenzip"])
    ratios = []
    try:
        for n in range(runs):
            flow, copy, before, after, steps, count, size = one_run(bench, pristine, n)
            ratios.append(flow / copy)
            print("run %d: install flow %.3f s, CopyFileW of the same %d files (%.1f MB) %.3f s,"
                  " ratio %.1f; process start to flow %.3f s, flow to process end %.3f s" %
                  (n + 1, flow, count, size / 1e6, copy, flow / copy, before, after))
            for gap, text in sorted(steps, reverse=True)[:6]:
                print("    %.3f s before %s" % (gap, text))
    finally:
        bench.server.stop()
    print("install flow / copy: median ratio %.1f over %d runs" % (statistics.median(ratios), runs))


if __name__ == "__main__":
    main()
