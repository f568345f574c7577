#!/usr/bin/env python3
"""The tool where its surroundings work against it: standard descriptors closed, SIGTERM and
SIGHUP at any moment, a reader that stopped reading, links planted by another user, runs of -o
racing each other, and (with the listing) threads and memory running out. Each check runs the
real binary as a user or a script would and looks at what it leaves: its exit or signal, its
lines, its track files, and that no temporary file stays.

Environment: VRELLIX_BINARY, MAKE_BATCH_REPLAYS, HOSTILE_WORK_DIR (emptied first).
"""

import fcntl
import hashlib
import json
import os
import platform
import pty
import pwd
import random
import resource
import shutil
import signal
import stat
import subprocess
import termios
import threading
import time
import unittest

TOOL = os.environ.get("VRELLIX_BINARY", "")
WORK = os.environ.get("HOSTILE_WORK_DIR", "")
ODD = os.path.join(WORK, "odd")
BATCH = os.path.join(WORK, "batch")
MANY_TRACKS = os.path.join(WORK, "many-tracks")  # a track of its own in each replay
SHARED_TOOL = os.path.join(WORK, "bin", "vrellix")  # a copy any user may run
NOBODY = 65534
TRACK_BLOCK_SIZE = 1802
# The numbers in /proc/PID/syscall of a thread waiting to write standard output: in write(2), or
# in poll(2) (ppoll on aarch64) for room in it.
OUTPUT_WAITS = {"x86_64": {1, 7, 271}, "aarch64": {64, 73}}
BOUND = 60  # seconds after which a run that should have ended is taken to hang


def setUpModule():
    # Under nohup the tools started here would keep SIGHUP ignored, as the tool keeps it then:
    # they are started as from a terminal's shell, with its default action.
    signal.signal(signal.SIGHUP, signal.SIG_DFL)
    shutil.rmtree(WORK, ignore_errors=True)
    make = os.environ["MAKE_BATCH_REPLAYS"]
    subprocess.run([make, "--oddities", ODD], check=True, capture_output=True)
    subprocess.run([make, BATCH, "300"], check=True, capture_output=True)
    os.makedirs(MANY_TRACKS)
    distinct_tracks(MANY_TRACKS, 120)
    os.makedirs(os.path.dirname(SHARED_TOOL))
    shutil.copy(TOOL, SHARED_TOOL)
    for path in (WORK, os.path.dirname(SHARED_TOOL), SHARED_TOOL):
        os.chmod(path, 0o755)


def fresh(name, mode=0o755):
    path = os.path.join(WORK, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    os.chmod(path, mode)
    return path


def records(out):
    return [json.loads(line) for line in out.splitlines()]


def whole_json_lines(out):
    """True when out is nothing but whole JSON records, each ended by its LF."""
    if out and not out.endswith(b"\n"):
        return False
    try:
        return all(json.loads(line)["file"] for line in out.splitlines())
    except ValueError:
        return False


def temporary_files(folder):
    return [name for name in os.listdir(folder) if name.endswith(".tmp")]


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def track_of(replay):
    """The replay's track name and the SHA-256 of its track block, as the listing reads them."""
    run = subprocess.run([TOOL, "--json", replay], capture_output=True, check=False)
    record = records(run.stdout)[0]
    return record["track"], record["track_sha256"]


def saved_tracks_are_whole(test, folder):
    """Every track file of --save-tracks holds exactly the block its name's digits name."""
    names = os.listdir(folder)
    test.assertTrue(names)
    for name in names:
        with open(os.path.join(folder, name), "rb") as file:
            data = file.read()
        test.assertEqual(len(data), TRACK_BLOCK_SIZE, name)
        test.assertTrue(name.endswith(sha256(data)[:8] + ".trk"), name)


def closing(*descriptors):
    """A preexec_fn that closes the given standard descriptors in the child."""
    def close():
        for descriptor in descriptors:
            os.close(descriptor)
    return close


def spare_uid(first):
    """A user id from first on with no account and no process, for a user of its own. Tests
    that run side by side look in ranges of their own, as a limit of processes counts every
    process of the user."""
    running = set()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                running.add(os.stat(f"/proc/{entry}").st_uid)
            except OSError:
                pass
    for uid in range(first, first + 500):
        try:
            pwd.getpwuid(uid)
        except KeyError:
            if uid not in running:
                return uid
    raise unittest.SkipTest(f"no spare user id between {first} and {first + 500}")


def can_run_as(uid):
    try:
        subprocess.run(["true"], user=uid, group=uid, extra_groups=[], check=True)
        return True
    except (OSError, subprocess.SubprocessError):
        return False


def wait_until(condition, what):
    deadline = time.monotonic() + BOUND
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"waited {BOUND} s for {what}")
        time.sleep(0.005)


