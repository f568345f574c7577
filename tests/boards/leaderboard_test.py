#!/usr/bin/env python3
"""End-to-end checks of the leaderboard (vrellix --leaderboard): every board of a competition
that tests/support/make_competition writes, against the boards worked out here from its
manifest of what it put in, for each form of --driver and of --per; the same bytes for any
--jobs and --sort; the lines against docs/leaderboard.schema.json and the CSV against the JSON;
the replay sent by two drivers; usage errors; the table on terminals of 80 and 200 columns.

Environment: VRELLIX_BINARY, MAKE_COMPETITION, LEADERBOARD_WORK_DIR (emptied first). A test
class named as the argument runs alone:
    leaderboard_test.py [CLASS]
"""

import csv
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "listing"))
from listing_test import display_width, flattened, table_on_terminal  # noqa: E402

VALIDATOR_PY = os.path.join(HERE, "..", "records", "validate_records.py")
TOOL = os.environ.get("VRELLIX_BINARY", "")
WORK = os.environ.get("LEADERBOARD_WORK_DIR", "")
COMPETITION = os.path.join(WORK, "competition")
MANIFEST = None


def setUpModule():
    global MANIFEST
    shutil.rmtree(WORK, ignore_errors=True)
    subprocess.run([os.environ["MAKE_COMPETITION"], COMPETITION], check=True, capture_output=True)
    with open(os.path.join(COMPETITION, "manifest.json"), encoding="utf-8") as file:
        MANIFEST = json.load(file)["replays"]


def vrellix(*words):
    """The tool run in the competition's folder, its entries given as "entries"."""
    return subprocess.run([TOOL, *words], capture_output=True, check=False, cwd=COMPETITION,
                          stdin=subprocess.DEVNULL, start_new_session=True, timeout=120)


