#!/usr/bin/env python3
"""End-to-end checks of the leaderboard (vrellix --leaderboard): every board of a competition
that tests/support/make_competition writes, against the boards worked out here from its
manifest of what it put in, for each form of --driver and of --per; the marks of the entries,
the drivers left not ranked by exclusions, the replays left off and the counts of the line that
accounts for every replay, worked out the same way; the same bytes for any --jobs and --sort;
the lines against docs/leaderboard.schema.json and the CSV against the JSON; the replay sent by
two drivers and the drive sent under another car; usage errors; the table on terminals of 80
and 200 columns; --top's cut against the boards worked out; the Markdown (rendered by
cmark-gfm) and the BBCode of boards whose drivers' names are made to be markup.

Environment: VRELLIX_BINARY, MAKE_COMPETITION, LEADERBOARD_WORK_DIR (emptied first). A test
class named as the argument runs alone:
    leaderboard_test.py [CLASS]
"""

import csv
import hashlib
import html
import html.parser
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
from listing_test import (check_every_output_from_one_run, display_width, flattened,  # noqa: E402
                          table_on_terminal)

VALIDATOR_PY = os.path.join(HERE, "..", "records", "validate_records.py")
TOOL = os.environ.get("VRELLIX_BINARY", "")
WORK = os.environ.get("LEADERBOARD_WORK_DIR", "")
COMPETITION = os.path.join(WORK, "competition")
MANIFEST = None


GENERATED = None  # the whole manifest: its replays, the files passed by, the exclusions
EXCLUSIONS = "exclusions.txt"


def setUpModule():
    global MANIFEST, GENERATED
    shutil.rmtree(WORK, ignore_errors=True)
    subprocess.run([os.environ["MAKE_COMPETITION"], COMPETITION], check=True, capture_output=True)
    with open(os.path.join(COMPETITION, "manifest.json"), encoding="utf-8") as file:
        GENERATED = json.load(file)
    MANIFEST = GENERATED["replays"]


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


def expected_boards(driver_of, per=None, official=None, all_tracks=False, gaps=False):
    """The boards by the rules, from what the generator says it put in: one tuple a line, as
    board_lines gives the tool's (with gaps, each one's time behind the board's first last)."""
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
                          best["path"]) + ((hundredths - entries[0][0],) if gaps else ()))
    return lines


def junk_records():
    """What the decoder makes of the generator's random bytes, which the generator cannot say:
    the records of its junk files alone (whether each was read whole, and finished)."""
    junk = [replay["path"] for replay in MANIFEST if replay["kind"] == "junk"]
    return {json.loads(line)["file"]: json.loads(line)
            for line in vrellix("--json", *junk).stdout.splitlines()}


def exclusion_lines():
    """The exclusion file's keys by the number of their line, as the generator wrote them."""
    with open(os.path.join(COMPETITION, EXCLUSIONS), encoding="utf-8") as file:
        return [(number, line.rstrip("\n").split("\t"))
                for number, line in enumerate(file, start=1)
                if line.strip() and not line.startswith("#")]


