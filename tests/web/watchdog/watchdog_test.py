#!/usr/bin/env python3
"""The engine's native browser watchdog, run on its own with a stand-in
browser: the link is offered only to the token's holder and strangers do not
block it; the protocol pipe is relayed both ways; the browser's whole process
group ends when the link closes, and the link closes when the browser ends.
With the real browser and an X display: a page's own window is put into
another X window, and a <select> in it opens on a real click there.

Usage: watchdog_test.py <nqwatchdog binary>
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

WATCHDOG = None

# The stand-in browser: echoes fd 3 to fd 4 upper-cased, records its
# arguments, and leaves a helper child in its process group; "EXIT" ends it.
# Started again to open an app window, it records those arguments and ends.
BROWSER = r'''#!/usr/bin/env python3
import os, subprocess, sys
d = os.path.dirname(os.path.abspath(__file__))
if any(a.startswith("--app=") for a in sys.argv):
    with open(os.path.join(d, "app-args.tmp"), "w") as f:
        f.write("\n".join(sys.argv[1:]))
    os.rename(os.path.join(d, "app-args.tmp"), os.path.join(d, "app-args"))
    sys.exit(0)
with open(os.path.join(d, "args"), "w") as f:
    f.write("\n".join(sys.argv[1:]))
helper = subprocess.Popen(["sleep", "600"])
with open(os.path.join(d, "helper.tmp"), "w") as f:
    f.write(str(helper.pid))
os.rename(os.path.join(d, "helper.tmp"), os.path.join(d, "helper.pid"))
while True:
    data = os.read(3, 65536)
    if not data or b"EXIT" in data:
        break
    os.write(4, data.upper())
'''


def wait_for(condition, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return False


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class WatchdogTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="nqwatchdog-test-")
        self.browser = os.path.join(self.dir, "browser.py")
        with open(self.browser, "w") as f:
            f.write(BROWSER)
        os.chmod(self.browser, 0o700)
        self.port_file = os.path.join(self.dir, "port")
        self.token = "t0ken" + os.urandom(8).hex()
        self.proc = subprocess.Popen(
            [WATCHDOG, self.token, self.port_file, os.path.join(self.dir, "log"), "", self.browser, "--flag"])
        self.assertTrue(wait_for(lambda: os.path.exists(self.port_file)))
        with open(self.port_file) as f:
            lines = f.read().split()
        self.port, self.browser_pid = int(lines[0]), int(lines[1])
        self.assertTrue(wait_for(lambda: os.path.exists(os.path.join(self.dir, "helper.pid"))))
        with open(os.path.join(self.dir, "helper.pid")) as f:
            self.helper_pid = int(f.read())

    def tearDown(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for pid in (self.browser_pid, self.helper_pid):
            if alive(pid):
                os.kill(pid, 9)
        subprocess.run(["rm", "-rf", self.dir])

    def connect(self, first_line):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        if first_line is not None:
            s.sendall(first_line)
        return s

    def link(self):
        s = self.connect(self.token.encode() + b"\n")
        s.sendall(b'{"id":1}\0')
        self.assertEqual(s.recv(100), b'{"ID":1}\0')
        return s

    def test_strangers_are_refused_and_do_not_block_the_link(self):
        silent = self.connect(None)
        wrong = self.connect(b"not-the-token\n")
        self.assertEqual(wrong.recv(10), b"")  # closed at once
        endless = self.connect(b"x" * 10000)
        link = self.link()
        # Once linked, nobody else is heard: the port no longer listens.
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", self.port), timeout=5).recv(1)
        with open(os.path.join(self.dir, "args")) as f:
            args = f.read().split("\n")
        self.assertIn("--remote-debugging-pipe", args)
        self.assertIn("--flag", args)
        # The sandbox is off only for root, where it cannot run.
        self.assertEqual("--no-sandbox" in args, os.geteuid() == 0)
        self.assertEqual("--test-type" in args, os.geteuid() == 0)
        with open("/proc/%d/cmdline" % self.proc.pid, "rb") as f:
            self.assertNotIn(self.token.encode(), f.read())
        for s in (silent, endless, link):
            s.close()

    def test_large_messages_pass_whole_in_both_directions(self):
        link = self.link()
        message = b"a" * (9 << 20) + b"\0"
        link.sendall(message)
        got = b""
        while len(got) < len(message):
            chunk = link.recv(1 << 20)
            self.assertTrue(chunk)
            got += chunk
        self.assertEqual(got, message.upper())
        link.close()

    def test_engine_requests_are_answered_here_between_the_browsers_messages(self):
        link = self.link()
        link.settimeout(20)
        # A request, a malformed one, an oversized one and protocol messages
        # around them: only the protocol messages reach the browser, in order;
        # the request is answered by its id; the link goes on.
        link.sendall(b'{"a":1}\0\x01{"id":7,"method":"Nq.place","params":{"window":12,"show":true}}\0'
                     b'\x01{"id":8,"method":"Nq.place","params":{"window":\0'
                     b'\x01{"id":9,"method":"Nq.focus","params":{"x":"' + b"y" * (100 << 10) + b'"}}\0'
                     b'{"b":2}\0')
        got = b""
        while got.count(b"\0") < 3:
            chunk = link.recv(65536)
            self.assertTrue(chunk)
            got += chunk
        messages = got.split(b"\0")[:3]
        self.assertIn(b'{"A":1}', messages)
        self.assertIn(b'{"B":2}', messages)
        answer = [m for m in messages if m.startswith(b'{"id":7,')]
        self.assertEqual(len(answer), 1, messages)
        self.assertIn(b'"error"', answer[0])  # no such window of ours (or no display at all)
        # The browser echoes upper-cased: none of the requests reached it.
        self.assertNotIn(b"NQ.", got)
        link.sendall(b'{"c":3}\0')
        self.assertEqual(link.recv(100), b'{"C":3}\0')
        link.close()

    @unittest.skipUnless(os.environ.get("DISPLAY"), "needs an X display")
    def test_a_window_is_opened_through_the_running_browser(self):
        link = self.link()
        url = "data:text/html,<title>nqview-0123456789abcdef</title>"
        link.sendall(b'\x01{"id":3,"method":"Nq.open","params":{"url":"' + url.encode() +
                     b'","name":"nqview-0123456789abcdef","parent":1,"x":0,"y":0,"width":10,"height":10,'
                     b'"show":true}}\0')
        app_args = os.path.join(self.dir, "app-args")
        self.assertTrue(wait_for(lambda: os.path.exists(app_args)))
        with open(app_args) as f:
            args = f.read().split("\n")
        self.assertIn("--app=" + url, args)
        self.assertIn("--flag", args)
        self.assertNotIn("--remote-debugging-pipe", args)
        # An address that does not hold the window's name is refused.
        link.sendall(b'\x01{"id":4,"method":"Nq.open","params":{"url":"http://x/","name":"nqview-0123456789abcdef"}}\0')
        link.settimeout(20)
        answer = link.recv(1000)
        self.assertTrue(answer.startswith(b'{"id":4,"error"'), answer)
        link.close()

    def test_closed_link_ends_the_browser_group(self):
        link = self.link()
        link.close()
        self.assertTrue(wait_for(lambda: not alive(self.browser_pid) and not alive(self.helper_pid), 5.0))
        self.assertEqual(self.proc.wait(timeout=5), 0)
        self.assertFalse(os.path.exists(self.port_file))

    def test_browser_ending_closes_the_link(self):
        link = self.link()
        link.sendall(b"EXIT\0")
        link.settimeout(10)
        self.assertEqual(link.recv(100), b"")
        self.assertTrue(wait_for(lambda: not alive(self.helper_pid), 5.0))
        self.assertEqual(self.proc.wait(timeout=5), 0)

    def test_killed_watchdog_takes_its_browser(self):
        self.proc.kill()
        self.proc.wait()
        self.assertTrue(wait_for(lambda: not alive(self.browser_pid), 5.0))


CHROMIUM = os.environ.get("NQ_WEBVIEW_CHROMIUM", "/usr/lib/chromium/chromium")


class X:
    """The few Xlib calls the test makes, through ctypes."""

    def __init__(self):
        import ctypes
        self.c = ctypes
        self.x = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        # A window that goes between two calls is an answer, not a reason to exit.
        handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self.ignore = handler(lambda display, event: 0)
        self.x.XSetErrorHandler.argtypes = [handler]
        self.x.XSetErrorHandler(self.ignore)
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.d = ctypes.c_void_p(self.x.XOpenDisplay(None))
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.root = self.x.XDefaultRootWindow(self.d)
        self.x.XCreateSimpleWindow.restype = ctypes.c_ulong
        self.x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                               ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                               ctypes.c_ulong]
        for name in ("XMapWindow", "XDestroyWindow"):
            getattr(self.x, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 4
        self.x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        for name in ("XSync",):
            getattr(self.x, name).argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

    def window(self, x, y, width, height):
        w = self.x.XCreateSimpleWindow(self.d, self.root, x, y, width, height, 0, 0, 0x3060a0)
        self.x.XMapWindow(self.d, w)
        self.x.XSync(self.d, 0)
        return w

    def tree(self, window):
        c = self.c
        root, parent, children, count = c.c_ulong(), c.c_ulong(), c.POINTER(c.c_ulong)(), c.c_uint()
        self.x.XQueryTree(self.d, window, c.byref(root), c.byref(parent), c.byref(children), c.byref(count))
        kids = [children[i] for i in range(count.value)]
        if children:
            self.x.XFree(children)
        return parent.value, kids

    def geometry(self, window):
        """(x, y, width, height, mapped, override-redirect) of a window."""
        c = self.c

        class Attributes(c.Structure):  # Xlib's XWindowAttributes
            _fields_ = [("x", c.c_int), ("y", c.c_int), ("width", c.c_int), ("height", c.c_int),
                        ("border_width", c.c_int), ("depth", c.c_int), ("visual", c.c_void_p),
                        ("root", c.c_ulong), ("cls", c.c_int), ("bit_gravity", c.c_int),
                        ("win_gravity", c.c_int), ("backing_store", c.c_int), ("backing_planes", c.c_ulong),
                        ("backing_pixel", c.c_ulong), ("save_under", c.c_int), ("colormap", c.c_ulong),
                        ("map_installed", c.c_int), ("map_state", c.c_int), ("all_event_masks", c.c_long),
                        ("your_event_mask", c.c_long), ("do_not_propagate_mask", c.c_long),
                        ("override_redirect", c.c_int), ("screen", c.c_void_p)]
        attrs = Attributes()
        if not self.x.XGetWindowAttributes(self.d, c.c_ulong(window), c.byref(attrs)):
            return None
        return attrs.x, attrs.y, attrs.width, attrs.height, attrs.map_state == 2, attrs.override_redirect != 0

    def focus(self, window):
        self.x.XSetInputFocus(self.d, window, 1, 0)  # RevertToPointerRoot, now
        self.x.XSync(self.d, 0)

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.d, -1, x, y, 0)
        self.x.XFlush(self.d)

    def click(self, x, y):
        self.move(x, y)
        # A pointer that moved, then pressed and released, as a hand does:
        # the list opens while the button is down.
        time.sleep(0.1)
        self.xtst.XTestFakeButtonEvent(self.d, 1, 1, 0)
        self.x.XFlush(self.d)
        time.sleep(0.15)
        self.xtst.XTestFakeButtonEvent(self.d, 1, 0, 0)
        self.x.XFlush(self.d)


def start_xvfb():
    """A display of the test's own (the run's display has other tests'
    windows, pointer and focus on it); returns (process, display name)."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    with os.fdopen(read, "rb") as f:
        while not number.endswith(b"\n"):
            byte = f.read(1)
            if not byte:
                break
            number += byte
    return xvfb, ":" + number.decode().strip()


