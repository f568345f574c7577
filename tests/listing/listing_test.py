#!/usr/bin/env python3
"""End-to-end checks of the listing mode (vrellix --json/--csv/--table): the records against
bench/records.py, an independent reading of the same replays, and against sha256sum and the
single-replay run's track file; the orders, --track, --save-tracks, --files-from, bad input in a
batch, exit codes, and how the run ends: a reader gone, a full disk, Ctrl-C, the progress line;
the table fitted to terminals of several widths, and --columns.

Environment: VRELLIX_BINARY, MAKE_BATCH_REPLAYS, LISTING_WORK_DIR (emptied first). A test
class named as the argument runs alone (CTest runs each in its own work directory, side by side):
    listing_test.py [CLASS]
"""

import base64
import bz2
import csv
import fcntl
import hashlib
import io
import json
import os
import pwd
import pty
import random
import re
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tarfile
import termios
import threading
import time
import unicodedata
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
RECORDS_PY = os.path.join(SOURCE, "bench", "records.py")
VALIDATOR_PY = os.path.join(HERE, "..", "records", "validate_records.py")
TOOL = os.environ.get("VRELLIX_BINARY", "")
WORK = os.environ.get("LISTING_WORK_DIR", "")
ODD = os.path.join(WORK, "odd")
BATCH = os.path.join(WORK, "batch")
BATCH_COUNT = 120


def setUpModule():
    shutil.rmtree(WORK, ignore_errors=True)
    make = os.environ["MAKE_BATCH_REPLAYS"]
    subprocess.run([make, "--oddities", ODD], check=True, capture_output=True)
    subprocess.run([make, BATCH, str(BATCH_COUNT)], check=True, capture_output=True)


def vrellix(*words, stdin=subprocess.DEVNULL, cwd=None, env=None, **options):
    return subprocess.run([TOOL, *words], capture_output=True, check=False, stdin=stdin,
                          cwd=cwd, env=env, start_new_session=True, timeout=60, **options)


def records(out):
    return [json.loads(line) for line in out.splitlines()]


def sha256_of(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def summary(lines_of_records):
    """Standard error's last line for a run of these records when some were not read whole."""
    not_whole = sum(1 for record in lines_of_records if not record["ok"])
    if not not_whole:
        return b""
    return f"vrellix: {not_whole} of {len(lines_of_records)} replays could not be read whole\n" \
        .encode()


def flattened(record, fields):
    """A JSON record as the CSV row the tool writes for it."""
    def text(value):  # a zero byte's U+0000 is U+2400 in CSV; warnings are their codes
        if isinstance(value, list):
            return ";".join(warning["code"] for warning in value)
        return "" if value is None else ("true" if value is True else "false" if value is False
                                         else str(value).replace("\0", "\u2400"))
    row = {"file": record["file"], "file_bytes": text(record.get("file_bytes")),
           "member": text(record.get("member")), "member_bytes": text(record.get("member_bytes")),
           "ok": text(record["ok"]),
           "error_number": text(record.get("error", {}).get("number")),
           "error_text": text(record.get("error", {}).get("text"))}
    for name in fields[len(row):]:
        if name.startswith("player_") or name.startswith("opponent_"):
            group, field = name.split("_", 1)
            row[name] = text((record.get(group) or {}).get(field))
        else:
            row[name] = text(record.get(name))
    return row


def flat_names(record, prefix=""):
    """A JSON record's field names as CSV names them, objects' fields joined with "_"."""
    for name, value in record.items():
        if isinstance(value, dict):
            yield from flat_names(value, prefix + name + "_")
        else:
            yield prefix + name


class RecordsAreWhatTheReplaysHold(unittest.TestCase):
    def test_json_lines_equal_the_independent_reading_and_pass_the_schema(self):
        missing = os.path.join(WORK, "no-such.rpl")
        run = vrellix("--json", ODD, BATCH, missing)
        reference = subprocess.run([sys.executable, RECORDS_PY, ODD, BATCH, missing],
                                   capture_output=True, check=False)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr, summary(records(run.stdout)))
        self.assertEqual(run.stdout.decode().splitlines(), reference.stdout.decode().splitlines())
        self.assertEqual(run.stdout, reference.stdout)  # byte for byte, LF line ends
        check = subprocess.run([sys.executable, VALIDATOR_PY], input=run.stdout,
                               capture_output=True, check=False)
        self.assertEqual(check.returncode, 0, check.stderr.decode())

    def test_known_fields_of_odd_replays(self):
        by_name = {os.path.basename(r["file"]): r for r in records(vrellix("--json", ODD).stdout)}
        rows = [  # name, field, value
            ("finished.rpl", "finished", True),
            ("alone-24.rpl", "layout", 24),
            ("alone-24.rpl", "opponent", None),
            ("brief.rpl", "finished", False),
            ("cut-in-header.rpl", "error", {"number": 100, "text": "Replay is cut short"}),
            ("empty.rpl", "size", 0),
            ("cut-in-tail.rpl", "ok", False),
        ]
        for name, field, value in rows:
            with self.subTest(name=name, field=field):
                self.assertEqual(by_name[name][field], value)
        self.assertNotIn("layout", by_name["cut-in-header.rpl"])
        self.assertNotIn("track_sha256", by_name["cut-in-block.rpl"])
        self.assertNotIn("time", by_name["cut-in-tail.rpl"])
        self.assertIn("\0", by_name["hostile.rpl"]["player"]["car_id"])  # byte 0 as U+0000

    def test_fingerprints_equal_sha256sum_of_the_file_and_of_its_track_file(self):
        replay = os.path.join(ODD, "finished.rpl")
        record = records(vrellix("--json", replay).stdout)[0]
        summed = subprocess.run(["sha256sum", replay], capture_output=True, check=True)
        self.assertEqual(record["sha256"], summed.stdout.split()[0].decode())
        track_dir = os.path.join(WORK, "single-track")
        os.makedirs(track_dir, exist_ok=True)
        single = vrellix(os.path.abspath(replay), "-t", "-tn", "t.trk", cwd=track_dir)
        self.assertEqual(single.returncode, 0)
        self.assertEqual(record["track_sha256"], sha256_of(os.path.join(track_dir, "t.trk")))

    def test_csv_reads_back_as_the_json_records(self):
        saved = os.path.join(WORK, "csv-tracks")
        with_options = [f"--track={os.path.join(ODD, 'finished.rpl')}", f"--save-tracks={saved}"]
        for options in ([], with_options):
            with self.subTest(options=options):
                shutil.rmtree(saved, ignore_errors=True)
                json_run = vrellix("--json", *options, ODD, BATCH)
                json_records = records(json_run.stdout)
                run = vrellix("--csv", *options, ODD, BATCH)
                self.assertNotIn(b"\r", run.stdout)
                rows = list(csv.DictReader(io.StringIO(run.stdout.decode(), newline="")))
                self.assertEqual(len(rows), len(json_records))
                fields = list(rows[0])
                for record, row in zip(json_records, rows):
                    self.assertEqual(row, flattened(record, fields), record["file"])
                    # The columns in the order of the fields, the option's ones included.
                    names = [n for n in flat_names(record) if n in fields]
                    self.assertEqual(names, sorted(names, key=fields.index), record["file"])
                check = subprocess.run([sys.executable, VALIDATOR_PY], input=json_run.stdout,
                                       capture_output=True, check=False)
                self.assertEqual(check.returncode, 0, check.stderr.decode())

    def test_output_is_the_same_for_any_number_of_workers(self):
        for form in ("--json", "--csv", "--table"):
            for order in ("input", "time"):
                with self.subTest(form=form, order=order):
                    one = vrellix(form, f"--sort={order}", "--jobs=1", ODD, BATCH)
                    eight = vrellix(form, f"--sort={order}", "--jobs=8", ODD, BATCH)
                    self.assertEqual(one.stdout, eight.stdout)
                    self.assertEqual(one.returncode, eight.returncode)


class Orders(unittest.TestCase):
    def test_input_name_and_time_orders(self):
        given = [os.path.join(BATCH, "001"), os.path.join(ODD, "finished.rpl"), ODD]
        found = records(vrellix("--json", *given).stdout)
        files = [r["file"] for r in found]
        self.assertEqual(files[0], sorted(files[:len(os.listdir(given[0]))])[0])
        self.assertEqual(files[len(os.listdir(given[0]))], given[1])

        by_name = [r["file"] for r in records(vrellix("--json", "--sort=name", *given).stdout)]
        self.assertEqual(by_name, sorted(files, key=os.fsencode))

        by_time = records(vrellix("--json", "--sort=time", *given).stdout)
        def key(r):
            group = 2 if not r["ok"] else 0 if r["finished"] else 1
            return (group, r["hundredths"] if group < 2 else 0, os.fsencode(r["file"]))
        self.assertEqual([key(r) for r in by_time], sorted(key(r) for r in by_time))
        self.assertEqual(sorted(map(json.dumps, by_time)), sorted(map(json.dumps, found)))

    def test_table_ranks_the_finished_races_only(self):
        run = vrellix("--table", "--sort=time", ODD)
        lines = run.stdout.decode().splitlines()
        self.assertTrue(lines[0].startswith("RANK"))
        finished = [r for r in records(vrellix("--json", ODD).stdout) if r.get("finished") and r["ok"]]
        ranks = [line.split()[0] for line in lines[1:1 + len(finished)]]
        self.assertEqual(ranks, [str(i + 1) for i in range(len(finished))])
        self.assertFalse(lines[-1].split()[0].isdigit())
        self.assertIn("failed", run.stdout.decode())


class TrackFiles(unittest.TestCase):
    def test_track_comparison_with_a_track_file_and_with_a_replay(self):
        finished = os.path.join(ODD, "finished.rpl")
        replays = [os.path.join(BATCH, "000", f"race-{i:06d}.rpl") for i in range(1, 8)]
        expected = {}
        for r in records(vrellix("--json", finished, *replays).stdout):
            expected[r["file"]] = r["track_sha256"] == records(
                vrellix("--json", finished).stdout)[0]["track_sha256"]
        self.assertIn(False, expected.values())
        track = os.path.join(WORK, "reference.trk")
        single = vrellix(finished, "-t", "-tn", track)
        self.assertEqual(single.returncode, 0)
        for reference in (track, finished):
            with self.subTest(reference=reference):
                run = vrellix("--json", f"--track={reference}", finished, *replays)
                self.assertEqual(run.returncode, 1)  # some are on another track
                for r in records(run.stdout):
                    self.assertEqual(r["same_track"], expected[r["file"]])
                same_only = vrellix("--json", "--track", reference, finished)
                self.assertEqual(same_only.returncode, 0)

    def test_a_track_that_is_neither_file_nor_replay_is_a_usage_error(self):
        run = vrellix("--json", f"--track={os.path.join(ODD, 'cut-in-block.rpl')}", ODD)
        self.assertEqual((run.returncode, run.stdout), (2, b""))

    def test_each_distinct_track_saved_once_and_nothing_replaced(self):
        out = os.path.join(WORK, "saved", "tracks")
        shutil.rmtree(os.path.dirname(out), ignore_errors=True)
        first = records(vrellix("--json", f"--save-tracks={out}", BATCH).stdout)
        blocks = {r["track_sha256"] for r in first}
        self.assertEqual(len(os.listdir(out)), len(blocks))
        for r in first:
            self.assertEqual(sha256_of(r["saved_as"]), r["track_sha256"])
            self.assertTrue(os.path.basename(r["saved_as"]).endswith(r["track_sha256"][:8] + ".trk"))
        victim = sorted(os.listdir(out))[0]
        with open(os.path.join(out, victim), "wb") as file:
            file.write(b"someone else's track")
        again = records(vrellix("--json", f"--save-tracks={out}", BATCH).stdout)
        with open(os.path.join(out, victim), "rb") as file:
            self.assertEqual(file.read(), b"someone else's track")
        for r in again:
            clobbered = r["track_sha256"][:8] in victim
            self.assertEqual(r["saved_as"] is None, clobbered)
        self.assertEqual(len(os.listdir(out)), len(blocks))  # no temporary file left
        # A track that could not be saved is no success: said on standard error, exit code 1.
        run = vrellix("--json", f"--save-tracks={out}", BATCH)
        self.assertEqual(run.returncode, 1)
        self.assertIn(victim.encode(), run.stderr)

    def test_a_saved_track_is_named_after_its_first_replay_in_input_order(self):
        # Two replays of one block under two names, in different runs of inputs, so that
        # workers come to the later one as soon as to the earlier.
        first, later = os.path.join(ODD, "alone-24.rpl"), os.path.join(ODD, "finished.rpl")
        missing = [os.path.join(WORK, f"missing-{i}.rpl") for i in range(40)]
        listed = (missing[:31] + [first] + missing[31:39] + [later]) * 2
        out = os.path.join(WORK, "first-named")
        for jobs in ("--jobs=1", "--jobs=2", "--jobs=8", "--jobs=8", "--jobs=8"):
            with self.subTest(jobs):
                shutil.rmtree(out, ignore_errors=True)
                run = vrellix("--json", jobs, f"--save-tracks={out}", "--files-from=-",
                              input="\n".join(listed).encode(), stdin=None)
                saved = {r["saved_as"] for r in records(run.stdout) if r.get("track_sha256")}
                self.assertEqual(len(saved), 1)
                self.assertTrue(os.path.basename(saved.pop()).startswith("ROAD1-"))
                self.assertEqual(len(os.listdir(out)), 1)
        # A later run whose first replay of that block has the other name finds it saved.
        for jobs in ("--jobs=1", "--jobs=8"):
            with self.subTest("again", jobs=jobs):
                run = vrellix("--json", jobs, f"--save-tracks={out}", later)
                self.assertEqual(run.returncode, 0)
                (saved,) = {r["saved_as"] for r in records(run.stdout)}
                self.assertTrue(os.path.basename(saved).startswith("ROAD1-"))
                self.assertEqual(len(os.listdir(out)), 1)

    def test_a_fifo_by_a_track_files_name_is_not_waited_for(self):
        out = os.path.join(WORK, "fifo-tracks")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        replay = os.path.join(ODD, "finished.rpl")
        track = records(vrellix("--json", replay).stdout)[0]
        name = f"{track['track']}-{track['track_sha256'][:8]}.trk"
        os.mkfifo(os.path.join(out, name))
        run = vrellix("--json", f"--save-tracks={out}", replay)  # ends, or the timeout fails it
        self.assertEqual(run.returncode, 1)
        self.assertIsNone(records(run.stdout)[0]["saved_as"])


