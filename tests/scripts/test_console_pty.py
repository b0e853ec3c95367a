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


class RunAtATerminal(unittest.TestCase):
    """./run on a pseudo-terminal of its own, with a data folder of the test's.
    With `job_control`, the terminal's session leader plays a shell with job
    control: it runs ./run as a job of its own, in the foreground of the
    terminal, so that Ctrl-Z stops the job (a session leader's own group has
    no shell to continue it, and the kernel does not stop it)."""

    job_control = False

    def setUp(self):
        if not os.access(APP, os.X_OK):
            self.skipTest("no executable at %s (set QX_APP)" % APP)
        self.tmp = tempfile.mkdtemp(prefix="qx-console-pty-")
        env = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
        env.update({"QX_APP": APP, "QX_DATA_DIR": os.path.join(self.tmp, "data"), "QX_PORT": "0"})
        self.pid, fd = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(ROOT)
                if self.job_control:
                    self.run_as_a_job(env)
                os.execve(RUN, [RUN], env)
            finally:
                os._exit(127)
        self.terminal = Terminal(fd)
        self.status = None

    @staticmethod
    def run_as_a_job(env):
        """In the session leader: what a shell does for a command typed at its
        prompt; ends with the job's status."""
        job = os.fork()
        if job == 0:
            os.setpgid(0, 0)
            signal.signal(signal.SIGTTOU, signal.SIG_IGN)
            os.tcsetpgrp(0, os.getpid())
            signal.signal(signal.SIGTTOU, signal.SIG_DFL)
            os.execve(RUN, [RUN], env)
        try:
            os.setpgid(job, job)
        except OSError:  # the job has set it, or has exec'd already
            pass
        _, status = os.waitpid(job, 0)
        os._exit(os.waitstatus_to_exitcode(status) & 0xFF)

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


class QuickRegistrationAtAPersonsPace(RunAtATerminal):
    """The notices of a registration come and go while the console waits for
    the next command; they and the screens the steps lead to are printed."""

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


def console_mode(fd):
    """Whether the terminal is as the console sets it: no echo, no canonical
    input, no flow control."""
    iflag, _, _, lflag = termios.tcgetattr(fd)[:4]
    return not (lflag & (termios.ECHO | termios.ICANON)) and not (iflag & termios.IXON)


