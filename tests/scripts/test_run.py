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
import random
import re
import select
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse
import uuid

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RUN = os.path.join(ROOT, "run")
APP = os.environ.get("QX_APP", os.path.join(ROOT, "build", "dev", "host", "qxportal"))

# Bounds, in seconds, for what a loaded machine may take; a run that works
# never comes near them.
START_BOUND = 120
STEP_BOUND = 60
END_BOUND = 60

# The file by which a run knows a data folder as its own.
MARK = "qxportal-data.tag"


def snapshot(folder):
    """Every entry below `folder`: its kind, mode, times and content."""
    found = {}
    for path, folders, files in os.walk(folder):
        for name in folders + files:
            full = os.path.join(path, name)
            info = os.lstat(full)
            content = None
            if stat.S_ISREG(info.st_mode):
                with open(full, "rb") as f:
                    content = f.read()
            elif stat.S_ISLNK(info.st_mode):
                content = os.readlink(full)
            found[os.path.relpath(full, folder)] = (info.st_mode, info.st_mtime_ns, content)
    return found


def planted(folder, plant):
    """Makes `folder` anew, private, with what `plant` puts there; answers its
    snapshot."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder, 0o700)
    plant(folder)
    return snapshot(folder)


def earlier_run_folder(folder):
    """A data folder as the run made it before its folders carried a mark."""
    import sqlite3
    os.makedirs(os.path.join(folder, "home", "Library", "Preferences"), 0o700)
    os.makedirs(os.path.join(folder, "keyring"), 0o700)
    os.makedirs(os.path.join(folder, "tmp", "bundle"), 0o700)
    database = sqlite3.connect(os.path.join(folder, "devserver.sqlite3"))
    database.execute("CREATE TABLE accounts (username TEXT PRIMARY KEY, password TEXT)")
    database.execute("INSERT INTO accounts VALUES ('player01', 'x')")
    database.commit()
    database.close()
    for name, text in (("app.log", ""), ("devserver.log", "listening\n"), ("keyring.log", ""), ("run.lock", ""),
                       ("tmp/ready", "devserver listening on 8510\n"),
                       ("home/Library/Preferences/defaults.plist", "<plist/>")):
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)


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


def lock_holders(pids, folder):
    """Those of `pids` that hold a lock (flock) on `folder` or on a file in
    it, by the descriptors their /proc/PID/fdinfo shows a lock on."""
    holders = []
    for pid in pids:
        try:
            fds = os.listdir("/proc/%d/fdinfo" % pid)
        except OSError:
            continue
        for fd in fds:
            try:
                with open("/proc/%d/fdinfo/%s" % (pid, fd)) as f:
                    locked = any(line.startswith("lock:") and "FLOCK" in line for line in f)
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if locked and (target == folder or target.startswith(folder + "/")):
                holders.append(pid)
                break
    return holders


class Run:
    """One ./run on `data`, its standard input a pipe held by the test."""

    def __init__(self, data, extra_env=None, args=(), cwd=ROOT):
        self.marker = "QX_RUN_TEST_MARK=" + uuid.uuid4().hex
        env = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
        env.update({"QX_APP": APP, "QX_DATA_DIR": data, "QX_PORT": "0"})
        env["QX_RUN_TEST_MARK"] = self.marker.split("=", 1)[1]
        env.update(extra_env or {})
        for name in [name for name, value in env.items() if value is None]:
            del env[name]
        self.proc = subprocess.Popen(
            [RUN] + list(args), cwd=cwd, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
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
        # The runs' TMPDIR: what they leave in it is seen.
        self.system_tmp = os.path.join(self.tmp, "tmp")
        os.makedirs(self.system_tmp)
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            run.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, extra_env=None, args=()):
        run = Run(self.data, dict({"TMPDIR": self.system_tmp}, **(extra_env or {})), args)
        self.runs.append(run)
        return run

    def started(self, extra_env=None, args=()):
        """A run whose application shows its first screen."""
        run = self.start(extra_env, args)
        run.await_output("screen 375x667 portrait\n", bound=START_BOUND)
        return run

    def assert_nothing_left(self, run):
        left = processes_with_marker(run.marker)
        self.assertEqual(left, [], described(left))

    def assert_nothing_left_soon(self, run):
        """No process of the run is left once the kernel has delivered the
        signals that end them (it does so at once; a loaded machine may take
        a moment to run them)."""
        deadline = time.monotonic() + END_BOUND
        while processes_with_marker(run.marker) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assert_nothing_left(run)

    def assert_no_temporary_files(self):
        """Neither TMPDIR nor the data folder holds a temporary file of a run."""
        self.assertEqual(os.listdir(self.system_tmp), [])
        self.assertFalse(os.path.lexists(os.path.join(self.data, "tmp")))

    def process_pid(self, run, program):
        """The pid of the run's process whose program (or script, for an
        interpreter) is named `program`."""
        for pid in processes_with_marker(run.marker):
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    argv = f.read().split(b"\0")
            except OSError:
                continue
            if any(os.path.basename(arg) == program.encode() for arg in argv[:2]):
                return pid
        self.fail("the run has no %s:\n%s" % (program, described(processes_with_marker(run.marker))))

    def mode(self, name):
        return stat.S_IMODE(os.stat(os.path.join(self.data, name)).st_mode)

    def make_run_folder(self):
        """The data folder as a run leaves it: its own, by its mark."""
        os.makedirs(self.data, 0o700)
        with open(os.path.join(self.data, MARK), "w") as f:
            f.write("made by a run\n")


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
            ("Ctrl-C to ./run alone", lambda run: os.kill(run.proc.pid, signal.SIGINT), None),
            ("Ctrl-\\", lambda run: os.killpg(run.proc.pid, signal.SIGQUIT), None),
            ("SIGQUIT to ./run alone", lambda run: os.kill(run.proc.pid, signal.SIGQUIT), None),
            ("hang-ups twice and together", lambda run: [os.killpg(run.proc.pid, sig) for sig in
                                                          (signal.SIGHUP, signal.SIGHUP, signal.SIGTERM)], None),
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
                self.assertEqual(run.err, b"")
                self.assert_no_temporary_files()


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


    def test_hang_ups_at_random_moments(self):
        """The terminal closes at a moment chosen at random (as the run
        starts its processes, at the prompt, during a payment), its hang-up
        reaching the run twice and with a second signal: nothing of the run
        is left."""
        seed = int(os.environ.get("QX_HANGUP_SEED", random.randrange(1 << 30)))
        chosen = random.Random(seed)
        for attempt in range(int(os.environ.get("QX_HANGUPS", "4"))):
            moment = chosen.choice(["process %d" % n for n in range(1, 8)] + ["prompt", "payment"])
            with self.subTest(attempt=attempt, moment=moment, seed=seed):
                ended = hang_up(self.data, moment, {"TMPDIR": self.system_tmp})
                self.assertEqual(ended["left"], [], described(ended["left"]))
                self.assertLess(ended["seconds"], END_BOUND)
                self.assert_no_temporary_files()
                for folder in ended["socket folders"]:
                    self.assertFalse(os.path.exists(folder), folder)


def run_processes(marker):
    """The run's live processes (pid: command line)."""
    found = {}
    for pid in processes_with_marker(marker):
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                found[pid] = f.read().split(b"\0")
        except OSError:
            pass
    return found