def fair_play(driver_of, official=None, all_tracks=False, excluding=False, far_ahead=50):
    """Every board with its marks and the drivers not ranked, the replays left off, the count
    of each reason and the lines for standard error, by the rules of docs/leaderboards.md, from
    the manifest (and, for random bytes, what junk_records says of them)."""
    junk = junk_records()
    replays = []
    for replay in sorted(MANIFEST, key=lambda replay: replay["path"].encode()):  # the walk's order
        fact = {"replay": replay, "path": replay["path"], "driver": driver_of(replay),
                "sha256": sha256_of(replay["path"]), "drive": replay.get("drive"),
                "warnings": replay["warnings"], "excluded": None}
        if replay["kind"] == "junk":
            record = junk[replay["path"]]
            fact.update(whole=record["ok"], finished=record.get("finished") is True,
                        block=record.get("track_sha256"), track=record.get("track"),
                        hundredths=record.get("hundredths"), drive=None)
        else:
            fact.update(whole=replay["kind"] == "replay", finished=replay.get("finished") is True,
                        block=sha256_of(os.path.join("blocks", replay["block"] + ".trk")),
                        track=replay["track"], hundredths=replay.get("hundredths"))
        fact["official"] = (official or {}).get(fact["block"])
        fact["ranked_track"] = official is None or all_tracks or fact["official"] is not None
        replays.append(fact)
    unmatched = []
    if excluding:
        for number, (key, reason) in exclusion_lines():
            named = [fact for fact in replays
                     if (fact["sha256"] == key.lower() if re.fullmatch("[0-9a-fA-F]{64}", key)
                         else fact["path"] == key)]
            for fact in named:
                fact["excluded"] = fact["excluded"] or reason
            if not named:
                unmatched.append(f"vrellix: {EXCLUSIONS}:{number}: no replay matches {key}")
    for fact in replays:
        fact["left_off"] = ("not-read-whole" if not fact["whole"]
                            else "no-official-track" if not fact["ranked_track"]
                            else "unfinished" if not fact["finished"]
                            else "excluded" if fact["excluded"] else None)

    def groups(key, distinct_files):
        found = {}
        for index, fact in enumerate(replays):
            if fact["whole"] and fact["driver"] is not None and not fact["excluded"] and key(fact):
                found.setdefault(key(fact), []).append(index)
        return sorted((members for members in found.values()
                       if len({replays[i]["driver"] for i in members}) >= 2
                       and (not distinct_files or len({replays[i]["sha256"] for i in members}) >= 2)),
                      key=lambda members: members[0])

    def senders(members):
        return ", ".join(f"{replays[i]['path']} ({replays[i]['driver']})" for i in members)

    shared = groups(lambda fact: fact["sha256"], False)
    drives = groups(lambda fact: fact["drive"], True)
    marks_of = {}
    for members in shared:
        text = (f"the same replay was sent by {len({replays[i]['driver'] for i in members})} "
                f"drivers: {senders(members)}")
        for i in members:
            marks_of.setdefault(i, {})["shared"] = text
    for members in drives:
        text = (f"the same drive was sent by {len({replays[i]['driver'] for i in members})} "
                f"drivers with other cars or colours: {senders(members)}")
        for i in members:
            marks_of.setdefault(i, {})["same-frames"] = text

    boards = {}
    for index, fact in enumerate(replays):
        if fact["whole"] and fact["ranked_track"] and fact["finished"]:
            boards.setdefault(fact["block"], []).append(index)
    order = sorted(boards.values(), key=lambda members: (
        replays[members[0]]["official"] is None, replays[members[0]]["official"] or "",
        replays[members[0]]["track"].encode(), replays[members[0]]["block"]))
    lines = []
    for members in order:
        first = replays[members[0]]
        runs = {}
        for index in members:
            fact = replays[index]
            runs.setdefault(fact["driver"] if fact["driver"] is not None else ("", index),
                            []).append(index)
        ranked, not_ranked = [], []
        for who, run in runs.items():
            name = who if isinstance(who, str) else replays[who[1]]["path"]
            standing = [i for i in run if not replays[i]["excluded"]]
            chosen = standing or run
            best = min(chosen, key=lambda i: (replays[i]["hundredths"], i))
            entry = (replays[best]["hundredths"], name.encode(), best,
                     len({replays[i]["sha256"] for i in chosen}))
            (ranked if standing else not_ranked).append(entry)
        ranked.sort()
        ranks = []
        for place, entry in enumerate(ranked, start=1):
            ranks.append(ranks[-1] if ranks and ranked[place - 2][0] == entry[0] else place)
        next_time = next((entry[0] for entry, rank in zip(ranked, ranks) if rank > 1), None)
        for (hundredths, _, best, attempts), rank in zip(ranked, ranks):
            marks = dict(marks_of.get(best, {}))
            if far_ahead and rank == 1 and next_time is not None and \
                    (next_time - hundredths) * 1000 > far_ahead * next_time:
                tenths = ((next_time - hundredths) * 2000 + next_time) // (2 * next_time)
                marks["far-ahead"] = f"{tenths // 10}.{tenths % 10}% ahead of the next driver"
            if replays[best]["warnings"]:
                marks["warnings"] = "warnings: " + ", ".join(replays[best]["warnings"])
            lines.append((first["track"], first["block"], first["official"], rank,
                          replays[best]["driver"], attempts,
                          tuple((code, marks[code]) for code in MARK_CODES if code in marks),
                          None, replays[best]["path"]))
        for hundredths, _, best, attempts in sorted(not_ranked, key=lambda entry: entry[1:3]):
            marks = marks_of.get(best, {})
            if replays[best]["warnings"]:
                marks = {**marks, "warnings": "warnings: " + ", ".join(replays[best]["warnings"])}
            lines.append((first["track"], first["block"], first["official"], None,
                          replays[best]["driver"], attempts,
                          tuple((code, marks[code]) for code in MARK_CODES if code in marks),
                          replays[best]["excluded"], replays[best]["path"]))
    left_off = [(fact["left_off"], fact["driver"], fact["path"]) for fact in replays
                if fact["left_off"]]
    counts = {reason: sum(fact["left_off"] == reason for fact in replays)
              for reason in (None, *LEFT_OFF_CODES)}
    parts = [f"{counts[code]} {words}" for code, words in zip(LEFT_OFF_CODES, LEFT_OFF_WORDS)
             if counts[code]]
    said = [f"vrellix: the same replay was sent by {len({replays[i]['driver'] for i in members})}"
            f" drivers: {senders(members)}" for members in shared]
    said += [f"vrellix: the same drive was sent by {len({replays[i]['driver'] for i in members})}"
             f" drivers with other cars or colours: {senders(members)}" for members in drives]
    said += unmatched
    summary = f"vrellix: {len(replays)} replays: {counts[None]} on the boards"
    if parts:
        said.append(summary + "; " + ", ".join(parts))
    said.append(f"vrellix: {len(GENERATED['others'])} other files were passed by in the folders "
                "(not named .rpl or as an archive)")
    return {"lines": lines, "left_off": left_off, "counts": counts, "said": said,
            "facts": replays}


