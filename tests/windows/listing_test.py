#!/usr/bin/env python3
"""The listing mode of vrellix.exe under wine: its JSON records byte for byte against those of
bench/records.py (which prints the Linux build's records) with only the paths told apart, for
operands with "\\", a trailing "\\" and a drive letter; UTF-16 names as UTF-8 in the records;
--csv and --table; a missing file and a usage error; --save-tracks; a reader gone; the page of
--html into --output's file, and --xlsx, which this build refuses; an archive, which this build
cannot read, and a replay on standard input; --leaderboard with drivers from "\\" paths, and its
pattern form, which this build refuses.

    listing_test.py WINE_RUN PREFIX VRELLIX_EXE MAKE_BATCH_REPLAYS_EXE WORK_DIR
"""

import csv
import hashlib
import io
import json
import os
import shutil
import subprocess
import sys
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
RECORDS_PY = os.path.normpath(os.path.join(HERE, "..", "..", "bench", "records.py"))
WINE_RUN, PREFIX, TOOL, MAKE, WORK = sys.argv[1:6] if len(sys.argv) >= 6 else [""] * 5
BATCH_COUNT = 40
NON_ASCII_NAME = "Ünïcødé.rpl"
# Windows has no SIGPIPE; the listing ends with ERROR_BROKEN_PIPE's number instead.
EXIT_READER_GONE = 109
# Wine decodes the command line and file names from the Unix side as UTF-8 in this locale.
ENVIRONMENT = {**os.environ, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}


def windows_path(path):
    """The Linux path as wine's drive Z: reaches it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine(program, *words, stdin=subprocess.DEVNULL, **options):
    return subprocess.run([WINE_RUN, PREFIX, program, *words], capture_output=True, check=False,
                          stdin=stdin, cwd=WORK, env=ENVIRONMENT, timeout=120, **options)


def vrellix(*words, **options):
    return wine(TOOL, *words, **options)


def reference(*linux_paths):
    run = subprocess.run([sys.executable, RECORDS_PY, *linux_paths], capture_output=True,
                         check=False, env=ENVIRONMENT)
    return run.stdout.decode("utf-8").splitlines()


def records(out):
    return [json.loads(line) for line in out.decode("utf-8").splitlines()]


def with_file(line, file):
    """A reference record line with its file field put in the tool's place: the first field."""
    record = json.loads(line)
    prefix = json.dumps({"file": record["file"]}, ensure_ascii=False, separators=(",", ":"))
    assert line.startswith(prefix[:-1] + ",")
    return json.dumps({"file": file}, ensure_ascii=False, separators=(",", ":"))[:-1] + line[
        len(prefix) - 1:]


def with_paths(line, rename):
    """A reference record line with its paths as the tool names them: its file, and the first
    replay of its frames under other bytes (the last field) when it names one, renamed."""
    record = json.loads(line)
    line = with_file(line, rename(record["file"]))
    first = record["same_frames_as"]
    if first is None:
        return line
    def field(path):
        return json.dumps({"same_frames_as": path}, ensure_ascii=False, separators=(",", ":"))[1:]
    assert line.endswith("," + field(first))
    return line[:-len(field(first))] + field(rename(first))


def setUpModule():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    for words in (["--oddities", windows_path(os.path.join(WORK, "odd"))],
                  [windows_path(os.path.join(WORK, "batch")), str(BATCH_COUNT)]):
        made = wine(MAKE, *words)
        assert made.returncode == 0, made.stderr
    os.makedirs(os.path.join(WORK, "names"))
    shutil.copy(os.path.join(WORK, "odd", "finished.rpl"),
                os.path.join(WORK, "names", NON_ASCII_NAME))