def short_track_ids(digests):
    """Each track's short id by the rule, worked out from the digests in the run's order: its
    first 8 hex digits, or one more than it shares with any track before it."""
    ids = {}
    for digest in digests:
        if digest not in ids:
            shared = max((len(os.path.commonprefix([digest, other])) for other in ids), default=0)
            ids[digest] = digest[:max(8, shared + 1)]
    return ids


class TwinTracks(unittest.TestCase):
    """Two tracks of one name whose blocks' SHA-256 begin with the same 8 hex digits, as a
    sender can make them in a second: every output tells them apart, and both are saved."""

    @classmethod
    def setUpClass(cls):
        cls.twins = os.path.join(WORK, "twins")
        subprocess.run([os.environ["MAKE_BATCH_REPLAYS"], "--twin-tracks", cls.twins], check=True)
        cls.first, cls.second = (os.path.join(cls.twins, name)
                                 for name in ("first.rpl", "second.rpl"))
        cls.digest = {}
        for path in (cls.first, cls.second):
            with open(path, "rb") as file:  # a 26-byte header, then the track block
                cls.digest[path] = hashlib.sha256(file.read()[26:26 + 1802]).hexdigest()
        # The generator's truth, checked: one name, the same first 8 digits, two blocks.
        first, second = cls.digest[cls.first], cls.digest[cls.second]
        assert first[:8] == second[:8] and first != second, (first, second)

    def expected(self, references, paths):
        ids = short_track_ids([self.digest[p] for p in references + paths])
        return [ids[self.digest[p]] for p in paths]

    def test_the_table_and_the_page_show_ids_that_tell_them_apart(self):
        both = [self.first, self.second]
        for references in ([], [self.second], [self.first]):
            tracks = [f"--track={path}" for path in references]
            expected = self.expected(references, both)
            self.assertNotEqual(expected[0], expected[1])
            for words in (["--table"], ["--table", "--sort=time"], ["--html"]):
                for jobs in ("--jobs=1", "--jobs=8"):
                    with self.subTest(references=references, words=words, jobs=jobs):
                        run = vrellix(*words, jobs, *tracks, self.twins)
                        self.assertEqual(run.returncode, 1 if references else 0, run.stderr)
                        text = run.stdout.decode()
                        if words[0] == "--html":
                            shown = re.findall(r"<td>([0-9a-f]{8,64})\u2260?</td>", text)
                        else:
                            column = 4 if "--sort=time" in words else 3
                            shown = [line.split()[column].rstrip("\u2260")
                                     for line in text.splitlines()[1:]]
                        self.assertEqual(shown, expected)

    def test_the_boards_headings_and_sheets_show_ids_that_tell_them_apart(self):
        expected = self.expected([], [self.first, self.second])
        run = vrellix("--leaderboard", "--table", "--xlsx=" + os.path.join(WORK, "twins.xlsx"),
                      "--force", self.twins)
        headings = [line.split()[1] for line in run.stdout.decode().splitlines()
                    if line.startswith("TWIN")]
        self.assertEqual(sorted(headings), sorted(expected))
        page = vrellix("--leaderboard", "--html", self.twins).stdout.decode()
        details = re.findall(r'<p class="details">([0-9a-f]+) \u00b7', page)
        self.assertEqual(sorted(details), sorted(expected))
        with zipfile.ZipFile(os.path.join(WORK, "twins.xlsx")) as book:
            sheets = re.findall(r'<sheet name="([^"]*)"', book.read("xl/workbook.xml").decode())
        self.assertEqual(sorted(sheets), sorted([f"TWIN {id}" for id in expected] + ["Replays"]))

    def test_both_are_saved_and_a_file_of_an_earlier_run_counts(self):
        out = os.path.join(WORK, "twin-tracks")
        for paths in ([self.first, self.second], [self.second, self.first]):
            expected = self.expected([], paths)
            for jobs in ("--jobs=1", "--jobs=8"):
                with self.subTest(paths=paths, jobs=jobs):
                    shutil.rmtree(out, ignore_errors=True)
                    run = vrellix("--json", jobs, f"--save-tracks={out}", *paths)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    saved = [r["saved_as"] for r in records(run.stdout)]
                    self.assertEqual([os.path.basename(name) for name in saved],
                                     [f"TWIN-{id}.trk" for id in expected])
                    for path, name in zip(paths, saved):
                        self.assertEqual(sha256_of(name), self.digest[path])
        # The second saved alone under 8 digits, as before: it counts as saved, and the first,
        # whose id has the 8, goes under one digit more beside it.
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        old = os.path.join(out, f"TWIN-{self.digest[self.second][:8]}.trk")
        with open(self.second, "rb") as replay, open(old, "wb") as track:
            track.write(replay.read()[26:26 + 1802])
        run = vrellix("--json", f"--save-tracks={out}", self.first, self.second)
        self.assertEqual(run.returncode, 0, run.stderr)
        first, second = (r["saved_as"] for r in records(run.stdout))
        self.assertEqual(second, old)
        self.assertEqual(os.path.basename(first), f"TWIN-{self.digest[self.first][:9]}.trk")
        self.assertEqual(sha256_of(first), self.digest[self.first])
        self.assertEqual(len(os.listdir(out)), 2)


class CopiesWarningsAndOfficialTracks(unittest.TestCase):
    """An organiser's folder: drivers' folders with copies of one replay under other names,
    replays cut short (and their copies), a video renamed .rpl, random bytes; and official
    tracks as track files, a replay and a directory of them."""

    @classmethod
    def setUpClass(cls):
        cls.entries = os.path.join(WORK, "entries")
        shutil.rmtree(cls.entries, ignore_errors=True)
        batch = [r for r in records(vrellix("--json", BATCH).stdout)
                 if r["finished"] and not r["warnings"]]
        by_track = {}
        for record in sorted(batch, key=lambda r: r["file"]):
            by_track.setdefault(record["track"], record)
        cls.tracks = by_track  # the first finished replay of each track
        first, second = list(by_track.values())[:2]
        files = {
            "ann/best.rpl": first["file"],
            "ann/best (1).rpl": first["file"],
            "bob/Copy of best.rpl": first["file"],
            "bob/mine.rpl": second["file"],
            "cut/a.rpl": os.path.join(ODD, "cut-in-tail.rpl"),
            "cut/b.rpl": os.path.join(ODD, "cut-in-tail.rpl"),
        }
        for name, source in files.items():
            os.makedirs(os.path.dirname(os.path.join(cls.entries, name)), exist_ok=True)
            shutil.copy(source, os.path.join(cls.entries, name))
        with open(first["file"], "rb") as file:
            replay = file.read()
        generator = random.Random(17)
        with open(os.path.join(cls.entries, "video.rpl"), "wb") as file:
            file.write(replay + bytes(generator.getrandbits(8) for _ in range(300000)))
        with open(os.path.join(cls.entries, "noise.rpl"), "wb") as file:
            file.write(bytes(generator.getrandbits(8) for _ in range(5000)))
        cls.first, cls.second = first, second

    def path(self, name):
        return os.path.join(self.entries, name)

    def test_a_copy_names_the_first_of_its_bytes_in_input_order_in_every_order_and_form(self):
        listed = records(vrellix("--json", self.entries).stdout)
        firsts = {}
        for record in listed:  # what it must be, from the records in input order
            expected = firsts.setdefault(record["sha256"], record["file"]) if record["ok"] \
                else None
            expected = None if expected == record["file"] else expected
            self.assertEqual(record["duplicate_of"], expected, record["file"])
        by_file = {r["file"]: r["duplicate_of"] for r in listed}
        self.assertEqual(by_file[self.path("ann/best.rpl")], self.path("ann/best (1).rpl"))
        self.assertEqual(by_file[self.path("bob/Copy of best.rpl")], self.path("ann/best (1).rpl"))
        self.assertIsNone(by_file[self.path("cut/b.rpl")])  # not read whole: no copy
        for order in ("input", "name", "time"):
            for form in ("--json", "--csv", "--table", "--html"):
                with self.subTest(order=order, form=form):
                    one = vrellix(form, f"--sort={order}", "--jobs=1", self.entries)
                    eight = vrellix(form, f"--sort={order}", "--jobs=8", self.entries)
                    self.assertEqual((one.stdout, one.stderr), (eight.stdout, eight.stderr))
            with self.subTest(order=order):
                sorted_run = records(vrellix("--json", f"--sort={order}", self.entries).stdout)
                self.assertEqual(sorted(map(json.dumps, sorted_run)),
                                 sorted(map(json.dumps, listed)))
        csv_rows = list(csv.DictReader(io.StringIO(vrellix("--csv", self.entries).stdout
                                                   .decode(), newline="")))
        self.assertEqual([row["duplicate_of"] for row in csv_rows],
                         [r["duplicate_of"] or "" for r in listed])
        self.assertEqual([row["warnings"] for row in csv_rows],
                         [";".join(w["code"] for w in r["warnings"]) for r in listed])
        page = vrellix("--html", self.entries).stdout.decode()
        self.assertIn("Copy of", page)
        check = subprocess.run([sys.executable, VALIDATOR_PY],
                               input=vrellix("--json", self.entries, ODD, BATCH).stdout,
                               capture_output=True, check=False)
        self.assertEqual(check.returncode, 0, check.stderr.decode())

    def test_no_stranger_s_file_passes_for_a_real_replay(self):
        listed = {os.path.basename(r["file"]): r for r in
                  records(vrellix("--json", self.entries).stdout)}
        video = listed["video.rpl"]
        self.assertTrue(video["ok"])
        self.assertEqual([w["code"] for w in video["warnings"]], ["size"])
        self.assertIn("300000 bytes more", video["warnings"][0]["text"])
        noise = listed["noise.rpl"]
        self.assertTrue(not noise["ok"] or noise["warnings"], noise)
        self.assertEqual(listed["mine.rpl"]["warnings"], [])
        table = vrellix("--table", "--color=never", self.path("video.rpl")).stdout.decode()
        self.assertTrue(table.splitlines()[1].endswith("video.rpl  (size)"), table)

    def test_strict_fails_on_warnings_and_copies_and_the_summary_line_says_why(self):
        best, copy, mine = (self.path(n) for n in ("ann/best.rpl", "ann/best (1).rpl",
                                                   "bob/mine.rpl"))
        cut, video = self.path("cut/a.rpl"), self.path("video.rpl")
        rows = [  # words, exit code, standard error
            ([best, mine], 0, ""),
            ([best, copy], 0, ""),
            (["--strict", best, mine], 0, ""),
            (["--strict", best, copy], 1,
             "vrellix: 0 of 2 replays could not be read whole, 0 with warnings, 1 duplicates\n"),
            ([video, mine], 0, ""),
            (["--strict", video, copy, best], 1,
             "vrellix: 0 of 3 replays could not be read whole, 1 with warnings, 1 duplicates\n"),
            ([cut, best], 1, "vrellix: 1 of 2 replays could not be read whole\n"),
            (["--strict", cut, best], 1,
             "vrellix: 1 of 2 replays could not be read whole, 0 with warnings, 0 duplicates\n"),
            # A replay of another track fails the run, and --strict says so too.
            (["--strict", f"--track={self.second['file']}", best], 1,
             "vrellix: 0 of 1 replays could not be read whole, 0 with warnings, 0 duplicates\n"),
        ]
        for words, code, said in rows:
            for form in ("--json", "--table"):
                with self.subTest(words=words, form=form):
                    run = vrellix(form, *words)
                    self.assertEqual((run.returncode, run.stderr.decode()), (code, said))

    def make_official(self, folder, names):
        """Track files of the first replay of each track, named as given: track name -> file."""
        os.makedirs(folder, exist_ok=True)
        for track, name in names.items():
            made = vrellix(os.path.abspath(self.tracks[track]["file"]), "-t", "-o", "-tn",
                           os.path.abspath(os.path.join(folder, name)), cwd=folder)
            self.assertEqual(made.returncode, 0, made.stderr)

    def test_official_tracks_are_named_by_their_files_and_found_in_every_record(self):
        official = os.path.join(WORK, "official")
        shutil.rmtree(official, ignore_errors=True)
        tracks = sorted(self.tracks)
        self.make_official(official, {tracks[0]: "ALPS.trk", tracks[1]: "beach.TRK"})
        shutil.copy(self.tracks[tracks[2]]["file"], os.path.join(official, "CITY.Rpl"))
        with open(os.path.join(official, "notes.txt"), "w", encoding="utf-8") as file:
            file.write("not a track\n")
        names = {self.tracks[tracks[0]]["track_sha256"]: "ALPS",
                 self.tracks[tracks[1]]["track_sha256"]: "beach",
                 self.tracks[tracks[2]]["track_sha256"]: "CITY"}
        lone = os.path.join(WORK, "lone")
        shutil.rmtree(lone, ignore_errors=True)
        self.make_official(lone, {tracks[3]: "DOWNS.trk"})
        names[self.tracks[tracks[3]]["track_sha256"]] = "DOWNS"
        run = vrellix("--json", f"--track={official}", "--track",
                      os.path.join(lone, "DOWNS.trk"), BATCH)
        listed = records(run.stdout)
        for record in listed:
            self.assertEqual(record["official"], names.get(record["track_sha256"]))
            self.assertEqual(record["same_track"], record["track_sha256"] in names)
            self.assertEqual(list(record).index("official"), list(record).index("same_track") + 1)
        self.assertEqual(run.returncode, 0 if all(r["official"] for r in listed) else 1)
        self.assertEqual({r["official"] for r in listed} - {None}, set(names.values()))
        # Every record has the field: one not read whole too, as null.
        cut = records(vrellix("--json", f"--track={official}",
                              os.path.join(ODD, "cut-in-block.rpl")).stdout)[0]
        self.assertIsNone(cut["official"])
        self.assertNotIn("same_track", cut)
        header = vrellix("--csv", f"--track={official}", BATCH).stdout.decode().splitlines()[0]
        self.assertIn(",track_sha256,same_track,official,frames,", header)

        # One block under two names: the first by the order given, then by the names' bytes.
        twice = os.path.join(WORK, "twice")
        shutil.rmtree(twice, ignore_errors=True)
        self.make_official(twice, {tracks[0]: "b.trk"})
        shutil.copy(self.tracks[tracks[0]]["file"], os.path.join(twice, "a.rpl"))
        replay = self.tracks[tracks[0]]["file"]
        for words, name in (([f"--track={twice}"], "a"),
                            ([f"--track={official}", f"--track={twice}"], "ALPS"),
                            ([f"--track={twice}", f"--track={official}"], "a")):
            with self.subTest(words=words):
                found = records(vrellix("--json", *words, replay).stdout)[0]
                self.assertEqual(found["official"], name)

    def test_track_paths_that_give_no_track_are_usage_errors_that_name_them(self):
        folder = os.path.join(WORK, "bad-official")
        shutil.rmtree(folder, ignore_errors=True)
        tracks = sorted(self.tracks)
        empty, mixed, clash = (os.path.join(folder, n) for n in ("empty", "mixed", "clash"))
        os.makedirs(empty)
        self.make_official(mixed, {tracks[0]: "GOOD.trk"})
        shutil.copy(os.path.join(ODD, "cut-in-block.rpl"), os.path.join(mixed, "broken.rpl"))
        self.make_official(clash, {tracks[1]: "GOOD.trk"})
        rows = [  # the --track words, what the message names
            ([f"--track={empty}"], [f"'{empty}'"]),
            ([f"--track={mixed}"], [f"'{os.path.join(mixed, 'broken.rpl')}'"]),
            ([f"--track={os.path.join(folder, 'nowhere.trk')}"],
             [f"'{os.path.join(folder, 'nowhere.trk')}'"]),
            ([f"--track={os.path.join(mixed, 'GOOD.trk')}", f"--track={clash}"],
             [f"'{os.path.join(mixed, 'GOOD.trk')}'", f"'{os.path.join(clash, 'GOOD.trk')}'"]),
        ]
        for words, named in rows:
            with self.subTest(words=words):
                run = vrellix("--json", *words, BATCH)
                self.assertEqual((run.returncode, run.stdout), (2, b""))
                lines = run.stderr.decode().splitlines()
                self.assertEqual(len(lines), 2, lines)
                for name in named:
                    self.assertIn(name, lines[0])


