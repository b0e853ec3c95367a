"""./run as a person meets it: a session driven through standard input on a
data folder of its own, without a desktop Secret Service.

The executable under test is the one named by QX_APP (CTest gives the dev
build), so that nothing builds the release preset here; everything else is the
run script's own doing. Each run starts in a session and process group of its
own and carries a marker in its environment, by which the processes it leaves
behind, if any, are found.

    QX_APP=build/dev/host/qxportal python3 tests/scripts/test_run.py
"""

import os
import pty
import select
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
import time
import unittest
import uuid

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RUN = os.path.join(ROOT, "run")
APP = os.environ.get("QX_APP", os.path.join(ROOT, "build", "dev", "host", "qxportal"))

# Bounds, in seconds, for what a loaded machine may take; a run that works
# never comes near them.
START_BOUND = 120
STEP_BOUND = 60
END_BOUND = 60


def described(pids):
    """Each pid with its command line, for a failure's message."""
    lines = []
    for pid in pids:
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                lines.append("%d %s" % (pid, f.read().replace(b"\0", b" ").decode("utf-8", "replace")))
        except OSError:
            lines.append("%d (gone)" % pid)
    return "processes of the run are left:\n" + "\n".join(lines)


def processes_with_marker(marker):
    """Pids of live processes whose environment holds `marker`."""
    found = []
    needle = marker.encode()
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                if needle in f.read():
                    with open("/proc/%s/stat" % name, "rb") as s:
                        state = s.read().rsplit(b")", 1)[1].split()[0]
                    if state != b"Z":
                        found.append(int(name))
        except OSError:
            pass
    return found


class Run:
    """One ./run on `data`, its standard input a pipe held by the test."""

    def __init__(self, data, extra_env=None):
        self.marker = "QX_RUN_TEST_MARK=" + uuid.uuid4().hex
        env = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
        env.update({"QX_APP": APP, "QX_DATA_DIR": data, "QX_PORT": "0"})
        env["QX_RUN_TEST_MARK"] = self.marker.split("=", 1)[1]
        env.update(extra_env or {})
        self.proc = subprocess.Popen(
            [RUN], cwd=ROOT, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, start_new_session=True)
        self.out = b""
        self.err = b""
        self._changed = threading.Condition()
        self._readers = [threading.Thread(target=self._read, args=(self.proc.stdout, "out"), daemon=True),
                         threading.Thread(target=self._read, args=(self.proc.stderr, "err"), daemon=True)]
        for reader in self._readers:
            reader.start()

    def _read(self, pipe, name):
        while True:
            chunk = os.read(pipe.fileno(), 65536)
            with self._changed:
                if chunk:
                    setattr(self, name, getattr(self, name) + chunk)
                self._changed.notify_all()
            if not chunk:
                return

    def output(self):
        with self._changed:
            return self.out.decode("utf-8", "replace")

    def await_output(self, text, since=0, bound=STEP_BOUND):
        """Waits until `text` is in the output after byte `since`; the
        output's length then."""
        needle = text.encode()
        deadline = time.monotonic() + bound
        with self._changed:
            while needle not in self.out[since:]:
                left = deadline - time.monotonic()
                if left <= 0 or (self.proc.poll() is not None and not any(r.is_alive() for r in self._readers)):
                    raise AssertionError("never shown: %r\n--- output ---\n%s\n--- errors ---\n%s" % (
                        text, self.out.decode("utf-8", "replace"), self.err.decode("utf-8", "replace")))
                self._changed.wait(min(left, 1.0))
            return len(self.out)

    def send(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()

    def send_until(self, text, bound=STEP_BOUND):
        """Lets the application's time pass until the screen shows `text`."""
        deadline = time.monotonic() + bound
        while True:
            with self._changed:
                start = len(self.out)
            for line in ("wait 0.5", "show", "probe"):
                self.send(line)
            end = self.await_output('unknown command "probe"', since=start)
            with self._changed:
                probe = self.out[start:end]
            screen = probe[probe.find(b"> show\n"):]
            if text.encode() in screen:
                return
            if time.monotonic() > deadline:
                raise AssertionError("the screen never showed %r\n--- last screen ---\n%s" % (
                    text, screen.decode("utf-8", "replace")))

    def command(self, line, answer):
        """Runs `line` and expects `answer` after it."""
        with self._changed:
            start = len(self.out)
        self.send(line)
        return self.await_output("> %s\n%s" % (line, answer), since=start)

    def wait_end(self, bound=END_BOUND):
        status = self.proc.wait(timeout=bound)
        for reader in self._readers:
            reader.join(timeout=bound)
        return status

    def close(self):
        """Ends the run, whatever state it is in, and its process group."""
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except OSError:
                pass
            self.proc.wait()
        for pipe in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                pipe.close()
            except OSError:
                pass
        for pid in processes_with_marker(self.marker):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


class RunTestCase(unittest.TestCase):
    def setUp(self):
        if not os.access(APP, os.X_OK):
            self.skipTest("no executable at %s (set QX_APP)" % APP)
        self.tmp = tempfile.mkdtemp(prefix="qx-run-test-")
        self.data = os.path.join(self.tmp, "data")
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            run.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, **kw):
        run = Run(self.data, **kw)
        self.runs.append(run)
        return run

    def started(self):
        """A run whose application shows its first screen."""
        run = self.start()
        run.await_output("screen 375x667 portrait\n", bound=START_BOUND)
        return run

    def assert_nothing_left(self, run):
        left = processes_with_marker(run.marker)
        self.assertEqual(left, [], described(left))

    def mode(self, name):
        return stat.S_IMODE(os.stat(os.path.join(self.data, name)).st_mode)


