#!/usr/bin/env python3
"""End-to-end uninstall test: installs the built games under wine64 in fresh
prefixes against the loopback demo server, uninstalls them the way the
uninstall entry does (the installed exe with /uninstall /from=uninst) and
reads what is left from the Linux side. The prefix's "http" handler is the
test tool, which records each address the shell hands to the browser and the
status the demo server answered it with.

Scenarios:
  family    kzr and abc installed; kzr uninstalled with /S: list ;abc;, kzr's
            files, keys, uninstall entry and shortcuts gone, abc untouched, the
            removal done by the copy in the temp folder, "uninstall_game" twice,
            farewell ...?from=uninst; then abc (the last game) with /S:
            Uninst.exe started with /silence /no_pop, a running program of the
            family ended, the whole family gone (also a game known only by its
            uninstall entry), farewell ...?game=abc&from=uninst
  odd_list  the list ;KZR; (not kzr's own entry): no total uninstall, the list
            written back unchanged; an extra file keeps the install folder; a
            "random" farewell page opens a row of the table without from=;
            then Uninst.exe started by hand asks, and No keeps everything
  confirm   the question answered No (nothing changes), then Yes while another
            instance of the installed exe runs: that instance is ended before
            the files go
  scope     what is not the family's stays: a copy of Uninst.exe started from
            another folder removes nothing; a list that lost abc while abc's
            folder and key exist removes kzr alone, repairs the list and abc
            still starts; shortcuts and start-menu folders named by hostile
            DisplayName/Publisher values but linking elsewhere stay when the
            total uninstaller runs

Usage: uninstall_e2e.py --work <dir> --repo <dir> --build <x64 build dir> NAME=PATH...
"""
import json
import os
import re
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import install_e2e as ie  # noqa: E402

TEMP_COPY_DIR = "__QuarvelTemp__"
FAREWELL_TABLE_ROW = "http://127.0.0.1:28710/login/dispense?channel=qv_uninstall"
BOX_CAPTION = "Velmora解除安装"
BOX_TEXT = "你确定要卸载Velmora\n失去更多游戏福利"
GAME_FILES = ["{id}.exe", "{id}.json", "{id}.ico", "{id}.ui", "卸载{name}.lnk"]


def win_path_of(linux_path):
    return "Z:" + os.path.abspath(linux_path).replace("/", "\\")


def started(output, app_part):
    """Command lines of the processes started whose program path contains
    |app_part| (case ignored), from the process trace. Without an application
    name the program is the command line's first word: a path among the
    arguments (the total uninstaller's clean-up copy names the file it
    deletes) is no start of that program."""
    lines = []
    pattern = re.compile(r'CreateProcessInternalW app (?:L"(.*?)"|\(null\)) cmdline L"(.*)"$')
    for line in output.splitlines():
        m = pattern.search(line)
        if not m:
            continue
        app = (m.group(1) or "").replace("\\\\", "\\")
        cmd = m.group(2).replace("\\\\", "\\").replace('\\"', '"')
        if not app:
            first = re.match(r'\s*(?:"([^"]*)"|(\S+))', cmd)
            app = (first.group(1) or first.group(2)) if first else cmd
        if app_part.lower() in app.lower():
            lines.append(cmd)
    return lines