def first_with_other_bytes(listed):
    """same_frames_as by its definition: for each record in input order, the file of the first
    record before it with the same frames_sha256 and another sha256."""
    return [next((earlier["file"] for earlier in listed[:i]
                  if record["frames_sha256"] and earlier["frames_sha256"] == record["frames_sha256"]
                  and earlier["sha256"] != record["sha256"]), None)
            for i, record in enumerate(listed)]


class SameFramesUnderOtherBytes(unittest.TestCase):
    """One drive sent under other bytes: another car, another colour, bytes after its frames;
    byte copies of each, a copy cut short in its frames, other drives between them; in several
    orders, through every number of workers and every order of the output."""

    @classmethod
    def setUpClass(cls):
        cls.folder = os.path.join(WORK, "same-frames")
        shutil.rmtree(cls.folder, ignore_errors=True)
        os.makedirs(cls.folder)
        original = replay_bytes("finished.rpl")  # the demo race: FGTO, a 26-byte header
        frames = original[24] | original[25] << 8
        cls.frames_sha256 = hashlib.sha256(original[1828:1828 + frames]).hexdigest()
        recoloured = bytearray(original)
        recoloured[4] = (recoloured[4] + 1) % 7
        other_car = bytearray(original)
        other_car[0:5] = b"PC04\x02"
        made = {
            "original.rpl": original,
            "original-copy.rpl": original,
            "recoloured.rpl": bytes(recoloured),
            "recoloured-copy.rpl": bytes(recoloured),
            "other-car.rpl": bytes(other_car),
            "longer.rpl": original + b"\0" * 7,  # the same frames, bytes after them
            "cut.rpl": original[:-30],  # its frames not read whole
        }
        cls.fixture = []
        for name, data in made.items():
            path = os.path.join(cls.folder, name)
            with open(path, "wb") as file:
                file.write(data)
            cls.fixture.append(path)
        # Other drives around them, enough that workers read ahead of the writing thread.
        cls.others = sorted(os.path.join(folder, name)
                            for folder, _, names in os.walk(BATCH) for name in names)

    def order(self, seed):
        """The fixture in an order of its own, spread among the other drives."""
        shuffled = list(self.fixture)
        random.Random(seed).shuffle(shuffled)
        listed = list(self.others)
        for i, path in enumerate(shuffled):
            listed.insert(17 * i + seed % 17, path)
        return listed

    def test_the_first_of_the_same_frames_under_other_bytes_in_any_order(self):
        for seed in range(6):
            listed = self.order(seed)
            with self.subTest(seed=seed):
                given = "\n".join(listed).encode()
                run = vrellix("--json", "--jobs=1", "--files-from=-", input=given, stdin=None)
                found = records(run.stdout)
                self.assertEqual([r["same_frames_as"] for r in found], first_with_other_bytes(found))
                by_name = {os.path.basename(r["file"]): r for r in found if r["file"] in self.fixture}
                self.assertIsNone(by_name["cut.rpl"]["frames_sha256"])
                self.assertEqual({r["frames_sha256"] for n, r in by_name.items() if n != "cut.rpl"},
                                 {self.frames_sha256})
                # The drive's first replay and its byte copies name the first replay of other
                # bytes that came before them, if one did.
                whole = [p for p in listed if p in self.fixture[:-1]]
                first_bytes = by_name[os.path.basename(whole[0])]["sha256"]
                other_bytes = [p for p in whole if by_name[os.path.basename(p)]["sha256"] !=
                               first_bytes]
                for path in whole:
                    record = by_name[os.path.basename(path)]
                    if record["sha256"] == first_bytes:
                        came = listed.index(other_bytes[0]) < listed.index(path)
                        self.assertEqual(record["same_frames_as"], other_bytes[0] if came else None)
                    else:
                        self.assertEqual(record["same_frames_as"], whole[0])
                # The independent reading writes the same lines, byte for byte.
                reference = subprocess.run([sys.executable, RECORDS_PY, *listed],
                                           capture_output=True, check=False)
                self.assertEqual(run.stdout, reference.stdout)
                # Every number of workers and every order of the output says the same.
                for order in ("input", "name", "time"):
                    for form in ("--json", "--csv"):
                        one = vrellix(form, f"--sort={order}", "--jobs=1", "--files-from=-",
                                      input=given, stdin=None)
                        eight = vrellix(form, f"--sort={order}", "--jobs=8", "--files-from=-",
                                        input=given, stdin=None)
                        self.assertEqual(one.stdout, eight.stdout, (order, form))
                        if form == "--json":
                            self.assertEqual(sorted(one.stdout.splitlines()),
                                             sorted(run.stdout.splitlines()), order)
                        else:
                            rows = csv.DictReader(io.StringIO(one.stdout.decode(), newline=""))
                            named = {row["file"]: row["same_frames_as"] for row in rows}
                            self.assertEqual(named, {r["file"]: r["same_frames_as"] or ""
                                                     for r in found}, order)
        check = subprocess.run([sys.executable, VALIDATOR_PY], input=run.stdout,
                               capture_output=True, check=False)
        self.assertEqual(check.returncode, 0, check.stderr.decode())

    def test_an_archive_s_members_are_named_by_the_archive(self):
        by_name = {os.path.basename(p): p for p in self.fixture}
        with open(by_name["recoloured.rpl"], "rb") as file:
            recoloured = file.read()
        with open(by_name["original.rpl"], "rb") as file:
            original = file.read()
        archive = os.path.join(self.folder, "entries.zip")
        zip_of(archive, [("a/first.rpl", original), ("b/other.rpl", recoloured),
                         ("c/copy.rpl", original)])
        found = records(vrellix("--json", archive, by_name["other-car.rpl"]).stdout)
        self.assertEqual([(r["member"], r["duplicate_of"], r["same_frames_as"]) for r in found],
                         [("a/first.rpl", None, None), ("b/other.rpl", None, archive),
                          ("c/copy.rpl", archive, archive), (None, None, archive)])

    def test_the_page_shows_the_first_replay_of_the_drive(self):
        page = vrellix("--html", self.fixture[0], self.fixture[2]).stdout.decode()
        rows = re.findall(r"<tr>(.*?)</tr>", page, re.S)
        headings = re.findall(r"<button[^>]*>([^<]*)</button>", rows[0])
        # A long path shows its start and end; its whole is the cell's title.
        cells = [[title or text for title, text in
                  re.findall(r'<td(?:[^>]*title="([^"]*)")?[^>]*>(.*?)</td>', row, re.S)]
                 for row in rows[1:3]]
        column = headings.index("Same frames as")
        self.assertEqual([row[column] for row in cells], ["", self.fixture[0]])