MARK_CODES = ("shared", "same-frames", "far-ahead", "warnings")
LEFT_OFF_CODES = ("not-read-whole", "no-official-track", "unfinished", "excluded")
LEFT_OFF_WORDS = ("could not be read whole", "on no official track", "unfinished", "excluded")


def fair_lines(out):
    """The tool's board lines as fair_play gives them, and its lines of the replays left off."""
    lines, left_off = [], []
    for line in out.splitlines():
        entry = json.loads(line)
        if "left_off" in entry:
            left_off.append((entry["left_off"]["code"], entry["driver"], entry["record"]["file"],
                             entry["left_off"]["text"]))
            continue
        board = entry["board"]
        lines.append((board["track"], board["track_sha256"], board["official"], entry["rank"],
                      entry["driver"], entry["attempts"],
                      tuple((mark["code"], mark["text"]) for mark in entry["marks"]),
                      entry["excluded"], entry["record"]["file"]))
    return lines, left_off


def official_tracks():
    folder = os.path.join(COMPETITION, "official")
    return {sha256_of(os.path.join("official", name)): name[:-len(".trk")]
            for name in os.listdir(folder)}


def board_lines(out, gaps=False):
    lines = []
    for line in out.splitlines():
        entry = json.loads(line)
        board = entry["board"]
        lines.append((board["track"], board["track_sha256"], board["official"],
                      board.get("gear", board.get("car_id", "")), entry["rank"], entry["driver"],
                      entry["attempts"], entry["record"]["file"])
                     + ((entry["gap_hundredths"],) if gaps else ()))
    return lines


def hundredths_of(time):
    minutes, seconds = time.split(":")
    return int(minutes) * 6000 + round(float(seconds) * 100)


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
                    self.assertEqual(board_lines(run.stdout, gaps=True),
                                     expected_boards(driver_of, per, gaps=True))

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
                         "vrellix: 3 replays: 3 on the boards; 0 with warnings, 1 duplicates")