def hang_up(data, moment, extra_env=None):
    """Starts ./run at a terminal on `data` and closes the terminal at
    `moment` ("process N": once the run has N processes; "prompt"; "payment":
    once a payment's request is on its way; "after S": S seconds after the
    start), then sends SIGHUP to the run's process group twice and SIGTERM
    once, as a closing terminal emulator may. What is left: the run's
    processes, the seconds ./run and all its processes took to end, and the
    folders of the private bus's socket that it made."""
    marker = uuid.uuid4().hex
    env = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
    env.update({"QX_APP": APP, "QX_DATA_DIR": data, "QX_PORT": "0", "QX_RUN_TEST_MARK": marker})
    env.update(extra_env or {})
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(RUN, [RUN], env)
    socket_folders = set()
    out = b""
    try:
        def watch():
            for argv in run_processes("QX_RUN_TEST_MARK=" + marker).values():
                for arg in argv:
                    if arg.startswith(b"--config-file="):
                        socket_folders.add(os.path.dirname(arg.split(b"=", 1)[1]))

        def read_until(needle):
            nonlocal out
            deadline = time.monotonic() + START_BOUND
            while needle not in out:
                watch()
                if time.monotonic() > deadline:
                    raise AssertionError("never shown: %r\n%s" % (needle, out.decode("utf-8", "replace")))
                ready, _, _ = select.select([fd], [], [], 0.05)
                if ready:
                    try:
                        out += os.read(fd, 65536)
                    except OSError:
                        raise AssertionError("the run ended before %r\n%s" % (needle, out.decode("utf-8", "replace")))

        if moment.startswith("after "):
            deadline = time.monotonic() + float(moment.split()[1])
            while time.monotonic() < deadline:
                watch()
                ready, _, _ = select.select([fd], [], [], 0.01)
                if ready:
                    try:
                        out += os.read(fd, 65536)
                    except OSError:
                        break
        elif moment.startswith("process "):
            wanted = int(moment.split()[1])
            deadline = time.monotonic() + START_BOUND
            while len(run_processes("QX_RUN_TEST_MARK=" + marker)) < wanted and b"\n> " not in out:
                watch()
                if time.monotonic() > deadline:
                    raise AssertionError("the run never had %d processes" % wanted)
                ready, _, _ = select.select([fd], [], [], 0.001)
                if ready:
                    out += os.read(fd, 65536)
        else:
            read_until(b"\n> ")
        if moment == "payment":
            for line in (b"game pay 6\r", b"tap \xe7\xab\x8b\xe5\x8d\xb3\xe6\x94\xaf\xe4\xbb\x98\r"):
                os.write(fd, line)
                read_until(line.rstrip(b"\r") + b"\r\n")
        watch()
        os.close(fd)
        fd = None
        started = time.monotonic()
        for sig in (signal.SIGHUP, signal.SIGHUP, signal.SIGTERM):
            try:
                os.killpg(pid, sig)
            except OSError:
                pass
        os.waitpid(pid, 0)
        seconds = time.monotonic() - started
        left = []
        deadline = time.monotonic() + END_BOUND
        while time.monotonic() < deadline:
            left = processes_with_marker("QX_RUN_TEST_MARK=" + marker)
            if not left:
                break
            time.sleep(0.05)
        return {"left": left, "seconds": seconds, "all gone": time.monotonic() - started,
                "socket folders": sorted(socket_folders), "shown": out}
    finally:
        if fd is not None:
            os.close(fd)
        for left in processes_with_marker("QX_RUN_TEST_MARK=" + marker):
            os.kill(left, signal.SIGKILL)
        try:
            os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            pass


