#!/usr/bin/env python3
"""Install-time bench: runs the packaged kzr installer in fresh Wine prefixes
against the demo server and prints, per run, where the time goes (from the
installer's own log records) and the ratio of the install flow (reading the
packaged configuration to starting the installed copy) to copying the same
files with CopyFileW in one process, measured in the same prefix right after.

Usage (after scripts/build.sh; takes a minute or two):
  python3 bench/install_time.py [runs] [--compare OTHER_KZR_EXE]

With --compare, another build of the installer (an older kzr.exe, say) runs
in turn with this one, each in a fresh prefix, so that both are measured under
the same load; the summary is printed for each.

The breakdown is the time before each of the installer's log records inside
the flow (min / median / max over the runs); the records are sparse, so a gap
holds all the work since the record before it.
"""
import argparse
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


PATH_IN_TEXT = re.compile(r"[A-Za-z]:\\\S*\\")


def step_labels(texts):
    """Labels of the records: paths shortened, repeats numbered."""
    seen = {}
    labels = []
    for text in texts:
        label = PATH_IN_TEXT.sub(lambda m: "...\\", text)[:64]
        seen[label] = seen.get(label, 0) + 1
        labels.append(label if seen[label] == 1 else "%s (%d)" % (label, seen[label]))
    return labels


def one_run(bench, pristine, n, game):
    prefix = bench.fresh(pristine, "bench%d" % n)
    started = time.time()
    run = bench.install(prefix, game)
    if run["rc"] != 0:
        raise RuntimeError("installer exit code %d" % run["rc"])
    ended = started + run["seconds"]
    recs = records(os.path.join(prefix.base, e2e.FAMILY + ".log"))
    first = next(r for r in recs if "InstallHelper::GetGameConfigFromLocal" in r[2])
    installer = [r for r in recs if r[1] == first[1]]
    start = installer.index(first)
    end = next(i for i in range(start, len(installer))
               if "InstallHelper::RunAppGame" in installer[i][2])
    last = installer[end]
    flow = last[0] - first[0]
    # Where the flow's time goes: the gaps before each of its records.
    inside = installer[start:end + 1]
    labels = step_labels([r[2] for r in inside])
    steps = [(label, after[0] - before[0])
             for before, after, label in zip(inside, inside[1:], labels[1:])]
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


def spread(values):
    return "%7.3f %7.3f %7.3f" % (min(values), statistics.median(values), max(values))


def summary(name, results):
    """Breakdown and figures of one executable's runs."""
    print("\n%s, %d runs: seconds before each record of the flow (min median max)" %
          (name, len(results)))
    order = []
    gaps = {}
    for r in results:
        for label, gap in r["steps"]:
            if label not in gaps:
                order.append(label)
                gaps[label] = []
            gaps[label].append(gap)
    for label in order:
        print("  %s  %s%s" % (spread(gaps[label]), label,
                              "" if len(gaps[label]) == len(results) else
                              "  [%d runs]" % len(gaps[label])))
    print("  %s  process start to the flow" % spread([r["before"] for r in results]))
    print("  %s  the flow to process end" % spread([r["after"] for r in results]))
    flows = [r["flow"] for r in results]
    copies = [r["copy"] for r in results]
    ratios = [r["flow"] / r["copy"] for r in results]
    print("  install flow (s)               %s" % spread(flows))
    print("  CopyFileW of the same files (s) %s" % spread(copies))
    print("  ratio flow / copy               %7.1f %7.1f %7.1f   (goal <= 1.5)" %
          (min(ratios), statistics.median(ratios), max(ratios)))
    # The copy takes only tens of milliseconds and swings with the load; the
    # ratio of the medians is steadier than the median of the ratios.
    print("  median flow / median copy       %7.1f" %
          (statistics.median(flows) / statistics.median(copies)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("runs", nargs="?", type=int, default=3)
    parser.add_argument("--compare", help="another kzr.exe, run in turn with this build's")
    options = parser.parse_args()

    class Args:
        work = os.path.join(BUILD, "bench", "install_time")
        build = BUILD
    Args.repo = repo
    paths = {"kzr": os.path.join(BUILD, "kzr.exe"), "abc": "", "kzr_update": "", "kzr_full": "",
             "tool": os.path.join(BUILD, "tests", "install", "install_e2e_tool.exe"),
             "sevenzip": os.path.join(BUILD, "outside", "sevenzip", "7z.dll")}
    bench = e2e.E2E(Args, paths)
    games = [("this build", bench.kzr)]
    if options.compare:
        games.append(("compared: " + options.compare,
                      e2e.Game("kzr", "Velmora", os.path.abspath(options.compare))))
    os.makedirs(Args.work, exist_ok=True)
    pristine = bench.make_pristine()
    bench.server.start(sevenzip=paths["sevenzip"])
    results = {name: [] for name, _ in games}
    try:
        for n in range(options.runs):
            for name, game in games:
                flow, copy, before, after, steps, count, size = one_run(bench, pristine, n, game)
                results[name].append({"flow": flow, "copy": copy, "before": before,
                                      "after": after, "steps": steps})
                print("run %d, %s: install flow %.3f s, CopyFileW of the same %d files (%.1f MB)"
                      " %.3f s, ratio %.1f" % (n + 1, name, flow, count, size / 1e6, copy,
                                              flow / copy))
    finally:
        bench.server.stop()
    for name, _ in games:
        summary(name, results[name])


if __name__ == "__main__":
    main()
