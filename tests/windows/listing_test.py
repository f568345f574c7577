#!/usr/bin/env python3
"""The listing mode of vrellix.exe under wine: its JSON records byte for byte against those of
bench/records.py (which prints the Linux build's records) with only the paths told apart, for
operands with "\\", a trailing "\\" and a drive letter; UTF-16 names as UTF-8 in the records;
--csv and --table; a missing file and a usage error; --save-tracks; a reader gone; the page of
--html into --output's file; archives of every kind with names beyond ASCII (a Latin-1 tar name
among them) and encrypted members, folders and workbooks named beyond ASCII, each member's record
that of the Linux build; workbooks read back by openpyxl, with the temporary folder in a user's
folder beyond ASCII; a replay on standard input; --leaderboard with drivers from "\\" paths, from
folders and by a pattern; a season of rounds named by "\\" paths, its drivers by a pattern.

    listing_test.py WINE_RUN PREFIX VRELLIX_EXE MAKE_BATCH_REPLAYS_EXE WORK_DIR
"""

import base64
import csv
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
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


def wine(program, *words, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, env=None,
         **options):
    return subprocess.run([WINE_RUN, PREFIX, program, *words], stdout=stdout,
                          stderr=subprocess.PIPE, check=False, stdin=stdin, cwd=WORK,
                          env=env or ENVIRONMENT, timeout=120, **options)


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

    def test_two_outputs_into_one_file_by_another_letter_case_are_a_wrong_command_line(self):
        # Windows names the same file whatever the letter case: one output would replace the
        # other. Whether the file is there yet or not.
        folder = windows_path(os.path.join(WORK, "odd"))
        there = os.path.join(WORK, "Results.jsonl")
        with open(there, "wb"):
            pass
        for first, second in (("Results.jsonl", "RESULTS.JSONL"), ("Größe.html", "GRÖßE.HTML")):
            with self.subTest(second):
                run = vrellix("--force", "--json=" + windows_path(os.path.join(WORK, first)),
                              "--html=" + windows_path(os.path.join(WORK, second)), folder)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn(b"the same file", run.stderr)
                self.assertFalse(os.path.exists(os.path.join(WORK, "Größe.html")))
        other = vrellix("--force", "--json=" + windows_path(there),
                        "--html=" + windows_path(os.path.join(WORK, "Results.html")), folder)
        self.assertEqual(other.returncode, 1, other.stderr)  # the oddities include replays cut short
        os.remove(os.path.join(WORK, "Results.html"))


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

    def test_drivers_by_a_pattern_over_folders_named_beyond_ascii(self):
        entries = os.path.join(WORK, "entries")
        shutil.rmtree(entries, ignore_errors=True)
        drivers = ["Jürgen Größe", "Ωmega", "plain"]
        for driver in drivers:
            os.makedirs(os.path.join(entries, driver))
            shutil.copy(os.path.join(WORK, "odd", "finished.rpl"),
                        os.path.join(entries, driver, "race.rpl"))
        run = vrellix("--leaderboard", "--json", "--driver=/([^\\\\]+)\\\\[^\\\\]+$/",
                      windows_path(entries))
        self.assertEqual(run.returncode, 0, run.stderr)
        found = sorted((line["driver"], line["record"]["file"]) for line in records(run.stdout))
        self.assertEqual(found, [(d, windows_path(entries) + "\\" + d + "\\race.rpl")
                                 for d in sorted(drivers)])

    def test_a_pattern_that_breaks_is_a_usage_error_with_pcre2s_words(self):
        run = vrellix("--leaderboard", "--driver=/(unclosed/", "odd")
        self.assertEqual((run.returncode, run.stdout), (2, b""))
        self.assertRegex(run.stderr.decode("utf-8"),
                         r"\Avrellix: [^\n]*missing closing parenthesis[^\n]*\n"
                         r"Try 'vrellix --help'.\n\Z")