class RecordsAsOnLinux(unittest.TestCase):
    def test_json_records_equal_the_reference_for_each_way_of_naming_a_folder(self):
        # Operand as given, the record's path for a replay below it, and that replay on Linux.
        odd = os.path.join(WORK, "odd")
        cases = [
            ("drive letter", windows_path(odd), windows_path(odd) + "\\"),
            ("drive letter, trailing \\", windows_path(odd) + "\\", windows_path(odd) + "\\"),
            ("relative with \\", "..\\" + os.path.basename(WORK) + "\\odd",
             "..\\" + os.path.basename(WORK) + "\\odd\\"),
            ("relative with /", "odd/", "odd/"),
        ]
        expected = reference(odd)
        for name, operand, prefix in cases:
            with self.subTest(name):
                run = vrellix("--json", operand)
                self.assertEqual(run.returncode, 1)  # the oddities include replays cut short
                self.assertEqual(run.stderr,
                                 f"vrellix: 6 of {len(expected)} replays could not be read whole"
                                 "\n".encode())
                got = run.stdout.decode("utf-8").splitlines()
                self.assertEqual(len(got), len(expected))
                for line, linux in zip(got, expected):
                    self.assertEqual(line, with_paths(
                        linux, lambda path, prefix=prefix: prefix + os.path.relpath(path, odd)))

    def test_a_batch_in_subfolders_is_the_same_for_any_number_of_jobs(self):
        batch = os.path.join(WORK, "batch")
        expected = [with_paths(line, windows_path) for line in reference(batch)]
        self.assertEqual(len(expected), BATCH_COUNT)
        for jobs in ("--jobs=1", "--jobs=4"):
            with self.subTest(jobs):
                run = vrellix("--json", jobs, windows_path(batch))
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stdout.decode("utf-8").splitlines(), expected)

    def test_a_non_ascii_name_is_listed_in_utf8(self):
        expected = with_file(reference(os.path.join(WORK, "odd", "finished.rpl"))[0],
                             "names\\" + NON_ASCII_NAME)
        list_file = os.path.join(WORK, "names.list")
        with open(list_file, "wb") as names:
            names.write(("names\\" + NON_ASCII_NAME + "\n").encode("utf-8"))
        for name, words in [("folder", ["names\\"]),
                            ("operand", ["names\\" + NON_ASCII_NAME]),
                            ("--files-from", ["--files-from=names.list"])]:
            with self.subTest(name):
                run = vrellix("--json", *words)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stdout.decode("utf-8"), expected + "\n")


class OtherFormats(unittest.TestCase):
    def test_csv_rows_hold_the_json_records(self):
        folder = windows_path(os.path.join(WORK, "odd"))
        json_records = records(vrellix("--json", folder).stdout)
        run = vrellix("--csv", folder)
        self.assertEqual(run.returncode, 1)
        rows = list(csv.DictReader(io.StringIO(run.stdout.decode("utf-8"), newline="")))
        self.assertEqual([row["file"] for row in rows], [r["file"] for r in json_records])
        for row, record in zip(rows, json_records):
            self.assertEqual(row["ok"], "true" if record["ok"] else "false")
            self.assertEqual(row["sha256"], record.get("sha256", ""))
            # CSV writes U+0000 (a zero byte of a car identifier) as U+2400.
            self.assertEqual(row["player_car"],
                             (record.get("player") or {}).get("car", "").replace("\0", "\u2400"))

    def test_table_has_a_row_per_replay_and_no_colour_off_the_console(self):
        folder = windows_path(os.path.join(WORK, "odd"))
        files = [r["file"] for r in records(vrellix("--json", folder).stdout)]
        run = vrellix("--table", "--color=auto", folder)
        self.assertEqual(run.returncode, 1)
        lines = run.stdout.decode("utf-8").splitlines()
        self.assertEqual(len(lines), 1 + len(files))
        self.assertTrue(lines[0].startswith("TIME"), lines[0])
        for line, file in zip(lines[1:], files):
            self.assertIn(file, line)
        self.assertNotIn(b"\x1b", run.stdout)