def state_of(group, name):
    """The state letter (R, S, T...) of the process called `name` in the
    process group, or None."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        if comm == name and int(fields[2]) == group:
            return fields[0]
    return None


def finish_help_once(test, t):
    """Ends the line "hel" being typed with "p" and Enter: the command is
    typed once and answered once."""
    start = len(t.shown)
    os.write(t.fd, b"p\r")
    t.await_shown("game pay", since=start)
    t.await_shown("\n> ", since=start)
    test.assertTrue(t.text(start).startswith("p\r\nshow "), "typed once, answered once: %r" % t.text(start))
    test.assertEqual(t.text(start).count("end the session"), 1)


def await_true(condition, what, terminal):
    """Waits, with a bound, until `condition()` holds (a real process's state
    or the terminal's mode); the terminal is shown when it never does."""
    deadline = time.monotonic() + STEP_BOUND
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("never: %s\n--- the terminal ---\n%s" % (what, terminal.text()))
        time.sleep(0.05)


class SuspendAndResume(RunAtATerminal):
    """Ctrl-Z gives the terminal back to the shell as the console found it;
    when the job goes on (fg), the console takes it again and shows the prompt
    and the line being typed."""

    job_control = True

    def await_true(self, condition, what):
        await_true(condition, what, self.terminal)

    def tearDown(self):
        if getattr(self, "job", None):
            try:
                os.killpg(self.job, signal.SIGCONT)
            except ProcessLookupError:
                pass
        super().tearDown()

    def test_ctrl_z_gives_the_terminal_back_and_fg_takes_it_again(self):
        t = self.terminal
        t.await_shown("\n> ", bound=START_BOUND)
        self.assertTrue(console_mode(t.fd))
        self.job = os.tcgetpgrp(t.fd)
        start = len(t.shown)
        os.write(t.fd, b"hel")
        t.await_shown("hel", since=start)

        os.write(t.fd, b"\x1a")  # Ctrl-Z
        self.await_true(lambda: state_of(self.job, "qxportal") == "T", "the application stopped")
        iflag, _, _, lflag = termios.tcgetattr(t.fd)[:4]
        self.assertTrue(lflag & termios.ECHO and lflag & termios.ICANON and iflag & termios.IXON,
                        "the terminal is given back as the console found it")

        # fg: the shell continues the job in the foreground.
        start = len(t.shown)
        os.killpg(self.job, signal.SIGCONT)
        t.await_shown("\r\x1b[K> hel", since=start)
        self.assertTrue(console_mode(t.fd))
        finish_help_once(self, t)

        # Stopped and continued again, the run still ends as usual.
        os.write(t.fd, b"\x1a")
        self.await_true(lambda: state_of(self.job, "qxportal") == "T", "the application stopped again")
        os.killpg(self.job, signal.SIGCONT)
        self.await_true(lambda: console_mode(t.fd), "the console has the terminal again")
        os.write(t.fd, b"quit\r")
        self.assertEqual(self.wait_end(), 0)


class UnderARealShell(unittest.TestCase):
    """bash -i on a pseudo-terminal of its own runs the application as a job,
    as a person's shell does. Ctrl-Z, bg and fg at the shell, and stops and
    continues sent from outside, in several orders: each time the job comes
    back to the front (fg), the console has the terminal in its own mode
    again, shows its prompt with the line being typed, and answers that line
    once. bash's fg sends no signal to a job that already runs (after bg, or
    after a continue from outside)."""

    SHELL_PROMPT = "shell$ "

    def setUp(self):
        if not os.access(APP, os.X_OK):
            self.skipTest("no executable at %s (set QX_APP)" % APP)
        self.bash = shutil.which("bash")
        if not self.bash:
            self.skipTest("no bash")
        self.tmp = tempfile.mkdtemp(prefix="qx-console-pty-")
        env = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
        env.update({"PS1": self.SHELL_PROMPT, "TERM": "dumb", "INPUTRC": "/dev/null", "HISTFILE": "/dev/null"})
        self.pid, fd = pty.fork()
        if self.pid == 0:
            try:
                os.execve(self.bash, [self.bash, "--norc", "--noprofile", "-i"], env)
            finally:
                os._exit(127)
        self.terminal = Terminal(fd)
        self.job = None

    def tearDown(self):
        if self.job:
            for sig in (signal.SIGKILL, signal.SIGCONT):
                try:
                    os.killpg(self.job, sig)
                except ProcessLookupError:
                    pass
        os.close(self.terminal.fd)
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def await_true(self, condition, what):
        await_true(condition, what, self.terminal)

    def state(self):
        return state_of(self.job, "qxportal")

    def at_the_shell(self, line):
        """Types a line at the shell's prompt; returns once the shell has
        taken it."""
        t = self.terminal
        start = len(t.shown)
        os.write(t.fd, line.encode() + b"\r")
        t.await_shown(line, since=start)

    def ctrl_z(self):
        start = len(self.terminal.shown)
        os.write(self.terminal.fd, b"\x1a")
        self.await_true(lambda: self.state() == "T", "the application stopped (Ctrl-Z)")
        self.terminal.await_shown(self.SHELL_PROMPT, since=start)

    def stop_from_outside(self):
        """SIGSTOP to the job in the foreground: the shell takes the terminal."""
        start = len(self.terminal.shown)
        self.stop_in_the_background()
        self.terminal.await_shown(self.SHELL_PROMPT, since=start)

    def stop_in_the_background(self):
        os.killpg(self.job, signal.SIGSTOP)
        self.await_true(lambda: self.state() == "T", "the application stopped (SIGSTOP)")

    def continue_from_outside(self):
        os.killpg(self.job, signal.SIGCONT)
        self.await_true(lambda: self.state() not in ("T", None), "the application goes on (SIGCONT)")

    def bg(self):
        start = len(self.terminal.shown)
        self.at_the_shell("bg")
        self.await_true(lambda: self.state() not in ("T", None), "the application goes on (bg)")
        self.terminal.await_shown(self.SHELL_PROMPT, since=start)

    def test_the_console_comes_back_to_the_front_whatever_the_order(self):
        t = self.terminal
        t.await_shown(self.SHELL_PROMPT, bound=START_BOUND)
        start = len(t.shown)
        os.write(t.fd, ("%s --home %s 2>/dev/null\r" % (APP, os.path.join(self.tmp, "home"))).encode())
        t.await_shown("\n> ", since=start, bound=START_BOUND)
        self.job = os.tcgetpgrp(t.fd)
        self.assertTrue(console_mode(t.fd))

        orders = {
            "Ctrl-Z, bg, fg": [self.ctrl_z, self.bg],
            "Ctrl-Z, fg": [self.ctrl_z],
            "stop, continue, fg": [self.stop_from_outside, self.continue_from_outside],
            "stop, fg": [self.stop_from_outside],
            "Ctrl-Z, continue, fg": [self.ctrl_z, self.continue_from_outside],
            "stop, bg, stop, continue, fg": [self.stop_from_outside, self.bg, self.stop_in_the_background,
                                             self.continue_from_outside],
            "Ctrl-Z, bg, stop, fg": [self.ctrl_z, self.bg, self.stop_in_the_background],
        }
        for name, steps in orders.items():
            with self.subTest(order=name):
                start = len(t.shown)
                os.write(t.fd, b"hel")
                t.await_shown("hel", since=start)
                for step in steps:
                    step()
                start = len(t.shown)
                self.at_the_shell("fg")
                t.await_shown("\r\x1b[K> hel", since=start)
                self.assertTrue(console_mode(t.fd), "the console's mode while it is in front")
                finish_help_once(self, t)

        start = len(t.shown)
        os.write(t.fd, b"quit\r")
        t.await_shown(self.SHELL_PROMPT, since=start, bound=END_BOUND)
        self.await_true(lambda: self.state() is None, "the application ended")
        self.job = None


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