def sha256_of(path):
    with open(os.path.join(COMPETITION, path), "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def trimmed(name):
    return name.strip(" \t") or None


DRIVER_FORMS = {  # --driver's value: the driver of a manifest's replay
    None: lambda replay: None,
    "folder": lambda replay: trimmed(replay["driver"]),
    "file": lambda replay: trimmed(replay["stem"]),
    "/run-([0-9])/": lambda replay: (re.search(r"run-([0-9])", replay["path"]) or [None, None])[1],
}


def expected_boards(driver_of, per=None, official=None, all_tracks=False):
    """The boards by the rules, from what the generator says it put in: one tuple a line, as
    board_lines gives the tool's."""
    replays = sorted(MANIFEST, key=lambda replay: replay["path"].encode())  # the walk's order
    boards = {}
    for index, replay in enumerate(replays):
        if replay["kind"] != "replay" or not replay["finished"]:
            continue
        block = sha256_of(os.path.join("blocks", replay["block"] + ".trk"))
        name = (official or {}).get(block)
        if official is not None and name is None and not all_tracks:
            continue
        split = {None: "", "gear": replay["gear"], "car": replay["car_id"]}[per]
        boards.setdefault((block, split), []).append((index, replay, name))
    lines = []
    order = sorted(boards.items(), key=lambda item: (
        item[1][0][2] is None, item[1][0][2] or "", item[1][0][1]["track"].encode(),
        item[0][0], item[0][1].encode()))
    for (block, split), attempts in order:
        by_driver = {}
        entries = []
        for index, replay, _ in attempts:
            driver = driver_of(replay)
            if driver is None:
                entries.append((replay["hundredths"], replay["path"], index, replay, None, 1))
            else:
                by_driver.setdefault(driver, []).append((replay["hundredths"], index, replay))
        for driver, runs in by_driver.items():
            hundredths, index, best = min(runs, key=lambda run: (run[0], run[1]))
            distinct = len({sha256_of(run[2]["path"]) for run in runs})
            entries.append((hundredths, driver, index, best, driver, distinct))
        entries.sort(key=lambda entry: (entry[0], entry[1].encode(), entry[2]))
        rank = 0
        for place, (hundredths, _, _, best, driver, distinct) in enumerate(entries, start=1):
            if place == 1 or hundredths != entries[place - 2][0]:
                rank = place
            lines.append((best["track"], block, attempts[0][2], split, rank, driver, distinct,
                          best["path"]))
    return lines


def board_lines(out):
    lines = []
    for line in out.splitlines():
        entry = json.loads(line)
        board = entry["board"]
        lines.append((board["track"], board["track_sha256"], board["official"],
                      board.get("gear", board.get("car_id", "")), entry["rank"], entry["driver"],
                      entry["attempts"], entry["record"]["file"]))
    return lines


def driver_words(form):
    return [] if form is None else [f"--driver={form}"]


class BoardsAreWhatTheCompetitionHolds(unittest.TestCase):
    def test_every_board_for_each_driver_form_and_split(self):
        for form, driver_of in DRIVER_FORMS.items():
            for per in (None, "gear", "car"):
                with self.subTest(driver=form, per=per):
                    words = ["--leaderboard", "--json", *driver_words(form)]
                    words += [f"--per={per}"] if per else []
                    run = vrellix(*words, "entries")
                    self.assertEqual(board_lines(run.stdout), expected_boards(driver_of, per))

    def test_ties_copies_and_the_countach_on_alps(self):
        # The rules of the competition's own cases, looked at by name.
        alps = [line for line in board_lines(vrellix("--leaderboard", "--json",
                                                     "--driver=folder", "entries").stdout)
                if line[0] == "ALPS"]
        self.assertEqual([(rank, driver) for _, _, _, _, rank, driver, _, _ in alps[:3]],
                         [(1, "anna"), (1, "bert"), (3, "carl")])
        # anna's file and its two copies are one attempt; the first of them in input order.
        self.assertEqual(alps[0][6:], (1, "entries/anna/Copy of alps.rpl"))
        beach = [line for line in board_lines(vrellix("--leaderboard", "--json",
                                                      "--driver=folder", "entries").stdout)
                 if line[0] == "BEACH" and line[5] == "anna"]
        self.assertEqual(beach[0][7], "entries/anna/beach-a.rpl")

    def test_the_record_is_the_replays_own_record(self):
        plain = {json.loads(line)["file"]: json.loads(line)
                 for line in vrellix("--json", "entries").stdout.splitlines()}
        for line in vrellix("--leaderboard", "--json", "--driver=folder", "entries").stdout.splitlines():
            entry = json.loads(line)
            self.assertEqual(entry["record"], plain[entry["record"]["file"]])

    def test_a_replay_that_is_no_whole_replay_is_on_no_board(self):
        shown = {line[7] for line in board_lines(vrellix("--leaderboard", "--json", "entries").stdout)}
        for replay in MANIFEST:
            if replay["kind"] != "replay" or not replay["finished"]:
                self.assertNotIn(replay["path"], shown)

    def test_replays_inside_an_archive_are_the_drivers_of_the_folder_that_holds_it(self):
        # A zip whose members lie in folders of their own: the folders inside do not name the
        # driver, the folder that holds the zip does (and for top, the first below the operand).
        inbox = os.path.join(WORK, "inbox")
        archive = os.path.join(inbox, "sender", "round.zip")
        os.makedirs(os.path.dirname(archive), exist_ok=True)
        with zipfile.ZipFile(archive, "w") as packed:
            for replay in MANIFEST:
                if replay["path"].startswith(("entries/anna/", "entries/late/")):
                    packed.write(os.path.join(COMPETITION, replay["path"]),
                                 replay["path"][len("entries/"):])
        for form, operand in (("folder", archive), ("folder", inbox), ("top", inbox)):
            with self.subTest(form=form, operand=operand):
                run = subprocess.run([TOOL, "--leaderboard", "--json", f"--driver={form}",
                                      operand], capture_output=True, check=False)
                lines = [json.loads(line) for line in run.stdout.splitlines()]
                self.assertTrue(lines)
                self.assertEqual({line["record"]["file"] for line in lines}, {archive})
                self.assertEqual({line["driver"] for line in lines}, {"sender"})
                self.assertEqual(len(lines), len({line["board"]["track_sha256"] for line in lines}))
        # The pattern still reads the member's path after the archive's.
        pattern = subprocess.run([TOOL, "--leaderboard", "--json", r"--driver=/zip\/(?:late\/)?([^\/]+)\//",
                                  archive], capture_output=True, check=False)
        self.assertEqual({json.loads(line)["driver"] for line in pattern.stdout.splitlines()},
                         {"anna", "xena", "yuri"})
        table = subprocess.run([TOOL, "--leaderboard", "--driver=folder", "--columns=driver,file",
                                archive], capture_output=True, check=False).stdout.decode()
        self.assertRegex(table, "(?m)^sender +" + re.escape(archive + " \u00bb "))

    def test_with_a_track_only_its_board_unless_all_tracks(self):
        alps = os.path.join("official", "ALPS.trk")
        alps_block = sha256_of(alps)
        only = board_lines(vrellix("--leaderboard", "--json", "--driver=folder",
                                   f"--track={alps}", "entries").stdout)
        self.assertTrue(only)
        self.assertEqual({line[1] for line in only}, {alps_block})
        every = board_lines(vrellix("--leaderboard", "--json", "--driver=folder",
                                    f"--track={alps}", "--all-tracks", "entries").stdout)
        self.assertEqual(len({line[1] for line in every}), 7)


class OfficialTracks(unittest.TestCase):
    def test_reference_boards_first_by_their_names_and_the_others_with_all_tracks(self):
        folder = os.path.join(COMPETITION, "official")
        official = {sha256_of(os.path.join("official", name)): name[:-len(".trk")]
                    for name in os.listdir(folder)}
        for every in (False, True):
            with self.subTest(all_tracks=every):
                words = ["--leaderboard", "--json", "--driver=folder", "--track=official"]
                lines = board_lines(vrellix(*words, *(["--all-tracks"] if every else []),
                                            "entries").stdout)
                self.assertEqual(lines, expected_boards(DRIVER_FORMS["folder"],
                                                        official=official, all_tracks=every))
        # The same name, another block: after the reference boards, as no official track.
        table = vrellix("--leaderboard", "--driver=folder", "--track=official", "--all-tracks",
                        "entries").stdout.decode().splitlines()
        headings = [line for line in table if line.startswith("SPEEDWAY  ")]
        self.assertEqual(len(headings), 2)
        self.assertTrue(headings[0].endswith("  official: SPEEDWAY"), headings)
        self.assertTrue(headings[1].endswith("  not an official track"), headings)
        self.assertLess(table.index(headings[0]), table.index(headings[1]))

    def test_strict_fails_on_the_copies_of_a_replay_two_drivers_sent(self):
        # Only whole replays of stock cars: two drivers' one file, and another driver's own.
        folder = os.path.join(WORK, "strict")
        for driver, name in (("carl", "mine.rpl"), ("dora", "canyon.rpl"), ("anna", "beach-a.rpl")):
            os.makedirs(os.path.join(folder, driver), exist_ok=True)
            shutil.copy(os.path.join(COMPETITION, "entries", "carl" if name == "mine.rpl"
                                     else driver, name), os.path.join(folder, driver, name))
        words = ["--leaderboard", "--json", "--driver=folder", folder]
        plain = subprocess.run([TOOL, *words], capture_output=True, check=False)
        self.assertEqual((plain.returncode, plain.stderr.decode().count("\n")), (0, 1))
        strict = subprocess.run([TOOL, "--strict", *words], capture_output=True, check=False)
        self.assertEqual(strict.returncode, 1)
        self.assertEqual(strict.stdout, plain.stdout)
        self.assertEqual(strict.stderr.decode().splitlines()[-1],
                         "vrellix: 0 of 3 replays could not be read whole, 0 with warnings, "
                         "1 duplicates")


class SameBytesEveryWay(unittest.TestCase):
    def test_jobs_and_sort_do_not_change_the_boards(self):
        for form in ("--json", "--csv", "--table"):
            with self.subTest(form=form):
                outputs = {vrellix("--leaderboard", form, "--driver=folder", f"--jobs={jobs}",
                                   f"--sort={order}", "entries").stdout
                           for jobs in (1, 8) for order in ("input", "name", "time")}
                self.assertEqual(len(outputs), 1)
                self.assertTrue(next(iter(outputs)))


class Formats(unittest.TestCase):
    def test_json_lines_pass_the_schema(self):
        for per in (None, "gear", "car"):
            with self.subTest(per=per):
                out = vrellix("--leaderboard", "--json", "--driver=folder",
                              *([f"--per={per}"] if per else []), "entries").stdout
                checked = subprocess.run([sys.executable, VALIDATOR_PY, "--leaderboard"],
                                         input=out, capture_output=True, check=False)
                self.assertEqual(checked.returncode, 0, checked.stderr.decode())

    def test_csv_is_the_json_flattened(self):
        for per in (None, "car"):
            with self.subTest(per=per):
                words = ["--leaderboard", "--driver=folder", *([f"--per={per}"] if per else [])]
                lines = [json.loads(line) for line in
                         vrellix(*words, "--json", "entries").stdout.splitlines()]
                rows = list(csv.DictReader(io.StringIO(
                    vrellix(*words, "--csv", "entries").stdout.decode(), newline="")))
                self.assertEqual(len(rows), len(lines))
                names = list(rows[0])
                split = {None: [], "car": ["board_car_id"]}[per]
                self.assertEqual(names[:6 + len(split)],
                                 ["board_track", "board_track_sha256", "board_official", *split,
                                  "rank", "driver", "attempts"])
                fields = [name[len("record_"):] for name in names if name.startswith("record_")]
                for row, line in zip(rows, lines):
                    board = line["board"]
                    self.assertEqual(row["board_track"], board["track"])
                    self.assertEqual(row["board_track_sha256"], board["track_sha256"])
                    self.assertEqual(row["board_official"], board["official"] or "")
                    if per:
                        self.assertEqual(row["board_car_id"], board["car_id"])
                    self.assertEqual((row["rank"], row["driver"], row["attempts"]),
                                     (str(line["rank"]), line["driver"] or "",
                                      str(line["attempts"])))
                    record = {name[len("record_"):]: value for name, value in row.items()
                              if name.startswith("record_")}
                    self.assertEqual(record, flattened(line["record"], fields))


    def test_output_holds_what_standard_output_would_in_every_format(self):
        for form in ("--json", "--csv", "--table", "--html"):
            with self.subTest(form=form):
                words = ["--leaderboard", form, "--driver=folder"]
                path = os.path.join(WORK, "boards" + form)
                into = vrellix(*words, "--output=" + path, "entries")
                self.assertEqual(into.stdout, b"")
                with open(path, "rb") as file:
                    self.assertEqual(file.read(), vrellix(*words, "entries").stdout)


class SentByTwoDrivers(unittest.TestCase):
    def test_one_line_per_group_whatever_the_board(self):
        run = vrellix("--leaderboard", "--json", "--driver=folder", "entries")
        self.assertEqual(run.stderr.decode().splitlines(), [
            "vrellix: the same replay was sent by 2 drivers: entries/carl/mine.rpl (carl), "
            "entries/dora/canyon.rpl (dora)",
            f"vrellix: 2 of {len(MANIFEST)} replays could not be read whole"])
        # Each file stays on its driver's line.
        canyon = [line for line in board_lines(run.stdout) if line[0] == "CANYON"]
        self.assertIn("entries/carl/mine.rpl", {line[7] for line in canyon})
        self.assertIn("entries/dora/canyon.rpl", {line[7] for line in canyon})
        # Without drivers, copies are nobody's: no line.
        self.assertNotIn(b"drivers", vrellix("--leaderboard", "--json", "entries").stderr)


class PatternThatGivesUp(unittest.TestCase):
    def test_paths_the_pattern_gave_up_on_are_counted_and_fail_strict(self):
        # (a+)+ before anything but ".rpl" backtracks exponentially: PCRE2 reaches its limit of
        # steps on a long run of "a" before it gets to the second branch, which would match.
        replay = os.path.join(COMPETITION, "entries", "carl", "mine.rpl")
        folder = os.path.join(WORK, "gives-up")
        long_runs = ["y/" + "a" * 30 + "!.rpl", "y/" + "a" * 28 + "!.rpl"]
        for name in [*long_runs, "y/x/aa!.rpl", "y/zed.rpl"]:
            os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
            shutil.copy(replay, os.path.join(folder, name))
        words = ["--leaderboard", "--json", r"--driver=/\/(?:(?:a+)+\.rpl$|(a+)!)/", "y"]
        given_up = (f"vrellix: the pattern of '--driver' gave up on 2 paths, too costly to "
                    f"match, which have no driver; the first: {min(long_runs)}")
        for strict, code in ((False, 0), (True, 1)):
            with self.subTest(strict=strict):
                run = subprocess.run([TOOL, *(["--strict"] if strict else []), *words],
                                     capture_output=True, check=False, cwd=folder, timeout=120)
                self.assertEqual(run.returncode, code, run.stderr)
                lines = run.stderr.decode().splitlines()
                self.assertEqual(lines.count(given_up), 1, lines)
                # The path that matched at once has its driver; the others are nobody's.
                drivers = {json.loads(line)["driver"] for line in run.stdout.splitlines()}
                self.assertEqual(drivers, {"aa", None})


class UsageErrors(unittest.TestCase):
    def test_each_is_one_line_and_exit_2(self):
        cases = [  # the words, what the line says
            (["--leaderboard", "--driver=/(x/"], "breaks at offset 2 (after '(x')"),
            (["--leaderboard", "--driver=/[a-/"], "breaks at offset"),
            (["--leaderboard", "--driver=/run-[0-9]/"], "has no capture group"),
            (["--leaderboard", "--driver=name"], "invalid argument 'name' for '--driver'"),
            (["--leaderboard", "--per=colour"], "invalid argument 'colour' for '--per'"),
            (["--driver=folder"], "'--driver' is for '--leaderboard'"),
            (["--per=gear"], "'--per' is for '--leaderboard'"),
            (["--all-tracks"], "'--all-tracks' is for '--leaderboard'"),
            (["--leaderboard", "--columns=rank,opponent"], "unknown column 'opponent'"),
        ]
        for words, said in cases:
            with self.subTest(words=words):
                run = vrellix(*words, "entries")
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stdout, b"")
                self.assertIn(said, run.stderr.decode().splitlines()[0])