def waiting_to_write(pid):
    """True while the tool's main thread, the one that writes its output, waits to write it."""
    numbers = OUTPUT_WAITS.get(platform.machine())
    if numbers is None:
        raise unittest.SkipTest(f"the system call numbers of {platform.machine()} are not known")
    try:
        with open(f"/proc/{pid}/syscall", encoding="ascii") as status:
            return int(status.read().split()[0]) in numbers
    except (OSError, IndexError, ValueError):
        return False


def expect_null_device_in_place(test, pid, fifo, closed):
    """Once the tool has opened the FIFO, each of its closed standard descriptors is the null
    device: output and error read-only, input write-only, so that using them fails."""
    def fifo_open():
        try:
            return any(os.readlink(f"/proc/{pid}/fd/{n}") == fifo
                       for n in os.listdir(f"/proc/{pid}/fd"))
        except OSError:
            return False
    wait_until(fifo_open, "the FIFO to be opened")
    for number in closed:
        test.assertEqual(os.readlink(f"/proc/{pid}/fd/{number}"), "/dev/null")
        with open(f"/proc/{pid}/fdinfo/{number}", encoding="ascii") as info:
            flags = int(info.read().split("flags:")[1].split()[0], 8)
        test.assertEqual(flags & os.O_ACCMODE, os.O_WRONLY if number == 0 else os.O_RDONLY)


