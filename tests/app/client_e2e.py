#!/usr/bin/env python3
"""End-to-end test of the game client: kzr installed under wine64 in a fresh
prefix, its installed copy run on the test's own Xvfb display with the real
engine stand-in (Chromium), against the demo game on the loopback server.
The windows are read and given real input by client_e2e_tool.exe.

Scenarios, in one prefix:
  installer_start  the installer starts the client (/install_launch, a guid and
                   a switch of ours on its command line): the login request's
                   parameters in order; the web window at (294,159) 848x480 on
                   the frame; the demo page's test mode calls every page
                   command through InvokeCpp and one through AsyncInvokeCpp and
                   the replies are checked; the tray popup's icon, clicked with
                   real input in Wine's tray, opens its address; the
                   login-frame close asks the page, which keeps the client
                   once ("留下") and lets it close ("离开"): the process ends
                   after reporting "close_game"
  play             started again, the login page held back by the server: the
                   loading picture shows until the page's address comes; the
                   start button (real click) opens the play
                   page with opengame=1: maximised, "LastRunTime" written; the
                   title bar's tray button hides the window and message 1124
                   from another process shows it; the close question answered
                   "取消" keeps the play page, "确认" (exit_when_close_playwnd 0)
                   returns to the login frame; message 1034 from another process
                   switches to play again
  exit_on_close    exit_when_close_playwnd 1: "确认" ends the client
  path_case        started through a path differing in letter case: the
                   installed copy is started once more and the first one ends
  after_bad_skin   a skin archive whose "main.xml" never closes its tag: the
                   "SkinUI" box, answered, ends the start with 1; the same
                   entries zipped anew: the next start shows the login frame
                   and ends as usual
  hidden_start     a login address on a game portal: the window stays hidden
                   until the page sends WebReady

Usage: client_e2e.py --work <dir> --repo <dir> --build <x64 build dir> kzr=<exe> tool=<exe> sevenzip=<dll>
"""
import json
import os
import re
import shutil
import subprocess
import sys
import time
import traceback
import urllib.parse
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "install"))
import client_driver as cd  # noqa: E402
import install_e2e as ie  # noqa: E402

SWITCH = "nq_e2e_switch"
SWITCH_VALUE = "hello-switch"
GUID = "g-e2e-1"
# A fragment of a game portal's host name: a login address containing one
# starts the client hidden until the page is ready.
HIDDEN_FRAGMENT = "web.brevgate.com"
WM_COMMAND = 0x0111
IDOK = 1
LOGIN_KEYS = ["timestamp", "channel", "from", "mid", "version", "lastRunTime"]


def query_keys(raw):
    return [part.split("=", 1)[0] for part in raw.split("&") if part]


def query_value(raw, key):
    for part in raw.split("&"):
        name, _, value = part.partition("=")
        if name == key:
            return value
    return None