class FairPlay(unittest.TestCase):
    # The driver's form, --track, the exclusions, --far-ahead (in tenths; None: the default).
    CASES = [("folder", False, False, None), ("folder", True, True, None),
             ("top", True, True, 200), ("folder", False, True, 0)]

    def run_case(self, form, tracked, excluding, far_ahead, *more):
        words = ["--leaderboard", "--json", "--left-off", f"--driver={form}", *more]
        words += ["--track=official"] if tracked else []
        words += [f"--exclude-from={EXCLUSIONS}"] if excluding else []
        words += [f"--far-ahead={far_ahead / 10:g}"] if far_ahead is not None else []
        wanted = fair_play(DRIVER_FORMS["folder"] if form == "folder" else
                           lambda replay: trimmed(replay["path"].split("/")[1]),
                           official=official_tracks() if tracked else None,
                           excluding=excluding, far_ahead=50 if far_ahead is None else far_ahead)
        return vrellix(*words, "entries"), wanted

    def test_marks_not_ranked_left_off_and_the_count_as_worked_out(self):
        for case in self.CASES:
            with self.subTest(case=case):
                run, wanted = self.run_case(*case)
                lines, left_off = fair_lines(run.stdout)
                self.assertEqual(lines, wanted["lines"])
                self.assertEqual([line[:3] for line in left_off], wanted["left_off"])
                self.assertEqual(run.stderr.decode().splitlines(), wanted["said"])
                self.assertEqual(run.returncode, 1)  # files cut short and off the tracks
                facts = {fact["path"]: fact for fact in wanted["facts"]}
                for code, driver, path, text in left_off:
                    fact = facts[path]
                    expected = {"unfinished": "the race was not finished",
                                "excluded": fact["excluded"]}.get(code)
                    if code == "not-read-whole" and fact["replay"]["kind"] == "cut":
                        expected = "error 100: Replay is cut short"
                    if code == "no-official-track":
                        self.assertTrue(text.startswith(f"its track, {fact['track']} "), text)
                        self.assertTrue(text.endswith(", is no official track"), text)
                    elif expected is not None:
                        self.assertEqual(text, expected)

    def test_the_competition_holds_the_cases_that_matter(self):
        # The checks above are worth something only if the generator's cases are in them.
        wanted = fair_play(DRIVER_FORMS["folder"], official=official_tracks(), excluding=True)
        codes = [code for line in wanted["lines"] for code, _ in line[6]]
        for code in MARK_CODES:
            self.assertIn(code, codes)
        texts = [text for line in wanted["lines"] for code, text in line[6] if code == "far-ahead"]
        # olga's 2000 frames against per's 2730, less the 20 still ones of each: 26.9% ahead.
        self.assertIn("26.9% ahead of the next driver", texts)
        not_ranked = [(line[4], line[7]) for line in wanted["lines"] if line[3] is None]
        self.assertEqual(not_ranked, [("quinn", "sent after the deadline")])
        ruth = [line[8] for line in wanted["lines"] if line[4] == "ruth"]
        self.assertEqual(ruth, ["entries/ruth/canyon-slow.rpl"])  # in place of the excluded one
        self.assertNotIn("uma", {line[4] for line in wanted["lines"]})
        self.assertEqual([entry for entry in wanted["left_off"] if entry[1] == "uma"],
                         [("not-read-whole", "uma", "entries/uma/alps.rpl"),
                          ("not-read-whole", "uma", "entries/uma/beach.rpl")])
        self.assertTrue(all(wanted["counts"][code] for code in LEFT_OFF_CODES), wanted["counts"])
        self.assertTrue(any("no replay matches" in line for line in wanted["said"]))

    def test_the_table_shows_the_same(self):
        run, wanted = self.run_case("folder", True, True, None)
        table = vrellix("--leaderboard", "--left-off", "--driver=folder", "--track=official",
                        f"--exclude-from={EXCLUSIONS}", "entries").stdout.decode().splitlines()
        # Each row's marks in its note after the file; a not ranked driver under "not ranked:".
        rows = [line for line in table if re.match(r"(\d+|-) ", line)]
        ranked = [line for line in wanted["lines"]]
        self.assertEqual(len(rows), len(ranked))
        for row, line in zip(rows, ranked):
            codes = [code for code, _ in line[6]]
            note = ", ".join(([f"excluded: {line[7]}"] if line[7] else []) + codes)
            self.assertTrue(row.endswith(line[8] + (f"  ({note})" if note else "")), row)
            self.assertEqual(row.split()[0], "-" if line[3] is None else str(line[3]))
        self.assertEqual(table.count("not ranked:"), 1)
        self.assertEqual(table[table.index("not ranked:") + 1].split()[:2], ["-", "quinn"])
        # The section of those left off: a row each, in the order of the JSON's.
        start = next(i for i, line in enumerate(table) if line.startswith("LEFT OFF  "))
        self.assertEqual(table[start], f"LEFT OFF  {len(wanted['left_off'])} replays on no board")
        self.assertEqual(table[start + 1].split(), ["REASON", "DRIVER", "FILE"])
        left = fair_lines(run.stdout)[1]
        self.assertEqual(len(table) - start - 2, len(left))
        for row, (code, driver, path, text) in zip(table[start + 2:], left):
            self.assertEqual(re.split("  +", row), [code, driver, path, f"({text})"])

    def test_the_csv_has_the_marks_and_the_reasons(self):
        words = ["--leaderboard", "--driver=folder", f"--exclude-from={EXCLUSIONS}"]
        lines = fair_lines(vrellix(*words, "--json", "entries").stdout)[0]
        rows = list(csv.DictReader(io.StringIO(vrellix(*words, "--csv", "entries").stdout.decode(),
                                               newline="")))
        self.assertEqual([(row["rank"], row["marks"], row["excluded"], row["record_file"])
                          for row in rows],
                         [("" if line[3] is None else str(line[3]),
                           ";".join(code for code, _ in line[6]), line[7] or "", line[8])
                          for line in lines])
        self.assertIn("", [row["rank"] for row in rows])

    def test_strict_fails_on_the_same_drive_under_another_car(self):
        folder = os.path.join(WORK, "same-drive")
        for driver, name in (("jo", "beach.rpl"), ("ivan", "beach-mine.rpl")):
            os.makedirs(os.path.join(folder, driver), exist_ok=True)
            shutil.copy(os.path.join(COMPETITION, "entries", driver, name),
                        os.path.join(folder, driver, name))
        words = ["--leaderboard", "--json", "--driver=folder", folder]
        drive = (f"vrellix: the same drive was sent by 2 drivers with other cars or colours: "
                 f"{folder}/ivan/beach-mine.rpl (ivan), {folder}/jo/beach.rpl (jo)")
        plain = subprocess.run([TOOL, *words], capture_output=True, check=False)
        self.assertEqual((plain.returncode, plain.stderr.decode().splitlines()), (0, [drive]))
        self.assertEqual([[mark["code"] for mark in json.loads(line)["marks"]]
                          for line in plain.stdout.splitlines()], [["same-frames"]] * 2)
        strict = subprocess.run([TOOL, "--strict", *words], capture_output=True, check=False)
        self.assertEqual(strict.returncode, 1)
        self.assertEqual(strict.stderr.decode().splitlines(),
                         [drive, "vrellix: 2 replays: 2 on the boards; 0 with warnings, "
                                 "0 duplicates"])

    def test_an_excluded_replay_is_no_longer_one_of_two_drivers(self):
        # Once the organiser excludes one of the two senders' file, the other is nobody's copy.
        exclusions = os.path.join(WORK, "copy-excluded.txt")
        with open(exclusions, "w", encoding="utf-8") as file:
            file.write("entries/carl/mine.rpl\tdora's replay\n")
        run = vrellix("--leaderboard", "--json", "--driver=folder", "--left-off",
                      f"--exclude-from={exclusions}", "entries/carl", "entries/dora")
        self.assertNotIn("the same replay", run.stderr.decode())
        lines, left_off = fair_lines(run.stdout)
        self.assertNotIn("entries/carl/mine.rpl", [line[8] for line in lines if line[3]])
        self.assertNotIn("shared", [code for line in lines for code, _ in line[6]])
        self.assertIn(("excluded", "carl", "entries/carl/mine.rpl", "dora's replay"), left_off)

