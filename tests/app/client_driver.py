"""Drives the installed game client from the Linux side: reads its windows
through the helper tool (client_e2e_tool.exe, run under Wine in the client's
prefix), gives it real mouse and keyboard input, follows what the demo pages
report to the demo server, and takes screenshots of the Xvfb display. Shared
by the client end-to-end test and the main job (scripts/run.sh)."""
import json
import os
import subprocess
import time

WINE = "/usr/lib/wine/wine64"

# Names the client gives its windows (the game's display name, the family).
MAIN_CLASS = "Velmora"
WEB_TITLE = "Brevplay:WebWnd"
BOX_CLASS = "Brevplay_MESSAGEBOX"
POP_TRAY_CLASS = "PopTrayWindow"
TRAY_CLASS = "__winex11_standalone_tray"  # Wine's system tray without a desktop's

# Skin positions, relative to the window (games/kzr/skin).
LOGIN_CLOSE = (1196, 189)        # the login frame's close button, 40x40 at (1176,169)
BOX_OK = (115, 133)              # "确认", 84x30 at (73,118) in the 340x169 box
BOX_CANCEL = (225, 133)          # "取消", 84x30 at (183,118)
BOX_BODY = (20, 60)              # the body beside the question, left of its text
BOX_OK_EDGE = (80, 125)          # the gold of "确认", clear of its caption
PLAY_CLOSE_FROM_RIGHT = 21       # the play title bar's close button, 18x13 ending 3 px in
PLAY_BUTTON_Y = 18

# Generous bounds: a busy 2-core machine starts Wine and Chromium slowly.
LONG = 120
SHORT = 45


class Timeout(Exception):
    pass