class PathsAndBadInput(unittest.TestCase):
    def test_files_from_lines_and_nul_separated_names(self):
        folder = os.path.join(WORK, "names")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        odd_names = ["with space.rpl", "new\nline.rpl", "--dashes.rpl"]
        for name in odd_names:
            shutil.copy(os.path.join(ODD, "finished.rpl"), os.path.join(folder, name))
        paths = [os.path.join(folder, name) for name in odd_names]
        nul = vrellix("--json", "--files-from=-", "--null", input=b"\0".join(
            p.encode() for p in paths) + b"\0", stdin=None)
        self.assertEqual([r["file"] for r in records(nul.stdout)], paths)
        listed = os.path.join(WORK, "list.txt")
        with open(listed, "w", encoding="utf-8") as file:
            file.write(paths[0] + "\n\n" + paths[2])  # an empty line, no final line end
        lines = vrellix("--json", f"--files-from={listed}", os.path.join(ODD, "brief.rpl"))
        self.assertEqual([r["file"] for r in records(lines.stdout)],
                         [os.path.join(ODD, "brief.rpl"), paths[0], paths[2]])
        self.assertEqual(lines.returncode, 0)

    def test_bad_input_in_a_batch_gets_its_record_and_the_others_go_on(self):
        folder = os.path.join(WORK, "bad")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(os.path.join(folder, "dir.rpl"))
        os.mkfifo(os.path.join(folder, "waiting.rpl"))  # no writer: must not be opened
        shutil.copy(os.path.join(ODD, "finished.rpl"), os.path.join(folder, "good.rpl"))
        listed = "\n".join([os.path.join(folder, "missing.rpl"), os.path.join(folder, "dir.rpl"),
                            os.path.join(ODD, "cut-in-block.rpl"),
                            os.path.join(ODD, "cut-in-header.rpl")]) + "\n"
        run = vrellix("--json", "--files-from=-", folder, input=listed.encode(), stdin=None)
        found = records(run.stdout)
        self.assertEqual(run.returncode, 1)
        self.assertEqual([(os.path.basename(r["file"]), r.get("error", {}).get("number"))
                          for r in found],
                         [("good.rpl", None), ("missing.rpl", 2), ("dir.rpl", 21),
                          ("cut-in-block.rpl", 100), ("cut-in-header.rpl", 100)])

    def test_a_tree_comes_in_byte_order_of_whole_paths(self):
        # Names that sort between a directory's name and its name with "/" ("a.rpl", "a-b.rpl"
        # beside "a/"), letter case, bytes beyond ASCII, and what a walk must skip or not follow.
        root = os.path.join(WORK, "tree")
        shutil.rmtree(root, ignore_errors=True)
        replays = ["a/x.rpl", "a.rpl", "a-b.rpl", "a b.rpl", "a0.rpl", "ab/y.RPL", "a/b/z.rpl",
                   "a/b.rpl", "a/b-c/w.rpl", "B.rpl", "\u00e9.rpl", "z/a/b/c/deep.rpl"]
        for name in replays + ["a/readme.txt"]:
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            shutil.copy(os.path.join(ODD, "finished.rpl"), os.path.join(root, name))
        os.makedirs(os.path.join(root, "empty", "er"))
        os.mkfifo(os.path.join(root, "fifo.rpl"))
        os.symlink(os.path.join(root, "a"), os.path.join(root, "a-link"))
        os.symlink(os.path.join(root, "a.rpl"), os.path.join(root, "linked.rpl"))
        expected = sorted((os.path.join(root, name) for name in replays + ["linked.rpl"]),
                          key=os.fsencode)
        for jobs in ("--jobs=1", "--jobs=3"):
            with self.subTest(jobs):
                run = vrellix("--json", jobs, root)
                self.assertEqual([r["file"] for r in records(run.stdout)], expected)

    def test_a_directory_that_cannot_be_searched_has_its_record_at_its_own_path(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run as nobody")
        folder = os.path.join(WORK, "unsearchable")
        shutil.rmtree(folder, ignore_errors=True)
        for name in ("c.rpl", "d-x.rpl", "d.rpl", "e/f.rpl", "d/hidden.rpl"):
            os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
            shutil.copy(os.path.join(ODD, "finished.rpl"), os.path.join(folder, name))
        for dirpath, dirnames, filenames in os.walk(folder):
            for name in dirnames:
                os.chmod(os.path.join(dirpath, name), 0o755)
            for name in filenames:
                os.chmod(os.path.join(dirpath, name), 0o644)
        os.chmod(folder, 0o755)
        os.chmod(os.path.join(folder, "d"), 0)
        tool = os.path.join(folder, "vrellix")
        shutil.copy(TOOL, tool)
        os.chmod(tool, 0o755)
        for jobs in ("--jobs=1", "--jobs=3"):
            with self.subTest(jobs):
                run = subprocess.run([tool, "--json", jobs, folder], capture_output=True,
                                     check=False, user="nobody", timeout=60)
                self.assertEqual([(os.path.relpath(r["file"], folder),
                                   r.get("error", {}).get("number")) for r in records(run.stdout)],
                                 [("c.rpl", None), ("d", 13), ("d-x.rpl", None), ("d.rpl", None),
                                  ("e/f.rpl", None)])
                self.assertEqual(run.returncode, 1)

    def test_an_unreadable_replay_as_nobody(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run as nobody")
        folder = os.path.join(WORK, "locked")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        os.chmod(folder, 0o755)
        for name in ("a-locked.rpl", "b-open.rpl"):
            shutil.copy(os.path.join(ODD, "finished.rpl"), os.path.join(folder, name))
            os.chmod(os.path.join(folder, name), 0o644)
        os.chmod(os.path.join(folder, "a-locked.rpl"), 0)
        tool = os.path.join(folder, "vrellix")
        shutil.copy(TOOL, tool)
        os.chmod(tool, 0o755)
        run = subprocess.run([tool, "--json", folder], capture_output=True, check=False,
                             user="nobody", timeout=60)
        found = records(run.stdout)
        self.assertEqual(run.returncode, 1)
        self.assertEqual([(r["ok"], r.get("error", {}).get("number")) for r in found],
                         [(False, 13), (True, None)])


USAGE_ERRORS = [
    ["--json"],  # no operand
    ["--bogus", "x"],
    ["--sort=fast", "x"],
    ["--jobs=0", "x"],
    ["--jobs=many", "x"],
    ["--color=sometimes", "x"],
    ["--json", "--csv", "x"],
    ["--files-from"],
    ["--table=", "x"],  # a FILE without a name
    ["--json", "-t", "x"],
    ["--json", "--files-from=/nonexistent/list"],
    ["--columns=", "x"],
    ["--columns=time,speed", "x"],
    ["--columns=time,car,time", "x"],
    ["--sort=time", "--columns=time,rank", "x"],
    ["--columns=rank,time", "x"],  # a rank without --sort=time
    ["--csv", "--columns=time", "x"],
    ["--json", "--html", "x"],
    ["--xlsx=out.xlsx", "--output=out.txt", "x"],  # nothing would go to --output's file
    ["--json", "--output=same", "--xlsx=same", "x"],
    ["--xlsx=-", "x"],  # never standard output
    ["--json=-", "--csv", "x"],  # two formats to standard output, "-" naming it
    ["--json=twice.out", "--csv=twice.out", "x"],  # two outputs into one FILE
    ["--json=twice.out", "--html=./twice.out", "x"],  # the same file, spelled otherwise
    ["--json=only.json", "--output=other.json", "x"],  # no format goes to standard output
    ["--html", "--title=", "x"],
    ["--json", "--output=/", "x"],  # a directory
    ["--html", "--output=" + os.path.join(HERE, "listing_test.py"), "x"],  # exists, no --force
]


class ExitCodesAndEnds(unittest.TestCase):
    def test_exit_codes(self):
        rows = [
            (["--json", os.path.join(ODD, "finished.rpl"), os.path.join(ODD, "brief.rpl")], 0),
            (["--table", "--jobs=2", BATCH], 0),
            (["--js", "--sort", "name", "--", os.path.join(ODD, "finished.rpl")], 0),
            (["--json", ODD], 1),
            (["--csv", os.path.join(WORK, "nowhere")], 1),
        ]
        for words, code in rows:
            with self.subTest(words=words):
                self.assertEqual(vrellix(*words).returncode, code)

    def test_usage_errors_say_so_in_one_line_and_do_nothing(self):
        for words in USAGE_ERRORS:
            with self.subTest(words=words):
                run = vrellix(*words)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stdout, b"")
                lines = run.stderr.decode().splitlines()
                self.assertEqual(len(lines), 2)
                self.assertTrue(lines[0].startswith("vrellix: "))
                self.assertEqual(lines[1], "Try 'vrellix --help'.")

    def test_a_word_of_a_usage_error_cannot_steer_the_terminal(self):
        # A file name that a shell's "*" turned into an option word is shown, not obeyed.
        for word, shown in ((b"--\x1b]0;owned\x07", "--\u2190]0;owned\u2022"),
                            (b"-\xc2\x9b31m", "-<U+009B>31m"), (b"--x\xff", "--x<0xFF>")):
            with self.subTest(word=word):
                run = vrellix("--json", word)
                self.assertEqual(run.returncode, 2)
                self.assertIn(shown, run.stderr.decode())
                self.assertFalse(set(run.stderr) & (set(range(0x20)) - {0x0A} | {0x7F}))

    def test_help_and_version(self):
        version = vrellix("--version")
        self.assertEqual((version.returncode, version.stdout), (0, b"vrellix 1.25\n"))
        helped = vrellix("--help")
        self.assertEqual(helped.returncode, 0)
        self.assertIn(b"vrellix REPLAY [-t] [-tn NAME] [-o]", helped.stdout)
        self.assertIn(b"--save-tracks=DIR", helped.stdout)
        for option in (b"--html", b"--xlsx=FILE", b"--output=FILE", b"--force", b"--title=TEXT",
                       b"--track=PATH", b"--strict"):
            self.assertIn(option, helped.stdout)

    def test_a_reader_gone_ends_the_run_quietly(self):
        run = subprocess.run(["bash", "-c", 'set -o pipefail; "$0" --json "$1" "$1" "$1" | head -1',
                              TOOL, BATCH], capture_output=True, check=False, timeout=60)
        self.assertEqual(run.returncode, 128 + signal.SIGPIPE)
        self.assertEqual(run.stderr, b"")
        self.assertEqual(len(run.stdout.splitlines()), 1)

    def test_a_full_disk_on_standard_output_is_one_line_and_exit_3(self):
        with open("/dev/full", "wb") as full:
            run = subprocess.run([TOOL, "--json", BATCH], stdout=full, stderr=subprocess.PIPE,
                                 check=False, timeout=60)
        self.assertEqual(run.returncode, 3)
        self.assertEqual(len(run.stderr.splitlines()), 1)
        self.assertIn(b"write error", run.stderr)


class OutputFiles(unittest.TestCase):
    def setUp(self):
        self.folder = os.path.join(WORK, "outputs", self.id().rsplit(".", 1)[-1])
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        self.target = os.path.join(self.folder, "results")

    def write_old(self):
        with open(self.target, "wb") as file:
            file.write(b"old results\n")

    def assert_old_and_alone(self):
        with open(self.target, "rb") as file:
            self.assertEqual(file.read(), b"old results\n")
        self.assertEqual(os.listdir(self.folder), ["results"])  # no temporary file either

    def test_output_holds_what_standard_output_would(self):
        for form in ("--json", "--csv", "--table", "--html"):
            for order in ("--sort=input", "--sort=time"):
                with self.subTest(form=form, order=order):
                    shown = vrellix(form, order, "--color=auto", ODD, BATCH)
                    saved = vrellix(form, order, "--force", f"--output={self.target}", ODD, BATCH)
                    self.assertEqual((saved.returncode, saved.stdout, saved.stderr),
                                     (shown.returncode, b"", shown.stderr))
                    self.assertRegex(shown.stderr, rb"^vrellix: 6 of \d+ replays could not be "
                                                   rb"read whole\n$")
                    with open(self.target, "rb") as file:
                        self.assertEqual(file.read(), shown.stdout)
        as_dash = vrellix("--json", "--output=-", ODD)
        self.assertEqual(as_dash.stdout, vrellix("--json", ODD).stdout)

    def test_an_existing_file_is_refused_without_force_and_replaced_with_it(self):
        for option in ("--output", "--xlsx"):
            with self.subTest(option):
                self.write_old()
                refused = vrellix("--csv", f"{option}={self.target}", BATCH)
                self.assertEqual((refused.returncode, refused.stdout), (2, b""))
                first = refused.stderr.decode().splitlines()[0]
                self.assertIn(f"'{self.target}'", first)
                self.assertIn("--force", first)
                self.assert_old_and_alone()
                replaced = vrellix("--csv", f"{option}={self.target}", "--force", BATCH)
                self.assertEqual(replaced.returncode, 0, replaced.stderr)
                with open(self.target, "rb") as file:
                    start = file.read(4)
                self.assertEqual(start, b"file" if option == "--output" else b"PK\x03\x04")
                self.assertEqual(os.listdir(self.folder), ["results"])

    def test_a_full_disk_leaves_the_old_file_whole_and_no_temporary(self):
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "vrellix-test",
                           self.folder], capture_output=True, check=False).returncode != 0:
            self.skipTest("cannot mount a small file system here (needs root)")
        elsewhere = os.path.join(WORK, "outputs", "elsewhere.xlsx")
        try:
            self.write_old()
            # The FILE on the full disk, and the workbook's scratch files there (TMPDIR), where
            # the spreadsheet library's own lines must not reach standard error.
            for words, target, tmpdir in (
                    (["--json", f"--output={self.target}"], self.target, WORK),
                    ([f"--xlsx={self.target}"], self.target, WORK),
                    (["--html", f"--output={self.target}"], self.target, WORK),
                    ([f"--xlsx={elsewhere}"], elsewhere, self.folder)):
                with self.subTest(words=words, tmpdir=tmpdir):
                    run = vrellix(*words, "--force", BATCH,  # each more than 16 KiB
                                  env=dict(os.environ, TMPDIR=tmpdir))
                    self.assertEqual((run.returncode, run.stdout), (3, b""))
                    lines = run.stderr.decode().splitlines()
                    self.assertEqual(len(lines), 1, lines)
                    self.assertTrue(lines[0].startswith(
                        f"vrellix: cannot write '{target}': Disk full"), lines[0])
                    self.assert_old_and_alone()
                    self.assertFalse(os.path.exists(elsewhere))
        finally:
            # A process that has just ended may hold the file system a moment longer (seen under
            # ThreadSanitizer); it is never left mounted for the next run to find.
            for _ in range(50):
                if subprocess.run(["umount", self.folder], capture_output=True,
                                  check=False).returncode == 0:
                    break
                time.sleep(0.1)
            else:
                subprocess.run(["umount", "--lazy", self.folder], check=False)

    def test_xlsx_alone_prints_nothing_and_leaves_the_stream_of_another_format_as_it_is(self):
        alone = vrellix(f"--xlsx={self.target}", ODD)
        json_only = vrellix("--json", ODD)
        self.assertEqual((alone.returncode, alone.stdout, alone.stderr),
                         (json_only.returncode, b"", summary(records(json_only.stdout))))
        os.remove(self.target)
        both = vrellix("--json", f"--xlsx={self.target}", ODD)
        self.assertEqual((both.returncode, both.stdout, both.stderr),
                         (json_only.returncode, json_only.stdout, json_only.stderr))
        with open(self.target, "rb") as file:
            self.assertEqual(file.read(4), b"PK\x03\x04")


# Every format that goes into a FILE.
FILE_FORMATS = ("table", "json", "csv", "html", "markdown", "bbcode", "xlsx")


def file_contents(path):
    """A FILE's bytes; a workbook's as its parts, but for the time it was made."""
    with open(path, "rb") as file:
        data = file.read()
    if not data.startswith(b"PK\x03\x04"):
        return data
    with zipfile.ZipFile(io.BytesIO(data)) as workbook:
        return b"".join(name.encode() + b"\0" + workbook.read(name) + b"\0"
                        for name in sorted(workbook.namelist()) if name != "docProps/core.xml")