class ClosedStandardDescriptors(unittest.TestCase):
    """Any of descriptors 0, 1 and 2 that is closed must never be taken by a file the tool opens:
    records or diagnostics would land in a track file. Many distinct tracks, so that temporary
    track files are open while the records and the lines are written."""

    def test_records_never_reach_a_track_file_when_standard_output_is_closed(self):
        for attempt in range(3):  # the numbers that files get depend on the workers' timing
            with self.subTest(attempt=attempt):
                saved = fresh("closed-output-tracks")
                run = subprocess.run([TOOL, "--json", "--jobs=8", f"--save-tracks={saved}",
                                      MANY_TRACKS, BATCH],
                                     stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     preexec_fn=closing(1), check=False, timeout=BOUND)
                self.assertEqual(run.returncode, 3)
                self.assertEqual(run.stderr.decode().splitlines(),
                                 ["vrellix: write error: Bad file descriptor"])
                saved_tracks_are_whole(self, saved)

    def test_diagnostics_never_reach_a_track_file_when_standard_error_is_closed(self):
        saved = fresh("closed-error-tracks")
        words = ["--json", "--jobs=8", f"--save-tracks={saved}", MANY_TRACKS, BATCH]
        expected = subprocess.run([TOOL, *words], capture_output=True, check=True)
        # Every other name taken by another file: a line on standard error for each.
        taken = sorted(os.listdir(saved))[::2]
        for name in os.listdir(saved):
            os.remove(os.path.join(saved, name))
        for name in taken:
            with open(os.path.join(saved, name), "wb") as file:
                file.write(b"someone else's")
        run = subprocess.run([TOOL, *words], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             preexec_fn=closing(2), check=False, timeout=BOUND)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(len(records(run.stdout)), len(records(expected.stdout)))
        for name in taken:
            with open(os.path.join(saved, name), "rb") as file:
                self.assertEqual(file.read(), b"someone else's", name)
            os.remove(os.path.join(saved, name))
        saved_tracks_are_whole(self, saved)

    def test_a_closed_standard_input_is_an_error_to_read_the_list_from(self):
        # The operand's replays are being read while the list is: one of them must not be read
        # as the list (which would end it at once, with exit code 0).
        for attempt in range(5):
            with self.subTest(attempt=attempt):
                run = subprocess.run([TOOL, "--json", "--jobs=8", "--files-from=-", BATCH],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=closing(0), check=False, timeout=BOUND)
                self.assertEqual(run.returncode, 1)
                self.assertEqual(len(records(run.stdout)), 300)
                self.assertEqual(run.stderr.decode().splitlines(),
                                 ["vrellix: cannot read the list of paths: Bad file descriptor"])

    def test_the_listing_opens_the_null_device_in_their_place(self):
        # The list of paths comes from a FIFO, so the run can be looked at while it waits.
        paths = sorted(os.path.join(MANY_TRACKS, name) for name in os.listdir(MANY_TRACKS))
        for closed, exit_code, error in ((0, 0, []), (1, 3, ["vrellix: write error: Bad file "
                                                             "descriptor"]), (2, 0, None)):
            with self.subTest(closed=closed):
                saved = fresh("closed-listing-tracks")
                fifo = os.path.join(saved, "list")
                os.mkfifo(fifo)
                pipes = [None if n == closed else subprocess.PIPE for n in range(3)]
                tool = subprocess.Popen([TOOL, "--json", "--jobs=8", f"--save-tracks={saved}",
                                         f"--files-from={fifo}"], stdin=pipes[0],
                                        stdout=pipes[1], stderr=pipes[2],
                                        preexec_fn=closing(closed), start_new_session=True)
                with open(fifo, "wb") as writer:
                    expect_null_device_in_place(self, tool.pid, fifo, (closed,))
                    writer.write("".join(path + "\n" for path in paths).encode())
                out, errors = tool.communicate(timeout=BOUND)
                self.assertEqual(tool.returncode, exit_code)
                if error is not None:
                    self.assertEqual(errors.decode().splitlines(), error)
                if out is not None:
                    self.assertEqual([r["file"] for r in records(out)], paths)
                os.remove(fifo)
                saved_tracks_are_whole(self, saved)

    def test_the_single_run_opens_the_null_device_in_their_place(self):
        # The replay is a FIFO, so the run can be looked at while it waits for the replay's
        # bytes: descriptors 0-2 are the null device where they were closed (output and error
        # read-only, input write-only), and the replay and the track file got numbers of their
        # own. Without a terminal the console is standard error, so with it closed the run ends
        # at its first console write (error 9), after the track is saved.
        replay = os.path.join(ODD, "finished.rpl")
        with open(replay, "rb") as file:
            replay_bytes = file.read()
        track, digest = track_of(replay)
        for closed, exit_code in ((0, 0), (1, 0), (2, 9), ((0, 1), 0)):
            closed = closed if isinstance(closed, tuple) else (closed,)
            with self.subTest(closed=closed):
                folder = fresh("closed-single")
                fifo = os.path.join(folder, "race.rpl")
                os.mkfifo(fifo)
                pipes = [None if n in closed else subprocess.PIPE for n in range(3)]
                tool = subprocess.Popen([TOOL, "race.rpl", "-t"], cwd=folder, stdin=pipes[0],
                                        stdout=pipes[1], stderr=pipes[2],
                                        preexec_fn=closing(*closed), start_new_session=True)
                with open(fifo, "wb") as writer:
                    expect_null_device_in_place(self, tool.pid, fifo, closed)
                    writer.write(replay_bytes)
                tool.communicate(timeout=BOUND)
                self.assertEqual(tool.returncode, exit_code)
                with open(os.path.join(folder, track + ".trk"), "rb") as file:
                    self.assertEqual(sha256(file.read()), digest)
                self.assertFalse(temporary_files(folder))