class Uninstall(ie.E2E):
    def __init__(self, args, paths):  # pylint: disable=super-init-not-called
        self.args = args
        self.p = paths
        self.work = args.work
        self.server = ie.DemoServer(args.repo, self.work)
        self.results = []
        self.kzr = ie.Game("kzr", "Velmora", paths["kzr"])
        self.abc = ie.Game("abc", "Astrelle", paths["abc"])

    # ---- set-up ----

    def prepare(self, pristine, name):
        """A fresh prefix whose browser is the recording tool."""
        prefix = self.fresh(pristine, name)
        prefix.opened = os.path.join(prefix.prefix, "drive_c", "opened.txt")
        command = '"%s" browser "C:\\opened.txt" "%%1"' % win_path_of(self.p["tool"])
        reg = os.path.join(prefix.prefix, "drive_c", "browser.reg")
        with open(reg, "w", encoding="utf-16") as f:
            f.write("Windows Registry Editor Version 5.00\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\http\\shell\\open\\command]\r\n"
                    "@=\"%s\"\r\n" % command.replace("\\", "\\\\").replace('"', '\\"'))
        prefix.wine("regedit", "/S", "C:\\browser.reg")
        prefix.stop()
        return prefix

    def installed(self, prefix, game):
        return os.path.join(prefix.base, game.id, game.id + ".exe")

    def temp_dir(self, prefix):
        return os.path.join(prefix.user, "Temp")

    def install_ok(self, c, prefix, game):
        run = self.install(prefix, game)
        c.eq(0, run["rc"], "install of %s" % game.id)
        c.true(os.path.isfile(self.installed(prefix, game)), "%s not installed" % game.id)

    def tool(self, prefix, *args, timeout=120):
        done = subprocess.run([ie.WINE, self.p["tool"]] + list(args), env=prefix.env(),
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              stdin=subprocess.DEVNULL, timeout=timeout)
        # The box's static text shows the line break as CR LF.
        return done.returncode, done.stdout.decode("utf-8", "replace").replace("\r\n", "\n")

    def reg_add(self, prefix, key, name, data):
        prefix.wine("reg", "add", key, "/v", name, "/d", data, "/f")

    def settle(self, prefix):
        """Waits until every process of the prefix has ended (the copy in the
        temp folder, the total uninstaller and its clean-up copy run on after
        the started exe) and the registry is saved."""
        prefix.release_desktop()
        subprocess.run([ie.WINESERVER, "-w"], env=prefix.server_env(), timeout=300)
        prefix.stop()

    def actions_since(self, count):
        """The statistics actions received after the first |count|, without
        those of a client the installs started."""
        return [s["action"] for s in self.server.stats()[count:]
                if s["action"] not in ie.CLIENT_ACTIONS]

    def opened(self, prefix):
        if not os.path.exists(prefix.opened):
            return []
        with open(prefix.opened, encoding="utf-8") as f:
            return [tuple(line.rstrip("\n").split("\t")) for line in f if line.strip()]

    def log_of(self, prefix):
        path = os.path.join(prefix.base, ie.FAMILY + ".log")
        if not os.path.exists(path):
            return ""
        with open(path, "rb") as f:
            return f.read().decode("latin-1")

    def uninstall(self, prefix, game, args, want_reports):
        """Runs the installed exe of |game| with |args| and waits for all it
        started; returns the run record."""
        stats_before = len(self.server.stats())
        log_before = len(self.log_of(prefix))
        opened_before = len(self.opened(prefix))
        rc, seconds, output = prefix.run(self.installed(prefix, game), args,
                                         log=os.path.join(prefix.dir, "uninstall-%s.out" % game.id))
        self.settle(prefix)
        deadline = time.monotonic() + 60
        while (len(self.actions_since(stats_before)) < want_reports and
               time.monotonic() < deadline):
            time.sleep(0.1)
        return {"rc": rc, "seconds": seconds, "output": output,
                "stats": self.actions_since(stats_before),
                "log": self.log_of(prefix)[log_before:], "opened": self.opened(prefix)[opened_before:]}

    # ---- checks ----

    def check_game_gone(self, c, prefix, game, reg, desktop=True):
        c.true(not os.path.exists(os.path.join(prefix.base, game.id)), "%s's folder left" % game.id)
        c.true(ie.PRODUCT_KEY + "\\" + game.id not in reg, "%s's game key left" % game.id)
        c.true(ie.UNINSTALL_ROOT + "\\brevplay_" + game.id not in reg,
               "%s's uninstall entry left" % game.id)
        if desktop:
            c.true(not os.path.exists(os.path.join(prefix.desktop, game.name + ".lnk")),
                   "%s's desktop shortcut left" % game.id)
        c.true(not os.path.exists(os.path.join(prefix.programs, game.name)),
               "%s's start-menu folder left" % game.id)

    def check_list(self, c, reg, want):
        value = reg.get(ie.PRODUCT_KEY, {}).get("installedgameids")
        c.eq(want, ie.ii.reg_text(value[2]) if value else None, "InstalledGameIds")

    def check_relaunch(self, c, prefix, run, game, args):
        inst_win = prefix.win_path(os.path.join(prefix.base, game.id))
        want = '%s /target_dir="%s" /S' % (args, inst_win)
        copies = started(run["output"], TEMP_COPY_DIR + "\\" + game.id + ".exe")
        c.true(len(copies) == 1 and copies[0].lower().endswith(want.lower()),
               "temp copy started with %r: %r" % (want, copies))
        c.true(os.path.isfile(os.path.join(self.temp_dir(prefix), TEMP_COPY_DIR, game.id + ".exe")),
               "no copy in the temp folder")

    def check_steps_logged(self, c, run, game):
        self.check_log(c, run, must=["[I]", "Only one Game", "RemoveRegInfo",
                                     "RemoveFromInstallList", "RemoveUninstItem",
                                     "RemoveDesktopIcon, delete: ", "RemoveStartMenu, delete ",
                                     "RemoveInstalledDir", "_RemoveInstalledDir, delete: ",
                                     "OpenUninstallPage", "uninst_open_url_ open url"],
                       # The copy waits for the exe that started it instead of ending it.
                       must_not=["RunTotalUninstall", "failed delete", "KillRelatedProcess, kill: "])

    # ---- scenarios ----

    def scenario_family(self, prefix):
        c = ie.Checks("family")
        self.install_ok(c, prefix, self.kzr)
        self.install_ok(c, prefix, self.abc)
        abc_before = prefix.registry()

        args = ["/uninstall", "/from=uninst", "/S"]
        run = self.uninstall(prefix, self.kzr, args, want_reports=2)
        c.eq(0, run["rc"], "exit code")
        c.eq(["uninstall_game", "uninstall_game"], run["stats"], "statistics")
        self.check_relaunch(c, prefix, run, self.kzr, " ".join(args))
        reg = prefix.registry()
        self.check_list(c, reg, ";abc;")
        self.check_game_gone(c, prefix, self.kzr, reg)
        self.check_steps_logged(c, run, self.kzr)
        c.eq([("http://127.0.0.1:28710/farewell.html?from=uninst", "200")], run["opened"],
             "farewell page")
        # abc untouched: files, keys, entry, shortcuts.
        self.check_game_files(c, prefix, self.abc, self.abc.exe, self.p["ui_abc"])
        for key in (ie.PRODUCT_KEY + "\\abc", ie.UNINSTALL_ROOT + "\\brevplay_abc"):
            c.eq(abc_before.get(key), reg.get(key), "abc's key " + key)
        self.check_links(c, prefix, self.abc, desktop=False)
        self.record(c, run)

        c = ie.Checks("family_last")
        # An earlier game of the family that only left its uninstall entry and
        # shortcuts behind, and a program of the family still running.
        self.reg_add(prefix, "HKCU\\" + ie.UNINSTALL_ROOT + "\\Brevplay_old", "Publisher", "Oldgame")
        os.makedirs(os.path.join(prefix.programs, "Oldgame"), exist_ok=True)
        into_family = prefix.win_path(os.path.join(prefix.base, "NetBridge.dll"))
        for link in (os.path.join(prefix.desktop, "Oldgame.lnk"),
                     os.path.join(prefix.programs, "Oldgame", "Oldgame.lnk")):
            c.eq(0, self.tool(prefix, "link", prefix.win_path(link), into_family)[0], "link " + link)
        prefix.stop()
        holder = os.path.join(prefix.utils, "holder.exe")
        shutil.copy(self.p["tool"], holder)
        running = subprocess.Popen([ie.WINE, prefix.win_path(holder), "press", "no such box", "yes",
                                    "200000"], env=prefix.env(), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        run = self.uninstall(prefix, self.abc, args, want_reports=1)
        try:
            running.wait(timeout=60)
        except subprocess.TimeoutExpired:
            running.kill()
            c.true(False, "running program of the family not ended")
        c.eq(0, run["rc"], "exit code")
        c.eq(["uninstall_game"], run["stats"], "statistics")
        total = started(run["output"], "\\Utils\\Uninst.exe")
        c.true(len(total) == 1 and total[0].rstrip().endswith("/silence /no_pop"),
               "Uninst.exe started with /silence /no_pop: %r" % total)
        c.eq([], started(run["output"], TEMP_COPY_DIR), "no temp copy when the family goes")
        c.eq([("http://127.0.0.1:28710/abc/farewell.html?game=abc&from=uninst", "200")],
             run["opened"], "farewell page")
        reg = prefix.registry()
        c.true(not os.path.exists(prefix.base), "base folder left: %s" % (
            sorted(os.listdir(prefix.base)) if os.path.isdir(prefix.base) else ""))
        left = [k for k in reg if k == ie.PRODUCT_KEY or k.startswith(ie.PRODUCT_KEY + "\\") or
                k.startswith(ie.UNINSTALL_ROOT + "\\brevplay_")]
        c.eq([], left, "family keys left")
        for game in (self.kzr, self.abc):
            self.check_game_gone(c, prefix, game, reg)
        uninst_log = os.path.join(self.temp_dir(prefix), ie.FAMILY + "_Uninst.log")
        text = open(uninst_log, encoding="utf-8").read() if os.path.exists(uninst_log) else ""
        c.true(text.rstrip().endswith("done"), "Uninst.exe log does not end with done: %r" % text)
        c.true("could not" not in text, "Uninst.exe could not remove everything: %r" % text)
        c.true("removed key: SOFTWARE\\Brevplay" in text, "product key removal not logged")
        c.true(re.search(r"^ended: .*\\Utils\\holder\.exe$", text, re.M | re.I) is not None,
               "ending the running program not logged")
        c.true(not os.path.exists(os.path.join(prefix.desktop, "Oldgame.lnk")) and
               not os.path.exists(os.path.join(prefix.programs, "Oldgame")),
               "shortcuts of a game known only by its uninstall entry left")
        self.record(c, run)

    def scenario_odd_list(self, prefix):
        c = ie.Checks("odd_list")
        self.install_ok(c, prefix, self.kzr)
        info = os.path.join(prefix.base, "kzr", "kzr.json")
        plain = os.path.join(prefix.dir, "kzr.plain.json")
        c.eq(0, self.tool(prefix, "decrypt", prefix.win_path(info), win_path_of(plain))[0], "decrypt")
        document = json.loads(open(plain, "rb").read().rstrip(b"\0").decode("utf-8"))
        document["uninst_open_url"] = "random"
        with open(plain, "w", encoding="utf-8") as f:
            json.dump(document, f, ensure_ascii=False, indent=2)
        c.eq(0, self.tool(prefix, "encrypt", win_path_of(plain), prefix.win_path(info))[0], "encrypt")
        self.reg_add(prefix, "HKCU\\Software\\Brevplay", "InstalledGameIds", ";KZR;")
        extra = os.path.join(prefix.base, "kzr", "saved_game.dat")
        with open(extra, "w") as f:
            f.write("mine")
        prefix.stop()

        run = self.uninstall(prefix, self.kzr, ["/uninstall", "/from=uninst", "/S"], want_reports=2)
        c.eq(["uninstall_game", "uninstall_game"], run["stats"], "statistics")
        c.eq([], started(run["output"], "Uninst.exe"), "Uninst.exe started")
        reg = prefix.registry()
        self.check_list(c, reg, ";KZR;")
        inst = os.path.join(prefix.base, "kzr")
        c.eq(["saved_game.dat"], sorted(os.listdir(inst)) if os.path.isdir(inst) else None,
             "install folder after the uninstall")
        c.true(os.path.isfile(os.path.join(prefix.utils, "uninst.exe")), "shared files removed")
        self.check_log(c, run, must=["[E]", "RemoveInstalledDir, failed delete: ",
                                     "OpenUninstallPage, randomNum = "])
        c.eq([(FAREWELL_TABLE_ROW, "200")], run["opened"], "farewell page")
        self.record(c, run)

        # Started by hand, the total uninstaller asks first; No keeps everything.
        c = ie.Checks("total_asks")
        uninst = os.path.join(prefix.utils, "uninst.exe")
        asking = subprocess.Popen([ie.WINE, prefix.win_path(uninst)], env=prefix.env(),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  stdin=subprocess.DEVNULL)
        rc, text = self.tool(prefix, "press", "Brevplay卸载", "no", "60000")
        c.eq(0, rc, "Uninst.exe's question to answer No")
        c.eq("确定要卸载Brevplay的全部游戏吗？", text, "Uninst.exe's question")
        # ERROR_CANCELLED (1223); the loader's exit status keeps its low byte.
        c.eq(1223 & 0xFF, asking.wait(timeout=60), "exit code ERROR_CANCELLED")
        self.settle(prefix)
        c.true(os.path.isfile(uninst) and os.path.isfile(os.path.join(prefix.base, "NetBridge.dll")),
               "files removed after No")
        c.true(ie.PRODUCT_KEY in prefix.registry(), "product key removed after No")
        self.record(c)

    def scenario_confirm(self, prefix):
        c = ie.Checks("confirm")
        self.install_ok(c, prefix, self.kzr)
        # Another game listed: this is not the family's last one.
        self.reg_add(prefix, "HKCU\\Software\\Brevplay", "InstalledGameIds", ";kzr;abc;")
        prefix.stop()
        exe = prefix.win_path(self.installed(prefix, self.kzr))
        stats_before = len(self.server.stats())

        def start(*args):
            return subprocess.Popen([ie.WINE, exe] + list(args), env=prefix.env(),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    stdin=subprocess.DEVNULL)

        # No: the process ends and nothing changes.
        declined = start("/uninstall", "/from=uninst")
        rc, text = self.tool(prefix, "press", BOX_CAPTION, "no", "60000")
        c.eq(0, rc, "box to answer No")
        c.eq(BOX_TEXT, text, "box text")
        c.eq(0, declined.wait(timeout=60), "exit code after No")
        self.settle(prefix)
        reg = prefix.registry()
        self.check_list(c, reg, ";kzr;abc;")
        self.check_game_files(c, prefix, self.kzr, self.kzr.exe, self.p["ui_kzr"])
        self.check_links(c, prefix, self.kzr, desktop=True)
        c.eq([], self.actions_since(stats_before), "statistics after No")

        # One instance keeps its question open; a second is answered Yes.
        running = start("/uninstall")
        deadline = time.monotonic() + 60
        boxes = []
        while not boxes and time.monotonic() < deadline:
            boxes = self.tool(prefix, "boxes", BOX_CAPTION)[1].split()
            time.sleep(0.2)
        c.eq(1, len(boxes), "the running instance's box")
        log_before = len(self.log_of(prefix))
        confirmed = start("/uninstall", "/from=uninst")
        rc, text = self.tool(prefix, "press", BOX_CAPTION, "yes", "60000", *boxes)
        c.eq(0, rc, "box to answer Yes")
        c.eq(BOX_TEXT, text, "box text")
        c.eq(0, confirmed.wait(timeout=60), "exit code after Yes")
        try:
            c.eq(0, running.wait(timeout=120), "running instance ended (exit code 0)")
        except subprocess.TimeoutExpired:
            c.true(False, "running instance not ended")
            running.kill()
        self.settle(prefix)
        deadline = time.monotonic() + 60
        while len(self.actions_since(stats_before)) < 2 and time.monotonic() < deadline:
            time.sleep(0.1)
        run = {"log": self.log_of(prefix)[log_before:]}
        c.eq(["uninstall_game", "uninstall_game"],
             self.actions_since(stats_before), "statistics after Yes")
        reg = prefix.registry()
        self.check_list(c, reg, ";abc;")
        self.check_game_gone(c, prefix, self.kzr, reg)
        kill = run["log"].find("KillRelatedProcess, kill: ")
        remove = run["log"].find("_RemoveInstalledDir, delete: ")
        c.true(kill >= 0 and "kzr\\kzr.exe" in run["log"][kill:kill + 200].lower(),
               "the running instance's end not logged")
        c.true(0 <= kill < remove, "files removed before the running instance ended")
        c.eq(1, run["log"].count("KillRelatedProcess, kill: "), "processes ended (the launcher is awaited)")
        self.record(c)

    def foreign_links(self, c, prefix, names):
        """A desktop link and a start-menu folder (a link and a file in it)
        for each of |names|, all pointing outside the family."""
        target = "C:\\windows\\notepad.exe"
        made = []
        for name in names:
            folder = os.path.join(prefix.programs, name)
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "readme.txt"), "w") as f:
                f.write("not the family's")
            for link in (os.path.join(prefix.desktop, name + ".lnk"), os.path.join(folder, "Tool.lnk")):
                c.eq(0, self.tool(prefix, "link", prefix.win_path(link), target)[0], "link " + link)
                made.append(link)
            made.append(os.path.join(folder, "readme.txt"))
        return made

    def scenario_scope(self, prefix):
        c = ie.Checks("scope_copy_elsewhere")
        self.install_ok(c, prefix, self.kzr)
        self.install_ok(c, prefix, self.abc)
        # A copy of the total uninstaller in a folder of the user's own that
        # happens to be called Utils, two levels below the drive.
        elsewhere = os.path.join(prefix.user, "Utils")
        os.makedirs(elsewhere, exist_ok=True)
        shutil.copy(os.path.join(prefix.utils, "uninst.exe"), os.path.join(elsewhere, "Uninst.exe"))
        keep = os.path.join(prefix.user, "keep.txt")
        with open(keep, "w") as f:
            f.write("mine")
        rc, _, _ = prefix.run(os.path.join(elsewhere, "Uninst.exe"), ["/silence", "/no_pop"],
                              log=os.path.join(prefix.dir, "uninst-elsewhere.out"))
        self.settle(prefix)
        c.eq(10, rc, "exit code ERROR_BAD_ENVIRONMENT")
        c.true(os.path.isfile(keep), "the user's own file removed")
        c.true(os.path.isfile(os.path.join(elsewhere, "Uninst.exe")), "the copy removed")
        for game in (self.kzr, self.abc):
            self.check_game_files(c, prefix, game, game.exe, self.p["ui_" + game.id])
        c.true(os.path.isfile(os.path.join(prefix.utils, "uninst.exe")), "the family's shared files removed")
        c.true(ie.PRODUCT_KEY in prefix.registry(), "product key removed")
        self.record(c)

        c = ie.Checks("scope_lost_list")
        self.reg_add(prefix, "HKCU\\Software\\Brevplay", "InstalledGameIds", ";kzr;")
        prefix.stop()
        abc_before = prefix.registry()
        run = self.uninstall(prefix, self.kzr, ["/uninstall", "/from=uninst", "/S"], want_reports=2)
        c.eq(0, run["rc"], "exit code")
        c.eq([], started(run["output"], "Uninst.exe"), "Uninst.exe started")
        reg = prefix.registry()
        self.check_list(c, reg, ";abc;")
        self.check_game_gone(c, prefix, self.kzr, reg)
        self.check_game_files(c, prefix, self.abc, self.abc.exe, self.p["ui_abc"])
        for key in (ie.PRODUCT_KEY + "\\abc", ie.UNINSTALL_ROOT + "\\brevplay_abc"):
            c.eq(abc_before.get(key), reg.get(key), "abc's key " + key)
        self.check_log(c, run, must=["other games still installed", "RepairInstallList"])
        # abc still starts: its main window shows.
        client = prefix.start(self.installed(prefix, self.abc), log=os.path.join(prefix.dir, "abc-start.out"))
        rc, size = self.tool(prefix, "window", self.abc.name, "90000")
        c.eq((0, "1400x800\n"), (rc, size), "abc's main window")
        prefix.stop()
        client.wait(timeout=60)
        self.record(c, run)

        c = ie.Checks("scope_hostile_names")
        # Names the total uninstaller reads from the registry, of links that
        # are not the family's.
        self.reg_add(prefix, "HKCU\\Software\\Brevplay\\zz", "DisplayName", "Startup")
        self.reg_add(prefix, "HKCU\\" + ie.UNINSTALL_ROOT + "\\Brevplay_zz", "Publisher", "Office Tools")
        foreign = self.foreign_links(c, prefix, ["Startup", "Office Tools"])
        prefix.stop()
        rc, _, _ = prefix.run(os.path.join(prefix.utils, "uninst.exe"), ["/silence", "/no_pop"],
                              log=os.path.join(prefix.dir, "uninst-hostile.out"))
        self.settle(prefix)
        c.eq(0, rc, "exit code")
        c.eq([], [p for p in foreign if not os.path.exists(p)], "foreign shortcuts removed")
        c.true(os.path.isfile(keep), "the user's own file removed")
        c.true(not os.path.exists(prefix.base), "base folder left")
        self.check_game_gone(c, prefix, self.abc, prefix.registry())
        uninst_log = os.path.join(self.temp_dir(prefix), ie.FAMILY + "_Uninst.log")
        text = open(uninst_log, encoding="utf-8").read() if os.path.exists(uninst_log) else ""
        c.true("kept, not the family's:" in text, "kept shortcuts not logged: %r" % text)
        self.record(c)

    def run(self):
        os.makedirs(self.work, exist_ok=True)
        for log in (self.server.stat_log, self.server.file_log):
            if os.path.exists(log):
                os.remove(log)
        pristine = self.make_pristine()
        self.server.start(sevenzip=self.p["sevenzip"])
        try:
            self.scenario_family(self.prepare(pristine, "family"))
            self.scenario_odd_list(self.prepare(pristine, "odd_list"))
            self.scenario_confirm(self.prepare(pristine, "confirm"))
            self.scenario_scope(self.prepare(pristine, "scope"))
        finally:
            self.server.stop()
        failed = [c.name for c, _ in self.results if c.failures]
        print("scenarios failed: %s" % (", ".join(failed) if failed else "none"))
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(ie.main(Uninstall))