class Season(unittest.TestCase):
    def test_standings_of_rounds_named_by_windows_paths(self):
        # Two rounds of the same folder, each on the track of one of its replays; the season's
        # own folder is where its "\\" paths are taken from, and top names the folder below.
        folder = os.path.join(WORK, "season")
        os.makedirs(folder, exist_ok=True)
        tracks = {}
        for line in records(vrellix("--json", "batch").stdout):
            tracks.setdefault(line["track"], line["file"])
        first, second = sorted(tracks.values())[:2]
        # TOML's literal strings, in single quotes, take a "\\" as it is.
        text = (f"title = 'Cup'\n[[round]]\nname = 'One'\ntrack = '..\\{first}'\n"
                f"replays = '..\\batch'\n[[round]]\nname = 'Two'\ntrack = '..\\{second}'\n"
                f"replays = ['..\\batch']\n")
        with open(os.path.join(folder, "cup.toml"), "w", encoding="utf-8") as file:
            file.write(text)
        run = vrellix("--season=" + windows_path(os.path.join(folder, "cup.toml")), "--json")
        self.assertEqual(run.returncode, 1, run.stderr)  # most replays are on another track
        lines = records(run.stdout)
        self.assertEqual({line["driver"] for line in lines}, {"000"})
        [line] = lines
        self.assertEqual([entry["round"] for entry in line["rounds"]], ["One", "Two"])
        self.assertEqual(line["total"], 50)  # a win in each round
        boards = records(vrellix("--season=season\\cup.toml", "--leaderboard", "--json").stdout)
        self.assertEqual([board["board"]["round"] for board in boards], ["One", "Two"])

    def test_a_pattern_rule_names_the_drivers(self):
        folder = os.path.join(WORK, "season")
        os.makedirs(folder, exist_ok=True)
        tracks = {}
        for line in records(vrellix("--json", "batch").stdout):
            tracks.setdefault(line["track"], line["file"])
        first = sorted(tracks.values())[0]
        with open(os.path.join(folder, "pattern.toml"), "w", encoding="utf-8") as file:
            file.write("driver = '/race-0*([0-9])/'\n[[round]]\nname = 'R'\n"
                       f"track = '..\\{first}'\nreplays = '..\\batch'\n")
        run = vrellix("--season=season\\pattern.toml", "--json")
        self.assertEqual(run.returncode, 1, run.stderr)
        drivers = {line["driver"] for line in records(run.stdout)}
        self.assertTrue(drivers)
        self.assertTrue(all(len(driver) == 1 and driver.isdigit() for driver in drivers), drivers)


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


def tar_of(path, members, mode, **options):
    with tarfile.open(path, mode, **options) as archive:
        for name, data in members:
            entry = tarfile.TarInfo(name)
            entry.size = len(data)
            archive.addfile(entry, io.BytesIO(data))


def seven_zip_of(path, members, *options):
    folder = path + ".members"
    shutil.rmtree(folder, ignore_errors=True)
    for name, data in members:
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        with open(os.path.join(folder, name), "wb") as file:
            file.write(data)
    subprocess.run(["7z", "a", "-bd", "-y", *options, os.path.abspath(path),
                    *[name for name, _ in members]], cwd=folder, check=True,
                   capture_output=True, env=ENVIRONMENT)
    shutil.rmtree(folder)