class StartUpEnding(RunTestCase):
    """A process of the run that ends while the run starts is named, and ends
    the run; the private bus starts no service of its own, and nothing is
    written outside the data folder."""

    KILL_RUNS = """
for p in /proc/[0-9]*; do
  if grep -qa "QX_RUN_TEST_MARK=$QX_RUN_TEST_MARK" "$p/environ" 2>/dev/null &&
     tr '\\0' ' ' < "$p/cmdline" 2>/dev/null | grep -q "%s"; then
    kill -KILL "${p#/proc/}"
    while [ -e "$p" ] && [ "$(sed 's/.*) //' "$p/stat" 2>/dev/null | cut -c1)" != Z ]; do sleep 0.02; done
  fi
done
"""

    def fake(self, name, text):
        folder = os.path.join(self.tmp, "bin")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "w") as f:
            f.write("#!/bin/sh\n" + text)
        os.chmod(os.path.join(folder, name), 0o755)
        return {"PATH": folder + os.pathsep + os.environ["PATH"]}

    def test_a_process_that_ends_while_the_run_starts_ends_it_and_is_named(self):
        python = shutil.which("python3")
        cases = [
            ("the devserver, before it listens", "python3",
             'case "$1" in */devserver.py) kill -KILL $$ ;; esac\nexec "%s" "$@"\n' % python, {},
             1, r"the devserver \(process \d+\) was killed by signal 9 \(SIGKILL\) before it listened; "
             r"its log is {data}/devserver.log"),
            ("the devserver, after it listens, while the run looks for a desktop keyring", "dbus-send",
             self.KILL_RUNS % "devserver.py" + "exit 1\n", {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"},
             137, r"the devserver \(process \d+\) was killed by signal 9 \(SIGKILL\); its log is {data}/devserver.log"),
            ("the bus, while the keyring daemon starts", "gnome-keyring-daemon",
             self.KILL_RUNS % "^dbus-daemon" + "exec sleep 600\n", {},
             137, r"the private D-Bus session bus \(dbus-daemon, process \d+\) was killed by signal 9 \(SIGKILL\); "
             r"its log is {data}/keyring.log"),
            ("the keyring daemon, before it takes its name", "gnome-keyring-daemon", "exit 3\n", {},
             3, r"the private keyring daemon \(gnome-keyring-daemon, process \d+\) exited with status 3; "
             r"its log is {data}/keyring.log"),
        ]
        home = os.path.join(self.tmp, "home")
        for name, program, text, env, status, said in cases:
            with self.subTest(name):
                shutil.rmtree(os.path.join(self.tmp, "bin"), ignore_errors=True)
                os.makedirs(home, exist_ok=True)
                run = self.start(dict(self.fake(program, text), HOME=home, **env))
                try:
                    self.assertEqual(run.wait_end(), status, run.err.decode())
                    # (The shell may say first that its job was killed.)
                    self.assertRegex(run.err.decode(), "(^|\n)run: " + said.format(data=re.escape(self.data)) + "\n$")
                    self.assert_nothing_left_soon(run)
                    self.assert_no_temporary_files()
                    self.assertEqual(os.listdir(home), [])
                finally:
                    run.close()

    def test_the_private_bus_starts_no_service(self):
        done = subprocess.run(
            [os.path.join(ROOT, "scripts", "with-secret-service.sh"), "dbus-send", "--session", "--print-reply",
             "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListActivatableNames"],
            capture_output=True, timeout=END_BOUND, env=dict(os.environ, TMPDIR=self.system_tmp))
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertEqual(re.findall(r'string "([^"]*)"', done.stdout.decode()), ["org.freedesktop.DBus"])
        self.assertEqual(os.listdir(self.system_tmp), [])


class KilledRun(RunTestCase):
    """A process of the run that is killed outright (as a clean-up that is
    stuck is, after its grace) takes every process it started with it; the
    run says which one ended, and the data folder is free for the next run,
    which removes what the killed one left of its temporary files."""

    def test_a_killed_process_is_named_and_leaves_nothing_after_the_next_run(self):
        data = self.data
        cases = [
            # What is killed; the program named so; what ./run says then.
            ("the application", "qxportal",
             "run: the application (qxportal, process {pid}) was killed by signal 9 (SIGKILL); "
             "its log is %s/app.log\n" % data),
            ("the launcher", "with-secret-service.sh",
             "run: the launcher of the private bus and keyring (with-secret-service.sh, process {pid}) was killed "
             "by signal 9 (SIGKILL); its log is %s/app.log\n" % data),
            ("the devserver", "devserver.py",
             "run: the devserver (process {pid}) was killed by signal 9 (SIGKILL); its log is %s/devserver.log\n"
             % data),
            ("the bus", "dbus-daemon",
             "run: the private D-Bus session bus (dbus-daemon, process {pid}) was killed by signal 9 (SIGKILL); "
             "its log is %s/keyring.log\n" % data),
            ("the keyring daemon", "gnome-keyring-daemon",
             "run: the private keyring daemon (gnome-keyring-daemon, process {pid}) was killed by signal 9 "
             "(SIGKILL); its log is %s/keyring.log\n" % data),
            # ./run itself can say nothing.
            ("./run", None, None),
        ]
        for name, program, said in cases:
            with self.subTest(name):
                run = self.started()
                try:
                    pid = self.process_pid(run, program) if program else run.proc.pid
                    os.kill(pid, signal.SIGKILL)
                    code = run.wait_end()
                    self.assert_nothing_left_soon(run)
                    if said is not None:
                        self.assertEqual(code, 128 + signal.SIGKILL)
                        self.assertTrue(run.err.decode().endswith(said.format(pid=pid)), run.err.decode())
                finally:
                    run.close()

                following = self.started()
                following.command("show", "screen 375x667")
                following.send("quit")
                self.assertEqual(following.wait_end(), 0)
                self.assert_nothing_left(following)
                self.assertEqual(following.err, b"")
                self.assert_no_temporary_files()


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

        # The run script alone holds the lock: a daemon of the run that
        # outlived it would keep the folder from every later run.
        run_processes = processes_with_marker(first.marker)
        self.assertEqual(lock_holders(run_processes, self.data), [first.proc.pid], described(run_processes))

        second = self.start()
        self.assertEqual(second.wait_end(), 1)
        self.assertIn("is in use by another ./run: process %d (" % first.proc.pid, second.err.decode())
        self.assertEqual(second.out, b"")
        with open(os.path.join(self.data, "app.log"), "rb") as f:
            self.assertEqual(f.read(), log)

        first.command("show", "screen 375x667")
        first.send("quit")
        self.assertEqual(first.wait_end(), 0)
        self.assert_nothing_left(first)

    def test_a_removed_lock_file_does_not_let_a_second_run_in(self):
        first = self.started()
        # What a person may delete by hand in the data folder.
        for name in os.listdir(self.data):
            if "lock" in name:
                os.remove(os.path.join(self.data, name))

        second = self.start()
        self.assertEqual(second.wait_end(), 1)
        self.assertIn("is in use by another ./run", second.err.decode())
        first.send("quit")
        self.assertEqual(first.wait_end(), 0)


class DataFolder(RunTestCase):
    """An existing data folder, and what is planted in it, is checked before
    the run writes or reads anything there."""

    def refused(self, reason, named):
        run = self.start()
        run.proc.stdin.close()
        self.assertEqual(run.wait_end(), 1, "%s: not refused\n%s" % (reason, run.err.decode()))
        self.assertIn(named, run.err.decode(), reason)
        self.assertEqual(run.out, b"", reason)
        self.assert_nothing_left(run)
        return run.err.decode()

    def test_a_folder_others_can_use_or_that_is_no_folder_is_refused(self):
        os.makedirs(self.data)
        os.chmod(self.data, 0o777)
        self.refused("a folder that others can write", '"%s" can be written by other users' % self.data)
        self.assertEqual(os.listdir(self.data), [])
        os.chmod(self.data, 0o700)

        if os.geteuid() == 0:
            os.chown(self.data, 65534, 65534)
            self.refused("a folder of another user", '"%s" belongs to another user' % self.data)
            self.assertEqual(os.listdir(self.data), [])
        os.rmdir(self.data)

        with open(self.data, "w") as f:
            f.write("not a folder")
        self.refused("a file", '"%s" is not a folder' % self.data)

    def test_nothing_planted_in_the_folder_is_written_or_read_through(self):
        elsewhere = os.path.join(self.tmp, "elsewhere")
        os.makedirs(elsewhere)
        victim = os.path.join(self.tmp, "victim")
        keep = b"what another file holds\n"

        def link(name, target=victim):
            os.symlink(target, os.path.join(self.data, name))

        def planted_secret(mode, owner=None):
            def plant(name):
                path = os.path.join(self.data, name)
                with open(path, "wb") as f:
                    f.write(b"00" * 32)
                os.chmod(path, mode)
                if owner is not None:
                    os.chown(path, owner, owner)
            return plant

        cases = [
            ("devserver.log", link, "is a symbolic link"),
            ("app.log", link, "is a symbolic link"),
            ("devserver.sqlite3", link, "is a symbolic link"),
            ("keyring.secret", link, "is a symbolic link"),
            ("keyring", lambda name: link(name, elsewhere), "is a symbolic link"),
            ("keyring.secret", planted_secret(0o644), "can be read by other users"),
            ("keyring.secret", planted_secret(0o620), "can be written by other users"),
        ]
        if os.geteuid() == 0:
            cases.append(("keyring.secret", planted_secret(0o600, 65534), "belongs to another user"))
        for name, plant, reason in cases:
            with self.subTest(name=name, reason=reason):
                shutil.rmtree(self.data, ignore_errors=True)
                self.make_run_folder()
                with open(victim, "wb") as f:
                    f.write(keep)
                os.chmod(victim, 0o644)
                plant(name)
                before = sorted(os.listdir(self.data))

                self.refused(reason, '"%s" %s' % (os.path.join(self.data, name), reason))
                with open(victim, "rb") as f:
                    self.assertEqual(f.read(), keep)
                self.assertEqual(oct(stat.S_IMODE(os.stat(victim).st_mode)), oct(0o644))
                self.assertEqual(os.listdir(elsewhere), [])
                self.assertEqual(sorted(os.listdir(self.data)), before)

    def test_what_stands_in_place_of_the_temporary_folder_is_removed_never_followed(self):
        elsewhere = os.path.join(self.tmp, "elsewhere")
        os.makedirs(os.path.join(elsewhere, "bundle"))
        with open(os.path.join(elsewhere, "bundle", "kept"), "w") as f:
            f.write("kept")
        for plant in (lambda path: os.symlink(elsewhere, path), lambda path: open(path, "w").close()):
            shutil.rmtree(self.data, ignore_errors=True)
            self.make_run_folder()
            plant(os.path.join(self.data, "tmp"))
            run = self.started()
            run.send("quit")
            self.assertEqual(run.wait_end(), 0, run.err.decode())
            self.assert_no_temporary_files()
            self.assertEqual(os.listdir(elsewhere), ["bundle"])
            self.assertEqual(os.listdir(os.path.join(elsewhere, "bundle")), ["kept"])

    def test_the_launcher_refuses_a_planted_secret_of_its_own(self):
        os.makedirs(self.data, 0o700)
        keyring = os.path.join(self.data, "keyring")
        os.symlink(os.path.join(self.tmp, "victim"), keyring + ".secret")
        done = subprocess.run([os.path.join(ROOT, "scripts", "with-secret-service.sh"), "--keyring", keyring,
                               "echo", "ran"], capture_output=True, timeout=END_BOUND)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, b"")
        self.assertIn('"%s.secret" is a symbolic link' % keyring, done.stderr.decode())
        self.assertFalse(os.path.lexists(os.path.join(self.tmp, "victim")))