def distinct_tracks(folder, count):
    """count replays, each with a track block of its own (one byte of it changed), so that a
    listing with --save-tracks saves a track for every one of them."""
    with open(os.path.join(ODD, "finished.rpl"), "rb") as file:
        original = file.read()
    header = 26 if original[22] == 20 and original[23] == 0 else 24
    for i in range(count):
        changed = bytearray(original)
        changed[header + 1000] = i % 256
        changed[header + 1001] = i // 256
        with open(os.path.join(folder, f"track-{i:04d}.rpl"), "wb") as file:
            file.write(changed)


class RequestsToEnd(unittest.TestCase):
    """SIGTERM and SIGHUP end a run as Ctrl-C does: every line written is whole, no temporary
    file is left, and the process dies by that very signal."""

    def test_term_and_hup_at_random_moments_in_a_listing(self):
        words = ["--json", "--jobs=4", MANY_TRACKS, BATCH]
        start = time.monotonic()
        subprocess.run([TOOL, *words, f"--save-tracks={fresh('signalled-tracks')}"],
                       capture_output=True, check=True)
        lasts = time.monotonic() - start  # how long a run takes here, to choose the moments in
        chosen = random.Random(20240607)
        ended_by_signal = 0
        for attempt in range(40):
            which = (signal.SIGTERM, signal.SIGHUP)[attempt % 2]
            slow_reader = attempt % 4 >= 2
            saved = fresh("signalled-tracks")
            tool = subprocess.Popen([TOOL, *words, f"--save-tracks={saved}"],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    start_new_session=True)
            output = bytearray()

            def read():
                while data := tool.stdout.read1(512 if slow_reader else 65536):
                    output.extend(data)
                    if slow_reader:
                        time.sleep(0.001)
            reader = threading.Thread(target=read)
            reader.start()
            time.sleep(chosen.uniform(0, lasts))
            tool.send_signal(which)
            tool.wait(timeout=BOUND)
            reader.join(timeout=BOUND)
            tool.stdout.close()
            tool.stderr.close()
            with self.subTest(attempt=attempt, signal=which.name, slow_reader=slow_reader):
                self.assertIn(tool.returncode, (0, -which))
                self.assertTrue(whole_json_lines(bytes(output)), bytes(output[-300:]))
                self.assertFalse(temporary_files(saved))
                if os.listdir(saved):
                    saved_tracks_are_whole(self, saved)
            ended_by_signal += tool.returncode == -which
        self.assertGreater(ended_by_signal, 10)  # most runs were still going

    def test_hup_ignored_when_the_run_starts_stays_ignored(self):
        # As under nohup: the run goes on to its end. It is held at a full pipe when the signal
        # comes, so that it is surely still going.
        words = ["--json", "--jobs=4", MANY_TRACKS, BATCH]
        expected = subprocess.run([TOOL, *words], capture_output=True, check=False)
        tool = subprocess.Popen([TOOL, *words], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True,
                                preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        wait_until(lambda: waiting_to_write(tool.pid), "the tool to wait to write")
        tool.send_signal(signal.SIGHUP)
        out, console = tool.communicate(timeout=BOUND)
        self.assertEqual(tool.returncode, expected.returncode, console)
        self.assertEqual(out, expected.stdout)

    def test_term_and_hup_at_random_moments_while_a_track_is_saved(self):
        replay = os.path.join(ODD, "finished.rpl")
        track, digest = track_of(replay)
        folder = fresh("signalled-single")
        shutil.copy(replay, os.path.join(folder, "race.rpl"))
        # How long a run takes here, to choose the moments in: the shortest of a few, since one
        # slowed by a loaded machine would put most moments after the runs that follow.
        durations = []
        for _ in range(5):
            start = time.monotonic()
            subprocess.run([TOOL, "race.rpl", "-t", "-o"], cwd=folder, capture_output=True,
                           check=True)
            durations.append(time.monotonic() - start)
        lasts = min(durations)
        chosen = random.Random(20240608)
        ended_by_signal = 0
        for attempt in range(150):
            which = (signal.SIGTERM, signal.SIGHUP)[attempt % 2]
            track_file = os.path.join(folder, track + ".trk")
            for name in [track + ".trk", *temporary_files(folder)]:  # a failure's, no other's
                if os.path.exists(os.path.join(folder, name)):
                    os.remove(os.path.join(folder, name))
            tool = subprocess.Popen([TOOL, "race.rpl", "-t"], cwd=folder, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, start_new_session=True)
            time.sleep(chosen.uniform(0, lasts * 1.2))
            tool.send_signal(which)
            out, console = tool.communicate(timeout=BOUND)
            with self.subTest(attempt=attempt, signal=which.name):
                self.assertIn(tool.returncode, (0, -which))
                self.assertFalse(temporary_files(folder))
                if tool.returncode == 0:
                    self.assertTrue(console.endswith(b"Track file successfully created!\r\n"))
                else:
                    self.assertEqual((out, console), (b"", b""))  # nothing drawn
                if os.path.exists(track_file):
                    with open(track_file, "rb") as file:
                        self.assertEqual(sha256(file.read()), digest)
            ended_by_signal += tool.returncode == -which
        self.assertGreater(ended_by_signal, 10)


def run_into_a_stopped_reader(words, interrupt):
    """Runs the tool with standard output on a pipe that nobody reads, its controlling terminal
    a pseudo-terminal; once it is blocked writing, interrupt(pid, master) is called. Returns the
    wait status and what the pipe held."""
    out_read, out_write = os.pipe()
    pid, master = pty.fork()
    if pid == 0:
        os.dup2(out_write, 1)
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        os.execv(TOOL, [TOOL, *words])
    os.close(out_write)
    try:
        wait_until(lambda: waiting_to_write(pid), "the tool to wait to write")
        interrupt(pid, master)
        deadline = time.monotonic() + BOUND
        while True:
            ended, status = os.waitpid(pid, os.WNOHANG)
            if ended:
                break
            if time.monotonic() > deadline:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                raise AssertionError(f"{words}: the interrupt did not end a blocked write")
            time.sleep(0.01)
        os.set_blocking(out_read, False)
        held = bytearray()
        while True:
            try:
                data = os.read(out_read, 1 << 20)
            except BlockingIOError:
                break
            if not data:
                break
            held.extend(data)
        return status, bytes(held)
    finally:
        os.close(master)
        os.close(out_read)


class StoppedReader(unittest.TestCase):
    def test_an_interrupt_ends_a_write_that_a_reader_keeps_waiting(self):
        interrupts = [
            ("Ctrl-C", signal.SIGINT, lambda pid, master: os.write(master, b"\x03")),
            ("SIGTERM", signal.SIGTERM, lambda pid, master: os.kill(pid, signal.SIGTERM)),
        ]
        for name, which, interrupt in interrupts:
            for jobs in ("--jobs=1", "--jobs=4"):
                with self.subTest(interrupt=name, jobs=jobs):
                    status, held = run_into_a_stopped_reader(
                        ["--json", jobs, BATCH, BATCH, BATCH], interrupt)
                    self.assertTrue(os.WIFSIGNALED(status))
                    self.assertEqual(os.WTERMSIG(status), which)
                    self.assertTrue(held)
                    self.assertTrue(whole_json_lines(held))  # a pipe is written in whole lines


F_SETPIPE_SZ = 1031  # fcntl's request for a pipe's size (Linux)


def ends_by(tool, which):
    """Sends the signal to the tool and waits for its end; the wait status' code."""
    tool.send_signal(which)
    try:
        return tool.wait(timeout=BOUND)
    except subprocess.TimeoutExpired:
        tool.kill()
        tool.wait()
        raise AssertionError(f"{which.name} did not end a run held by its FILE") from None


class BlockingOutputs(unittest.TestCase):
    """An --output or --xlsx FILE that is a FIFO is waited on as standard output is, in short
    waits that look at the interrupt: a reader that never comes, or that stopped reading, does
    not keep SIGINT, SIGTERM or SIGHUP from ending the run by that very signal."""

    def test_a_signal_ends_a_run_held_by_a_fifo_it_writes(self):
        words = {"--output": ["--json", BATCH, BATCH, BATCH],
                 "--xlsx": ["--json", BATCH, BATCH, BATCH]}
        for option, listing in words.items():
            for which in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                for reader in ("none", "stalled"):
                    with self.subTest(option=option, signal=which.name, reader=reader):
                        folder = fresh("fifo-output")
                        fifo = os.path.join(folder, "out")
                        os.mkfifo(fifo)
                        held = None
                        if reader == "stalled":  # opened, with room for one page, never read
                            held = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
                            fcntl.fcntl(held, F_SETPIPE_SZ, 4096)
                        tool = subprocess.Popen([TOOL, f"{option}={fifo}", "--force", *listing],
                                                stdout=subprocess.DEVNULL,
                                                stderr=subprocess.DEVNULL,
                                                start_new_session=True)
                        try:
                            # Without a reader it cannot end; with one it fills the pipe first.
                            if held is None:
                                time.sleep(0.5)
                            else:
                                wait_until(lambda: fifo_filled(held), "the FIFO to fill")
                            self.assertIsNone(tool.poll())
                            self.assertEqual(ends_by(tool, which), -which)
                        finally:
                            if held is not None:
                                os.close(held)
                        self.assertEqual(sorted(os.listdir(folder)), ["out"])


def fifo_filled(descriptor):
    """True once the pipe read through descriptor holds all it can (4096 bytes)."""
    return fcntl.ioctl(descriptor, termios.FIONREAD, b"\0\0\0\0") == (4096).to_bytes(4, "little")


class PlantedLinks(unittest.TestCase):
    """In a sticky, world-writable directory such as /tmp, a link planted by another user must
    not lead a track file to a file of that user's choosing: it is followed only when it is the
    user's own or the directory owner's, as the kernel's protected_symlinks rule says."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to make files of two users and run the tool as one of them")
        self.user = spare_uid(64000)
        if not can_run_as(NOBODY) or not can_run_as(self.user):
            self.skipTest(f"cannot run as nobody ({NOBODY}) and as user {self.user} here")

    def test_a_link_is_followed_only_where_the_kernel_would_follow_it(self):
        attacker, user = NOBODY, self.user
        replay = os.path.join(ODD, "finished.rpl")
        track, digest = track_of(replay)
        victim = fresh("victim")
        os.chown(victim, user, user)
        rows = [  # directory mode, its owner, the link's owner, followed
            (0o1777, 0, attacker, False),
            (0o1777, 0, user, True),
            (0o1777, 0, 0, True),  # the directory owner's
            (0o1777, attacker, attacker, True),  # the directory owner's
            (0o0777, 0, attacker, True),  # not sticky
            (0o1775, 0, attacker, True),  # not world-writable
        ]
        for mode, directory_owner, link_owner, followed in rows:
            with self.subTest(mode=oct(mode), directory_owner=directory_owner,
                              link_owner=link_owner):
                shared = fresh("shared")
                os.chmod(shared, mode)
                os.chown(shared, directory_owner, directory_owner)
                target = os.path.join(victim, "target.trk")
                with open(target, "wb") as file:
                    file.write(b"the user's own")
                os.chown(target, user, user)
                shutil.copy(replay, os.path.join(shared, "race.rpl"))
                os.chown(os.path.join(shared, "race.rpl"), user, user)
                link = os.path.join(shared, track + ".trk")
                os.symlink(target, link)
                os.lchown(link, link_owner, link_owner)
                run = subprocess.run([SHARED_TOOL, "race.rpl", "-t", "-o"], cwd=shared,
                                     capture_output=True, user=user, group=user, extra_groups=[],
                                     start_new_session=True, check=False, timeout=BOUND)
                with open(target, "rb") as file:
                    written = file.read()
                if followed:
                    self.assertEqual(run.returncode, 0, run.stdout)
                    self.assertEqual(sha256(written), digest)
                else:
                    self.assertEqual(run.returncode, 13)
                    self.assertTrue(run.stdout.startswith(b"Runtime error 013 at "), run.stdout)
                    self.assertEqual(written, b"the user's own")
                self.assertTrue(os.path.islink(link))
                self.assertFalse(temporary_files(shared) + temporary_files(victim))

    def test_a_fifo_planted_by_another_user_is_never_written(self):
        # As the kernel's protected_fifos rule: in a sticky, world-writable directory, a FIFO
        # (and any file that is no regular one) that is neither the user's nor the directory
        # owner's is refused, with --force and -o too, as the track file or the FILE; its
        # reader gets nothing.
        attacker, user = NOBODY, self.user
        replay = os.path.join(ODD, "finished.rpl")
        track, _ = track_of(replay)
        shared = fresh("planted-fifos", 0o1777)
        shutil.copy(replay, os.path.join(shared, "race.rpl"))
        os.chown(os.path.join(shared, "race.rpl"), user, user)
        runs = [  # the FIFO's name, the words, the exit code, what standard output or error says
            ("page.html", ["--html", "--force", "--output=page.html", "race.rpl"], 3,
             b"vrellix: cannot write 'page.html': Permission denied"),
            ("book.xlsx", ["--force", "--xlsx=book.xlsx", "race.rpl"], 3,
             b"vrellix: cannot write 'book.xlsx': Permission denied"),
            (track + ".trk", ["race.rpl", "-t", "-o"], 13, b"Runtime error 013 at "),
        ]
        for name, words, code, said in runs:
            for owner in (attacker, user):
                with self.subTest(name=name, owner=owner):
                    fifo = os.path.join(shared, name)
                    os.mkfifo(fifo)
                    os.chown(fifo, owner, owner)
                    os.chmod(fifo, 0o666)  # anyone may write it: only the rule refuses it
                    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
                    try:
                        run = subprocess.run([SHARED_TOOL, *words], cwd=shared,
                                             capture_output=True, user=user, group=user,
                                             extra_groups=[], start_new_session=True,
                                             check=False, timeout=BOUND)
                        try:
                            got = os.read(reader, 1 << 16)
                        except BlockingIOError:
                            got = b""
                    finally:
                        os.close(reader)
                        os.unlink(fifo)
                    if owner == attacker:
                        self.assertEqual(run.returncode, code, run.stderr)
                        self.assertIn(said, run.stdout + run.stderr)
                        self.assertEqual(got, b"")
                    else:  # the user's own FIFO is written as asked
                        self.assertEqual(run.returncode, 0, run.stderr)
                        self.assertTrue(got)
                    self.assertFalse(temporary_files(shared))

    def test_saved_tracks_never_follow_a_link(self):
        user = self.user
        replay = os.path.join(ODD, "finished.rpl")
        track, digest = track_of(replay)
        shared = fresh("shared-saves", 0o1777)
        target = os.path.join(fresh("save-victim", 0o777), "target.trk")
        link = os.path.join(shared, f"{track}-{digest[:8]}.trk")
        os.symlink(target, link)
        os.lchown(link, NOBODY, NOBODY)
        run = subprocess.run([SHARED_TOOL, "--json", f"--save-tracks={shared}", replay],
                             capture_output=True, user=user, group=user, extra_groups=[],
                             check=False, timeout=BOUND)
        self.assertEqual(run.returncode, 1)
        self.assertIsNone(records(run.stdout)[0]["saved_as"])
        self.assertFalse(os.path.exists(target))


class RacesOfReplace(unittest.TestCase):
    def test_concurrent_runs_with_o_each_replace_or_create_the_file(self):
        replay = os.path.join(ODD, "finished.rpl")
        track, digest = track_of(replay)
        folder = fresh("racing")
        shutil.copy(replay, os.path.join(folder, "race.rpl"))
        for attempt in range(5):
            track_file = os.path.join(folder, track + ".trk")
            if os.path.exists(track_file):
                os.remove(track_file)
            runs = [subprocess.Popen([TOOL, "race.rpl", "-t", "-o"], cwd=folder,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     start_new_session=True) for _ in range(20)]
            for tool in runs:
                out, console = tool.communicate(timeout=BOUND)
                with self.subTest(attempt=attempt):
                    self.assertEqual((tool.returncode, out), (0, b""))
                    self.assertTrue(console.endswith(b"Track file successfully created!\r\n"),
                                    console[-120:])
            with open(track_file, "rb") as file:
                self.assertEqual(sha256(file.read()), digest)
            self.assertFalse(temporary_files(folder))


def limited(**limits):
    """A preexec_fn that lowers the child's limits (resource names without RLIMIT_) and keeps
    it from dumping core, so that a crash is seen in its status and leaves nothing behind."""
    def lower():
        for name, value in {**limits, "CORE": 0}.items():
            resource.setrlimit(getattr(resource, f"RLIMIT_{name}"), (value, value))
    return lower


class ExhaustedLimits(unittest.TestCase):
    """Threads that cannot be started and memory that cannot be had end nothing by abort: the
    run goes on with the workers it has, or ends with one line and exit code 1."""

    def setUp(self):
        if os.environ.get("VRELLIX_SANITIZED") == "1":
            self.skipTest("a sanitizer's runtime needs the threads and address space these "
                          "limits take away")

    def test_workers_that_cannot_be_started_are_done_without(self):
        # The limit of processes binds a user, not root: the run is a user's of its own, whose
        # only process it is, so that the limit leaves it a few threads, or none.
        if os.geteuid() != 0:
            self.skipTest("needs root to run the tool as a user id with no other process")
        user = spare_uid(64500)
        if not can_run_as(user):
            self.skipTest(f"cannot run as user {user} here")
        expected = subprocess.run([TOOL, "--json", BATCH], capture_output=True, check=False)
        for processes, jobs in ((10, ["--jobs=1024"]), (2, []), (1, ["--jobs=8"])):
            with self.subTest(processes=processes, jobs=jobs):
                run = subprocess.run([SHARED_TOOL, "--json", *jobs, BATCH], capture_output=True,
                                     user=user, group=user, extra_groups=[],
                                     preexec_fn=limited(NPROC=processes), check=False,
                                     timeout=BOUND)
                self.assertEqual(run.returncode, 0, run.stderr[-500:])
                self.assertEqual(run.stdout, expected.stdout)
                lines = run.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertRegex(lines[0], r"^vrellix: (could start \d+ of \d+ workers|cannot "
                                           r"start a worker thread) \(.+\); reading ")

    def test_a_small_address_space_ends_a_run_with_one_line_or_lets_it_go_on(self):
        listed = "".join(f"{os.path.join(MANY_TRACKS, name)}\n"
                         for name in sorted(os.listdir(MANY_TRACKS))) * 800  # 96,000 replays
        rows = [  # words, the address space in KiB, the list on standard input, out of memory
            (["--json", "--jobs=1024", BATCH], 400_000, None, None),
            (["--json", "--sort=time", "--files-from=-"], 20_000, listed, True),
        ]
        for words, space, listing, runs_out in rows:
            with self.subTest(words=words[:2], space=space):
                saved = fresh("limited-tracks")
                run = subprocess.run([TOOL, *words, f"--save-tracks={saved}"],
                                     input=listing.encode() if listing else b"",
                                     capture_output=True, preexec_fn=limited(AS=space * 1024),
                                     check=False, timeout=BOUND * 5)
                self.assertIn(run.returncode, (0, 1), run.stderr[-500:])  # never SIGABRT
                lines = run.stderr.decode().splitlines()
                if runs_out or run.returncode == 1:
                    self.assertEqual(run.returncode, 1)
                    self.assertEqual(lines[-1], "vrellix: out of memory", lines)
                self.assertLessEqual(len(lines), 2, lines)  # and what could not be started
                self.assertTrue(whole_json_lines(run.stdout))
                self.assertFalse(temporary_files(saved))
                if os.listdir(saved):
                    saved_tracks_are_whole(self, saved)


if __name__ == "__main__":
    unittest.main(verbosity=2)
