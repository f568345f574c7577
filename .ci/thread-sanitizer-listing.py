#!/usr/bin/env python3
"""The listing mode of a ThreadSanitizer build, run as users run it, over a few thousand replays
made by the build's make_batch_replays: --jobs=2, 8 and 32 in every order and format, against
the records of --jobs=1, archives among them; --save-tracks and --track; a list fed slowly through a pipe; Ctrl-C on a
terminal while the workers are busy and while the list stalls, SIGTERM and SIGHUP while they are
busy; a reader that goes away and a full disk. Only the command line is used, never the engine's insides. It checks what each run
must do; ThreadSanitizer's reports are collected by the caller (TSAN_OPTIONS log_path).

    thread-sanitizer-listing.py BUILD_DIR WORK_DIR
"""
import concurrent.futures
import json
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import zipfile

BUILD, WORK = sys.argv[1], sys.argv[2]
TOOL = os.path.join(BUILD, "vrellix")
REPLAYS = 3000  # and the odd ones
JOBS = (2, 8, 32)
SORTS = ("input", "name", "time")
FORMATS = ("--json", "--csv", "--table", "--html")  # the page: records collected to the end
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"thread sanitizer: FAILED: {what}", file=sys.stderr)


def run(words, listed=None):
    return subprocess.run([TOOL, *words], input=listed, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=False, timeout=600)


def no_temporary_files(folder):
    return not [name for name in os.listdir(folder) if name.endswith(".tmp")]


def fresh(name):
    path = os.path.join(WORK, name)
    shutil.rmtree(path, ignore_errors=True)
    return path


def every_order_format_and_worker_count(operands, count):
    """The records and the track files do not depend on how many workers read them. Each order
    and format saves into a folder of its own, emptied before each run, since the records name
    the files saved; they run side by side, as many at once as there are processors. Returns a
    folder of the tracks saved."""
    def one(sort, form):
        saved = os.path.join(WORK, f"tracks-{sort}-{form.lstrip('-')}")
        words = [form, f"--sort={sort}", f"--save-tracks={saved}"]
        fresh(os.path.basename(saved))
        alone = run([*words, "--jobs=1", *operands])
        check(alone.returncode == 1, f"{words} --jobs=1 ended with {alone.returncode}: "
              f"{alone.stderr[-300:]!r}")
        lines = alone.stdout.count(b"\n")
        check(lines >= count, f"{words} --jobs=1 wrote {lines} lines for {count} replays")
        tracks_alone = sorted(os.listdir(saved))
        for jobs in JOBS:
            fresh(os.path.basename(saved))
            many = run([*words, f"--jobs={jobs}", *operands])
            label = f"{' '.join(words[:2])} --jobs={jobs}"
            check(many.returncode == alone.returncode, f"{label} ended with {many.returncode}")
            check(many.stdout == alone.stdout, f"{label} wrote other records than --jobs=1")
            check(sorted(os.listdir(saved)) == tracks_alone,
                  f"{label} saved other track files than --jobs=1")
        return saved

    with concurrent.futures.ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        folders = list(pool.map(lambda case: one(*case),
                                [(sort, form) for sort in SORTS for form in FORMATS]))
    return folders[0]


def leaderboards_by_any_number_of_workers(operands):
    """The boards, their page too, with drivers matched by a pattern on every worker at once."""
    for form in ("--json", "--html"):
        words = ["--leaderboard", form, r"--driver=/race-0*([0-9])[0-9]\./"]
        alone = run([*words, "--jobs=1", *operands])
        check(alone.returncode == 1 and alone.stdout,
              f"{form} --leaderboard --jobs=1 ended with {alone.returncode}")
        for jobs in JOBS:
            many = run([*words, f"--jobs={jobs}", *operands])
            check(many.returncode == alone.returncode and many.stdout == alone.stdout,
                  f"{form} --leaderboard --jobs={jobs} wrote other boards than --jobs=1")


def one_track_against_all(operands, saved):
    reference = os.path.join(saved, sorted(os.listdir(saved))[0])
    records = {}
    for jobs in (1, *JOBS):
        finished = run(["--json", f"--jobs={jobs}", f"--track={reference}", *operands])
        check(finished.returncode == 1, f"--track --jobs={jobs} ended with {finished.returncode}")
        records[jobs] = finished.stdout
    check(b'"same_track":true' in records[1] and b'"same_track":false' in records[1],
          "--track found no replay on its track, or no replay on another")
    for jobs in JOBS:
        check(records[jobs] == records[1], f"--track --jobs={jobs} wrote other records")