class OwnFolder(RunTestCase):
    """The run removes what it makes in its data folder (tmp/ at every run,
    home/ with --fresh): it takes a folder as its own only when it makes it,
    finds it empty or made by an earlier run, and refuses any other."""

    def test_only_a_folder_of_its_own_is_used_and_nothing_of_the_users_touched(self):
        def files(*names):
            def plant(folder):
                for name in names:
                    os.makedirs(os.path.join(folder, os.path.dirname(name)), 0o700, exist_ok=True)
                    with open(os.path.join(folder, name), "w") as f:
                        f.write("the user's own %s\n" % name)
            return plant

        def earlier_with(*names):
            def plant(folder):
                earlier_run_folder(folder)
                files(*names)(folder)
            return plant

        def earlier_without(name):
            def plant(folder):
                earlier_run_folder(folder)
                os.remove(os.path.join(folder, name))
            return plant

        def linked_mark(folder):
            files("notes.txt")(folder)
            os.symlink(os.path.join(folder, "notes.txt"), os.path.join(folder, MARK))

        refused = [
            # what the folder holds; what the refusal names
            ("a user's tmp/", files("tmp/precious.txt"), "tmp"),
            ("a user's home/", files("home/notes.txt"), "home"),
            ("a user's tmp/ and home/", files("tmp/precious.txt", "home/notes.txt", "home/.profile"), "home tmp"),
            ("a file of the user's", files("notes.txt"), "notes.txt"),
            ("a hidden file of the user's", files(".profile"), ".profile"),
            ("an earlier run's files and one of the user's", earlier_with("notes.txt"), "notes.txt"),
            ("an earlier run's files but the log it makes at every start", earlier_without("devserver.log"),
             "app.log devserver.sqlite3 home …"),
            ("a mark that is a link", linked_mark, "notes.txt " + MARK),
        ]
        for name, plant, named in refused:
            for args in ((), ("--fresh",)):
                with self.subTest(name, args=args):
                    before = planted(self.data, plant)
                    run = self.start(args=args)
                    run.proc.stdin.close()
                    self.assertEqual(run.wait_end(), 1, run.err.decode())
                    said = run.err.decode()
                    self.assertIn("run: the data folder %s holds what ./run did not make (%s" % (self.data, named),
                                  said)
                    self.assertIn("has touched nothing here: set QX_DATA_DIR to a new or empty folder", said)
                    self.assertEqual(run.out, b"")
                    self.assertEqual(snapshot(self.data), before)
                    self.assert_nothing_left(run)

        # An empty folder, and one an earlier run made, become the run's.
        for name, plant in (("an empty folder", files()), ("an earlier run's folder", earlier_run_folder)):
            for args in ((), ("--fresh",)):
                with self.subTest(name, args=args):
                    before = planted(self.data, plant)
                    run = self.started(args=args)
                    run.send("quit")
                    self.assertEqual(run.wait_end(), 0, run.err.decode())
                    self.assertEqual(run.err, b"")
                    self.assertTrue(os.path.isfile(os.path.join(self.data, MARK)))
                    self.assert_no_temporary_files()
                    after = snapshot(self.data)
                    if "devserver.sqlite3" in before:
                        # The earlier run's accounts are kept; its home too,
                        # but with --fresh.
                        self.assertIn(b"player01", after["devserver.sqlite3"][2])
                        kept = "home/Library/Preferences/defaults.plist"
                        self.assertEqual(kept in after and after[kept] == before[kept], not args)

                    # The folder is the run's now: a second run takes it.
                    following = self.started()
                    following.send("quit")
                    self.assertEqual(following.wait_end(), 0, following.err.decode())