class TableOnATerminal(unittest.TestCase):
    def test_rows_fit_80_and_200_columns_with_the_countach(self):
        for columns in (80, 200):
            with self.subTest(columns=columns):
                code, lines = table_on_terminal(
                    ["--leaderboard", "--driver=folder", "--color=never",
                     os.path.join(COMPETITION, "entries")], columns)
                self.assertEqual(code, 1)  # the cut replay and the junk
                table = [line for line in lines if not line.startswith("vrellix: ")]
                self.assertTrue(table)
                for line in table:
                    self.assertLessEqual(display_width(line), columns, line)
                anna = next(line for line in table if line.startswith("1     anna"))
                self.assertIn("Lamborghini Countach", anna)
                if columns == 200:
                    self.assertIn("ATTEMPTS", table[1])
                    self.assertTrue(anna.endswith("Copy of alps.rpl"), anna)

    def test_on_a_pipe_nothing_is_shortened_and_columns_line_up(self):
        table = vrellix("--leaderboard", "--driver=folder", "entries").stdout.decode().splitlines()
        header = table[1]
        self.assertEqual(header.split(), ["RANK", "DRIVER", "TIME", "CAR", "GEAR", "COLOUR",
                                          "ATTEMPTS", "FILE"])
        file_column = display_width(header[:header.index("FILE")])
        for line in table:
            if line and line[0].isdigit():
                self.assertTrue(line[len(line) - len(line.lstrip()):])
                self.assertNotIn("\u2026", line)
                # Every FILE cell starts in the heading's column: nothing overflowed before it.
                cut = next(end for end in range(len(line) + 1)
                           if display_width(line[:end]) >= file_column)
                self.assertTrue(line[cut:].startswith("entries/"), line)

    def test_names_that_would_steer_a_terminal_show_as_glyphs(self):
        # Two drivers' folders named with an escape sequence and a right-to-left override, one
        # file between them: the table and the line about it on standard error steer nothing.
        folder = os.path.join(WORK, "steering")
        names = ["\x1b[2J", "\u202eevil"]
        for name in names:
            os.makedirs(os.path.join(folder, name), exist_ok=True)
            shutil.copy(os.path.join(COMPETITION, "entries", "anna", "alps.rpl"),
                        os.path.join(folder, name, "alps.rpl"))
        run = subprocess.run([TOOL, "--leaderboard", "--driver=folder", "--color=never", folder],
                             capture_output=True, check=False)
        self.assertEqual(run.returncode, 0, run.stderr)
        for shown in (run.stdout.decode(), run.stderr.decode()):
            self.assertNotIn("\x1b", shown)
            self.assertNotIn("\u202e", shown)
            self.assertIn("\u2190[2J", shown)  # ESC as its code page 437 glyph
            self.assertIn("<U+202E>evil", shown)

    def test_columns_chosen_by_name(self):
        table = vrellix("--leaderboard", "--driver=folder", "--columns=driver,rank,time",
                        "entries").stdout.decode().splitlines()
        self.assertEqual(table[1].split(), ["DRIVER", "RANK", "TIME"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