def wait(condition, timeout, what, interval=0.2):
    """Polls |condition| until it returns something true; returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Timeout("timed out after %d s waiting for %s" % (timeout, what))
        time.sleep(interval)


def read_log(path):
    if not path or not os.path.exists(path):
        return []
    entries = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.endswith("\n"):
                entries.append(json.loads(line))
    return entries


class Window:
    def __init__(self, fields):
        (handle, pid, visible, iconic, zoomed, left, top, right, bottom, cls, title) = fields
        self.handle = handle
        self.pid = int(pid)
        self.visible = visible == "1"
        self.iconic = iconic == "1"
        self.zoomed = zoomed == "1"
        self.left, self.top, self.right, self.bottom = int(left), int(top), int(right), int(bottom)
        self.cls = cls
        self.title = title

    @property
    def width(self):
        return self.right - self.left

    @property
    def height(self):
        return self.bottom - self.top

    def rect(self):
        return (self.left, self.top, self.width, self.height)

    def __repr__(self):
        return "<%s %r %r %s %dx%d at %d,%d%s%s>" % (
            self.handle, self.cls, self.title, "visible" if self.visible else "hidden", self.width,
            self.height, self.left, self.top, " maximised" if self.zoomed else "",
            " minimised" if self.iconic else "")


class Driver:
    """One client's surroundings: its Wine environment (|env|), the helper
    tool, the X display and the demo server's request logs."""

    def __init__(self, env, tool, display, page_log, stat_log, work):
        self.env = dict(env)
        self.env["DISPLAY"] = display
        self.tool = tool
        self.display = display
        self.page_log = page_log
        self.stat_log = stat_log
        self.work = work

    # ---- the helper tool ----

    def run_tool(self, *args, check=True):
        out = subprocess.run([WINE, self.tool] + [str(a) for a in args], env=self.env,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             stdin=subprocess.DEVNULL, timeout=120)
        if check and out.returncode != 0:
            raise RuntimeError("client_e2e_tool %s failed (%d)" % (" ".join(map(str, args)), out.returncode))
        return out.stdout.decode("utf-8", "replace")

    def windows(self):
        found = []
        for line in self.run_tool("windows").splitlines():
            fields = line.split("\t")
            if len(fields) == 11:
                found.append(Window(fields))
        return found

    def main_window(self, visible=True):
        for w in self.windows():
            if w.cls == MAIN_CLASS and w.title == MAIN_CLASS and (w.visible or not visible):
                return w
        return None

    def web_window(self, visible=True):
        for w in self.windows():
            if w.title == WEB_TITLE and (w.visible or not visible):
                return w
        return None

    def web_window_at(self, where):
        """The visible web window if |where| holds for it, read once: the
        window may hide between two reads (the page's own window commands)."""
        web = self.web_window()
        return web if web and where(web) else None

    def window_of_class(self, cls, visible=True):
        for w in self.windows():
            if w.cls == cls and (w.visible or not visible):
                return w
        return None

    def click(self, x, y):
        self.run_tool("click", int(x), int(y))

    def key(self, vk, held_ms=60):
        self.run_tool("key", vk, held_ms)

    def steer(self, vk, name, held_ms=500, timeout=SHORT):
        """Holds a key with real input on the play page; returns the page's
        reports of its press and release, each with the ship's place then.
        The hold counts from when the page saw the press: on a busy machine
        input can reach a page late, and a press and release that arrive
        together leave it no frame to move in."""
        mark = self.mark()
        self.run_tool("key", vk, "down")
        try:
            down = self.wait_event("play-key", mark, timeout,
                                   where=lambda e: e["type"] == "down" and e["key"] == name)
            time.sleep(held_ms / 1000.0)  # how long the player holds the key, not a wait for a state
        finally:
            self.run_tool("key", vk, "up")
        up = self.wait_event("play-key", mark, timeout, where=lambda e: e["type"] == "up" and e["key"] == name)
        return down, up

    def post(self, window, message, wparam=0, lparam=0):
        return self.run_tool("post", window.handle, message, wparam, lparam, check=False)

    # ---- the demo server's logs ----

    def pages(self):
        return read_log(self.page_log)

    def stats(self):
        return read_log(self.stat_log)

    def requests(self, path, since=0):
        return [e for e in self.pages()[since:] if e["path"] == path]

    def events(self, name, since=0):
        return [e["query"] for e in self.pages()[since:] if e["path"] == "/report" and e["event"] == name]

    def mark(self):
        """A position in the page log; later waits look only after it."""
        return len(self.pages())

    def wait_request(self, path, since=0, timeout=LONG):
        """Waits for the page request; fails early when the client has been
        gone for a while (it ended without showing the page)."""
        gone_since = [None]

        def found():
            hits = self.requests(path, since)
            if hits:
                return hits
            if client_processes(self.env["WINEPREFIX"]):
                gone_since[0] = None
            elif gone_since[0] is None:
                gone_since[0] = time.monotonic()
            elif time.monotonic() - gone_since[0] > 10:
                raise Timeout("the client is not running (waiting for a request of %s)" % path)
            return None
        return wait(found, timeout, "a request of %s" % path)[0]

    def wait_event(self, name, since=0, timeout=LONG, where=None):
        def found():
            return [e for e in self.events(name, since) if where is None or where(e)]
        return wait(found, timeout, "the page's report %r" % name)[0]

    # ---- the screen ----

    def screenshot(self, path):
        # The root window read in one GetImage request: what the display
        # shows. Not xwd: with windows of several visuals on the screen (the
        # client's layered 32-bit windows) it reads each window on its own
        # and lays them over each other without their alpha or shape, so the
        # message box's drop shadow, transparent in its middle, dumps as a
        # black rectangle over the box. A try may still fail while windows
        # change; another one gets the picture.
        for attempt in range(10):
            grab = subprocess.run(["import", "-display", self.display, "-window", "root", path],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if grab.returncode == 0:
                return path
            time.sleep(0.2)
        raise RuntimeError("screenshot failed: %s" % grab.stderr.decode(errors="replace").strip())

    def pixels(self, points):
        """The screen's colours at the (x, y) points, each as (r, g, b)."""
        shot = os.path.join(self.work, "probe.png")
        self.screenshot(shot)
        fmt = ";".join("%%[fx:int(255*p{%d,%d}.r)],%%[fx:int(255*p{%d,%d}.g)],%%[fx:int(255*p{%d,%d}.b)]"
                       % ((x, y) * 3) for x, y in points)
        text = subprocess.run(["convert", shot, "-format", fmt, "info:"], stdout=subprocess.PIPE,
                              check=True).stdout.decode()
        return [tuple(int(v) for v in colour.split(",")) for colour in text.split(";")]

    def tray_icons(self):
        """Screen centres of the icons in Wine's system tray, left to right
        (the order they were added in): its area's coloured columns, the
        tray itself being white and black."""
        tray = self.window_of_class(TRAY_CLASS)
        if not tray:
            return []
        shot = os.path.join(self.work, "tray.png")
        self.screenshot(shot)
        text = subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (tray.width, tray.height, tray.left, tray.top),
                               "+repage", "-depth", "8", "txt:-"], stdout=subprocess.PIPE, check=True).stdout.decode()
        columns = {}
        for line in text.splitlines()[1:]:
            where, _, rest = line.partition(":")
            colour = rest.strip().split(")")[0].strip("( ").split(",")
            x, y = (int(v) for v in where.split(","))
            r, g, b = (int(float(v)) for v in colour[:3])
            if max(r, g, b) - min(r, g, b) > 60:
                columns.setdefault(x, []).append(y)
        icons, run = [], []
        for x in sorted(columns) + [None]:
            if run and (x is None or x != run[-1] + 1):
                rows = [y for c in run for y in columns[c]]
                icons.append((tray.left + (run[0] + run[-1]) // 2, tray.top + (min(rows) + max(rows)) // 2))
                run = []
            if x is not None:
                run.append(x)
        return icons

    def screen_rate(self, x, y, width, height=1, seconds=3.0):
        """How many different pictures per second a small area of the screen
        showed, and how many times a second it was read: the frames that
        reached the player there. Read through X, as fast as the server
        answers."""
        import ctypes
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.c_void_p
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XGetSubImage.restype = ctypes.c_void_p
        x11.XGetSubImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_void_p, ctypes.c_int,
                                     ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class XImage(ctypes.Structure):  # the leading members of Xlib's XImage
            _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                        ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                        ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                        ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int)]

        display = x11.XOpenDisplay(self.display.encode())
        if not display:
            return None
        try:
            root = x11.XDefaultRootWindow(display)
            all_planes, zpixmap = 0xFFFFFFFF, 2
            image = x11.XGetImage(display, root, x, y, width, height, all_planes, zpixmap)
            if not image:
                return None
            info = ctypes.cast(image, ctypes.POINTER(XImage)).contents
            last, changes, reads = None, 0, 0
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                x11.XGetSubImage(display, root, x, y, width, height, all_planes, zpixmap, image, 0, 0)
                area = ctypes.string_at(info.data, info.bytes_per_line * height)
                reads += 1
                if last is not None and area != last:
                    changes += 1
                last = area
            return changes / seconds, reads / seconds
        finally:
            x11.XCloseDisplay(display)

    def pixel(self, x, y):
        """The screen's colour at (x, y) as (r, g, b)."""
        return self.pixels([(x, y)])[0]

    def wait_pixel(self, x, y, test, what, timeout=LONG):
        seen = []

        def check():
            colour = self.pixel(x, y)
            seen[:] = [colour]
            return test(colour)
        try:
            return wait(check, timeout, what, interval=0.5)
        except Timeout as e:
            raise Timeout("%s (last colour %s at %d,%d)" % (e, seen, x, y))

    # ---- steps of a session ----

    def wait_login(self, since=0, timeout=LONG):
        """The login page loaded and painted in the web window over the
        frame; returns (main window, web window, the page's ready report)."""
        self.wait_request("/login.html", since, timeout)
        ready = self.wait_event("login-ready", since, timeout)
        main = wait(self.main_window, timeout, "the main window shown")
        web = wait(lambda: self.web_window_at(lambda w: w.left == main.left + 294), timeout,
                   "the web window over the login frame")
        # The page laid out at the web window's size, and the start button's
        # gold on the screen: the page's frame is painted.
        layout = self.wait_event("login-size", since, timeout,
                                 where=lambda e: (int(e["width"]), int(e["height"])) == (web.width, web.height))
        ready = dict(ready, start=layout["start"])
        x, y, w, h = (int(v) for v in ready["start"].split(","))
        self.wait_pixel(web.left + x + w // 2, web.top + y + 8, is_gold, "the login page painted", timeout)
        return main, web, ready

    def start_button(self, web, ready):
        x, y, w, h = (int(v) for v in ready["start"].split(","))
        return web.left + x + w // 2, web.top + y + h // 2

    def wait_play(self, since=0, timeout=LONG):
        """The play page loaded with opengame=1 and the main window
        maximised with the web window under its title bar; returns
        (main window, web window, the page's size report)."""
        request = self.wait_request("/play.html", since, timeout)
        main = wait(lambda: self.main_window() if self.main_window() and self.main_window().zoomed else None,
                    timeout, "the main window maximised")
        web = wait(lambda: self.web_window_at(lambda w: w.width == main.width - 6), timeout,
                   "the web window over the play page")
        size = self.wait_event("play-size", since, timeout,
                               where=lambda e: int(e["width"]) == web.width)
        # The player's ship, drawn at the page's centre line, 70 % down.
        self.wait_pixel(web.left + web.width // 2, web.top + int(web.height * 0.7), is_ship_white,
                        "the play page painted", timeout)
        return request, main, web, size

    def click_play_close(self, main):
        self.click(main.right - PLAY_CLOSE_FROM_RIGHT, main.top + PLAY_BUTTON_Y)

    def click_login_close(self, main):
        self.click(main.left + LOGIN_CLOSE[0], main.top + LOGIN_CLOSE[1])

    def wait_box_painted(self, box, timeout=SHORT):
        """The message box's picture on the screen: its body and its "确认"
        button in the skin's colours (not the black of a box drawn under
        its shadow or not at all)."""
        points = [(box.left + x, box.top + y) for x, y in (BOX_BODY, BOX_OK_EDGE)]
        seen = []

        def painted():
            seen[:] = self.pixels(points)
            return is_box_body(seen[0]) and is_gold(seen[1])
        try:
            wait(painted, timeout, "the message box painted", interval=0.5)
        except Timeout as e:
            raise Timeout("%s (body and button %s at %s)" % (e, seen, points))

    def answer_box(self, ok, timeout=SHORT, shot=None):
        """Presses a button of the client's message box ("确认" or "取消")
        once the box shows on the screen; |shot|: where to save the screen
        with the box."""
        box = wait(lambda: self.window_of_class(BOX_CLASS), timeout, "the message box")
        self.wait_box_painted(box, timeout)
        if shot:
            self.screenshot(shot)
        x, y = BOX_OK if ok else BOX_CANCEL

        # A press that comes while the box is still being activated can be
        # lost: it is repeated until the box is gone.
        def pressed():
            if not self.window_of_class(BOX_CLASS):
                return True
            self.click(box.left + x, box.top + y)
            return False
        wait(pressed, timeout, "the message box closed by its button", interval=1.0)
        return box


def near(colour, want, tolerance=24):
    """|colour| within |tolerance| of |want| in every channel."""
    return all(abs(c - w) <= tolerance for c, w in zip(colour, want))


def is_box_body(colour):
    """The message box's dark blue body (MessageBox/bk.png, 34,39,69)."""
    return near(colour, (34, 39, 69))


def is_loading_dot(colour):
    """One of the loading animation's dots, dim or lit."""
    return near(colour, (58, 69, 96)) or near(colour, (201, 164, 92))


def is_gold(colour):
    r, g, b = colour
    return r > 170 and 100 < g < 230 and b < 150 and r > b + 60


def is_ship_white(colour):
    r, g, b = colour
    return r > 170 and g > 170 and b > 200


def client_processes(prefix, exe_name="kzr.exe"):
    """Linux pids of |exe_name| (a part of the command line, in lower case)
    running in the Wine prefix |prefix|; the engine's Chromium processes,
    started from the prefix, carry it in their environment too."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                cmdline = f.read().decode("utf-8", "replace").lower()
            if exe_name not in cmdline:
                continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if ("WINEPREFIX=" + prefix).encode() in environ:
            pids.append(int(entry))
    return pids


def installed_exe(prefix):
    """The installed kzr.exe of the prefix, as (Linux path, Windows path)."""
    users = os.path.join(prefix, "drive_c", "users")
    for user in sorted(os.listdir(users)):
        path = os.path.join(users, user, "AppData", "Roaming", "Brevplay", "kzr", "kzr.exe")
        if user != "Public" and os.path.exists(path):
            return path, "C:\\" + os.path.relpath(path, os.path.join(prefix, "drive_c")).replace("/", "\\")
    return None, None


def startup_times(d, prefix, ready, runs=3):
    """The installed client's start to its main window shown and to the
    login page's first painted frame (the start button's gold on the screen),
    beside an empty GUI program's start to its window shown, measured in the
    same run by the tool, which starts each program itself."""
    _, exe = installed_exe(prefix)
    tool = "Z:" + d.tool.replace("/", "\\")
    x, y, w, h = (int(v) for v in ready["start"].split(","))
    empty, shown, painted = [], [], []

    def chromium_pids():
        # Zombies included: every Chromium process on the machine.
        out = subprocess.run(["pgrep", "chrom"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return set(out.stdout.decode().split())

    for _ in range(runs):
        a = d.run_tool("starttime", "NqEmptyWindow", "empty", -1, -1, tool, "empty", check=False).split()
        if len(a) == 2:
            empty.append(float(a[0]))
        before = chromium_pids()
        b = d.run_tool("starttime", MAIN_CLASS, MAIN_CLASS, 294 + x + w // 2, 159 + y + 8, exe, check=False).split()
        if len(b) == 2:
            shown.append(float(b[0]))
            painted.append(float(b[1]))
        print("    run %d: empty program %s ms, client shown %s ms, page painted %s ms" % (
            len(shown), " ".join(a[:1]) or "?", " ".join(b[:1]) or "?", " ".join(b[1:2]) or "?"), flush=True)
        wait(lambda: not client_processes(prefix), LONG, "the measured client to end", interval=0.5)
        # Until the last of the client's Chromium processes has been reaped,
        # a new Wine process takes about 2 s to start here: the next empty
        # program waits for them, as in bench/client_start.py (at most a
        # minute: other runs on the machine may start Chromium meanwhile).
        try:
            wait(lambda: not chromium_pids() - before, 60, "the client's engine to end", interval=0.05)
        except Timeout:
            pass

    def median(values):
        values = sorted(v for v in values if v >= 0)
        return values[len(values) // 2] if values else float("nan")
    return median(empty), median(shown), median(painted), len(empty)


def main():
    """The main job's client session: login page, start button, play page,
    close through the play page's close button and the message box, back on
    the login frame close again through the page's own question, and the
    client's tray icon clicked if it keeps the client alive."""
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--display", required=True)
    parser.add_argument("--page-log", required=True)
    parser.add_argument("--stat-log", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.shots, exist_ok=True)
    d = Driver(os.environ, args.tool, args.display, args.page_log, args.stat_log, args.work)
    prefix = os.environ["WINEPREFIX"]
    started = time.monotonic()

    def say(text):
        print("  [%5.1f s] %s" % (time.monotonic() - started, text), flush=True)

    try:
        main, web, ready = d.wait_login()
        login = d.requests("/login.html")[0]
        say("login page requested: /login.html?%s" % login["raw"])
        say("main window %dx%d at %d,%d; web window %dx%d at +%d,+%d; the page shows %s" % (
            main.width, main.height, main.left, main.top, web.width, web.height,
            web.left - main.left, web.top - main.top, ready["env"] or "(no environment)"))
        shot1 = d.screenshot(os.path.join(args.shots, "login.png"))
        say("screenshot of the login frame: %s" % shot1)

        mark = d.mark()
        x, y = d.start_button(web, ready)
        d.click(x, y)
        say("pressed 开始游戏 at %d,%d (real mouse input)" % (x, y))
        request, main, web, size = d.wait_play(mark)
        say("play page requested: /play.html?%s" % request["raw"])
        say("main window maximised %dx%d; game page %sx%s" % (main.width, main.height, size["width"], size["height"]))
        # A few real key presses: the ship flies right and up.
        for vk, name, held in ((0x27, "ArrowRight", 400), (0x26, "ArrowUp", 300)):
            down, up = d.steer(vk, name, held)
            say("%s held %d ms: the ship went from %s,%s to %s,%s" % (name, held, down["x"], down["y"], up["x"], up["y"]))
        # What the player gets: the frames that reach the screen beside the
        # page's own rate, over the same seconds.
        # The page shades its bottom right corner anew every frame.
        mark = d.mark()
        shown = d.screen_rate(web.left + web.width - 24, web.top + web.height - 24, 20, 20)
        rates = [float(e["fps"]) for e in d.events("play-rate", mark)]
        if shown is not None and rates:
            page = sum(rates) / len(rates)
            say("frames: the page drew %.1f/s, the screen showed %.1f/s (%.0f %%; the screen read %.0f times/s)"
                % (page, shown[0], 100 * shown[0] / page, shown[1]))
        shot2 = d.screenshot(os.path.join(args.shots, "play.png"))
        say("screenshot of the play page: %s" % shot2)

        if args.keep:
            print("\n  The client keeps running on display %s." % args.display)
            print("  Watch it: x11vnc -display %s -localhost -nopw -forever  (then a VNC viewer on localhost:5900)"
                  % args.display)
            print("  Ends when the client is closed or on Ctrl-C.", flush=True)
            try:
                wait(lambda: not client_processes(prefix), 24 * 3600, "the client to end", interval=1)
            except KeyboardInterrupt:
                pass
            return 0

        mark = d.mark()
        d.click_play_close(main)
        say("pressed the title bar's close button")
        shot3 = os.path.join(args.shots, "question.png")
        box = d.answer_box(ok=True, shot=shot3)
        say("screenshot of the exit question: %s" % shot3)
        say("message box %dx%d answered 确认" % (box.width, box.height))
        main, web, ready = d.wait_login(mark)
        say("back on the login frame (exit_when_close_playwnd 0), login page loaded again")

        mark = d.mark()
        d.click_login_close(main)
        say("pressed the login frame's close button")
        check = d.wait_event("close-check", mark, SHORT)
        say("the client asked the page: %s" % check["text"])
        x, y, w, h = (int(v) for v in check["yes"].split(","))
        d.click(web.left + x + w // 2, web.top + y + h // 2)
        d.wait_event("close-answer", mark, SHORT, where=lambda e: e["leave"] == "1")
        say("answered 离开 in the page; the page sent CloseWindow")
        wait(lambda: not d.main_window(), SHORT, "the main window closed or hidden")
        pop = d.window_of_class(POP_TRAY_CLASS, visible=False)
        if client_processes(prefix) and pop:
            # The popup's icon is the tray's first: the main window added its
            # own after its first paint (Wine's tray may still draw that one).
            icons = d.tray_icons()
            if icons:
                say("the client lives on behind its blinking tray icon; clicking it at %d,%d" % icons[0])
                d.click(*icons[0])
            else:
                say("the client lives on behind its blinking tray icon, not found on the screen;"
                    " sending it the click's message")
                d.post(pop, "WM_TRAYICON", 0xFFFFFFFF, 0x0202)
        wait(lambda: not client_processes(prefix), LONG, "the client process to end", interval=0.5)
        say("the client process ended")
        print("\n  statistics the client sent in this session:")
        for entry in d.stats():
            if entry["action"] in ("main_show", "close_game"):
                print("    " + entry["raw"])

        # The session above is the main job; these figures are extra (the
        # bench measures them properly), so a slow start only costs them.
        print("\n  start-up (the tool starts each program and watches it every 2 ms):", flush=True)
        try:
            empty, shown, painted, runs = startup_times(d, prefix, ready)
        except (Timeout, subprocess.TimeoutExpired) as e:
            print("\n  start-up times not measured this time (%s);" % e)
            print("  python3 bench/client_start.py measures them on their own")
        else:
            print("  median of %d runs:" % runs)
            print("    empty GUI program under Wine, start to window shown:   %7.1f ms" % empty)
            print("    client, start to main window shown:                    %7.1f ms (%+.1f ms beside the empty program)"
                  % (shown, shown - empty))
            print("    client, start to the login page's first painted frame: %7.1f ms" % painted)
    except Timeout as e:
        say("FAILED: %s" % e)
        shot = d.screenshot(os.path.join(args.shots, "failure.png"))
        say("screen at the failure: %s" % shot)
        for w in d.windows():
            if w.cls in (MAIN_CLASS, BOX_CLASS, POP_TRAY_CLASS) or w.title == WEB_TITLE:
                say("  window %r" % w)
        return 1
    return 0


if __name__ == "__main__":
    import sys
    sys.dont_write_bytecode = True
    sys.exit(main())