class ArchivesAsOnLinux(unittest.TestCase):
    """Every kind of archive, in a folder and under names beyond ASCII: each replay inside is
    one record, the one the Linux build gives the same bytes as a file of its own, with the
    archive's path and the member's name (UTF-8, or the name's bytes where they are no UTF-8)."""

    @classmethod
    def setUpClass(cls):
        cls.folder = os.path.join(WORK, "Ärchive Ω")
        shutil.rmtree(cls.folder, ignore_errors=True)
        os.makedirs(cls.folder)
        with open(os.path.join(WORK, "odd", "finished.rpl"), "rb") as file:
            cls.replay = file.read()
        cls.file_record = json.loads(reference(os.path.join(WORK, "odd", "finished.rpl"))[0])
        cls.members = [("Fahrer Jürgen/Größe.rpl", cls.replay), ("notes.txt", b"no replay\n"),
                       ("Ωmega/日本.rpl", cls.replay)]

    def expected(self, archive, names):
        made = []
        for index, name in enumerate(names):
            record = {"file": archive, **{key: value for key, value in self.file_record.items()
                                          if key not in ("file", "member")}}
            if isinstance(name, bytes):
                record = {"file": archive, "member": name.decode("utf-8", "replace"),
                          "member_bytes": base64.b64encode(name).decode(),
                          **{k: v for k, v in record.items() if k != "file"}}
            else:
                record = {"file": archive, "member": name,
                          **{k: v for k, v in record.items() if k != "file"}}
            if index > 0:
                record["duplicate_of"] = archive  # the same bytes as the first member
            made.append(record)
        return made

    def test_every_kind_of_archive_gives_the_linux_builds_records(self):
        kinds = [
            ("zip", lambda p: zipfile_of(p, self.members)),
            ("tar.gz", lambda p: tar_of(p, self.members, "w:gz")),
            ("tar.bz2", lambda p: tar_of(p, self.members, "w:bz2")),
            ("tar.xz", lambda p: tar_of(p, self.members, "w:xz")),
            ("tar.zst", lambda p: tar_zst_of(p, self.members)),
            ("7z", lambda p: seven_zip_of(p, self.members)),
        ]
        replays = [name for name, _ in self.members if name.endswith(".rpl")]
        for kind, make in kinds:
            path = os.path.join(self.folder, f"Größe-Ω.{kind}")
            make(path)
            with self.subTest(kind):
                for jobs in ("--jobs=1", "--jobs=4"):
                    run = vrellix("--json", jobs, windows_path(path))
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertEqual(records(run.stdout),
                                     self.expected(windows_path(path), replays))

    def test_a_tar_name_of_latin1_bytes_keeps_its_bytes(self):
        # A ustar name holds bytes and says nothing of their character set: the records hold
        # them as they are, as on Linux, never as the Latin-1 letters they might be.
        path = os.path.join(self.folder, "latin1.tar")
        tar_of(path, [("Jürgen.rpl", self.replay)], "w", format=tarfile.USTAR_FORMAT,
               encoding="latin-1")
        run = vrellix("--json", windows_path(path))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(records(run.stdout), self.expected(windows_path(path), [b"J\xfcrgen.rpl"]))

    def test_encrypted_members_are_told_without_a_crypto_library(self):
        plain = os.path.join(self.folder, "Größe.rpl")
        with open(plain, "wb") as file:
            file.write(self.replay)
        zipped = os.path.join(self.folder, "locked.zip")
        subprocess.run(["zip", "-q", "-P", "secret", zipped, "Größe.rpl"], cwd=self.folder,
                       check=True, env=ENVIRONMENT)
        seven = os.path.join(self.folder, "locked.7z")
        seven_zip_of(seven, [("Größe.rpl", self.replay)], "-psecret")
        for path in (zipped, seven):
            with self.subTest(os.path.basename(path)):
                run = vrellix("--json", windows_path(path))
                self.assertEqual(run.returncode, 1)
                [record] = records(run.stdout)
                self.assertEqual((record["member"], record["ok"], record["error"]["number"]),
                                 ("Größe.rpl", False, 164))

    def test_a_walk_opens_archives_by_their_names_and_a_zip_named_as_a_replay(self):
        folder = os.path.join(self.folder, "walk")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        zipfile_of(os.path.join(folder, "Ünïcødé.zip"), [("in.rpl", self.replay)])
        shutil.copy(os.path.join(folder, "Ünïcødé.zip"), os.path.join(folder, "zip-inside.rpl"))
        run = vrellix("--json", windows_path(folder))
        self.assertEqual(run.returncode, 0, run.stderr)
        found = [(r["file"].rsplit("\\", 1)[-1], r["member"], r["ok"])
                 for r in records(run.stdout)]
        self.assertEqual(found, [("zip-inside.rpl", "in.rpl", True), ("Ünïcødé.zip", "in.rpl", True)])


def zipfile_of(path, members):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in members:
            archive.writestr(name, data)


def tar_zst_of(path, members):
    tar_of(path + ".tmp", members, "w")
    subprocess.run(["zstd", "-q", "--rm", "-f", "-o", path, path + ".tmp"], check=True)


# Debian's own python3, which has python3-openpyxl, whatever python3 runs this file.
OPENPYXL_PYTHON = "/usr/bin/python3"
READ_BACK = """
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1], read_only=True)
print(json.dumps({name: [list(row) for row in book[name].iter_rows(values_only=True)]
                  for name in book.sheetnames}, default=str))
"""


def vrellix_with_temporary_folder(folder, *words):
    """vrellix.exe with %TMP% and %TEMP% set to folder. wine takes a Windows program's own values
    of those from its registry, never from the Unix environment, so cmd sets them as a Windows
    shell would, for the program it starts."""
    command = f"set TMP={folder}&& set TEMP={folder}&& {windows_path(TOOL)} {' '.join(words)}"
    return wine("cmd", "/c", command)


def workbook_rows(path):
    run = subprocess.run([OPENPYXL_PYTHON, "-c", READ_BACK, path], capture_output=True,
                         check=True)
    return json.loads(run.stdout)