class SameBytesEveryWay(unittest.TestCase):
    def test_jobs_and_sort_do_not_change_the_boards(self):
        for form in ("--json", "--csv", "--table"):
            for fair in ([], [f"--exclude-from={EXCLUSIONS}", "--track=official"] +
                         ([] if form == "--csv" else ["--left-off"])):
                with self.subTest(form=form, fair=fair):
                    outputs = {vrellix("--leaderboard", form, "--driver=folder", *fair,
                                       f"--jobs={jobs}", f"--sort={order}", "entries").stdout
                               for jobs in (1, 8) for order in ("input", "name", "time")}
                    self.assertEqual(len(outputs), 1)
                    self.assertTrue(next(iter(outputs)))

    def test_every_output_from_one_run_is_what_its_own_run_writes(self):
        for words in (["--driver=folder"], ["--driver=folder", "--per=car", "--all-tracks",
                                            "--track=official"]):
            check_every_output_from_one_run(self, vrellix, ["--leaderboard", *words, "entries"],
                                            os.path.join(WORK, "every-output", str(len(words))))


class Formats(unittest.TestCase):
    def test_json_lines_pass_the_schema(self):
        for per in (None, "gear", "car"):
            with self.subTest(per=per):
                out = vrellix("--leaderboard", "--json", "--driver=folder", "--left-off",
                              f"--exclude-from={EXCLUSIONS}", "--track=official",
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
                self.assertEqual(names[:9 + len(split)],
                                 ["board_track", "board_track_sha256", "board_official", *split,
                                  "rank", "driver", "attempts", "marks", "excluded",
                                  "gap_hundredths"])
                fields = [name[len("record_"):] for name in names if name.startswith("record_")]
                for row, line in zip(rows, lines):
                    board = line["board"]
                    self.assertEqual(row["board_track"], board["track"])
                    self.assertEqual(row["board_track_sha256"], board["track_sha256"])
                    self.assertEqual(row["board_official"], board["official"] or "")
                    if per:
                        self.assertEqual(row["board_car_id"], board["car_id"])
                    self.assertEqual((row["rank"], row["driver"], row["attempts"], row["marks"],
                                      row["excluded"], row["gap_hundredths"]),
                                     (str(line["rank"]), line["driver"] or "",
                                      str(line["attempts"]),
                                      ";".join(mark["code"] for mark in line["marks"]), "",
                                      str(line["gap_hundredths"])))
                    record = {name[len("record_"):]: value for name, value in row.items()
                              if name.startswith("record_")}
                    self.assertEqual(record, flattened(line["record"], fields))


    def test_output_holds_what_standard_output_would_in_every_format(self):
        for form in ("--json", "--csv", "--table", "--html", "--markdown", "--bbcode"):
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
        said = run.stderr.decode().splitlines()
        self.assertEqual(said, fair_play(DRIVER_FORMS["folder"])["said"])
        self.assertEqual(said[:2], [
            "vrellix: the same replay was sent by 2 drivers: entries/carl/mine.rpl (carl), "
            "entries/dora/canyon.rpl (dora)",
            "vrellix: the same drive was sent by 2 drivers with other cars or colours: "
            "entries/ivan/beach-mine.rpl (ivan), entries/jo/beach.rpl (jo)"])
        self.assertTrue(said[2].startswith(f"vrellix: {len(MANIFEST)} replays: "), said)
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
            (["--leaderboard", "--columns=rank,fin"], "unknown column 'fin'"),
            (["--leaderboard", "--json", "--csv=boards.csv", "--columns=gap"],
             "the page and the workbook only"),
            (["--exclude-from=exclusions.txt"], "'--exclude-from' is for '--leaderboard'"),
            (["--far-ahead=5"], "'--far-ahead' is for '--leaderboard'"),
            (["--left-off"], "'--left-off' is for '--leaderboard'"),
            (["--leaderboard", "--left-off", "--csv"], "'--left-off' has no CSV form"),
            (["--leaderboard", "--far-ahead=fast"], "invalid argument 'fast' for '--far-ahead'"),
            (["--leaderboard", "--far-ahead=100.5"], "invalid argument '100.5'"),
            (["--leaderboard", "--far-ahead=2.55"], "invalid argument '2.55'"),
            (["--leaderboard", "--far-ahead=-1"], "invalid argument '-1'"),
            (["--leaderboard", "--exclude-from=none.txt"], "cannot read 'none.txt'"),
            (["--leaderboard", "--exclude-from=manifest.json"], "manifest.json:1: no TAB"),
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
        self.assertEqual(header.split(), ["RANK", "DRIVER", "TIME", "GAP", "CAR", "GEAR",
                                          "COLOUR", "ATTEMPTS", "FILE"])
        file_column = display_width(header[:header.index("FILE")])
        first = None
        for line in table:
            if line == header:
                first = None
            if line and line[0].isdigit():
                # The gap: "-" for the board's first and those tied with it, else "+MM:SS.hh".
                time = line[header.index("TIME"):header.index("GAP")].strip()
                gap = line[header.index("GAP"):header.index("CAR")].strip()
                first = first or time
                behind = hundredths_of(time) - hundredths_of(first)
                self.assertEqual(gap, f"+{behind // 6000:02}:{behind // 100 % 60:02}."
                                      f"{behind % 100:02}" if behind else "-", line)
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


# Names that would be markup if a post took them as they are, each its own driver: a folder's
# name where a folder can be so named, the others by --driver-names.
HOSTILE_NAMES = ["](javascript:alert(1))", "[x](http://e)", "![i](http://e/i.png)",
                 "<img src=x onerror=alert(1)>", "*bold*", "_em_", "a|b", "`code`", "# head",
                 "1. list", "- item", "+ plus", "&lt;", "&amp; \\", "~~gone~~", "www.e.com",
                 "<b>x</b>", "{x}!", "line\nbreak"]
TAGS_OF_A_TABLE = {"h2", "table", "thead", "tbody", "tr", "th", "td", "p"}
BBCODE_TAG = re.compile(r"\[/?(?:b|table|tr|th|td)\]")


def rendered_markdown(markdown):
    """The HTML of cmark-gfm with GitHub's extensions (tables, strikethrough, autolinks, the
    filter of raw HTML's tags), raw HTML kept as GitHub's renderer would before its filter."""
    return subprocess.run(["cmark-gfm", "--unsafe", "-e", "table", "-e", "strikethrough", "-e",
                           "autolink", "-e", "tagfilter"], input=markdown, capture_output=True,
                          check=True).stdout.decode()


class HtmlTables(html.parser.HTMLParser):
    """Every tag of a page, and each table's rows as lists of (tag, text) cells."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags, self.tables, self.cell = set(), [], None

    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        if tag == "table":
            self.tables.append([])
        elif tag == "tr":
            self.tables[-1].append([])
        elif tag in ("th", "td"):
            self.cell = [tag, ""]

    def handle_endtag(self, tag):
        if tag in ("th", "td"):
            self.tables[-1][-1].append(tuple(self.cell))
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell[1] += data


def posted_field():
    """A folder of the hostile names' drivers, each with one replay of a time of its own, and
    the aliases file for the names no folder can have."""
    folder = os.path.join(WORK, "posted")
    shutil.rmtree(folder, ignore_errors=True)
    aliases = []
    replays = sorted(replay["path"] for replay in MANIFEST
                     if replay["kind"] == "replay" and replay["finished"] and
                     replay["track"] == "ALPS")
    for number, name in enumerate(HOSTILE_NAMES):
        found = name if "/" not in name else f"driver-{number}"
        if found != name:
            aliases.append(f"{found}\t{name}\n")
        os.makedirs(os.path.join(folder, "entries", found))
        shutil.copy(os.path.join(COMPETITION, replays[number % len(replays)]),
                    os.path.join(folder, "entries", found, "alps.rpl"))
    with open(os.path.join(folder, "aliases.txt"), "w", encoding="utf-8") as file:
        file.writelines(aliases)
    return folder


class ChatAndForumPosts(unittest.TestCase):
    def posted(self, form, *words):
        folder = posted_field()
        run = subprocess.run([TOOL, "--leaderboard", "--driver=folder",
                              "--driver-names=aliases.txt", form, *words, "entries"],
                             capture_output=True, check=False, cwd=folder, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout.decode()

    def test_markdown_shows_every_name_as_it_is_and_makes_nothing_else(self):
        for words in ([], ["--columns=driver,file,rank"]):
            with self.subTest(words=words):
                tables = HtmlTables()
                tables.feed(rendered_markdown(self.posted("--markdown", *words).encode()))
                self.assertLessEqual(tables.tags, TAGS_OF_A_TABLE)
                self.assertEqual(len(tables.tables), 1)
                header, *rows = tables.tables[0]
                headings = [text for _, text in header]
                self.assertEqual(headings[:3], ["RANK", "DRIVER", "TIME"] if not words
                                 else ["DRIVER", "FILE", "RANK"])
                for row in rows:
                    self.assertEqual([tag for tag, _ in row], ["td"] * len(header), row)
                driver = headings.index("DRIVER")
                self.assertEqual(sorted(row[driver][1] for row in rows),
                                 sorted(name.replace("\n", " ") for name in HOSTILE_NAMES))

    def test_bbcode_writes_brackets_of_names_as_references(self):
        post = self.posted("--bbcode")
        self.assertNotRegex(BBCODE_TAG.sub("", post), r"[\[\]]")
        rows = [line for line in post.splitlines() if line.startswith("[tr][td]")]
        drivers = sorted(BBCODE_TAG.split(row)[4] for row in rows)  # [tr][td]rank[/td][td]
        self.assertEqual(drivers, sorted(
            name.replace("&", "&amp;").replace("[", "&#91;").replace("]", "&#93;")
            .replace("\n", " ") for name in HOSTILE_NAMES))
        self.assertEqual(sorted(html.unescape(driver) for driver in drivers),
                         sorted(name.replace("\n", " ") for name in HOSTILE_NAMES))

    def test_the_sorted_listing_as_markdown_and_bbcode_has_its_rank_and_its_paths(self):
        folder = posted_field()
        paths = sorted(f"entries/{name.replace(chr(10), ' ')}/alps.rpl"
                       for name in os.listdir(os.path.join(folder, "entries")))
        for form in ("--markdown", "--bbcode"):
            with self.subTest(form=form):
                out = subprocess.run([TOOL, form, "--sort=time", "--columns=rank,time,file",
                                      "entries"], capture_output=True, check=True, cwd=folder,
                                     timeout=120).stdout
                if form == "--markdown":
                    tables = HtmlTables()
                    tables.feed(rendered_markdown(out))
                    self.assertLessEqual(tables.tags, TAGS_OF_A_TABLE)
                    header, *rows = tables.tables[0]
                else:
                    self.assertNotRegex(BBCODE_TAG.sub("", out.decode()), r"[\[\]]")
                    header, *rows = [[("td", html.unescape(cell)) for cell in
                                      BBCODE_TAG.split(line)[2:-2:2]]
                                     for line in out.decode().splitlines()[1:-1]]
                self.assertEqual([text for _, text in header], ["RANK", "TIME", "FILE"])
                self.assertEqual(sorted(row[2][1] for row in rows), paths)
                self.assertEqual([int(row[0][1]) for row in rows][:1], [1])

    def test_top_keeps_the_ranks_down_to_n_and_every_tie_at_n(self):
        expected = expected_boards(DRIVER_FORMS["folder"])
        tied_past = 0
        for top in (1, 2, 3, 5):
            with self.subTest(top=top):
                kept = [line for line in expected if line[4] <= top]
                run = vrellix("--leaderboard", "--json", "--driver=folder", f"--top={top}",
                              "entries")
                self.assertEqual(board_lines(run.stdout), kept)
                per_board = {}
                for line in kept:
                    per_board[line[1]] = per_board.get(line[1], 0) + 1
                tied_past += sum(count > top for count in per_board.values())
                # The Markdown's tables: as many rows each, in the boards' order.
                tables = HtmlTables()
                tables.feed(rendered_markdown(vrellix(
                    "--leaderboard", "--markdown", "--driver=folder", f"--top={top}",
                    "entries").stdout))
                self.assertEqual([len(table) - 1 for table in tables.tables],
                                 list(per_board.values()))
        self.assertGreater(tied_past, 0)  # a tie at N, more entries than N, was cut at

    def test_top_leaves_the_not_ranked_and_the_left_off_alone(self):
        words = ["--leaderboard", "--json", "--driver=folder", "--left-off",
                 f"--exclude-from={EXCLUSIONS}"]
        fair = fair_play(DRIVER_FORMS["folder"], excluding=True)
        lines, left_off = fair_lines(vrellix(*words, "--top=1", "entries").stdout)
        self.assertEqual(lines, [line for line in fair["lines"]
                                 if line[3] is None or line[3] <= 1])
        self.assertEqual([entry[:3] for entry in left_off], fair["left_off"])
        self.assertIn(None, [line[3] for line in lines])

    def test_top_takes_a_whole_number_from_1(self):
        for value in ("0", "-1", "1.5", "x", "", "99999999999999999999999"):
            with self.subTest(value=value):
                run = vrellix("--leaderboard", f"--top={value}", "entries")
                self.assertEqual(run.returncode, 2)
                self.assertIn(f"invalid argument '{value}' for '--top'",
                              run.stderr.decode().splitlines()[0])
        run = vrellix("--top=3", "entries")
        self.assertEqual((run.returncode, run.stderr.decode().splitlines()[0]),
                         (2, "vrellix: '--top' is for '--leaderboard'"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