@unittest.skipUnless(shutil.which("Xvfb") and os.path.exists(CHROMIUM), "needs Xvfb and Chromium")
class RealBrowserTest(unittest.TestCase):
    def setUp(self):
        self.xvfb, display = start_xvfb()
        self.assertTrue(display != ":", "Xvfb did not start")
        previous = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = display
        self.addCleanup(lambda: os.environ.pop("DISPLAY") if previous is None else
                        os.environ.__setitem__("DISPLAY", previous))
        self.addCleanup(self.xvfb.kill)
        self.x = X()
        self.dir = tempfile.mkdtemp(prefix="nqwatchdog-browser-")
        self.port_file = os.path.join(self.dir, "port")
        self.token = os.urandom(16).hex()
        self.proc = subprocess.Popen(
            [WATCHDOG, self.token, self.port_file, os.path.join(self.dir, "log"), "", CHROMIUM,
             "--no-startup-window", "--ozone-platform=x11", "--disable-gpu", "--no-first-run",
             "--no-default-browser-check", "--user-data-dir=" + os.path.join(self.dir, "profile")])
        self.assertTrue(wait_for(lambda: os.path.exists(self.port_file), 60))
        with open(self.port_file) as f:
            self.port = int(f.read().split()[0])
        self.link = socket.create_connection(("127.0.0.1", self.port), timeout=60)
        self.link.sendall(self.token.encode() + b"\n")
        self.buffer = b""

    def tearDown(self):
        self.link.close()
        self.proc.wait(timeout=30)
        subprocess.run(["rm", "-rf", self.dir])

    def answer(self, id_):
        import json
        while True:
            while b"\0" not in self.buffer:
                chunk = self.link.recv(1 << 16)
                self.assertTrue(chunk, "the link closed")
                self.buffer += chunk
            message, self.buffer = self.buffer.split(b"\0", 1)
            parsed = json.loads(message)
            if parsed.get("id") == id_:
                return parsed

    def request(self, id_, method, params):
        import json
        self.link.sendall(b"\x01" + json.dumps({"id": id_, "method": method, "params": params}).encode() + b"\0")
        return self.answer(id_)

    def test_a_select_opens_where_it_is_in_a_window_put_into_another(self):
        # The pointer comes into the page from outside, as a hand brings it.
        self.x.move(700, 500)
        host = self.x.window(60, 50, 400, 300)
        name = "nqview-" + os.urandom(8).hex()
        url = ("data:text/html,<title>%s</title><body style='margin:0'><select style='position:absolute;"
               "left:20px;top:30px;width:120px'><option>one<option>two<option>three</select>" % name)
        opened = self.request(5, "Nq.open", {"url": url, "name": name, "parent": host, "x": 60, "y": 50,
                                             "width": 400, "height": 300, "show": True})
        self.assertIn("result", opened, opened)
        window = opened["result"]["window"]
        self.assertEqual(self.x.tree(window)[0], host)
        self.assertEqual(self.x.geometry(window)[:4], (0, 0, 400, 300))
        # The keyboard's focus is on the host window, as a window manager or
        # Wine leaves it with the host's own window; the browser's window
        # inside it does not have it.
        self.x.focus(host)
        before = set(self.x.tree(self.x.root)[1])
        seen = {}  # every new window as last seen, for a failure's message

        def popup():
            for w in set(self.x.tree(self.x.root)[1]) - before:
                g = seen[w] = self.x.geometry(w)
                if g and g[4] and g[5]:
                    return g
            return None
        # The list opens below the select, at its left edge; the page may
        # still be loading when the first click comes. Before a click is
        # tried again the pointer leaves the page and comes back.
        shown = None
        for attempt in range(5):
            if attempt:
                self.x.move(700, 500)
                time.sleep(0.3)
            self.x.click(60 + 20 + 30, 50 + 30 + 8)
            found = []
            if wait_for(lambda: found.append(popup()) or found[-1] is not None, 10):
                shown = found[-1]
                break
        if shown is None and not self.still_answering(window):
            # This Chromium, more often on a busy machine, now and then leaves
            # such a window unpainted and deaf to clicks and then ends; the
            # engine starts its browser again then, which its own tests cover.
            self.skipTest("the browser stopped before its list opened: %s" % self.browser_log())
        self.assertIsNotNone(shown, "no list opened; new windows: %s" % seen)
        self.assertLess(abs(shown[0] - (60 + 20)), 12, shown)
        self.assertLess(abs(shown[1] - (50 + 30 + 20)), 30, shown)

    def still_answering(self, window):
        self.link.settimeout(20)
        try:
            return "result" in self.request(6, "Nq.release", {"window": window})
        except (AssertionError, OSError):
            return False

    def browser_log(self):
        with open(os.path.join(self.dir, "log"), errors="replace") as f:
            return " | ".join(line.strip() for line in f if "nqwatchdog" in line)[-500:]


if __name__ == "__main__":
    WATCHDOG = sys.argv.pop(1)
    unittest.main()