class StoredPassword(RunTestCase):
    def test_the_next_run_logs_the_registered_player_in_by_itself(self):
        first = self.started()
        first.command("scroll 100 300 1125 0", "ok")
        first.send_until("\"登录\"")
        first.command("tap 登录", "ok")
        first.send_until("\"快速注册\"")
        for line in ("tap 快速注册", "tap 输入用户名", "type player01", "tap 8-16位字符组成", "type pw123456",
                     "tap 完成注册"):
            first.command(line, "ok")
        first.send_until("当前用户: player01")
        first.command("quit", "")
        self.assertEqual(first.wait_end(), 0)

        # What keeps the password is the user's alone.
        for name, mode in (("", 0o700), ("keyring", 0o700), ("keyring.secret", 0o600), ("app.log", 0o600),
                           ("devserver.log", 0o600), ("devserver.sqlite3", 0o600)):
            self.assertEqual(oct(self.mode(name)), oct(mode), name or "the data folder")

        second = self.started()
        second.send_until("\"登录\"")
        second.command("tap 登录", "ok")
        second.send_until("当前用户: player01")
        self.assertNotIn("\"快速注册\"", second.output(), "the form is never shown")
        second.command("quit", "")
        self.assertEqual(second.wait_end(), 0)


class EveryEnding(RunTestCase):
    """However the run ends, no process of it is left."""

    def test_each_way_of_ending_leaves_no_process(self):
        cases = [
            ("quit", lambda run: run.send("quit"), 0),
            ("end of input", lambda run: run.proc.stdin.close(), 0),
            ("Ctrl-C", lambda run: os.killpg(run.proc.pid, signal.SIGINT), None),
            ("the terminal closing", lambda run: os.killpg(run.proc.pid, signal.SIGHUP), None),
            ("kill of ./run", lambda run: os.kill(run.proc.pid, signal.SIGTERM), None),
        ]
        for name, end, status in cases:
            with self.subTest(name):
                run = self.started()
                self.assertTrue(processes_with_marker(run.marker))
                end(run)
                # The application never quits by itself: only the ending ends it.
                code = run.wait_end()
                if status is not None:
                    self.assertEqual(code, status)
                self.assert_nothing_left(run)


    def test_a_terminal_ends_it_by_ctrl_c_or_by_closing(self):
        cases = [
            # Ctrl-C at the prompt: the line typed so far is ended, so that
            # what the terminal shows next starts on a line of its own.
            ("Ctrl-C", lambda fd: os.write(fd, b"\x03"), b"> sho\r\n"),
            # The terminal closing: a hang-up for every process of the run.
            ("the terminal closing", os.close, None),
        ]
        for name, end, shown in cases:
            with self.subTest(name):
                marker = "QX_RUN_TEST_MARK=" + uuid.uuid4().hex
                env = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
                env.update({"QX_APP": APP, "QX_DATA_DIR": self.data, "QX_PORT": "0"})
                env["QX_RUN_TEST_MARK"] = marker.split("=", 1)[1]
                pid, fd = pty.fork()
                if pid == 0:
                    os.execve(RUN, [RUN], env)
                try:
                    out = read_terminal(fd, b"\n> ")
                    os.write(fd, b"sho")
                    out += read_terminal(fd, b"sho")
                    end(fd)
                    if shown is not None:
                        out += read_terminal(fd, None)
                        self.assertTrue(out.endswith(shown), out[-200:])
                    _, status = os.waitpid(pid, 0)
                    left = processes_with_marker(marker)
                    self.assertEqual(left, [], described(left))
                finally:
                    if shown is not None:
                        os.close(fd)
                    for left in processes_with_marker(marker):
                        os.kill(left, signal.SIGKILL)


def read_terminal(fd, needle, bound=START_BOUND):
    """What the terminal shows until `needle` (until it closes when None)."""
    out = b""
    deadline = time.monotonic() + bound
    while needle is None or needle not in out:
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError("never shown: %r\n%s" % (needle, out.decode("utf-8", "replace")))
        ready, _, _ = select.select([fd], [], [], min(left, 1.0))
        if not ready:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # the terminal's other side is closed
            chunk = b""
        if not chunk:
            if needle is None:
                return out
            raise AssertionError("the terminal closed before %r\n%s" % (needle, out.decode("utf-8", "replace")))
        out += chunk
    return out


class OneRunPerDataFolder(RunTestCase):
    def test_a_second_run_refuses_and_leaves_the_first_alone(self):
        first = self.started()
        first.command("fly", "unknown command")
        with open(os.path.join(self.data, "app.log"), "rb") as f:
            log = f.read()

        second = self.start()
        self.assertEqual(second.wait_end(), 1)
        self.assertIn("is in use by another ./run", second.err.decode())
        self.assertEqual(second.out, b"")
        with open(os.path.join(self.data, "app.log"), "rb") as f:
            self.assertEqual(f.read(), log)

        first.command("show", "screen 375x667")
        first.send("quit")
        self.assertEqual(first.wait_end(), 0)
        self.assert_nothing_left(first)


class Usage(unittest.TestCase):
    def test_help_prints_the_usage_only(self):
        done = subprocess.run([RUN, "--help"], capture_output=True, timeout=END_BOUND,
                              env=dict(os.environ, QX_APP="/nonexistent"))
        self.assertEqual(done.returncode, 0)
        self.assertTrue(done.stdout.startswith(b"usage: ./run [--fresh]\n"), done.stdout)
        self.assertEqual(done.stderr, b"")


if __name__ == "__main__":
    unittest.main()