def check_every_output_from_one_run(test, run, words, folder):
    """One run of words with every format into a FILE of its own in folder, and the table on
    standard output, against one run of each alone: each FILE holds what its run alone writes,
    standard output what the table alone does, with the same exit code and standard error, and
    no temporary file is left. run(*words) runs the tool as its test does."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    together = {form: os.path.join(folder, f"together.{form}") for form in FILE_FORMATS}
    every = run(*words, "--table", *(f"--{form}={path}" for form, path in together.items()))
    table = run(*words, "--table")
    test.assertEqual((every.returncode, every.stdout, every.stderr),
                     (table.returncode, table.stdout, table.stderr))
    test.assertIn(table.returncode, (0, 1), table.stderr)
    for form in FILE_FORMATS:
        with test.subTest(words=words, form=form):
            path = os.path.join(folder, f"alone.{form}")
            alone = run(*words, f"--{form}={path}")
            test.assertEqual((alone.returncode, alone.stdout, alone.stderr),
                             (table.returncode, b"", table.stderr))
            test.assertEqual(file_contents(together[form]), file_contents(path))
    test.assertEqual(sorted(os.listdir(folder)),
                     sorted(f"{kind}.{form}" for kind in ("together", "alone")
                            for form in FILE_FORMATS))


def runs_as_another_user():
    """How to run the tool as a user who is not root (a folder's permissions bind only such a
    one), or why it cannot be: as the user the tests run as, or as a spare user id from root."""
    if os.geteuid() != 0:
        return {}, None
    for uid in range(64800, 65000):
        try:
            pwd.getpwuid(uid)
        except KeyError:
            try:
                subprocess.run(["true"], user=uid, group=uid, extra_groups=[], check=True)
            except (OSError, subprocess.SubprocessError) as error:
                return None, f"cannot run as user {uid}: {error}"
            return {"user": uid, "group": uid, "extra_groups": []}, None
    return None, "no spare user id"


class EveryOutputFromOneRead(unittest.TestCase):
    def setUp(self):
        self.folder = os.path.join(WORK, "every-output", self.id().rsplit(".", 1)[-1])
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)

    def test_each_file_holds_what_its_own_run_writes(self):
        for order in ("--sort=input", "--sort=time"):
            check_every_output_from_one_run(self, vrellix, [order, ODD, BATCH],
                                            os.path.join(self.folder, order[7:]))

    def test_two_outputs_into_one_file_are_refused_however_it_is_named(self):
        target = os.path.join(self.folder, "target.json")
        link = os.path.join(self.folder, "link.json")
        os.symlink("target.json", link)  # to a file that is not there yet
        hard = os.path.join(self.folder, "hard.csv")
        with open(hard, "wb"):
            pass
        os.link(hard, os.path.join(self.folder, "other-name.csv"))
        for first, second, forced in ((target, os.path.join(self.folder, ".", "target.json"), []),
                                      (link, target, ["--force"]),
                                      (hard, os.path.join(self.folder, "other-name.csv"),
                                       ["--force"])):
            with self.subTest(first=first, second=second):
                run = vrellix(*forced, f"--json={first}", f"--csv={second}", ODD)
                self.assertEqual((run.returncode, run.stdout), (2, b""))
                self.assertIn("the same file", run.stderr.decode().splitlines()[0])
        self.assertFalse(os.path.exists(target))

    def test_a_failed_output_gives_exit_3_and_leaves_the_others_as_without_it(self):
        # As a user who is not root, a FILE in a read-only folder cannot be made; /dev/full takes
        # no byte, as a FILE (written in place, with --force) or as standard output.
        options, why_not = runs_as_another_user()
        good = os.path.join(self.folder, "good")
        read_only = os.path.join(self.folder, "read-only")
        os.makedirs(good)
        os.makedirs(read_only)
        for folder in (self.folder, good):
            os.chmod(folder, 0o777)
        os.chmod(read_only, 0o555)
        others = [f"--csv={os.path.join(good, 'records.csv')}",
                  f"--html={os.path.join(good, 'page.html')}",
                  f"--xlsx={os.path.join(good, 'book.xlsx')}"]
        failing = [  # the failed output's words, standard output's file, the line it gives
            ([f"--json={os.path.join(read_only, 'records.json')}"], None,
             f"vrellix: cannot write '{os.path.join(read_only, 'records.json')}': Permission "
             "denied"),
            (["--force", "--json=/dev/full"], None,
             "vrellix: cannot write '/dev/full': Disk full: fewer bytes written than asked"),
            (["--json"], "/dev/full", "vrellix: write error: Disk full: fewer bytes written than "
                                      "asked"),
        ]
        files = [other.split("=", 1)[1] for other in others]
        without = vrellix(*others, ODD, BATCH)  # the run without the failed output
        self.assertEqual(without.returncode, 1)  # the odd replays
        written = {path: file_contents(path) for path in files}
        for words, standard_output, line in failing:
            with self.subTest(words=words):
                as_user = "read-only" in words[0]
                if as_user and options is None:
                    self.skipTest(f"a read-only folder does not bind root: {why_not}")
                for path in files:
                    os.remove(path)
                with open(standard_output or os.devnull, "wb") as out:
                    run = subprocess.run([TOOL, *others, *words, ODD, BATCH], stdout=out,
                                         stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                         check=False, timeout=60,
                                         **(options if as_user else {}))
                self.assertEqual(run.returncode, 3, run.stderr)
                said = run.stderr.decode().splitlines()
                self.assertIn(line, said)
                self.assertEqual([other for other in said if other != line],
                                 without.stderr.decode().splitlines())
                for path in files:
                    self.assertEqual(file_contents(path), written[path], path)
                self.assertEqual(sorted(os.listdir(good)),
                                 ["book.xlsx", "page.html", "records.csv"])
                self.assertEqual(os.listdir(read_only), [])  # no temporary file


# The progress line at once and the writer's tick short, so that no test waits for the clock.
QUICK_CLOCK = {"VRELLIX_TEST_TIMING": "0,10"}
WAIT_LIMIT = 30  # seconds: only a tool that never gets there takes this long, and then fails


def run_on_terminal(words, paths, until, interrupt=False, stderr_on_terminal=True):
    """Runs the tool with standard error (and the controlling terminal) on a pseudo-terminal and
    standard output on a pipe, --files-from a FIFO fed the paths, until until(console, output)
    holds; then Ctrl-C, or the end of the list. Returns the status and everything shown."""
    fifo = os.path.join(WORK, f"feed-{time.monotonic_ns()}")
    os.mkfifo(fifo)
    out_read, out_write = os.pipe()
    pid, master = pty.fork()
    if pid == 0:
        os.dup2(out_write, 1)
        if not stderr_on_terminal:
            os.dup2(out_write, 2)
        os.environ.update(QUICK_CLOCK)
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        os.execv(TOOL, [TOOL, *words, f"--files-from={fifo}"])
    os.close(out_write)
    writer = open(fifo, "wb", buffering=0)
    shown = {master: b"", out_read: b""}
    open_ends = [master, out_read]

    def drain(done):
        deadline = time.monotonic() + WAIT_LIMIT
        while open_ends and not done() and time.monotonic() < deadline:
            ready, _, _ = select.select(open_ends, [], [], 0.5)
            for fd in ready:
                try:
                    data = os.read(fd, 65536)
                except OSError:  # the terminal's end once the tool is gone
                    data = b""
                if data:
                    shown[fd] += data
                else:
                    open_ends.remove(fd)
    writer.write(b"".join(path.encode() + b"\n" for path in paths))
    drain(lambda: until(shown[master], shown[out_read]))
    if interrupt:
        os.write(master, b"\x03")
    else:
        writer.close()
    drain(lambda: False)  # to the end of both
    _, status = os.waitpid(pid, 0)
    if not writer.closed:
        writer.close()
    os.close(master)
    os.close(out_read)
    os.remove(fifo)
    return status, shown[master], shown[out_read]


class Terminal(unittest.TestCase):
    def test_ctrl_c_mid_batch_leaves_whole_records_and_ends_by_sigint(self):
        paths = [os.path.join(BATCH, "000", f"race-{i:06d}.rpl") for i in range(1, 6)]
        saved = os.path.join(WORK, "interrupted-tracks")
        shutil.rmtree(saved, ignore_errors=True)
        # One worker or several: the records done before the list stalls are written at once.
        for jobs in ("--jobs=1", "--jobs=4"):
            with self.subTest(jobs):
                status, _, output = run_on_terminal(
                    ["--json", jobs, f"--save-tracks={saved}"], paths,
                    until=lambda _, out: out.count(b"\n") == len(paths), interrupt=True)
                self.assertTrue(os.WIFSIGNALED(status))
                self.assertEqual(os.WTERMSIG(status), signal.SIGINT)
                self.assertTrue(output.endswith(b"\n"))
                self.assertEqual([r["file"] for r in records(output)], paths)
                self.assertFalse([n for n in os.listdir(saved) if n.endswith(".tmp")])

    def test_nothing_in_a_table_steers_the_terminal(self):
        # Hostile replay bytes, and paths with control bytes, C1 controls and bytes that are no
        # UTF-8: the table shows glyphs or "?", and the only escape sequences are its colours.
        folder = os.path.join(WORK, "steering")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        names = [b"esc\x1b[2Jx.rpl", b"c1-\xc2\x9b31m.rpl", b"lone-\x9b31m.rpl", b"bell\x07.rpl"]
        for name in names:
            shutil.copy(os.path.join(ODD, "hostile.rpl"), os.path.join(folder.encode(), name))
        for colour in ("--color=always", "--color=never"):
            with self.subTest(colour):
                run = vrellix("--table", colour, folder.encode(), os.path.join(ODD, "hostile.rpl"))
                self.assertEqual(run.returncode, 0, run.stderr)
                text = re.sub(rb"\x1b\[(3[0-9]|9[0-7]|39)m", b"", run.stdout)
                for byte in text:
                    self.assertFalse(byte < 0x20 and byte != 0x0A or byte == 0x7F, repr(run.stdout))
                self.assertNotIn(b"\x9b", text)
                self.assertNotRegex(text.decode("utf-8"), "[\x80-\x9f]")
                self.assertEqual(text.count(b"\n"), 1 + len(names) + 1)

    def test_hostile_names_in_every_format(self):
        # Names a stranger can send: an escape sequence, C1 controls (CSI), a right-to-left
        # override that would show "race‮lpr.rpl" as "racelpr.rpl" reversed, isolates, a
        # separator, other C0 bytes. JSON escapes them all (byte for byte as the reference
        # reader), CSV keeps them exact, the table shows each one.
        folder = os.path.join(WORK, "hostile-names")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        names = ["esc\x1b[31mred.rpl", "csi\u009b2J.rpl", "race\u202elpr.rpl",
                 "iso\u2066x\u2069\u200f.rpl", "line\u2028sep.rpl", "c0\x01\x07\x7f.rpl"]
        for name in names:
            shutil.copy(os.path.join(ODD, "hostile.rpl"), os.path.join(folder, name))
        paths = sorted((os.path.join(folder, name) for name in names), key=os.fsencode)
        hostile = os.path.join(ODD, "hostile.rpl")  # zero, DEL and control bytes in its texts

        run = vrellix("--json", folder, hostile)
        reference = subprocess.run([sys.executable, RECORDS_PY, folder, hostile],
                                   capture_output=True, check=True)
        self.assertEqual(run.stdout, reference.stdout)
        self.assertEqual([r["file"] for r in records(run.stdout)], paths + [hostile])
        self.assertIsNone(re.search("[\x00-\x1f\x7f-\x9f\u061c\u200e\u200f\u2028-\u202e"
                                    "\u2066-\u2069]", run.stdout.decode().replace("\n", "")))

        rows = list(csv.reader(io.StringIO(vrellix("--csv", folder, hostile).stdout.decode(),
                                           newline="")))
        self.assertEqual([row[0] for row in rows[1:]], paths + [hostile])
        car_id = rows[0].index("player_car_id")
        self.assertEqual(rows[-1][car_id], "\u2400\u2302\u00a0\u25d9")  # U+0000 as its picture

        table = vrellix("--table", "--color=never", folder, hostile).stdout.decode()
        self.assertIsNone(re.search("[\x00-\x09\x0b-\x1f\x7f-\x9f\u061c\u200e\u200f"
                                    "\u2028-\u202e\u2066-\u2069]", table))
        for shown in ("esc\u2190[31mred.rpl", "csi<U+009B>2J.rpl", "race<U+202E>lpr.rpl",
                      "iso<U+2066>x<U+2069><U+200F>.rpl", "line<U+2028>sep.rpl",
                      "c0\u263a\u2022\u2302.rpl", "\u2400\u2302\u00a0\u25d9"):
            self.assertIn(shown, table)

    def test_ctrl_c_leaves_the_old_output_files_and_no_temporary(self):
        folder = os.path.join(WORK, "interrupted-outputs")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        targets = [os.path.join(folder, name) for name in ("page.html", "book.xlsx")]
        for target in targets:
            with open(target, "wb") as file:
                file.write(b"old results\n")
        paths = [os.path.join(BATCH, "000", f"race-{i:06d}.rpl") for i in range(1, 6)]
        status, _, output = run_on_terminal(
            ["--html", f"--output={targets[0]}", f"--xlsx={targets[1]}", "--force"], paths,
            until=lambda console, _: b"5 replays" in console, interrupt=True)
        self.assertTrue(os.WIFSIGNALED(status))
        self.assertEqual(os.WTERMSIG(status), signal.SIGINT)
        self.assertEqual(output, b"")
        for target in targets:
            with open(target, "rb") as file:
                self.assertEqual(file.read(), b"old results\n")
        self.assertEqual(sorted(os.listdir(folder)), ["book.xlsx", "page.html"])

    def test_progress_on_a_terminal_only_and_erased(self):
        paths = [os.path.join(BATCH, "000", f"race-{i:06d}.rpl") for i in range(1, 4)]
        status, console, output = run_on_terminal(
            ["--json"], paths, until=lambda console, _: b" replays" in console)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        self.assertIn(b" replays", console)
        self.assertTrue(console.endswith(b"\r"))  # erased: the line ends blank
        self.assertEqual(len(records(output)), 3)
        status, console, output = run_on_terminal(
            ["--json"], paths, until=lambda _, out: out.count(b"\n") == len(paths),
            stderr_on_terminal=False)
        self.assertNotIn(b"replays", output)

    def test_colours_on_a_terminal_unless_no_color_or_dumb(self):
        replay = os.path.join(ODD, "finished.rpl")
        rows = [  # environment, --color, expected escape sequences
            ({"TERM": "xterm"}, "auto", True),
            ({"TERM": "xterm", "NO_COLOR": "1"}, "auto", False),
            ({"TERM": "xterm", "NO_COLOR": ""}, "auto", True),
            ({"TERM": "dumb"}, "auto", False),
            ({"TERM": "xterm", "NO_COLOR": "1"}, "always", True),
            ({"TERM": "xterm"}, "never", False),
        ]
        for env, choice, coloured in rows:
            with self.subTest(env=env, choice=choice):
                pid, master = pty.fork()
                if pid == 0:
                    set_terminal_width(1, 200)  # room for the colour column
                    os.environ.pop("NO_COLOR", None)
                    os.environ.update(env)
                    os.execv(TOOL, [TOOL, "--table", f"--color={choice}", replay])
                shown = b""
                while True:
                    try:
                        data = os.read(master, 65536)
                    except OSError:
                        break
                    if not data:
                        break
                    shown += data
                os.waitpid(pid, 0)
                os.close(master)
                self.assertEqual(b"\x1b[" in shown, coloured)
        piped = vrellix("--table", replay, env={**os.environ, "TERM": "xterm"})
        self.assertNotIn(b"\x1b", piped.stdout)


def set_terminal_width(descriptor, columns):
    fcntl.ioctl(descriptor, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))


def read_to_end(descriptor):
    shown = b""
    while True:
        try:
            data = os.read(descriptor, 65536)
        except OSError:  # the terminal's end once the tool is gone
            break
        if not data:
            break
        shown += data
    return shown


COLOUR_SEQUENCE = re.compile(r"\x1b\[[0-9;]*m")


def display_width(line):
    """The columns a line takes, by Python's Unicode database (not the tool's own table): East
    Asian wide and full-width characters two, combining marks and format characters none."""
    width = 0
    for character in COLOUR_SEQUENCE.sub("", line):
        if unicodedata.combining(character) or unicodedata.category(character) in ("Me", "Cf"):
            continue
        width += 2 if unicodedata.east_asian_width(character) in "WF" else 1
    return width


# The progress line would wait 100 s, so that none comes between a table's lines.
NO_PROGRESS = {"VRELLIX_TEST_TIMING": "100000,100"}


def table_on_terminal(words, columns, env=None):
    """Runs the tool with standard output and standard error on a pseudo-terminal as wide as
    columns (0: one that does not say); returns the exit code and the lines shown."""
    pid, master = pty.fork()
    if pid == 0:
        if columns:
            set_terminal_width(1, columns)
        os.environ.pop("COLUMNS", None)
        os.environ.update({"TERM": "xterm", **NO_PROGRESS, **(env or {})})
        os.execv(TOOL, [TOOL, *words])
    shown = read_to_end(master)
    _, status = os.waitpid(pid, 0)
    os.close(master)
    return os.waitstatus_to_exitcode(status), shown.decode().replace("\r\n", "\n").splitlines()


def heading_column(header, heading):
    """Where a heading starts, in display columns."""
    return display_width(header[:header.index(heading)])


def from_column(line, column):
    """The part of a line from a display column on."""
    for end in range(len(line) + 1):
        if display_width(line[:end]) >= column:
            return line[end:]
    return ""


class TableOnATerminal(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The widest stock car's replay under folder names long enough to be shortened, with
        # characters of two columns and a combining mark of none; a replay cut short beside it
        # (its problem follows its path) and a short path.
        countach = next(r["file"] for r in records(vrellix("--json", BATCH).stdout)
                        if r["player"]["car"] == "Lamborghini Countach")
        cls.folder = os.path.join(WORK, "club")
        shutil.rmtree(cls.folder, ignore_errors=True)
        deep = os.path.join(cls.folder, "winter cup of the season", "東京ラウンド", "Ame\u0301lie")
        os.makedirs(deep)
        cls.long_path = os.path.join(deep, "Lamborghini Countach on the long circuit, best.rpl")
        shutil.copy(countach, cls.long_path)
        shutil.copy(os.path.join(ODD, "cut-in-tail.rpl"), os.path.join(deep, "cut.rpl"))
        shutil.copy(os.path.join(ODD, "finished.rpl"), os.path.join(cls.folder, "short.rpl"))

    def test_rows_fit_each_width_and_give_up_columns_in_order(self):
        every = ["TIME", "FIN", "TRACK", "TRACK-ID", "CAR", "GEAR", "COLOUR", "OPPONENT", "FILE"]
        no_opponent = [h for h in every if h != "OPPONENT"]
        no_colour = [h for h in no_opponent if h != "COLOUR"]
        rows = [  # terminal's columns, --color, the headings shown, the long path's row
            (200, "never", every, "shortened"),
            (200, "always", every, "shortened"),
            (100, "never", no_opponent, "shortened"),
            (100, "always", no_colour, "shortened"),  # the samples take four columns more
            (80, "never", no_colour, "cut"),  # even a path of 12 columns leaves no room
            (40, "never", None, "cut"),  # the header is cut too
        ]
        for columns, colour, headings, path_shown in rows:
            with self.subTest(columns=columns, colour=colour):
                code, lines = table_on_terminal(["--table", f"--color={colour}", self.folder],
                                                columns)
                self.assertEqual(code, 1)  # the replay cut short
                self.assertEqual(len(lines), 5)
                # Standard error's summary comes last, as it is: no table row.
                self.assertEqual(lines.pop(), "vrellix: 1 of 3 replays could not be read whole")
                for line in lines:
                    self.assertLessEqual(display_width(line), columns, line)
                if headings is None:
                    self.assertTrue(all(line.endswith("…") for line in lines), lines)
                    self.assertEqual([display_width(line) for line in lines], [columns] * 4)
                    continue
                self.assertEqual(lines[0].split(), headings)
                row = COLOUR_SEQUENCE.sub("", next(line for line in lines if "Countach" in line))
                self.assertIn("  Lamborghini Countach  ", row)
                self.assertEqual(display_width(row), columns, row)
                file_cell = from_column(row, heading_column(lines[0], "FILE"))
                self.assertEqual(file_cell.count("…"), 1, file_cell)
                head, tail = file_cell.split("…")
                self.assertTrue(self.long_path.startswith(head), file_cell)
                if path_shown == "shortened":  # its middle gives way, its end stays
                    self.assertTrue(self.long_path.endswith(tail) and len(tail) >= 6, file_cell)
                else:
                    self.assertEqual(tail, "")

    def test_a_terminal_that_does_not_say_is_columns_wide_else_80(self):
        for env, columns in (({"COLUMNS": "120"}, 120), ({}, 80)):
            with self.subTest(env=env):
                _, lines = table_on_terminal(["--table", "--color=never", self.folder], 0, env)
                self.assertEqual(max(display_width(line) for line in lines[:-1]), columns)

    def test_on_a_pipe_or_into_a_file_nothing_is_shortened_dropped_or_cut(self):
        run = vrellix("--table", self.folder, env={**os.environ, "COLUMNS": "40"})
        lines = run.stdout.decode().splitlines()
        self.assertEqual(lines[0].split(), ["TIME", "FIN", "TRACK", "TRACK-ID", "CAR", "GEAR",
                                            "COLOUR", "OPPONENT", "FILE"])
        self.assertTrue(any(line.endswith(self.long_path) for line in lines))
        self.assertNotIn("…", run.stdout.decode())
        # --output's file from a narrow terminal gets what a pipe gets: no fit, no colours.
        saved = os.path.join(WORK, "club-table.txt")
        table_on_terminal(["--table", "--force", f"--output={saved}", self.folder], 40)
        with open(saved, "rb") as file:
            self.assertEqual(file.read(), run.stdout)

    def test_columns_chosen_by_name_in_their_order(self):
        rows = [  # words, the headings
            (["--columns=car,time,file"], ["CAR", "TIME", "FILE"]),
            (["--sort=time", "--columns=rank,time,car"], ["RANK", "TIME", "CAR"]),
            (["--sort=time", "--columns=time,car"], ["TIME", "CAR"]),
            (["--columns=file,error,fin"], ["FILE", "FIN"]),
        ]
        for words, headings in rows:
            with self.subTest(words=words):
                run = vrellix("--table", *words, self.folder)
                lines = run.stdout.decode().splitlines()
                self.assertEqual(lines[0].split(), headings)
                self.assertEqual(len(lines), 4)
        car_first = vrellix("--table", "--columns=car,time,file", self.long_path)
        self.assertTrue(car_first.stdout.decode().splitlines()[1].startswith(
            "Lamborghini Countach  "))
        self.assertTrue(car_first.stdout.decode().endswith(self.long_path + "\n"))

        # On a terminal a path with columns after it gets the room they leave, and they line up.
        _, lines = table_on_terminal(["--table", "--columns=file,time,fin", self.folder], 50)
        self.assertEqual(lines.pop(), "vrellix: 1 of 3 replays could not be read whole")
        self.assertEqual(lines[0].split(), ["FILE", "TIME", "FIN"])
        time_at = heading_column(lines[0], "TIME")
        for line in lines:
            self.assertLessEqual(display_width(line), 50, line)
        for line in lines[1:]:
            shown = COLOUR_SEQUENCE.sub("", line)
            start = re.search(r"(\d\d:\d\d\.\d\d|failed)( |$)", shown).start()
            self.assertEqual(display_width(shown[:start]), time_at, line)

    def test_an_unknown_column_names_the_known_ones(self):
        run = vrellix("--table", "--columns=time,speed", self.folder)
        self.assertEqual(run.returncode, 2)
        self.assertIn("unknown column 'speed' for '--columns' (the columns: rank, time, fin, "
                      "track, track-id, car, gear, colour, opponent, file, error)",
                      run.stderr.decode().splitlines()[0])


PACE = 0.002  # seconds between one record out and the next path: 100 paths outlast a tick
PROGRESS_DRAWN = rb"\r\d+(?:/\d+)? replays *\r"
PROGRESS_ERASED = rb"\r +\r"


def paced_run(words, paths, records_on_terminal):
    """Runs the tool with standard error on a pseudo-terminal and --files-from a FIFO fed one
    path at a time, each a moment after the record of the one before it is out: a run slowed by
    its list, which lasts longer than the writer's tick however fast the machine. Standard
    output goes to a file, or with records_on_terminal to the same terminal. Returns the exit
    code, the terminal's bytes, the records and the seconds the run took at the most."""
    stamp = time.monotonic_ns()
    fifo = os.path.join(WORK, f"paced-{stamp}")
    out_path = os.path.join(WORK, f"paced-{stamp}.jsonl")
    os.mkfifo(fifo)
    open(out_path, "wb").close()
    started = time.monotonic()
    pid, master = pty.fork()
    if pid == 0:
        if not records_on_terminal:
            os.dup2(os.open(out_path, os.O_WRONLY), 1)
        os.environ.update(QUICK_CLOCK)
        os.execv(TOOL, [TOOL, *words, f"--files-from={fifo}"])
    writer = open(fifo, "wb", buffering=0)
    console = b""

    def written():
        if records_on_terminal:
            return console.count(b'{"file":')
        with open(out_path, "rb") as out:
            return out.read().count(b"\n")
    for count, path in enumerate(paths):
        writer.write(path.encode() + b"\n")
        deadline = time.monotonic() + WAIT_LIMIT
        while written() <= count and time.monotonic() < deadline:
            if select.select([master], [], [], 0.005)[0]:
                console += os.read(master, 65536)
        time.sleep(PACE)
    writer.close()
    console += read_to_end(master)
    _, status = os.waitpid(pid, 0)
    elapsed = time.monotonic() - started
    os.close(master)
    os.remove(fifo)
    with open(out_path, "rb") as out:
        output = out.read()
    return os.waitstatus_to_exitcode(status), console, output, elapsed


