#!/usr/bin/env python3
"""The engine's native browser watchdog, run on its own with a stand-in
browser: the link is offered only to the token's holder and strangers do not
block it; the protocol pipe is relayed both ways; the browser's whole process
group ends when the link closes, and the link closes when the browser ends.

Usage: watchdog_test.py <nqwatchdog binary>
"""
import os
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


if __name__ == "__main__":
    WATCHDOG = sys.argv.pop(1)
    unittest.main()