class ClientE2E:
    def __init__(self, args, paths):
        self.args = args
        self.p = paths
        self.work = args.work
        self.server = ie.DemoServer(args.repo, self.work)
        self.results = []

    # ---- set-up ----

    def make_prefix(self):
        pristine = ie.E2E.make_pristine(self)
        prefix = Prefix(self.work, "client")
        prefix.copy_from(pristine)
        os.makedirs(prefix.base, exist_ok=True)
        open(os.path.join(prefix.base, ie.FAMILY + ".log.on"), "w").close()
        # The prefix's web browser is the tool: it records the addresses.
        command = '"%s" browser "C:\\\\opened.txt" "%%1"' % self.tool_win()
        reg = os.path.join(prefix.prefix, "drive_c", "browser.reg")
        with open(reg, "w", encoding="utf-16") as f:
            f.write("Windows Registry Editor Version 5.00\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\http\\shell\\open\\command]\r\n"
                    "@=\"%s\"\r\n" % command.replace("\\", "\\\\").replace('"', '\\"'))
        # regedit may exit non-zero after doing its work; the opened addresses tell.
        subprocess.run([ie.WINE, "regedit", "/S", "C:\\browser.reg"], env=prefix.env(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        return prefix

    def tool_win(self):
        return "Z:" + self.p["tool"].replace("/", "\\")

    def mode(self, **values):
        import urllib.request
        import urllib.parse
        url = "http://127.0.0.1:28710/demo/mode?set=" + urllib.parse.quote(json.dumps(values))
        urllib.request.urlopen(url, timeout=30).read()

    def driver(self, prefix):
        return cd.Driver(prefix.env(), self.p["tool"], os.environ["DISPLAY"], self.server.page_log,
                         self.server.stat_log, self.work)

    def installed_exe(self, prefix):
        return os.path.join(prefix.base, "kzr", "kzr.exe")

    def opened(self, prefix):
        path = os.path.join(prefix.prefix, "drive_c", "opened.txt")
        return open(path, encoding="utf-8").read().split() if os.path.exists(path) else []

    def stat_actions(self, since):
        return [e["action"] for e in self.server.stats()[since:]]

    def wait_client_end(self, c, prefix, stats_before, what):
        try:
            cd.wait(lambda: not cd.client_processes(prefix.prefix), cd.LONG, what, interval=0.5)
        except cd.Timeout as e:
            c.true(False, str(e))
            return
        try:
            cd.wait(lambda: "close_game" in self.stat_actions(stats_before), 30, "close_game reported")
        except cd.Timeout:
            pass
        c.eq(1, self.stat_actions(stats_before).count("close_game"), "close_game reports")

    def leave_through_page(self, c, d, main, web):
        """Closes from the login frame: the client asks the page, the page
        asks the player, "离开" lets the client close."""
        mark = d.mark()
        d.click_login_close(main)
        check = d.wait_event("close-check", mark, cd.SHORT)
        message = json.loads(check["text"])
        c.eq(["cmd", "t1", "t2"], list(message), "close check members in order")
        c.true(isinstance(message.get("t2"), int), "t2 is a JSON integer: %r" % check["text"])
        x, y, w, h = (int(v) for v in check["yes"].split(","))
        d.click(web.left + x + w // 2, web.top + y + h // 2)
        d.wait_event("close-answer", mark, cd.SHORT, where=lambda e: e["leave"] == "1")
        return message

    def reg_value(self, prefix, subkey, name):
        """A text value under HKEY_CURRENT_USER, read while the client runs."""
        d = self.driver(prefix)
        out = subprocess.run([ie.WINE, self.p["tool"], "reg", "get", subkey, name], env=d.env,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                             timeout=120)
        return out.stdout.decode("utf-8") if out.returncode == 0 else None

    # ---- scenarios ----

    def scenario_installer_start(self, prefix):
        c = ie.Checks("installer_start")
        d = self.driver(prefix)
        self.mode(e2e=1, option=SWITCH)
        stats_before = len(self.server.stats())
        rc, _, _ = prefix.run(self.p["kzr"], ["/%s=%s" % (SWITCH, SWITCH_VALUE), "/guid=%s" % GUID],
                              log=os.path.join(prefix.dir, "install.out"))
        c.eq(0, rc, "installer exit code")
        main, web, ready = d.wait_login()
        login = d.requests("/login.html")[0]["raw"]
        keys = query_keys(login)
        firsts = [k for i, k in enumerate(keys) if k in LOGIN_KEYS and k not in keys[:i]]
        c.eq(LOGIN_KEYS, firsts, "login query keys in order (%s)" % login)
        c.eq(GUID, query_value(login, "guid"), "guid in the login address")
        c.eq("", query_value(login, "lastRunTime"), "lastRunTime on the first start")
        c.eq("1.0.0.1", query_value(login, "version"), "version in the login address")
        c.eq((294, 159, 848, 480), (web.left - main.left, web.top - main.top, web.width, web.height),
             "web window on the login frame")
        c.eq((1400, 800), (main.width, main.height), "login frame size")
        c.true(d.window_of_class(cd.POP_TRAY_CLASS, visible=False) is not None, "tray popup window")

        # The page's command suite.
        d.wait_event("e2e-done", 0, cd.LONG)
        replies = {e["name"]: e for e in d.events("e2e")}
        env = json.loads(ready["env"]) if ready["env"] else {}
        channel = env.get("channel", "")
        expect = {
            "channel": ("string", channel or "inovke_success"),
            "channel_no_data": ("undefined", ""),
            "cmd_not_string": ("undefined", ""),
            "lower_case_name": ("string", "inovke_not_found"),
            "not_json": ("undefined", ""),
            "array_root": ("undefined", ""),
            "unknown": ("string", "inovke_not_found"),
            "environment": ("string", ready["env"]),
            "product": ("string", "Brevplay"),
            "version": ("string", "1.0.0.1"),
            "mid": ("string", query_value(login, "mid")),
            "from": ("string", env.get("from") or "inovke_success"),
            "last_run_time": ("string", "inovke_success"),
            "from_install": ("string", "1"),
            "reg_lower_node": ("string", "Fail"),
            "reg_hkcu": ("string", "Success"),
            "reg_run": ("string", "Fail"),
            "reg_missing_value": ("string", "Fail"),
            "cookie_url_only": ("string", None),
            "cookie_full": ("string", "Success"),
            "cookie_none": ("string", "Fail"),
            "timestamp_empty": ("string", "inovke_success"),
            "timestamp_none": ("string", "inovke_success"),
            "timestamp": ("string", "Success"),
            "cmd_value": ("string", SWITCH_VALUE),
            "cmd_value_absent": ("string", "inovke_success"),
            "cmd_value_no_option": ("string", "inovke_success"),
            "browser_no_url": ("undefined", ""),
            "web_ready": ("string", "inovke_success"),
            "hide": ("string", "inovke_success"),
            "restore_after_hide": ("string", "inovke_success"),
            "maximize": ("string", "inovke_success"),
            "restore_after_maximize": ("string", "inovke_success"),
        }
        for name, (kind, reply) in expect.items():
            got = replies.get(name)
            if not c.true(got is not None, "no reply reported for %s" % name):
                continue
            c.eq(kind, got["type"], "reply type of %s" % name)
            if reply is not None:
                c.eq(reply, got["reply"], "reply of %s (%s)" % (name, got["request"]))
        c.true(replies.get("cookie_url_only", {}).get("reply") in ("Success", "Fail"),
               "SetCookies with only url answers from the cookie store")
        c.eq(["app", "appname", "channel", "from", "mid", "version", "webengine"], list(env),
             "environment keys sorted")
        c.eq("CEF", env.get("webengine"), "webengine")
        c.true(ready["env"] and " " not in ready["env"] and "\n" not in ready["env"], "environment compact")
        asyncs = d.events("e2e-async")
        c.true(len(asyncs) == 1 and asyncs[0]["reply"] == replies.get("channel", {}).get("reply"),
               "AsyncInvokeCpp answered through OnAsyncInvokeJS: %r" % asyncs)
        c.eq("v 维", self.reg_value(prefix, "Software\\Brevplay\\NqClientE2E", "k"), "WriteReg value")
        c.eq(None, self.reg_value(prefix, "Software\\Brevplay\\NqClientE2E", "lower"), "WriteReg lower-case node")
        c.eq(None, self.reg_value(prefix, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "NqClientE2E"),
             "WriteReg outside the family's key")
        main = cd.wait(lambda: d.main_window() if d.main_window() and not d.main_window().zoomed else None,
                       cd.SHORT, "the login frame restored after the window commands")

        # The tray popup: a real click on its icon opens its address and the
        # client runs on. Its icon is the tray's first: the main window adds
        # its own after its first paint.
        pop = d.window_of_class(cd.POP_TRAY_CLASS, visible=False)
        icons = d.tray_icons()
        if c.true(pop is not None and len(icons) == 2, "the popup's and the main window's tray icons: %r" % icons):
            d.click(*icons[0])
            try:
                cd.wait(lambda: self.opened(prefix), cd.SHORT, "the tray popup's address opened")
            except cd.Timeout as e:
                c.true(False, str(e))
            c.eq(["http://127.0.0.1:28710/pop.html"], self.opened(prefix), "tray popup address")
            c.true(d.main_window() is not None, "client runs on after the tray popup click")

        # The login-frame close: "留下" keeps the client, "离开" ends it.
        self.mode()
        web = d.web_window()
        mark = d.mark()
        d.click_login_close(main)
        check = d.wait_event("close-check", mark, cd.SHORT)
        c.eq("e2e-stamp", json.loads(check["text"]).get("t1"), "t1 is the page's stored timestamp")
        x, y, w, h = (int(v) for v in check["no"].split(","))
        d.click(web.left + x + w // 2, web.top + y + h // 2)
        d.wait_event("close-answer", mark, cd.SHORT, where=lambda e: e["leave"] == "0")
        c.true(d.main_window() is not None and cd.client_processes(prefix.prefix), "client kept after 留下")
        c.true("close_game" not in self.stat_actions(stats_before), "no close_game after 留下")
        self.leave_through_page(c, d, main, web)
        self.wait_client_end(c, prefix, stats_before, "the client to end after 离开")
        return c

    def play_session(self, c, d):
        """Starts the game from the login page; returns the play windows."""
        main, web, ready = d.wait_login(d.mark_start)
        mark = d.mark()
        d.click(*d.start_button(web, ready))
        request, main, web, size = d.wait_play(mark)
        c.eq("1", query_value(request["raw"], "opengame"), "opengame=1 in the play address")
        c.true(query_value(request["raw"], "timestamp") is not None, "the login parameters kept")
        c.eq((3, 32, main.width - 6, main.height - 36),
             (web.left - main.left, web.top - main.top, web.width, web.height), "web window on the play page")
        return main, web

    def check_play_input(self, c, d, web):
        """Real keys steer the ship right after the start press, with no click
        on the page first; a real click reaches the game's canvas where it was
        made; keys still steer after it."""
        def steer(vk, name, code, axis, sign):
            # The page moves the ship only in the frames it draws while the
            # key is down; a busy machine may draw none in a short hold, so a
            # hold that moved nothing is made again, longer.
            for held in (500, 1000, 2000, 4000):
                for _ in range(3):
                    down, up = d.steer(vk, name, held)
                    if down["over"] == "0" and up["over"] == "0":
                        break
                    d.steer(0x0D, "Enter")  # a lost game starts again with Enter
                moved = (int(up[axis]) - int(down[axis])) * sign
                if moved:
                    break
            c.true(moved > 0, "%s (vk %#x) moves the ship along %s: %s -> %s"
                   % (name, vk, axis, down[axis], up[axis]))
            c.eq(code, down["code"], "%s arrives with its code" % name)

        steer(0x27, "ArrowRight", "ArrowRight", "x", 1)
        steer(0x26, "ArrowUp", "ArrowUp", "y", -1)
        mark = d.mark()
        x, y = web.width // 4, web.height // 2
        d.click(web.left + x, web.top + y)
        press = d.wait_event("play-press", mark, cd.SHORT)
        c.true(abs(int(press["x"]) - x) <= 1 and abs(int(press["y"]) - y) <= 1,
               "the click reaches the canvas at %d,%d: %s,%s" % (x, y, press["x"], press["y"]))
        steer(0x41, "a", "KeyA", "x", -1)  # WASD, after the click

    def start_client(self, prefix, d, args=()):
        d.mark_start = d.mark()
        return prefix.start(self.installed_exe(prefix), list(args), log=os.path.join(prefix.dir, "client.out"))

    def scenario_play(self, prefix):
        c = ie.Checks("play")
        d = self.driver(prefix)
        key = "Software\\Brevplay\\kzr"
        before = self.reg_value(prefix, key, "LastRunTime")
        stats_before = len(self.server.stats())
        # The loading picture covers the page until the address first
        # changes: the server holds the login page back meanwhile.
        self.mode(hold="login.html")
        try:
            self.start_client(prefix, d)
            d.wait_request("/login.html", d.mark_start)
            main = cd.wait(d.main_window, cd.LONG, "the main window shown")
            web = cd.wait(lambda: d.web_window_at(lambda w: w.left == main.left + 294), cd.LONG,
                          "the web window over the login frame")
            # The centre of the animation's right-hand dot.
            dot = (web.left + 2 + 456, web.top + 2 + 244)
            d.wait_pixel(*dot, cd.is_loading_dot, "the loading picture while the login page is held")
            c.true(not d.events("login-ready", d.mark_start), "no page before the hold ends")
        finally:
            self.mode()
        main, web, ready = d.wait_login(d.mark_start)
        c.true(not cd.is_loading_dot(d.pixel(*dot)), "the loading picture gone with the page's address")
        login = d.requests("/login.html", d.mark_start)[0]["raw"]
        # The browser sends the unencoded space of the time as %20.
        c.eq(before, urllib.parse.unquote(query_value(login, "lastRunTime") or ""), "lastRunTime is the previous start")
        d.run_tool("reg", "delete", key, "LastRunTime")
        main, web = self.play_session(c, d)
        self.check_play_input(c, d, web)
        stamp = self.reg_value(prefix, key, "LastRunTime")
        c.true(stamp is not None and re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d", stamp),
               "LastRunTime written by the play switch: %r" % stamp)

        # The title bar's tray button hides the window; 1124 shows it.
        d.click(main.right - 99, main.top + cd.PLAY_BUTTON_Y)
        cd.wait(lambda: d.main_window() is None, cd.SHORT, "the main window hidden by the tray button")
        hidden = d.main_window(visible=False)
        d.post(hidden, 1124)
        main = cd.wait(d.main_window, cd.SHORT, "the main window shown by message 1124")
        cd.wait(lambda: d.web_window(), cd.SHORT, "the web window shown with it")

        # The close question: "取消" keeps the play page.
        main = d.main_window()
        if not main.zoomed:
            d.post(main, 1034)  # maximised again
            main = cd.wait(lambda: d.main_window() if d.main_window().zoomed else None, cd.SHORT, "maximised")
        mark = d.mark()
        d.click_play_close(main)
        d.answer_box(ok=False)
        c.true(d.main_window() is not None and d.main_window().zoomed and not d.requests("/login.html", mark),
               "play page kept after 取消")
        # "确认" with exit_when_close_playwnd 0: back to the login frame.
        d.click_play_close(main)
        d.answer_box(ok=True)
        main, web, ready = d.wait_login(mark)
        c.eq((1400, 800, False), (main.width, main.height, main.zoomed), "login frame again after 确认")
        c.true("close_game" not in self.stat_actions(stats_before), "no close_game after 确认 with 0")

        # 1034 from another process switches to play.
        d.post(main, 1034)
        main = cd.wait(lambda: d.main_window() if d.main_window() and d.main_window().zoomed else None,
                       cd.SHORT, "maximised play layout after message 1034")
        # Back on the login frame and out through the page.
        d.click_play_close(main)
        mark = d.mark()
        d.answer_box(ok=True)
        main, web, ready = d.wait_login(mark)
        self.leave_through_page(c, d, main, web)
        self.wait_client_end(c, prefix, stats_before, "the client to end")
        return c

    def scenario_exit_on_close(self, prefix):
        c = ie.Checks("exit_on_close")
        d = self.driver(prefix)
        self.rewrite_config(prefix, d, exit_when_close_playwnd="1")
        stats_before = len(self.server.stats())
        self.start_client(prefix, d)
        main, web = self.play_session(c, d)
        mark = d.mark()
        d.click_play_close(main)
        d.answer_box(ok=True)
        self.wait_client_end(c, prefix, stats_before, "the client to end after 确认 with 1")
        c.eq([], d.requests("/login.html", mark), "no return to the login page")
        return c

    def rewrite_config(self, prefix, d, **values):
        """Changes members of the installed (enciphered) configuration."""
        config = os.path.join(prefix.base, "kzr", "kzr.json")
        plain = os.path.join(prefix.dir, "kzr.plain.json")
        d.run_tool("decrypt", prefix.win_path(config), "Z:" + plain.replace("/", "\\"))
        with open(plain, "rb") as f:
            document = json.loads(f.read().rstrip(b"\0").decode("utf-8"))
        document.update(values)
        with open(plain, "wb") as f:
            f.write(json.dumps(document, ensure_ascii=False, indent=2).encode("utf-8"))
        d.run_tool("encrypt", "Z:" + plain.replace("/", "\\"), prefix.win_path(config))
        return document

    def scenario_hidden_start(self, prefix):
        c = ie.Checks("hidden_start")
        d = self.driver(prefix)
        # A login address on a game portal: the window waits for the page.
        self.rewrite_config(prefix, d, login_url="http://127.0.0.1:28710/login.html?via=" + HIDDEN_FRAGMENT,
                            exit_when_close_playwnd="0")
        self.mode(webready_hold=1)
        stats_before = len(self.server.stats())
        self.start_client(prefix, d)
        d.wait_event("login-loaded", d.mark_start)
        c.true(d.main_window() is None and d.main_window(visible=False) is not None,
               "main window hidden before WebReady")
        self.mode()  # the page says WebReady now
        # Shown by WebReady, the page itself is on the screen at the web
        # window's place (the start button's gold) and takes a real click.
        main, web, ready = d.wait_login(d.mark_start, cd.SHORT)
        d.screenshot(os.path.join(self.work, "hidden-start-shown.png"))
        mark = d.mark()
        d.click(*d.start_button(web, ready))
        d.wait_event("start-pressed", mark, cd.SHORT)
        d.wait_request("/play.html", mark, cd.SHORT)
        self.mode()
        c.true(stats_before <= len(self.server.stats()), "statistics readable")
        prefix.stop()
        self.rewrite_config(prefix, d, login_url="http://127.0.0.1:28710/login.html")
        return c

    def scenario_path_case(self, prefix):
        c = ie.Checks("path_case")
        d = self.driver(prefix)
        stats_before = len(self.server.stats())
        d.mark_start = d.mark()
        win = prefix.win_path(self.installed_exe(prefix))
        other = win.replace("\\kzr\\kzr.exe", "\\KZR\\Kzr.exe")
        first = subprocess.Popen([ie.WINE, other], env=prefix.env(trace=True), cwd=prefix.dir,
                                 stdout=open(os.path.join(prefix.dir, "case.out"), "w"),
                                 stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        main, web, ready = d.wait_login(d.mark_start)
        try:
            first.wait(timeout=cd.LONG)
        except subprocess.TimeoutExpired:
            c.true(False, "the copy started by the other path did not end")
        with open(os.path.join(prefix.dir, "case.out"), errors="replace") as f:
            starts = [line.strip() for line in f if "CreateProcessInternalW" in line and "kzr.exe" in line.lower()]
        # The trace doubles backslashes; the installed path is written exactly.
        c.eq(1, len([line for line in starts if "\\\\Brevplay\\\\kzr\\\\kzr.exe" in line]),
             "one start of the installed copy under its own path: %s" % starts)
        c.eq(1, len(d.requests("/login.html", d.mark_start)), "one login page")
        self.leave_through_page(c, d, main, web)
        self.wait_client_end(c, prefix, stats_before, "the client to end")
        return c

    def scenario_after_bad_skin(self, prefix):
        c = ie.Checks("after_bad_skin")
        d = self.driver(prefix)
        skin = os.path.join(prefix.base, "kzr", "kzr.ui")
        good = os.path.join(prefix.dir, "kzr.good.ui")
        shutil.copy(skin, good)

        def rezip(replace):
            """|skin| written anew from |good|'s entries, some replaced."""
            with zipfile.ZipFile(good) as zin, zipfile.ZipFile(skin + ".new", "w", zipfile.ZIP_DEFLATED) as zout:
                for name in zin.namelist():
                    zout.writestr(name, replace.get(name, zin.read(name)))
            os.replace(skin + ".new", skin)

        try:
            rezip({"main.xml": b'<Window size="1400,800"><Unclosed>'})
            first = self.start_client(prefix, d)
            box = cd.wait(lambda: next((w for w in d.windows() if w.visible and w.title == "SkinUI"), None),
                          cd.LONG, "the SkinUI box")
            d.post(box, WM_COMMAND, IDOK)
            try:
                c.eq(1, first.wait(timeout=cd.LONG), "exit code of the start with the bad skin")
            except subprocess.TimeoutExpired:
                c.true(False, "the start with the bad skin did not end")
            # Not the same file back: nothing the failed start may have kept
            # about the old one can match the new one.
            rezip({})
            stats_before = len(self.server.stats())
            self.start_client(prefix, d)
            main, web, _ = d.wait_login(d.mark_start)
            c.eq((1400, 800), (main.width, main.height), "main window size")
            self.leave_through_page(c, d, main, web)
            self.wait_client_end(c, prefix, stats_before, "the client to end")
        finally:
            shutil.copy(good, skin)
        return c

    # ---- the run ----

    def run(self):
        os.makedirs(self.work, exist_ok=True)
        for log in (self.server.stat_log, self.server.file_log, self.server.page_log):
            if os.path.exists(log):
                os.remove(log)
        prefix = None
        try:
            prefix = self.make_prefix()
            self.server.start(sevenzip=self.p["sevenzip"])
            scenarios = [self.scenario_installer_start, self.scenario_play, self.scenario_exit_on_close,
                         self.scenario_path_case, self.scenario_after_bad_skin]
            if HIDDEN_FRAGMENT:
                scenarios.append(self.scenario_hidden_start)
            for scenario in scenarios:
                name = scenario.__name__[len("scenario_"):]
                try:
                    c = scenario(prefix)
                except Exception as e:  # a wait that timed out ends the scenario, not the run
                    c = ie.Checks(name)
                    c.true(False, "%s: %s" % (type(e).__name__, e))
                    traceback.print_exc()
                    shot = os.path.join(self.work, "failure-%s.png" % name)
                    try:
                        cd.Driver(prefix.env(), self.p["tool"], os.environ["DISPLAY"], None, None,
                                  self.work).screenshot(shot)
                        print("  screen at the failure: %s" % shot)
                    except Exception:
                        pass
                    prefix.stop()
                self.results.append(c)
                print("%s: %s" % (c.name, "ok" if not c.failures else "FAILED"))
                for failure in c.failures:
                    print("  - " + failure)
        finally:
            if prefix:
                prefix.stop()
            self.server.stop()
        failed = [c.name for c in self.results if c.failures]
        print("scenarios failed: %s" % (", ".join(failed) if failed else "none"))
        return 1 if failed else 0


class Prefix(ie.Prefix):
    def env(self, trace=False):
        env = super().env(trace)
        env["DISPLAY"] = os.environ["DISPLAY"]
        return env


if __name__ == "__main__":
    sys.exit(ie.main(ClientE2E))