class ProgressLine(unittest.TestCase):
    def test_with_records_in_a_file_at_most_ten_redraws_a_second_and_one_erase(self):
        folder = os.path.join(BATCH, "000")
        paths = [os.path.join(folder, name) for name in sorted(os.listdir(folder))]
        for jobs in ("--jobs=1", "--jobs=4"):
            with self.subTest(jobs):
                code, console, output, elapsed = paced_run(["--json", jobs], paths, False)
                self.assertEqual(code, 0)
                self.assertEqual(len(records(output)), len(paths))
                drawn = re.findall(PROGRESS_DRAWN, console)
                self.assertGreaterEqual(len(drawn), 1)
                self.assertLessEqual(len(drawn), 10 * elapsed + 1, (elapsed, drawn))
                # Never blanked while the records go elsewhere: only at the end.
                self.assertEqual(len(re.findall(PROGRESS_ERASED, console)), 1)
                self.assertTrue(re.fullmatch(rb"(?:" + PROGRESS_DRAWN + rb")+" +
                                             PROGRESS_ERASED, console), console)

    def test_records_on_the_same_terminal_come_after_the_line_is_erased(self):
        paths = [os.path.join(BATCH, "000", f"race-{i:06d}.rpl") for i in range(1, 31)]
        code, console, _, _ = paced_run(["--json", "--jobs=2"], paths, True)
        self.assertEqual(code, 0)
        pieces = re.split(b"(" + PROGRESS_DRAWN + b"|" + PROGRESS_ERASED + b")", console)
        drawn = False
        text = b""
        for piece in pieces:
            if re.fullmatch(PROGRESS_DRAWN, piece):
                drawn = True
            elif re.fullmatch(PROGRESS_ERASED, piece):
                drawn = False
            elif piece:
                self.assertFalse(drawn, console)
                text += piece
        self.assertFalse(drawn)
        self.assertEqual(len(records(text.replace(b"\r\n", b"\n"))), len(paths))

    def test_the_total_once_the_list_is_read_to_its_end(self):
        # The last replay is a FIFO, which holds its worker until it is written, while the
        # list, a file, has been read whole.
        slow = os.path.join(WORK, "slow.rpl")
        os.mkfifo(slow)
        paths = [os.path.join(BATCH, "000", f"race-{i:06d}.rpl") for i in range(1, 6)] + [slow]
        listed = os.path.join(WORK, "listed.txt")
        with open(listed, "w", encoding="utf-8") as out:
            out.write("".join(path + "\n" for path in paths))
        pid, master = pty.fork()
        if pid == 0:
            os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
            os.environ.update(QUICK_CLOCK)
            os.execv(TOOL, [TOOL, "--json", "--jobs=2", f"--files-from={listed}"])
        console = b""
        deadline = time.monotonic() + WAIT_LIMIT
        while b"/6 replays" not in console and time.monotonic() < deadline:
            if select.select([master], [], [], 0.5)[0]:
                console += os.read(master, 65536)
        with open(os.path.join(ODD, "finished.rpl"), "rb") as replay:
            with open(slow, "wb") as fifo:  # its reader has it open, or opens it now
                fifo.write(replay.read())
        console += read_to_end(master)
        _, status = os.waitpid(pid, 0)
        os.close(master)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        self.assertIn(b"/6 replays", console)
        self.assertRegex(console, PROGRESS_ERASED + b"$")