class AnyFolderName(RunTestCase):
    def test_a_folder_of_any_name_is_used(self):
        # Any letter in any place of the path, at any length: the private
        # bus's and keyring's sockets are made below the run's tmp/ while
        # their paths fit in a socket address (107 bytes: tmp/ of 68),
        # elsewhere beyond that.
        letters = " é数'\"+@~,=:%#!(&;$`\\*?[]{}<>|\t\n-"
        base = os.path.join(self.tmp, "d ")

        def of_length(length):
            """A folder of the letters whose tmp/ is `length` bytes long."""
            name = base
            while len((name + "/tmp").encode()) < length:
                name += letters[len(name) % len(letters)]
            while len((name + "/tmp").encode()) > length:
                name = name[:-1]
            name += "x" * (length - len((name + "/tmp").encode()))
            self.assertEqual(len((name + "/tmp").encode()), length)
            return name

        cases = [
            ("a space and é", os.path.join(self.tmp, "my data é"), {}),
            ("every letter", os.path.join(self.tmp, letters), {}),
            ("a leading dash, relative to where ./run starts", "-data é", {}),
        ]
        for length in (68, 69, 200):
            cases.append(("%d bytes to its tmp/" % length, of_length(length), {}))
        home = os.path.join(self.tmp, "hö me's")
        cases.append(("the default folder in a home so named", os.path.join(home, ".local", "share", "qxportal"),
                      {"QX_DATA_DIR": None, "XDG_DATA_HOME": None, "HOME": home}))
        for name, data, env in cases:
            with self.subTest(name, data=data):
                self.data = data if os.path.isabs(data) else os.path.join(self.tmp, data)
                if not os.path.isabs(data):
                    env = dict(env, QX_DATA_DIR=data)
                run = Run(self.data, dict({"TMPDIR": self.system_tmp}, **env), cwd=self.tmp)
                self.runs.append(run)
                run.await_output("screen 375x667 portrait\n", bound=START_BOUND)
                # The application is on the private bus, whose socket has the
                # folder's path, escaped as D-Bus addresses are.
                app = self.process_pid(run, "qxportal")
                with open("/proc/%d/environ" % app, "rb") as f:
                    address = dict(item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item)[
                        b"DBUS_SESSION_BUS_ADDRESS"]
                socket = urllib.parse.unquote_to_bytes(address.split(b"path=", 1)[1].split(b",", 1)[0])
                self.assertTrue(os.path.exists(socket), socket)
                if len(os.path.join(self.data, "tmp").encode()) <= 68:
                    self.assertTrue(socket.startswith(os.path.join(self.data, "tmp").encode()), socket)
                run.command("show", "screen 375x667")
                run.send("quit")
                self.assertEqual(run.wait_end(), 0, run.err.decode())
                self.assertEqual(run.err, b"")
                self.assertFalse(os.path.exists(os.path.dirname(socket)), socket)
                self.assertTrue(os.path.isfile(os.path.join(self.data, "keyring", "keyrings", "login.keyring")))
                self.assert_no_temporary_files()
                if env.get("HOME"):
                    # Nothing of the run is written in the home folder but
                    # its data folder.
                    written = [os.path.relpath(os.path.join(path, name), home)
                               for path, folders, files in os.walk(home) for name in folders + files]
                    self.assertEqual(sorted(name for name in written if not name.startswith(
                        os.path.join(".local", "share", "qxportal") + os.sep)),
                        [".local", os.path.join(".local", "share"), os.path.join(".local", "share", "qxportal")])