def list_fed_slowly(paths):
    """--files-from=- on a pipe that a path at a time trickles into."""
    listed = "".join(path + "\n" for path in paths).encode()
    expected = run(["--json", "--jobs=1", "--files-from=-"], listed).stdout
    for jobs, sort in ((2, "input"), (8, "name"), (32, "time")):
        problems = tempfile.TemporaryFile()
        tool = subprocess.Popen([TOOL, "--json", f"--jobs={jobs}", f"--sort={sort}",
                                 "--files-from=-"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=problems)

        def feed():
            for path in paths:
                tool.stdin.write(path.encode() + b"\n")
                tool.stdin.flush()
                time.sleep(0.002)
            tool.stdin.close()
        feeder = threading.Thread(target=feed)
        feeder.start()
        output = tool.stdout.read()
        tool.wait(timeout=600)
        feeder.join()
        problems.seek(0)
        problems = problems.read()
        label = f"a slow --files-from with --jobs={jobs} --sort={sort}"
        check(tool.returncode == 0, f"{label} ended with {tool.returncode}: {problems[-300:]!r}")
        if sort == "input":
            check(output == expected, f"{label} wrote other records than --jobs=1")
        else:
            check(sorted(output.splitlines()) == sorted(expected.splitlines()),
                  f"{label} wrote other records than --jobs=1")


def whole_records(output):
    try:
        return output.endswith(b"\n") and all(json.loads(line)["file"]
                                               for line in output.splitlines())
    except ValueError:
        return False


def interrupted_on_a_terminal(name, words, feed_paths, after_records, label, ending=signal.SIGINT):
    """Runs the tool with its controlling terminal and standard error on a pseudo-terminal,
    standard output on a pipe and --files-from a pipe; types Ctrl-C on the terminal (or sends
    the ending signal, SIGTERM or SIGHUP) once after_records records are out (and, while the
    list stalls, once all fed are out)."""
    saved = fresh(f"tracks-{name}")
    out_read, out_write = os.pipe()
    list_read, list_write = os.pipe()
    pid, master = pty.fork()
    if pid == 0:
        os.dup2(out_write, 1)
        os.dup2(list_read, 0)
        # As a terminal's shell starts it: under nohup the tool would keep SIGHUP ignored.
        for default in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(default, signal.SIG_DFL)
        os.execv(TOOL, [TOOL, *words, f"--save-tracks={saved}", "--files-from=-"])
    os.close(out_write)
    os.close(list_read)
    listed = b"".join(path.encode() + b"\n" for path in feed_paths)
    os.set_blocking(list_write, False)
    output, typed, deadline = b"", False, time.monotonic() + 300
    while time.monotonic() < deadline:
        writers = [list_write] if listed else []
        ready, writable, _ = select.select([master, out_read], writers, [], 0.05)
        if writable:
            try:
                listed = listed[os.write(list_write, listed[:65536]):]
            except BlockingIOError:
                pass
            except OSError:  # the tool has ended
                listed = b""
        if master in ready:
            try:
                os.read(master, 65536)
            except OSError:
                pass
        if out_read in ready:
            data = os.read(out_read, 1 << 20)
            if not data:
                break
            output += data
        if not typed and output.count(b"\n") >= after_records:
            if ending == signal.SIGINT:
                os.write(master, b"\x03")
            else:
                os.kill(pid, ending)
            typed = True
    # Its output ended, or the deadline came: the process ends a moment after its output does,
    # and one still going a minute later hangs, which is told as such instead of waited for.
    waited_until = time.monotonic() + 60
    ended, status = os.waitpid(pid, os.WNOHANG)
    while not ended and time.monotonic() < waited_until:
        time.sleep(0.01)
        ended, status = os.waitpid(pid, os.WNOHANG)
    if not ended:
        os.kill(pid, signal.SIGKILL)
        _, status = os.waitpid(pid, 0)
        check(False, f"{label}: the tool had not ended a minute after its deadline or output")
    for fd in (master, out_read, list_write):
        os.close(fd)
    lines = output.splitlines()
    check(typed, f"{label}: the run ended before Ctrl-C could be typed")
    check(os.WIFSIGNALED(status) and os.WTERMSIG(status) == ending,
          f"{label}: the tool did not end by {ending.name} (status {status})")
    check(whole_records(output), f"{label}: a record was cut short")
    check(after_records <= len(lines) < REPLAYS * 10, f"{label}: {len(lines)} records")
    check(no_temporary_files(saved), f"{label}: a temporary track file was left")


def reader_gone_and_full_disk(operands):
    for jobs in JOBS:
        head = subprocess.Popen(["head", "-c", "4096"], stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL)
        tool = subprocess.run([TOOL, "--json", f"--jobs={jobs}", *operands], stdout=head.stdin,
                              stderr=subprocess.PIPE, check=False, timeout=600)
        head.stdin.close()
        head.wait()
        check(tool.returncode == -signal.SIGPIPE,
              f"--jobs={jobs} into a reader that goes away ended with {tool.returncode}")
        with open("/dev/full", "wb") as full:
            tool = subprocess.run([TOOL, "--json", f"--jobs={jobs}", *operands], stdout=full,
                                  stderr=subprocess.PIPE, check=False, timeout=600)
        check(tool.returncode == 3 and b"write error" in tool.stderr,
              f"--jobs={jobs} onto a full disk ended with {tool.returncode}: {tool.stderr!r}")


def main():
    os.makedirs(WORK, exist_ok=True)
    batch, odd = os.path.join(WORK, "batch"), os.path.join(WORK, "odd")
    if not os.path.isdir(batch):
        subprocess.run([os.path.join(BUILD, "make_batch_replays"), batch, str(REPLAYS)], check=True)
    if not os.path.isdir(odd):
        subprocess.run([os.path.join(BUILD, "make_batch_replays"), "--oddities", odd], check=True)
    paths = sorted(os.path.join(folder, name) for folder, _, names in os.walk(batch)
                   for name in names)
    count = len(paths) + len(os.listdir(odd))

    # Archives, each read whole by one worker, its members handed over one by one.
    archives = os.path.join(WORK, "archives")
    if not os.path.isdir(archives):
        os.makedirs(archives)
        with zipfile.ZipFile(os.path.join(archives, "entries.zip"), "w",
                             zipfile.ZIP_DEFLATED) as archive:
            for path in paths[:500]:
                archive.write(path, os.path.relpath(path, batch))
        with tarfile.open(os.path.join(archives, "entries.tar.gz"), "w:gz") as archive:
            for path in paths[500:800]:
                archive.add(path, os.path.relpath(path, batch))
    saved = every_order_format_and_worker_count([batch, odd, archives], count + 800)
    # More workers than replays: most of them find nothing to do.
    alone, many = run(["--json", "--jobs=1", odd]), run(["--json", "--jobs=32", odd])
    check(many.returncode == alone.returncode == 1 and many.stdout == alone.stdout,
          "--jobs=32 over a few replays wrote other records than --jobs=1")
    one_track_against_all([batch, odd], saved)
    leaderboards_by_any_number_of_workers([batch, odd])
    list_fed_slowly(paths[:400])
    # Busy workers: a long list, most of it not yet read when Ctrl-C comes.
    for jobs in JOBS:
        interrupted_on_a_terminal(f"busy-{jobs}", ["--json", f"--jobs={jobs}"], paths * 10, 2000,
                             f"Ctrl-C with --jobs={jobs} while the workers are busy")
    # A request to end, which any thread of the process may take, while the workers are busy.
    for ending in (signal.SIGTERM, signal.SIGHUP):
        interrupted_on_a_terminal(f"{ending.name}-8", ["--json", "--jobs=8"], paths * 10, 2000,
                             f"{ending.name} with --jobs=8 while the workers are busy", ending)
    # Idle workers: the list stalls after a few paths.
    interrupted_on_a_terminal("stalled", ["--json", "--jobs=2", "--sort=input"], paths[:50], 50,
                         "Ctrl-C with --jobs=2 while the list stalls")
    reader_gone_and_full_disk([batch, odd])

    if failures:
        print(f"thread sanitizer: {len(failures)} listing runs did not do what they must",
              file=sys.stderr)
        return 1
    print(f"thread sanitizer: the listing's runs over {count} replays did what they must")
    return 0


if __name__ == "__main__":
    sys.exit(main())
