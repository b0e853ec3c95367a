"""The console at a terminal, as a person meets it: the real executable on a
pseudo-terminal, typed at a person's pace (each command once the last one has
answered, never a `wait`), with what the console prints in between read as it
comes.

The executable under test is the one named by QX_APP (CTest gives the dev
build); the registration runs it through ./run, which starts the devserver on
a free port and a data folder of the test's own.

    QX_APP=build/dev/host/qxportal python3 tests/scripts/test_console_pty.py
"""

import os
import pty
import select
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import unittest

# The paths and the bounds on a loaded machine are the run script tests' own.
from test_run import APP, END_BOUND, ROOT, RUN, START_BOUND, STEP_BOUND  # noqa: E402,F401


class Terminal:
    """The terminal side of a pseudo-terminal: what was shown, and typing."""

    def __init__(self, fd):
        self.fd = fd
        self.shown = b""

    def text(self, since=0):
        return self.shown[since:].decode("utf-8", "replace")

    def await_shown(self, text, since=0, bound=STEP_BOUND):
        """Reads until `text` is shown after byte `since`; the length of what
        was shown then."""
        needle = text.encode()
        deadline = time.monotonic() + bound
        while needle not in self.shown[since:]:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("never shown: %r\n--- the terminal ---\n%s" % (text, self.text()))
            ready, _, _ = select.select([self.fd], [], [], min(left, 1.0))
            if not ready:
                continue
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:  # the other side is closed
                chunk = b""
            if not chunk:
                raise AssertionError("the terminal closed before %r\n%s" % (text, self.text()))
            self.shown += chunk
        return self.shown.index(needle, since) + len(needle)

    def enter(self, line, answer="ok", bound=STEP_BOUND):
        """Types `line` and Enter as a person does, once the prompt is back,
        and reads until its answer and the prompt after it."""
        start = len(self.shown)
        os.write(self.fd, line.encode() + b"\r")
        answered = self.await_shown("%s\r\n%s" % (line, answer), since=start, bound=bound)
        return self.await_shown("\n> ", since=answered, bound=bound)


class QuickRegistrationAtAPersonsPace(unittest.TestCase):
    """The notices of a registration come and go while the console waits for
    the next command; they and the screens the steps lead to are printed."""

    def setUp(self):
        if not os.access(APP, os.X_OK):
            self.skipTest("no executable at %s (set QX_APP)" % APP)
        self.tmp = tempfile.mkdtemp(prefix="qx-console-pty-")
        env = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
        env.update({"QX_APP": APP, "QX_DATA_DIR": os.path.join(self.tmp, "data"), "QX_PORT": "0"})
        self.pid, fd = pty.fork()
        if self.pid == 0:
            os.chdir(ROOT)
            os.execve(RUN, [RUN], env)
        self.terminal = Terminal(fd)
        self.status = None

    def tearDown(self):
        # The terminal closing ends a run still on, and every process of it.
        os.close(self.terminal.fd)
        if self.wait_end() is None:
            os.killpg(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def wait_end(self, bound=END_BOUND):
        """The run's exit status once it has ended; None when it is still on
        after `bound` seconds."""
        if self.status is None:
            pidfd = os.pidfd_open(self.pid)
            try:
                select.select([pidfd], [], [], bound)
                pid, status = os.waitpid(self.pid, os.WNOHANG)
                if pid:
                    self.status = os.waitstatus_to_exitcode(status)
            finally:
                os.close(pidfd)
        return self.status

    def test_the_notices_and_the_screens_are_printed_while_it_waits(self):
        t = self.terminal
        t.await_shown("\n> ", bound=START_BOUND)
        t.enter("scroll 100 300 1125 0")
        t.await_shown('"登录"')
        # The panel checks the game's version, then shows its form.
        start = len(t.shown)
        t.enter("tap 登录")
        t.await_shown('"快速注册"', since=start)
        for line in ("tap 快速注册", "tap 输入用户名", "type player01", "tap 8-16位字符组成", "type pw123456"):
            t.enter(line)
        start = len(t.shown)
        t.enter("tap 完成注册")
        # Nothing more is typed: the panel registers, logs in and closes.
        registered = t.await_shown('alert "注册成功"', since=start)
        logged_in = t.await_shown('alert "登录成功"', since=registered)
        t.await_shown("当前用户: player01", since=logged_in)
        self.assertIn("\x1b[Kscreen 375x667 portrait", t.text(logged_in), "the page, printed when it settled")
        os.write(t.fd, b"quit\r")
        self.assertEqual(self.wait_end(), 0)


class FlowControl(unittest.TestCase):
    """Ctrl-S at the prompt does not stop the output; the terminal is as it
    was once the console ends."""

    def setUp(self):
        if not os.access(APP, os.X_OK):
            self.skipTest("no executable at %s (set QX_APP)" % APP)
        self.tmp = tempfile.mkdtemp(prefix="qx-console-pty-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_ctrl_s_is_a_key_not_a_stop(self):
        master, slave = os.openpty()
        before = termios.tcgetattr(slave)
        env = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
        app = subprocess.Popen([APP, "--home", os.path.join(self.tmp, "home")], stdin=slave, stdout=slave,
                               stderr=subprocess.DEVNULL, env=env, start_new_session=True)
        try:
            t = Terminal(master)
            t.await_shown("\n> ", bound=START_BOUND)
            os.write(master, b"\x13")  # Ctrl-S
            t.enter("fly", 'unknown command "fly"')
            os.write(master, b"\x11")  # Ctrl-Q does nothing either
            t.enter("fly", 'unknown command "fly"')
            self.assertFalse(termios.tcgetattr(slave)[0] & termios.IXON)
            os.write(master, b"quit\r")
            self.assertEqual(app.wait(timeout=END_BOUND), 0)
            self.assertEqual(termios.tcgetattr(slave), before, "the terminal is restored")
        finally:
            if app.poll() is None:
                app.kill()
                app.wait()
            os.close(master)
            os.close(slave)


if __name__ == "__main__":
    unittest.main()