class BuildJobs(unittest.TestCase):
    """./run and ./test build with CMake's parallel setting, and ./test runs
    its tests as many at a time: a copy of the scripts runs with stand-ins for
    cmake and ctest (and a fuzzing target) that write down what they are
    given."""

    FAKE = """#!/bin/sh
echo "$(basename "$0") $*" >> "$FAKE_LOG"
if [ -n "${FAKE_HOLD:-}" ]; then
  case "$(basename "$0") $*" in
    "$FAKE_HOLD"*) exec sleep 600 ;;  # a step that takes long
  esac
fi
case "$(basename "$0") $*" in
  "cmake --build --preset release"*) exit 1 ;;  # ./run goes no further
esac
"""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="qx-jobs-test-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.root = os.path.join(self.tmp, "root")
        for name in ("run", "test"):
            os.makedirs(self.root, exist_ok=True)
            shutil.copy2(os.path.join(ROOT, name), self.root)
        shutil.copytree(os.path.join(ROOT, "scripts"), os.path.join(self.root, "scripts"))
        fake_bin = os.path.join(self.tmp, "bin")
        target = os.path.join(self.root, "build", "fuzz", "fuzz", "sample_fuzz")
        for path, text in ((os.path.join(fake_bin, "cmake"), self.FAKE), (os.path.join(fake_bin, "ctest"), self.FAKE),
                           (target, "#!/bin/sh\necho '#1 DONE'\n")):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        self.log = os.path.join(self.tmp, "log")
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("CMAKE_BUILD_PARALLEL_LEVEL", "CTEST_PARALLEL_LEVEL", "QX_APP", "QX_FUZZ_JOBS")}
        self.env.update({"PATH": fake_bin + os.pathsep + os.environ["PATH"], "FAKE_LOG": self.log,
                         "QX_DATA_DIR": os.path.join(self.tmp, "data"), "QX_FUZZ_SECONDS": "1"})

    def test_the_builds_and_the_tests_take_the_parallel_setting(self):
        cpus = str(os.cpu_count())
        cases = [
            # script, its environment, how many jobs each build and ctest are given
            ("run", {}, [cpus], None),
            ("run", {"CMAKE_BUILD_PARALLEL_LEVEL": "3"}, ["3"], None),
            ("test", {}, [cpus, cpus], cpus),
            ("test", {"CMAKE_BUILD_PARALLEL_LEVEL": "3"}, ["3", "3"], "3"),
            ("test", {"CMAKE_BUILD_PARALLEL_LEVEL": "3", "CTEST_PARALLEL_LEVEL": "2"}, ["3", "3"], "2"),
        ]
        for script, env, builds, tests in cases:
            with self.subTest(script=script, env=env):
                if os.path.exists(self.log):
                    os.remove(self.log)
                done = subprocess.run([os.path.join(self.root, script)], env=dict(self.env, **env),
                                      stdin=subprocess.DEVNULL, capture_output=True, timeout=START_BOUND)
                with open(self.log) as f:
                    calls = f.read().splitlines()
                self.assertEqual([call.split(" -j ")[1] for call in calls if call.startswith("cmake --build")],
                                 builds, calls)
                self.assertEqual([call.split(" -j ")[1] for call in calls if call.startswith("ctest")],
                                 [tests] if tests else [], calls)
                if script == "test":
                    self.assertEqual(done.returncode, 0, done.stderr.decode())

    def test_a_setting_that_is_no_number_is_refused_before_anything_is_done(self):
        for script in ("run", "test"):
            with self.subTest(script):
                done = subprocess.run([os.path.join(self.root, script)],
                                      env=dict(self.env, CMAKE_BUILD_PARALLEL_LEVEL="many"),
                                      stdin=subprocess.DEVNULL, capture_output=True, timeout=START_BOUND)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr.decode(), '%s: CMAKE_BUILD_PARALLEL_LEVEL="many" is no number of parallel '
                                 'jobs (a whole number from 1)\n' % script)
                self.assertFalse(os.path.exists(self.log), "cmake was called")
                self.assertFalse(os.path.exists(self.env["QX_DATA_DIR"]))

    def test_a_signal_ends_the_set_up_at_once_at_every_step(self):
        with open(os.path.join(self.root, "scripts", "install-deps.sh"), "w") as f:
            f.write('#!/bin/sh\necho "install-deps" >> "$FAKE_LOG"\n[ -z "$FAKE_HOLD_DEPS" ] || exec sleep 600\n')
        steps = [
            ("the package check", {"FAKE_HOLD_DEPS": "1"}, "install-deps"),
            ("the configure step", {"FAKE_HOLD": "cmake --preset release"}, "cmake --preset release"),
            ("the build", {"FAKE_HOLD": "cmake --build"}, "cmake --build"),
        ]
        for step, hold, logged in steps:
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
                with self.subTest(step=step, signal=sig.name):
                    shutil.rmtree(os.path.join(self.root, "build"), ignore_errors=True)
                    if os.path.exists(self.log):
                        os.remove(self.log)
                    marker = uuid.uuid4().hex
                    run = subprocess.Popen([os.path.join(self.root, "run")], stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True,
                                           env=dict(self.env, QX_RUN_TEST_MARK=marker, **hold))
                    try:
                        deadline = time.monotonic() + START_BOUND
                        while not (os.path.exists(self.log) and logged in open(self.log).read()):
                            self.assertIsNone(run.poll(), run.stderr.read().decode() if run.poll() is not None else "")
                            self.assertLess(time.monotonic(), deadline, "the step never started")
                            time.sleep(0.02)
                        # The step holds: its program is the one that waits.
                        while not any(b"sleep" in argv[0] for argv in
                                      run_processes("QX_RUN_TEST_MARK=" + marker).values()):
                            self.assertLess(time.monotonic(), deadline, "the step never held")
                            time.sleep(0.02)
                        os.kill(run.pid, sig)
                        self.assertEqual(run.wait(timeout=END_BOUND), 128 + sig)
                        left = processes_with_marker("QX_RUN_TEST_MARK=" + marker)
                        deadline = time.monotonic() + END_BOUND
                        while left and time.monotonic() < deadline:
                            time.sleep(0.05)
                            left = processes_with_marker("QX_RUN_TEST_MARK=" + marker)
                        self.assertEqual(left, [], described(left))
                    finally:
                        if run.poll() is None:
                            os.killpg(run.pid, signal.SIGKILL)
                            run.wait()
                        run.stderr.close()
                        for pid in processes_with_marker("QX_RUN_TEST_MARK=" + marker):
                            os.kill(pid, signal.SIGKILL)


class Usage(unittest.TestCase):
    def test_help_prints_the_usage_only(self):
        done = subprocess.run([RUN, "--help"], capture_output=True, timeout=END_BOUND,
                              env=dict(os.environ, QX_APP="/nonexistent"))
        self.assertEqual(done.returncode, 0)
        self.assertTrue(done.stdout.startswith(b"usage: ./run [--fresh]\n"), done.stdout)
        self.assertEqual(done.stderr, b"")


if __name__ == "__main__":
    unittest.main()