class Publishing(unittest.TestCase):
    def test_the_page_goes_into_the_output_file_whole_and_not_over_an_old_one(self):
        page = os.path.join(WORK, "page.html")
        folder = windows_path(os.path.join(WORK, "odd"))
        files = [r["file"] for r in records(vrellix("--json", folder).stdout)]
        written = vrellix("--html", "--output=" + windows_path(page), folder)
        self.assertEqual((written.returncode, written.stdout, written.stderr),
                         (1, b"", f"vrellix: 6 of {len(files)} replays could not be read whole"
                                  "\n".encode()))
        with open(page, encoding="utf-8") as file:
            html = file.read()
        self.assertTrue(html.startswith("<!DOCTYPE html>"))
        self.assertEqual(html.count("<tr>"), len(files) + 1)  # and the heading row
        for name in files:
            self.assertIn(name, html)
        refused = vrellix("--html", "--output=" + windows_path(page), folder)
        self.assertEqual((refused.returncode, refused.stdout), (2, b""))
        self.assertIn(b"--force", refused.stderr)
        replaced = vrellix("--html", "--force", "--output=" + windows_path(page), folder)
        self.assertEqual(replaced.returncode, 1, replaced.stderr)
        self.assertEqual(sorted(n for n in os.listdir(WORK) if n.startswith(".page")), [])

    def test_xlsx_is_a_usage_error_that_says_it_is_not_in_this_build(self):
        book = os.path.join(WORK, "book.xlsx")
        run = vrellix("--json", "--xlsx=" + windows_path(book), "odd")
        self.assertEqual((run.returncode, run.stdout), (2, b""))
        self.assertRegex(run.stderr.decode("utf-8"),
                         r"\Avrellix: --xlsx is not available in this build[^\n]*\n"
                         r"Try 'vrellix --help'.\n\Z")
        self.assertFalse(os.path.exists(book))


class Leaderboard(unittest.TestCase):
    def test_drivers_from_folders_and_files_of_windows_paths(self):
        batch = windows_path(os.path.join(WORK, "batch"))
        for form, driver in (("folder", lambda file: "000"),
                             ("file", lambda file: file.rsplit("\\", 1)[1].rsplit(".", 1)[0])):
            with self.subTest(form):
                run = vrellix("--leaderboard", "--json", "--driver=" + form, batch)
                self.assertEqual(run.returncode, 0, run.stderr)
                lines = records(run.stdout)
                self.assertTrue(lines)
                for line in lines:
                    self.assertTrue(line["record"]["file"].startswith(batch + "\\"))
                    self.assertEqual(line["driver"], driver(line["record"]["file"]))

    def test_the_pattern_form_is_a_usage_error_that_says_it_is_not_in_this_build(self):
        run = vrellix("--leaderboard", "--driver=/([^\\\\]+)\\\\[^\\\\]+$/", "odd")
        self.assertEqual((run.returncode, run.stdout), (2, b""))
        self.assertRegex(run.stderr.decode("utf-8"),
                         r"\Avrellix: '--driver=/REGEX/' is not available in this build[^\n]*\n"
                         r"Try 'vrellix --help'.\n\Z")


class Failures(unittest.TestCase):
    def test_a_missing_replay_gets_its_record_with_the_windows_error_number(self):
        cases = [("no such file", "no-such.rpl", 2),
                 ("no such folder", "no-such-folder\\race.rpl", 3)]
        for name, operand, number in cases:
            with self.subTest(name):
                run = vrellix("--json", operand)
                self.assertEqual(run.returncode, 1)
                [record] = records(run.stdout)
                self.assertEqual((record["file"], record["ok"], record["error"]["number"]),
                                 (operand, False, number))
                text = record["error"]["text"]
                self.assertTrue(text and not text.endswith((".", "\n")), text)

    def test_a_wrong_command_line_is_exit_2_and_one_line_on_standard_error(self):
        for name, words in [("unknown option", ["--json", "--no-such-option", "odd"]),
                            ("no path", ["--json"])]:
            with self.subTest(name):
                run = vrellix(*words)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stdout, b"")
                self.assertRegex(run.stderr.decode("utf-8"),
                                 r"\Avrellix: [^\n]+\nTry 'vrellix --help'.\n\Z")

    def test_a_reader_gone_ends_the_run_quietly(self):
        with subprocess.Popen([WINE_RUN, PREFIX, TOOL, "--json",
                               windows_path(os.path.join(WORK, "batch"))],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=WORK, env=ENVIRONMENT) as run:
            run.stdout.close()
            stderr = run.stderr.read()
            self.assertEqual(run.wait(timeout=120), EXIT_READER_GONE)
        self.assertEqual(stderr, b"")