MIB = 1024 * 1024
MAKE_TEST_ARCHIVE = os.environ.get("MAKE_TEST_ARCHIVE", "")
PEAK_MEMORY = os.environ.get("PEAK_MEMORY", "")
# A sanitizer's runtime holds freed memory back: memory bounds are for the plain build.
SANITIZED = os.environ.get("VRELLIX_SANITIZED") == "1"
MEMORY_BOUND = 32 * MIB
LARGEST_REPLAY = 26 + 1802 + 65535
MOST_ARCHIVE_RECORDS = 100_000  # the records one archive gives (docs/records.md)


def replay_bytes(name):
    with open(os.path.join(ODD, name), "rb") as file:
        return file.read()


class Unseekable(io.RawIOBase):
    """A file that can only be written on, as a pipe: zipfile then gives each member a data
    descriptor after its data, and its local header no sizes."""

    def __init__(self, file):
        super().__init__()
        self.file = file

    def writable(self):
        return True

    def write(self, data):
        return self.file.write(data)


def zip_of(path, members):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in members:
            archive.writestr(name, data)


def tar_of(path, members, mode):
    with tarfile.open(path, mode) as archive:
        for name, data in members:
            entry = tarfile.TarInfo(name)
            entry.size = len(data)
            archive.addfile(entry, io.BytesIO(data))


def tar_zst_of(path, members):
    tar_of(path + ".tmp", members, "w")
    subprocess.run(["zstd", "-q", "--rm", "-o", path, path + ".tmp"], check=True)


def seven_zip_of(path, members):
    """Members as 7-Zip stores them; returns their names in the archive's own order."""
    folder = path + ".members"
    shutil.rmtree(folder, ignore_errors=True)
    for name, data in members:
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        with open(os.path.join(folder, name), "wb") as file:
            file.write(data)
    subprocess.run(["7z", "a", "-bd", "-y", os.path.abspath(path), *[name for name, _ in members]],
                   cwd=folder, check=True, capture_output=True)
    listed = subprocess.run(["7z", "l", "-ba", "-slt", path], check=True, capture_output=True)
    return [line[7:] for line in listed.stdout.decode().splitlines() if line.startswith("Path = ")]


def as_member(record, archive, member):
    """The record a replay's bytes get as a member of archive: the same but for its names."""
    return {"file": archive, "member": member,
            **{key: value for key, value in record.items() if key not in ("file", "member")}}


def run_measured(words):
    """The tool's exit code, the count of its lines of output, its first two and its last, and
    its own peak memory (bytes), as peak_memory, a small program that forks it, measures it: a
    child that this process forked would count this process's pages in its peak."""
    figure = os.path.join(WORK, "peak-memory")
    process = subprocess.Popen([PEAK_MEMORY, figure, TOOL, *words], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                               start_new_session=True)
    count, head, tail = 0, b"", b""
    while chunk := process.stdout.read(MIB):
        count += chunk.count(b"\n")
        if len(head) < 4096:
            head += chunk[:4096]
        tail = (tail + chunk)[-4096:]
    status = process.wait()
    lines = head.split(b"\n")[:2] + [tail.split(b"\n")[-2]]
    with open(figure, encoding="ascii") as file:
        return status, count, lines, int(file.read()) * 1024