class Workbooks(unittest.TestCase):
    """--xlsx into a folder and a file named beyond ASCII, with the user's temporary folder
    named beyond ASCII too, read back by openpyxl."""

    def test_a_workbook_named_beyond_ascii_holds_the_records(self):
        folder = os.path.join(WORK, "Tabellen-Größe")
        temporary = os.path.join(WORK, "Users", "Jürgen", "Temp")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        os.makedirs(temporary, exist_ok=True)
        book = os.path.join(folder, "Größe-Ω.xlsx")
        odd = windows_path(os.path.join(WORK, "odd"))
        json_records = records(vrellix("--json", odd).stdout)
        run = vrellix_with_temporary_folder(windows_path(temporary), "--json",
                                            "--xlsx=" + windows_path(book), odd)
        self.assertEqual(run.returncode, 1, run.stderr)  # the oddities include replays cut short
        self.assertEqual(records(run.stdout), json_records)
        self.assertEqual(os.listdir(folder), ["Größe-Ω.xlsx"])
        self.assertEqual(os.listdir(temporary), [])  # its scratch folder is gone again
        [rows] = workbook_rows(book).values()
        header = rows[0]
        self.assertEqual(len(rows), 1 + len(json_records))
        for row, record in zip(rows[1:], json_records):
            cells = dict(zip(header, row))
            self.assertEqual((cells["File"], cells["SHA-256"]), (record["file"], record.get("sha256")))

    def test_more_boards_than_the_c_library_opens_files_by_default(self):
        # A sheet a board keeps a file open while the workbook is written, and Windows' C
        # library opens 512 by default: 600 boards are written all the same.
        replays = os.path.join(WORK, "many-boards")
        shutil.rmtree(replays, ignore_errors=True)
        os.makedirs(replays)
        with open(os.path.join(WORK, "odd", "finished.rpl"), "rb") as file:
            race = file.read()
        for number in range(600):  # a track of its own in each
            changed = bytearray(race)
            changed[26 + 1000:26 + 1002] = number.to_bytes(2, "little")
            with open(os.path.join(replays, f"track-{number:03d}.rpl"), "wb") as file:
                file.write(changed)
        book = os.path.join(WORK, "many-boards.xlsx")
        if os.path.exists(book):
            os.remove(book)
        run = vrellix("--leaderboard", "--xlsx=" + windows_path(book), windows_path(replays))
        self.assertEqual(run.returncode, 0, run.stderr)
        with zipfile.ZipFile(book) as archive:
            sheets = re.findall(r"<sheet ", archive.read("xl/workbook.xml").decode())
        self.assertEqual(len(sheets), 601)

    def test_force_replaces_a_workbook_whatever_standard_output_is(self):
        # Standard output a pipe, then a file on the disk: either way --force replaces the
        # workbook, and only a workbook named as standard output's own file is refused.
        book = os.path.join(WORK, "replaced.xlsx")
        with open(book, "wb") as file:
            file.write(b"an old workbook")
        run = vrellix("--force", "--xlsx=" + windows_path(book), "odd")
        self.assertEqual(run.returncode, 1, run.stderr)  # the oddities include replays cut short
        self.assertNotIn(b"cannot write", run.stderr)
        self.assertEqual(len(next(iter(workbook_rows(book).values()))), 1 + len(os.listdir(
            os.path.join(WORK, "odd"))))
        listed = os.path.join(WORK, "replaced.jsonl")
        with open(listed, "wb") as output:
            run = vrellix("--json", "--force", "--xlsx=" + windows_path(book), "odd",
                          stdout=output)
        self.assertNotIn(b"cannot write", run.stderr)
        with open(listed, "wb") as output:
            run = vrellix("--force", "--xlsx=" + windows_path(listed), "odd", stdout=output)
        self.assertIn(b"is standard output", run.stderr)

    def test_a_temporary_folder_that_is_not_there_fails_and_none_other_is_taken(self):
        # The scratch folder goes where the user's temporary folder is, or nowhere: a workbook
        # is never assembled in a folder the user did not name.
        missing = os.path.join(WORK, "Users", "Jürgen", "missing")
        book = os.path.join(WORK, "never.xlsx")
        run = vrellix_with_temporary_folder(windows_path(missing), "--xlsx=" + windows_path(book),
                                            "odd")
        self.assertEqual(run.returncode, 3)  # an output that could not be written
        self.assertIn(f"vrellix: cannot write '{windows_path(book)}': Path not found".encode(),
                      run.stderr)
        self.assertFalse(os.path.exists(book))


class StandardInput(unittest.TestCase):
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