class SavedTracks(unittest.TestCase):
    def test_each_distinct_track_is_saved_once_with_its_bytes(self):
        tracks = os.path.join(WORK, "tracks", "new", "level")
        operand = windows_path(os.path.join(WORK, "batch"))
        first = vrellix("--json", "--save-tracks=" + windows_path(tracks), operand)
        self.assertEqual(first.returncode, 0, first.stderr)
        found = records(first.stdout)
        digests = {r["track_sha256"] for r in found}
        self.assertEqual(len(os.listdir(tracks)), len(digests))
        for record in found:
            saved = record["saved_as"]
            prefix = windows_path(tracks) + "\\"
            self.assertTrue(saved.startswith(prefix), saved)
            name = saved[len(prefix):]
            self.assertRegex(name, r"\A.+-[0-9a-f]{8}\.trk\Z")
            self.assertTrue(name.endswith("-" + record["track_sha256"][:8] + ".trk"), name)
            with open(os.path.join(tracks, name), "rb") as track:
                self.assertEqual(hashlib.sha256(track.read()).hexdigest(),
                                 record["track_sha256"])
        # Again into the same folder: the files are already there with those bytes.
        again = vrellix("--json", "--save-tracks=" + windows_path(tracks) + "\\", operand)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(again.stdout, first.stdout)
        self.assertEqual(len(os.listdir(tracks)), len(digests))

    def test_a_file_in_the_way_of_the_folder_is_a_usage_error(self):
        blocker = os.path.join(WORK, "blocker")
        with open(blocker, "wb"):
            pass
        run = vrellix("--json", "--save-tracks=" + windows_path(blocker), "odd")
        self.assertEqual(run.returncode, 2)
        self.assertIn(b"cannot create the directory", run.stderr)


class ArchivesAndStandardInput(unittest.TestCase):
    def test_an_archive_is_one_record_that_says_this_build_reads_none(self):
        folder = os.path.join(WORK, "archives")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        with zipfile.ZipFile(os.path.join(folder, "pack.zip"), "w") as archive:
            archive.write(os.path.join(WORK, "odd", "finished.rpl"), "finished.rpl")
        shutil.copy(os.path.join(folder, "pack.zip"), os.path.join(folder, "zip-inside.rpl"))
        shutil.copy(os.path.join(WORK, "odd", "finished.rpl"), os.path.join(folder, "plain.rpl"))
        run = vrellix("--json", windows_path(folder))
        self.assertEqual(run.returncode, 1)
        found = [(r["file"].rsplit("\\", 1)[-1], r["member"], r.get("error", {}).get("number"))
                 for r in records(run.stdout)]
        # Told from a replay by its name in the walk and by its content whatever its name.
        self.assertEqual(found, [("pack.zip", None, 167), ("plain.rpl", None, None),
                                 ("zip-inside.rpl", None, 167)])
        self.assertEqual(records(run.stdout)[0]["error"]["text"],
                         "This build cannot read archives")

    def test_dash_is_one_replay_on_standard_input(self):
        with open(os.path.join(WORK, "odd", "finished.rpl"), "rb") as replay:
            digest = hashlib.sha256(replay.read()).hexdigest()
            replay.seek(0)
            run = vrellix("--json", "-", stdin=replay)
        self.assertEqual(run.returncode, 0, run.stderr)
        [record] = records(run.stdout)
        self.assertEqual((record["file"], record["member"], record["ok"], record["sha256"]),
                         ("-", None, True, digest))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