class Archives(unittest.TestCase):
    """Archives recognised by their content, each replay in one its own record."""

    @classmethod
    def setUpClass(cls):
        cls.folder = os.path.join(WORK, "archives")
        shutil.rmtree(cls.folder, ignore_errors=True)
        os.makedirs(cls.folder)
        cls.finished = replay_bytes("finished.rpl")
        cls.brief = replay_bytes("brief.rpl")
        inner = os.path.join(cls.folder, "inner.zip")
        zip_of(inner, [("inside.rpl", cls.finished)])
        with open(inner, "rb") as file:
            nested = file.read()
        # Replays in any letter case, other files, a nested archive, and what a Mac leaves.
        cls.members = [("a.rpl", cls.finished), ("notes.txt", b"not a replay\n"),
                       ("sub/B.RPL", cls.brief), ("nested.zip", nested),
                       ("__MACOSX/sub/._B.RPL", b"\0\5\26\7AppleDouble"),
                       ("sub/.hidden.rpl", cls.brief), ("c.Rpl", cls.finished)]
        cls.alone = {name: records(vrellix("--json", os.path.join(ODD, name)).stdout)[0]
                     for name in ("finished.rpl", "brief.rpl")}

    def expected(self, archive, names):
        """The members' records: each as its bytes' own, and a copy of an earlier member a copy
        of the archive's."""
        source = {"a.rpl": "finished.rpl", "c.Rpl": "finished.rpl"}
        made, seen = [], set()
        for name in names:
            record = as_member(self.alone[source.get(name, "brief.rpl")], archive, name)
            if record["sha256"] in seen:
                record["duplicate_of"] = archive
            seen.add(record["sha256"])
            made.append(record)
        return made

    def test_every_format_gives_a_record_for_each_replay_in_its_order(self):
        made = {}
        for kind, make in (("zip", lambda p: zip_of(p, self.members)),
                           ("tar.gz", lambda p: tar_of(p, self.members, "w:gz")),
                           ("tar.bz2", lambda p: tar_of(p, self.members, "w:bz2")),
                           ("tar.xz", lambda p: tar_of(p, self.members, "w:xz")),
                           ("tar.zst", lambda p: tar_zst_of(p, self.members)),
                           ("7z", lambda p: seven_zip_of(p, self.members))):
            # Named as no archive: the content decides.
            path = os.path.join(self.folder, f"pack-{kind}.bin")
            stored = make(path) or [name for name, _ in self.members]
            made[kind] = path
            replays = [n for n in stored if n.lower().endswith(".rpl")]
            visible = [n for n in replays if "__MACOSX" not in n and "/." not in n]
            with self.subTest(kind):
                for jobs in ("--jobs=1", "--jobs=4"):
                    run = vrellix("--json", jobs, path)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertEqual(records(run.stdout), self.expected(path, visible))
                hidden = vrellix("--json", "--hidden", path)
                self.assertEqual([r["member"] for r in records(hidden.stdout)], replays)
        # The records pass the schema; CSV has the member's column.
        run = vrellix("--json", *made.values())
        check = subprocess.run([sys.executable, VALIDATOR_PY], input=run.stdout,
                               capture_output=True, check=False)
        self.assertEqual(check.returncode, 0, check.stderr)
        rows = list(csv.DictReader(io.StringIO(vrellix("--csv", made["zip"]).stdout.decode())))
        self.assertEqual([row["member"] for row in rows], ["a.rpl", "sub/B.RPL", "c.Rpl"])

    def test_members_take_track_options_and_show_in_the_table(self):
        path = os.path.join(self.folder, "tracks.zip")
        zip_of(path, [("one.rpl", self.finished), ("two.rpl", self.brief),
                      ("cut.rpl", self.brief[:100])])
        saved = os.path.join(self.folder, "saved-tracks")
        shutil.rmtree(saved, ignore_errors=True)
        run = vrellix("--json", "--track=" + os.path.join(ODD, "finished.rpl"),
                      f"--save-tracks={saved}", path)
        found = records(run.stdout)
        self.assertEqual([(r["member"], r.get("same_track")) for r in found],
                         [("one.rpl", True), ("two.rpl", True), ("cut.rpl", None)])
        # One track file for the block both members share, named after the first.
        self.assertEqual([r.get("saved_as") for r in found],
                         [found[0]["saved_as"], found[0]["saved_as"], None])
        self.assertEqual(os.listdir(saved), [os.path.basename(found[0]["saved_as"])])
        self.assertTrue(found[0]["saved_as"].startswith(os.path.join(saved, "DEMO-")))
        table = vrellix("--table", "--color=never", "--columns=file", path).stdout.decode()
        self.assertEqual(table.splitlines()[1:],
                         [f"{path} \u00bb {name}" for name in ("one.rpl", "two.rpl", "cut.rpl")])

    def test_a_walk_opens_archives_by_their_names_and_skips_hidden_ones(self):
        root = os.path.join(self.folder, "walked")
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(os.path.join(root, ".git"))
        members = [("r.rpl", self.finished)]
        zip_of(os.path.join(root, "Pack.ZIP"), members)
        tar_of(os.path.join(root, "pack.tgz"), members, "w:gz")
        zip_of(os.path.join(root, "archive.bin"), members)  # no archive's name: not walked
        zip_of(os.path.join(root, ".hidden.zip"), members)
        shutil.copy(os.path.join(ODD, "finished.rpl"), os.path.join(root, ".git", "x.rpl"))
        shutil.copy(os.path.join(ODD, "finished.rpl"), os.path.join(root, "._plain.rpl"))
        shutil.copy(os.path.join(ODD, "finished.rpl"), os.path.join(root, "plain.rpl"))
        found = [(os.path.relpath(r["file"], root), r["member"])
                 for r in records(vrellix("--json", root).stdout)]
        self.assertEqual(found, [("Pack.ZIP", "r.rpl"), ("pack.tgz", "r.rpl"),
                                 ("plain.rpl", None)])
        everything = [(os.path.relpath(r["file"], root), r["member"])
                      for r in records(vrellix("--json", "--hidden", root).stdout)]
        self.assertEqual(everything, [("._plain.rpl", None), (".git/x.rpl", None),
                                      (".hidden.zip", "r.rpl"), ("Pack.ZIP", "r.rpl"),
                                      ("pack.tgz", "r.rpl"), ("plain.rpl", None)])

    def test_hostile_archives_give_error_records_and_the_others_go_on(self):
        folder = os.path.join(self.folder, "hostile")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        traversal = os.path.join(folder, "traversal.tar")
        tar_of(traversal, [("../escaped.rpl", self.brief), ("/absolute.rpl", self.brief)], "w")
        encrypted = os.path.join(folder, "encrypted.zip")
        for name, data in (("locked.rpl", self.brief), ("open.rpl", self.finished)):
            with open(os.path.join(folder, name), "wb") as file:
                file.write(data)
        subprocess.run(["zip", "-q", "-P", "secret", encrypted, "locked.rpl"], cwd=folder,
                       check=True)
        subprocess.run(["zip", "-q", encrypted, "open.rpl"], cwd=folder, check=True)
        truncated = os.path.join(folder, "truncated.tar.gz")
        # Cut in its last member, well past the first one (a decompressor reads ahead).
        tar_of(truncated + ".whole", [("first.rpl", self.brief),
                                      ("filler.txt", os.urandom(200000)),
                                      ("second.rpl", os.urandom(60000))], "w:gz")
        with open(truncated + ".whole", "rb") as whole, open(truncated, "wb") as cut:
            data = whole.read()
            cut.write(data[:len(data) - 30000])
        oversized = os.path.join(folder, "oversized.zip")
        zip_of(oversized, [("big.rpl", bytes(LARGEST_REPLAY + 1)), ("after.rpl", self.brief),
                           ("fits.rpl", bytes(LARGEST_REPLAY))])
        before = sorted(os.listdir(folder))
        run = vrellix("--json", traversal, encrypted, truncated, oversized, cwd=folder)
        self.assertEqual(run.returncode, 1)
        got = [(os.path.basename(r["file"]), r["member"], r.get("error", {}).get("number"),
                r.get("size"), "sha256" in r) for r in records(run.stdout)]
        size = len(self.brief)
        self.assertEqual(got, [
            ("traversal.tar", "../escaped.rpl", None, size, True),
            ("traversal.tar", "/absolute.rpl", None, size, True),
            ("encrypted.zip", "locked.rpl", 164, None, False),
            ("encrypted.zip", "open.rpl", None, len(self.finished), True),
            ("truncated.tar.gz", "first.rpl", None, size, True),
            ("truncated.tar.gz", None, 165, None, False),
            ("oversized.zip", "big.rpl", 163, LARGEST_REPLAY + 1, False),
            ("oversized.zip", "after.rpl", None, size, True),
            ("oversized.zip", "fits.rpl", None, LARGEST_REPLAY, True)])
        self.assertEqual(sorted(os.listdir(folder)), before)  # nothing written anywhere
        self.assertFalse(os.path.exists(os.path.join(self.folder, "escaped.rpl")))
        self.assertFalse(os.path.exists("/absolute.rpl"))
        texts = {r["error"]["number"]: r["error"]["text"]
                 for r in records(run.stdout) if "error" in r}
        self.assertEqual(texts, {163: "Larger than any replay", 164: "Encrypted member",
                                 165: "The archive cannot be read on"})

    def test_a_bomb_and_a_million_members_take_little_memory(self):
        bomb = os.path.join(self.folder, "bomb.zip")
        subprocess.run([MAKE_TEST_ARCHIVE, "zip", bomb, "1", str(1 << 30), "zeros.rpl"],
                       check=True)
        status, count, lines, peak = run_measured(["--json", bomb])
        self.assertEqual((status, count), (1, 1))
        self.assertEqual(json.loads(lines[0]), {
            "file": bomb, "member": "zeros.rpl", "ok": False,
            "error": {"number": 163, "text": "Larger than any replay"}, "size": 1 << 30,
            "duplicate_of": None, "warnings": [], "frames_sha256": None, "same_frames_as": None})
        if not SANITIZED:
            self.assertLess(peak, MEMORY_BOUND)
        # An archive gives at most 100,000 records (docs/records.md), then one of error 169.
        many = os.path.join(self.folder, "million.tar.zst")
        subprocess.run([MAKE_TEST_ARCHIVE, "tar.zst", many, "1000000", "0", "round/m#.rpl"],
                       check=True)
        self.assertLess(os.path.getsize(many), 8 * MIB)
        for jobs in ("--jobs=1", "--jobs=4"):
            with self.subTest(jobs):
                status, count, lines, peak = run_measured(["--csv", jobs, many])
                self.assertEqual((status, count), (1, 1 + MOST_ARCHIVE_RECORDS + 1))
                self.assertTrue(lines[1].startswith(f"{many},,round/m0.rpl,,false,100,".encode()))
                last = next(csv.reader([lines[2].decode()]))
                self.assertEqual(last[:7], [many, "", "", "", "false", "169", "The archive "
                                            "declares more members than can be read"])
                if not SANITIZED:
                    self.assertLess(peak, MEMORY_BOUND)

    def test_archives_that_declare_or_inflate_too_much_are_one_record_and_the_run_goes_on(self):
        folder = os.path.join(self.folder, "costly")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        # 7z archives of a few hundred bytes whose LZMA-packed headers declare 16 million
        # folders and 8 million empty files: each one record of error 169.
        folders, files = os.path.join(folder, "folders.7z"), os.path.join(folder, "files.7z")
        subprocess.run([MAKE_TEST_ARCHIVE, "7z-folders", folders, "16000000", "0", "-"],
                       check=True)
        subprocess.run([MAKE_TEST_ARCHIVE, "7z-files", files, "8000000", "0", "-"], check=True)
        self.assertLess(max(os.path.getsize(folders), os.path.getsize(files)), 1024)
        # Four of them on four workers stay in the bound of memory (they took 5.5 GB). (Measured
        # before this process makes the archives below: a child's peak counts its pages.)
        for copy in range(4):
            shutil.copy(folders, os.path.join(folder, f"copy{copy}.7z"))
        status, count, _, peak = run_measured(
            ["--json", "--jobs=4", *[os.path.join(folder, f"copy{c}.7z") for c in range(4)]])
        self.assertEqual((status, count), (1, 4))
        if not SANITIZED:
            self.assertLess(peak, MEMORY_BOUND)
        # A tar.bz2 of 40 GiB of zeros before a replay, made of bz2 streams one after the other;
        # a zip whose member of 1 GiB of zeros has its sizes in a data descriptor alone: passing
        # over them ends at 1 GiB inflated, with one record of error 170.
        bombed = os.path.join(folder, "huge.tar.bz2")
        with open(bombed, "wb") as out:
            huge = tarfile.TarInfo("video.mp4")
            huge.size = 40 << 30
            out.write(bz2.compress(huge.tobuf(tarfile.PAX_FORMAT)))
            packer, zeros = bz2.BZ2Compressor(), bytes(MIB)
            piece = b"".join(packer.compress(zeros) for _ in range(64)) + packer.flush()
            for _ in range(huge.size // (64 * MIB)):
                out.write(piece)
            after = tarfile.TarInfo("after.rpl")
            after.size = len(self.brief)
            tail = after.tobuf(tarfile.PAX_FORMAT) + self.brief
            out.write(bz2.compress(tail + bytes(-len(tail) % 512 + 1024)))
        described = os.path.join(folder, "descriptor.zip")
        with open(described, "wb") as file:
            with zipfile.ZipFile(Unseekable(file), "w", zipfile.ZIP_DEFLATED,
                                 compresslevel=1) as archive:
                with archive.open("video.mp4", "w", force_zip64=True) as member:
                    for _ in range(1025):
                        member.write(zeros)
                archive.writestr("after.rpl", self.brief)
        # A member whose pax path record is longer than the reader takes: it reads the header
        # with a warning and another name, and the member has a record all the same.
        warned = os.path.join(folder, "warned.tar")
        long_name = "a" * 1_000_000 + ".rpl"
        tar_of(warned, [(long_name, self.brief), ("after.rpl", self.brief)], "w")
        plain = os.path.join(ODD, "finished.rpl")
        archives = [folders, files, bombed, described, warned]
        run = vrellix("--json", "--jobs=4", *archives, plain)
        self.assertEqual(run.returncode, 1, run.stderr)
        found = records(run.stdout)
        got = [(r["file"], r["member"], r.get("error", {}).get("number")) for r in found]
        self.assertEqual(got[:4], [(folders, None, 169), (files, None, 169),
                                   (bombed, None, 170), (described, None, 170)])
        self.assertEqual(got[4][0], warned)
        self.assertEqual(got[4][2], 168)
        self.assertNotEqual(got[4][1], long_name)
        self.assertEqual(got[5:], [(warned, "after.rpl", None), (plain, None, None)])
        self.assertEqual({r["error"]["number"]: r["error"]["text"] for r in found if "error" in r},
                         {168: "The member cannot be read",
                          169: "The archive declares more members than can be read",
                          170: "The archive inflates to more than can be passed over"})
        check = subprocess.run([sys.executable, VALIDATOR_PY], input=run.stdout,
                               capture_output=True, check=False)
        self.assertEqual(check.returncode, 0, check.stderr)


class InputsAsGiven(unittest.TestCase):
    """Standard input, hidden names, names that are no UTF-8, and the lines of a list."""

    def test_standard_input_is_one_replay_named_dash(self):
        finished = replay_bytes("finished.rpl")
        alone = records(vrellix("--json", os.path.join(ODD, "finished.rpl")).stdout)[0]
        # From a pipe (not seekable, no end known), and from a file.
        piped = vrellix("--json", "-", input=finished, stdin=None)
        self.assertEqual(piped.returncode, 0, piped.stderr)
        self.assertEqual(records(piped.stdout), [{**alone, "file": "-"}])
        with open(os.path.join(ODD, "finished.rpl"), "rb") as file:
            self.assertEqual(records(vrellix("--json", "-", stdin=file).stdout),
                             [{**alone, "file": "-"}])
        # Never an archive, whatever it holds.
        packed = io.BytesIO()
        with zipfile.ZipFile(packed, "w") as archive:
            archive.writestr("a.rpl", finished)
        as_zip = records(vrellix("--json", "-", input=packed.getvalue(), stdin=None).stdout)
        self.assertEqual((as_zip[0]["member"], as_zip[0]["error"]["number"]), (None, 100))
        both = vrellix("--json", "--files-from=-", "-", input=b"", stdin=None)
        self.assertEqual(both.returncode, 2)
        self.assertIn(b"standard input", both.stderr)
        # ./- and a listed "-" are files named "-".
        folder = os.path.join(WORK, "dash")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copy(os.path.join(ODD, "brief.rpl"), os.path.join(folder, "-"))
        named = vrellix("--json", "./-", "--files-from=-", input=b"-\n", stdin=None, cwd=folder)
        self.assertEqual([(r["file"], r["ok"]) for r in records(named.stdout)],
                         [("./-", True), ("-", True)])

    def test_hidden_names_are_walked_past_unless_asked_for_or_named(self):
        root = os.path.join(WORK, "hidden")
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(os.path.join(root, ".cache"))
        for name in ("race.rpl", "._race.rpl", ".cache/kept.rpl"):
            shutil.copy(os.path.join(ODD, "finished.rpl"), os.path.join(root, name))
        walked = [os.path.relpath(r["file"], root) for r in records(vrellix("--json", root).stdout)]
        self.assertEqual(walked, ["race.rpl"])
        everything = [os.path.relpath(r["file"], root)
                      for r in records(vrellix("--json", "--hidden", root).stdout)]
        self.assertEqual(everything, ["._race.rpl", ".cache/kept.rpl", "race.rpl"])
        named = vrellix("--json", os.path.join(root, "._race.rpl"), "--files-from=-",
                        input=os.path.join(root, ".cache/kept.rpl").encode(), stdin=None)
        self.assertEqual([r["ok"] for r in records(named.stdout)], [True, True])

    def test_a_name_that_is_no_utf8_comes_back_through_its_bytes(self):
        folder = os.path.join(WORK, "latin1").encode()
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        name = os.path.join(folder, b"J\xfcrgen.rpl")
        shutil.copy(os.path.join(ODD, "finished.rpl"), name)
        utf8 = os.path.join(folder, "J\u00fcrgen.rpl".encode())
        shutil.copy(os.path.join(ODD, "brief.rpl"), utf8)
        found = records(vrellix("--json", folder).stdout)  # "\xc3\xbc" sorts before "\xfc"
        self.assertEqual([r["file"] for r in found],
                         [utf8.decode(), os.path.join(folder, b"J").decode() + "\ufffdrgen.rpl"])
        self.assertNotIn("file_bytes", found[0])
        self.assertEqual(base64.b64decode(found[1]["file_bytes"]), name)
        # What a script does: the bytes back into a list of NUL-ended names.
        listed = b"".join((base64.b64decode(r["file_bytes"]) if "file_bytes" in r
                           else r["file"].encode()) + b"\0" for r in found)
        again = vrellix("--json", "--files-from=-", "--null", input=listed, stdin=None)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(records(again.stdout), found)

    def test_list_lines_lose_a_cr_and_a_nul_is_an_error_of_its_own(self):
        brief = os.path.join(ODD, "brief.rpl")
        finished = os.path.join(ODD, "finished.rpl")
        table = [
            ("CR LF ends", f"{brief}\r\n{finished}\r\n".encode(),
             [(brief, None), (finished, None)]),
            ("a last line with a CR alone", f"{brief}\n{finished}\r".encode(),
             [(brief, None), (finished, None)]),
            ("a NUL inside a line", f"{brief}\0{finished}\n{brief}\n".encode(),
             [(f"{brief}\0{finished}", 166), (brief, None)]),
        ]
        for name, listed, expected in table:
            with self.subTest(name):
                run = vrellix("--json", "--files-from=-", input=listed, stdin=None)
                got = [(r["file"], r.get("error", {}).get("number")) for r in records(run.stdout)]
                self.assertEqual(got, expected)
                self.assertEqual(run.returncode, 1 if any(e for _, e in expected) else 0)
        nul = vrellix("--json", "--files-from=-", input=f"{brief}\0x\n".encode(), stdin=None)
        self.assertEqual(records(nul.stdout)[0]["error"]["text"],
                         "NUL byte in the list: use --null")
        # With --null a CR is part of the name.
        kept = vrellix("--json", "--files-from=-", "--null", input=f"{brief}\r\0".encode(),
                       stdin=None)
        self.assertEqual(records(kept.stdout)[0]["file"], brief + "\r")


class InputsThatWait(unittest.TestCase):
    """Inputs that never end, or never begin, hold up nothing but themselves."""

    def test_a_device_that_never_ends_is_larger_than_any_replay(self):
        run = vrellix("--json", "--files-from=-", input=b"/dev/zero\n" +
                      os.path.join(ODD, "brief.rpl").encode(), stdin=None)
        found = records(run.stdout)
        self.assertEqual(found[0], {"file": "/dev/zero", "member": None, "ok": False,
                                    "error": {"number": 163, "text": "Larger than any replay"},
                                    "size": LARGEST_REPLAY + 1, "duplicate_of": None,
                                    "warnings": [], "frames_sha256": None,
                                    "same_frames_as": None})
        self.assertTrue(found[1]["ok"])
        # A regular file larger than any replay is still read whole: its digest is its identity.
        large = os.path.join(WORK, "large.rpl")
        with open(large, "wb") as file:
            file.write(replay_bytes("finished.rpl") + bytes(2 * LARGEST_REPLAY))
        whole = records(vrellix("--json", large).stdout)[0]
        self.assertEqual(whole["size"], len(replay_bytes("finished.rpl")) + 2 * LARGEST_REPLAY)
        self.assertEqual(whole["sha256"], sha256_of(large))

    def test_a_fifo_whose_writer_waits_already_is_read_whole(self):
        fifo = os.path.join(WORK, "fed.rpl")
        finished = replay_bytes("finished.rpl")
        alone = records(vrellix("--json", os.path.join(ODD, "finished.rpl")).stdout)[0]
        for jobs in ("--jobs=1", "--jobs=4"):
            with self.subTest(jobs):
                if os.path.exists(fifo):
                    os.remove(fifo)
                os.mkfifo(fifo)
                written = []

                def feed():
                    try:
                        with open(fifo, "wb") as writer:  # waits here for the tool to open it
                            writer.write(finished)
                        written.append(True)
                    except BrokenPipeError:
                        written.append(False)
                feeder = threading.Thread(target=feed)
                feeder.start()
                time.sleep(0.1)  # the writer waits in its open before the tool starts
                run = vrellix("--json", jobs, fifo)
                feeder.join(WAIT_LIMIT)
                self.assertEqual(written, [True])
                self.assertEqual(records(run.stdout), [{**alone, "file": fifo}])

    def test_a_silent_fifo_holds_back_only_what_comes_after_it_and_ctrl_c_ends_the_run(self):
        fifo = os.path.join(WORK, "silent.rpl")
        if os.path.exists(fifo):
            os.remove(fifo)
        os.mkfifo(fifo)
        before = [os.path.join(ODD, name) for name in ("finished.rpl", "brief.rpl")]
        for jobs in ("--jobs=1", "--jobs=4"):
            with self.subTest(jobs):
                out_read, out_write = os.pipe()
                pid, master = pty.fork()
                if pid == 0:
                    os.dup2(out_write, 1)
                    os.environ.update(QUICK_CLOCK)
                    signal.signal(signal.SIGINT, signal.SIG_DFL)
                    os.execv(TOOL, [TOOL, "--json", jobs, *before, fifo, before[0]])
                os.close(out_write)
                output = b""
                deadline = time.monotonic() + WAIT_LIMIT
                while output.count(b"\n") < len(before) and time.monotonic() < deadline:
                    if select.select([out_read], [], [], 0.5)[0]:
                        output += os.read(out_read, 65536)
                os.write(master, b"\x03")
                _, status = os.waitpid(pid, 0)
                output += read_to_end(out_read)
                os.close(out_read)
                os.close(master)
                self.assertEqual([r["file"] for r in records(output)], before)
                self.assertTrue(os.WIFSIGNALED(status))
                self.assertEqual(os.WTERMSIG(status), signal.SIGINT)


if __name__ == "__main__":
    unittest.main(verbosity=2)
