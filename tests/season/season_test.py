#!/usr/bin/env python3
"""End-to-end checks of a season (vrellix --season=FILE): the season that tests/support/make_season
writes, its standings for each scoring with and without drop_worst against the standings worked
out here from the generator's manifest by the rules of docs/seasons.md (never from the tool's own
output), the rounds' boards of --leaderboard, the lines against docs/standings.schema.json, the
CSV against the JSON, --top's cut of the standings and of the rounds' boards and the
standings as Markdown rendered by cmark-gfm, --jobs 1 and 8, standard error per round, every bad season file as a usage
error at its place; the page in headless Chromium and the workbook read back by openpyxl and
LibreOffice.

Environment: VRELLIX_BINARY, MAKE_SEASON, SEASON_WORK_DIR (emptied first). A test class named as
the argument runs alone:
    season_test.py [CLASS]
"""

import csv
import datetime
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
VALIDATOR_PY = os.path.join(HERE, "..", "records", "validate_records.py")
SCHEMA = os.path.join(HERE, "..", "..", "docs", "standings.schema.json")
TOOL = os.environ.get("VRELLIX_BINARY", "")
WORK = os.environ.get("SEASON_WORK_DIR", "")
SEASON = os.path.join(WORK, "season")
MANIFEST = None
POINTS = [25, 18, 15, 12, 10, 8, 6, 4, 2, 1]
SIMILAR = "vrellix: the drivers 'Jose Garcia' and 'Jos\u00e9 Garc\u00eda' differ only in letter case or accents"


def setUpModule():
    global MANIFEST
    shutil.rmtree(WORK, ignore_errors=True)
    subprocess.run([os.environ["MAKE_SEASON"], SEASON], check=True, capture_output=True)
    with open(os.path.join(SEASON, "manifest.json"), encoding="utf-8") as file:
        MANIFEST = json.load(file)


def vrellix(*words, cwd=SEASON):
    return subprocess.run([TOOL, *words], capture_output=True, check=False, cwd=cwd,
                          stdin=subprocess.DEVNULL, start_new_session=True, timeout=120)


def season_file(name, scoring="points", drop_worst=0, points=None):
    """The generator's season with other rules, beside it (its paths are the same)."""
    with open(os.path.join(SEASON, "season.toml"), encoding="utf-8") as file:
        text = file.read()
    text = text.replace('scoring = "points"', f'scoring = "{scoring}"')
    text = text.replace("drop_worst = 0", f"drop_worst = {drop_worst}")
    if points is not None:
        text = re.sub(r"(?m)^points = .*$", f"points = {points}", text)
    path = os.path.join(SEASON, name)
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)
    return name


# --- The rules, worked out from the manifest -------------------------------------------------

def replay_sha256(replay):
    path = os.path.join(SEASON, replay["file"])
    if replay["member"] is None:
        with open(path, "rb") as file:
            return hashlib.sha256(file.read()).hexdigest()
    with zipfile.ZipFile(path) as archive:
        return hashlib.sha256(archive.read(replay["member"])).hexdigest()


def exclusion_of(replay):
    """The reason of the season's exclusion that names the replay, or None."""
    for exclusion in MANIFEST["exclusions"]:
        if exclusion["round"] != replay["round"]:
            continue
        path = replay["file"] + ("" if replay["member"] is None else " \u00bb " + replay["member"])
        if exclusion["key"] in (path, replay_sha256(replay)):
            return exclusion["reason"]
    return None


def left_off_reason(replay):
    """Why a replay is on no board of its round, the first reason that applies; None: on one."""
    if replay["kind"] != "replay":
        return "not-read-whole"
    if replay["block"] != MANIFEST["rounds"][replay["round"]]["block"]:
        return "no-official-track"
    if not replay["finished"]:
        return "unfinished"
    return "excluded" if exclusion_of(replay) else None


def expected_boards():
    """Each round's board from what the generator put in: [(driver, rank, hundredths)], by rank."""
    boards = []
    for number, round_ in enumerate(MANIFEST["rounds"]):
        best = {}
        for replay in MANIFEST["replays"]:
            if replay["round"] != number or left_off_reason(replay) is not None:
                continue
            driver = MANIFEST["aliases"].get(replay["top"], replay["top"])
            best[driver] = min(best.get(driver, replay["hundredths"]), replay["hundredths"])
        entries = sorted(best.items(), key=lambda item: (item[1], item[0].encode()))
        board = []
        for place, (driver, hundredths) in enumerate(entries, start=1):
            rank = board[-1][1] if board and board[-1][2] == hundredths else place
            board.append((driver, rank, hundredths))
        boards.append(board)
    return boards


def score_of(rank, hundredths, winner, scoring, points):
    if scoring == "points":
        return points[rank - 1] if rank <= len(points) else 0
    if scoring == "time":
        return hundredths
    return 10000 if hundredths == 0 else 10000 * winner // hundredths


def expected_standings(boards, scoring, drop_worst, points=POINTS):
    """[(driver, position, total, [(rank, score, hundredths, dropped) or None])] in order."""
    rounds = len(boards)
    higher = scoring != "time"
    entries = {}
    for number, board in enumerate(boards):
        winner = min((hundredths for _, _, hundredths in board), default=0)
        for driver, rank, hundredths in board:
            entries.setdefault(driver, [None] * rounds)[number] = (
                rank, score_of(rank, hundredths, winner, scoring, points), hundredths)
    rows = []
    for driver, scores in entries.items():
        # Worst first: a missed round, then the worse score, the worse rank, the earlier round.
        order = sorted(range(rounds), key=lambda r: (
            scores[r] is not None,
            0 if scores[r] is None else (scores[r][1] if higher else -scores[r][1]),
            0 if scores[r] is None else -scores[r][0], r))
        dropped = set(order[:min(drop_worst, rounds - 1)])
        counted = [scores[r] for r in range(rounds) if r not in dropped]
        total = sum(score[1] for score in counted if score is not None)
        whole = all(score is not None for score in counted)
        ranks = sorted(score[0] for score in counted if score is not None)
        entered = sum(score is not None for score in scores)
        placed = whole or scoring != "time"
        countback = ranks + [float("inf")] * (rounds - len(ranks))
        key = ((0, -total if higher else total, countback, -entered) if placed
               else (1, -entered, total, []))
        shown = [None if scores[r] is None else (*scores[r], r in dropped) for r in range(rounds)]
        rows.append((key, driver, placed, total, shown))
    rows.sort(key=lambda row: (row[0], row[1].encode()))
    standings = []
    for place, (key, driver, placed, total, shown) in enumerate(rows, start=1):
        position = None
        if placed:
            position = standings[-1][1] if standings and rows[place - 2][0] == key else place
        standings.append((driver, position, total, shown))
    return standings


def expected_changes(boards, scoring, drop_worst):
    now = expected_standings(boards, scoring, drop_worst)
    if len(boards) < 2:
        return {driver: None for driver, *_ in now}
    before = {driver: position for driver, position, *_ in
              expected_standings(boards[:-1], scoring, drop_worst)}
    return {driver: None if position is None else
            ("new" if before.get(driver) is None else before[driver] - position)
            for driver, position, *_ in now}


def tool_standings(out):
    lines = [json.loads(line) for line in out.splitlines()]
    return [(line["driver"], line["position"], line["total"],
             [None if entry is None else (entry["rank"], entry["score"], entry["hundredths"],
                                          entry["dropped"]) for entry in line["rounds"]])
            for line in lines], lines


class StandingsAreWhatTheSeasonHolds(unittest.TestCase):
    def test_each_scoring_with_and_without_dropped_rounds(self):
        boards = expected_boards()
        for scoring in ("points", "time", "percent"):
            for drop_worst in (0, 1, 2):
                with self.subTest(scoring=scoring, drop_worst=drop_worst):
                    name = season_file(f"{scoring}-{drop_worst}.toml", scoring, drop_worst)
                    run = vrellix(f"--season={name}", "--json")
                    self.assertEqual(run.returncode, 1, run.stderr)  # the cut file, the old track
                    got, lines = tool_standings(run.stdout)
                    self.assertEqual(got, expected_standings(boards, scoring, drop_worst))
                    changes = expected_changes(boards, scoring, drop_worst)
                    self.assertEqual({line["driver"]: line["change"] for line in lines}, changes)
                    self.assertEqual({line["season"] for line in lines}, {"Winter Cup 2026"})

    def test_the_season_holds_the_cases_that_matter(self):
        # The generator's season is worth its checks only if its cases are in the standings.
        boards = expected_boards()
        ranks = [[rank for _, rank, _ in board] for board in boards]
        self.assertEqual(ranks[0][:3], [1, 1, 3])  # erik and fay share round 1's best time
        standings = expected_standings(boards, "points", 0)
        positions = [position for _, position, _, _ in standings]
        self.assertLess(len(set(positions)), len(positions), "no shared position")
        totals = [total for _, _, total, _ in standings]
        self.assertTrue(any(a == b and p != q for (a, p), (b, q) in
                            zip(zip(totals, positions), zip(totals[1:], positions[1:]))),
                        "no tie on points that countback breaks")
        time = expected_standings(boards, "time", 1)
        self.assertIn(None, [position for _, position, _, _ in time])
        self.assertIn("new", expected_changes(boards, "points", 0).values())

    def test_a_replay_of_an_earlier_rounds_track_is_on_no_board(self):
        old = next(replay for replay in MANIFEST["replays"]
                   if replay["round"] == 1 and replay["block"] != MANIFEST["rounds"][1]["block"])
        run = vrellix("--season=season.toml", "--leaderboard", "--json")
        files = {json.loads(line)["record"]["file"] for line in run.stdout.splitlines()}
        self.assertNotIn(old["file"], files)
        standings = tool_standings(vrellix("--season=season.toml", "--json").stdout)[1]
        dora = next(line for line in standings if line["driver"] == "dora")
        self.assertNotIn(old["hundredths"], [entry and entry["hundredths"] for entry in dora["rounds"]])

    def test_drivers_from_zips_nested_folders_and_aliases(self):
        standings = tool_standings(vrellix("--season=season.toml", "--json").stdout)[1]
        drivers = {line["driver"] for line in standings}
        self.assertIn("anna", drivers)  # a zip with a folder inside
        self.assertIn("bert", drivers)  # a zip without
        self.assertIn("\u3055\u304f\u3089 Jensen", drivers)  # nested folders
        self.assertIn("S\u00f8ren Jensen", drivers)
        self.assertNotIn("Soren Jensen", drivers)  # the alias joined them
        self.assertFalse({"round 1", "tries", "replays.zip", "bert.zip"} & drivers)
        anna = next(line for line in standings if line["driver"] == "anna")
        members = [entry["member"] for entry in anna["rounds"] if entry]
        self.assertTrue(all(entry["file"].endswith("/anna/replays.zip")
                            for entry in anna["rounds"] if entry))
        self.assertTrue(members)
        for entry in (entry for line in standings for entry in line["rounds"] if entry):
            path = os.path.join(SEASON, entry["file"])
            if entry["member"] is None:
                with open(path, "rb") as file:
                    self.assertEqual(hashlib.sha256(file.read()).hexdigest(), entry["sha256"])

    def test_rounds_boards_with_leaderboard(self):
        boards = expected_boards()
        run = vrellix("--season=season.toml", "--leaderboard", "--json")
        lines = [json.loads(line) for line in run.stdout.splitlines()]
        got = [[] for _ in boards]
        names = [round_["name"] for round_ in MANIFEST["rounds"]]
        for line in lines:
            if line["rank"] is not None:
                got[names.index(line["board"]["round"])].append(
                    (line["driver"], line["rank"], line["record"]["hundredths"]))
        self.assertEqual(got, boards)
        # A driver whose every replay of a round was excluded is not ranked on its board.
        not_ranked = {(line["board"]["round"], line["driver"], line["excluded"])
                      for line in lines if line["rank"] is None}
        wanted = set()
        for number, name in enumerate(names):
            ranked = {driver for driver, _, _ in boards[number]}
            for replay in MANIFEST["replays"]:
                driver = MANIFEST["aliases"].get(replay["top"], replay["top"])
                if (replay["round"] == number and left_off_reason(replay) == "excluded"
                        and driver not in ranked):
                    wanted.add((name, driver, exclusion_of(replay)))
        self.assertEqual(not_ranked, wanted)
        self.assertEqual([line["board"]["round"] for line in lines],
                         sorted((line["board"]["round"] for line in lines), key=names.index))

    def test_standard_error_per_round_and_similar_names_once(self):
        run = vrellix("--season=season.toml", "--json")
        said = run.stderr.decode().splitlines()
        # Each round's replays accounted for, every one under the first reason that applies.
        words = {"not-read-whole": "could not be read whole",
                 "no-official-track": "on no official track", "unfinished": "unfinished",
                 "excluded": "excluded"}
        wanted = []
        for number, round_ in enumerate(MANIFEST["rounds"]):
            reasons = [left_off_reason(replay) for replay in MANIFEST["replays"]
                       if replay["round"] == number]
            parts = [f"{reasons.count(code)} {text}" for code, text in words.items()
                     if reasons.count(code)]
            if parts:
                wanted.append(f"vrellix: {round_['name']}: {len(reasons)} replays: "
                              f"{reasons.count(None)} on the boards; " + ", ".join(parts))
        self.assertEqual([line for line in said if " replays: " in line], wanted)
        self.assertTrue(any("could not be read whole" in line for line in wanted))
        self.assertTrue(any("excluded" in line for line in wanted))
        unmatched = next(exclusion for exclusion in MANIFEST["exclusions"]
                         if exclusion["file"] is None)
        self.assertEqual([line for line in said if "no replay matches" in line],
                         [f"vrellix: season.toml:37:12: no replay matches {unmatched['key']}"])
        similar = [line for line in said if "differ only" in line]
        self.assertEqual(len(similar), 1, said)
        self.assertTrue(similar[0].startswith(SIMILAR), similar)

    def test_left_off_per_round(self):
        run = vrellix("--season=season.toml", "--json", "--left-off")
        left = [json.loads(line) for line in run.stdout.splitlines() if b'"left_off"' in line]
        names = [round_["name"] for round_ in MANIFEST["rounds"]]
        got = sorted((line["round"], line["left_off"]["code"], line["record"]["file"],
                      line["record"]["member"]) for line in left)
        wanted = sorted((names[replay["round"]], left_off_reason(replay), replay["file"],
                         replay["member"]) for replay in MANIFEST["replays"]
                        if left_off_reason(replay))
        self.assertEqual(got, wanted)
        # After the standings, each round's in the rounds' order.
        self.assertEqual([line["round"] for line in left],
                         sorted((line["round"] for line in left), key=names.index))
        excluded = {line["left_off"]["text"] for line in left
                    if line["left_off"]["code"] == "excluded"}
        self.assertEqual(excluded, {exclusion["reason"] for exclusion in MANIFEST["exclusions"]
                                    if exclusion["file"]})


class SameBytesEveryWay(unittest.TestCase):
    def test_jobs_one_and_eight(self):
        for form in ("--json", "--csv", "--table", "--html"):
            for boards in ([], ["--leaderboard"]):
                left_off = [] if form == "--csv" else ["--left-off"]  # no CSV form
                with self.subTest(form=form, boards=boards):
                    outputs = {vrellix("--season=season.toml", form, *boards, *left_off,
                                       f"--jobs={jobs}").stdout for jobs in (1, 8)}
                    self.assertEqual(len(outputs), 1)
                    self.assertTrue(next(iter(outputs)))

    def test_every_output_from_one_run_is_what_its_own_run_writes(self):
        sys.path.insert(0, os.path.join(HERE, "..", "listing"))
        from listing_test import check_every_output_from_one_run  # noqa: E402
        for boards in ([], ["--leaderboard"]):
            check_every_output_from_one_run(self, vrellix, ["--season=season.toml", *boards],
                                            os.path.join(WORK, "every-output", str(len(boards))))


class Formats(unittest.TestCase):
    def test_json_lines_pass_the_schema(self):
        for scoring in ("points", "time", "percent"):
            with self.subTest(scoring=scoring):
                name = season_file(f"schema-{scoring}.toml", scoring, 1)
                out = vrellix(f"--season={name}", "--json").stdout
                checked = subprocess.run([sys.executable, VALIDATOR_PY, "--schema", SCHEMA],
                                         input=out, capture_output=True, check=False)
                self.assertEqual(checked.returncode, 0, checked.stderr.decode())
        out = vrellix("--season=season.toml", "--leaderboard", "--json").stdout
        checked = subprocess.run([sys.executable, VALIDATOR_PY, "--leaderboard"], input=out,
                                 capture_output=True, check=False)
        self.assertEqual(checked.returncode, 0, checked.stderr.decode())

    def test_csv_is_the_json_flattened(self):
        name = season_file("csv.toml", "time", 1)
        lines = [json.loads(line) for line in vrellix(f"--season={name}", "--json").stdout.splitlines()]
        rows = list(csv.reader(io.StringIO(vrellix(f"--season={name}", "--csv").stdout.decode(),
                                           newline="")))
        header = ["position", "change", "driver", "total"]
        for number in range(1, len(MANIFEST["rounds"]) + 1):
            header += [f"round_{number}_{field}" for field in ("rank", "score", "time", "dropped")]
        self.assertEqual(rows[0], header)
        self.assertEqual(len(rows) - 1, len(lines))
        for row, line in zip(rows[1:], lines):
            change = line["change"]
            self.assertEqual(row[:4], ["" if line["position"] is None else str(line["position"]),
                                       "" if change is None else str(change), line["driver"],
                                       str(line["total"])])
            for number, entry in enumerate(line["rounds"]):
                cells = row[4 + 4 * number:8 + 4 * number]
                if entry is None:
                    self.assertEqual(cells, [""] * 4)
                    continue
                hundredths = entry["hundredths"]
                self.assertEqual(cells, [str(entry["rank"]), str(entry["score"]),
                                         f"{hundredths // 6000:02}:{hundredths // 100 % 60:02}."
                                         f"{hundredths % 100:02}",
                                         "true" if entry["dropped"] else "false"])

    def test_the_table_by_the_json(self):
        lines = [json.loads(line) for line in vrellix("--season=season.toml", "--json").stdout.splitlines()]
        table = vrellix("--season=season.toml").stdout.decode().splitlines()
        self.assertEqual(table[0], "Winter Cup 2026  5 rounds  scoring: points")
        self.assertEqual(table[1].split()[:4], ["POS", "CHANGE", "DRIVER", "TOTAL"])
        self.assertEqual(len(table), 2 + len(lines))
        for row, line in zip(table[2:], lines):
            change = line["change"]
            shown = {None: "-", "new": "new", 0: "="}.get(change)
            if shown is None:
                shown = ("\u25b2" if change > 0 else "\u25bc") + str(abs(change))
            rounds = [f"{e['score']} ({e['rank']})" if e else "-" for e in line["rounds"]]
            rounds = [f"[{shown_round}]" if e and e["dropped"] else shown_round
                      for shown_round, e in zip(rounds, line["rounds"])]
            self.assertEqual(re.split("  +", row.strip()),
                             [str(line["position"]), shown, line["driver"], str(line["total"]),
                              *rounds])
        columns = vrellix("--season=season.toml", "--columns=driver,rounds").stdout.decode()
        self.assertEqual(columns.splitlines()[1].split(),
                         ["DRIVER", "Round", "1", "Round", "2", "Round", "3", "Round", "4",
                          "Round", "5"])

    def test_the_table_fits_a_terminal(self):
        sys.path.insert(0, os.path.join(HERE, "..", "listing"))
        from listing_test import display_width, table_on_terminal  # noqa: E402
        for columns in (40, 80):
            with self.subTest(columns=columns):
                code, lines = table_on_terminal(
                    [f"--season={os.path.join(SEASON, 'season.toml')}", "--color=never"], columns)
                self.assertEqual(code, 1)
                table = [line for line in lines if not line.startswith("vrellix: ")]
                self.assertGreater(len(table), 10)
                for line in table:
                    self.assertLessEqual(display_width(line), columns, line)


ROUND = '[[round]]\nname = "R"\ntrack = "tracks/ALPS.trk"\nreplays = "round1/inbox"\n'
BAD_SEASONS = [  # what the file holds, where the problem is, what the line says
    ('title = "x"\n[[round]\nname = "R"\n', "2:9", "Error while parsing table header"),
    ('drop_worts = 1\n', "1:1", "unknown key 'drop_worts'"),
    ('title = 5\n', "1:9", "'title' must be a text, not a whole number"),
    ('points = [25, -1]\n', "1:15", "'points' must be from 0 to"),
    ('drop_worst = -1\n', "1:14", "'drop_worst' must be from 0"),
    ('scoring = "fastest"\n', "1:11", "'scoring' must be points, time or percent"),
    ('title = "no rounds"\n', "1:1", "the season has no [[round]]"),
    ('[[round]]\ntrack = "tracks/ALPS.trk"\nreplays = "round1/inbox"\n', "1:1",
     "a round without a name"),
    ('[[round]]\nname = "R"\ntrack = "tracks/ALPS.trk"\nreplays = "round1/inbox"\n'
     '[[round]]\nname = "R"\ntrack = "tracks/BEACH.trk"\nreplays = "round2/inbox"\n', "6:8",
     "two rounds are named 'R'"),
    ('[[round]]\nname = "R"\ntrack = "tracks/ALPS.trk"\nreplays = ["round1/inbox", "nowhere"]\n',
     "4:28", "no such replay or directory: 'nowhere'"),
    ('[[round]]\nname = "R"\ntrack = "tracks/NONE.trk"\nreplays = "round1/inbox"\n', "3:9",
     "no such track file or directory"),
    ('[[round]]\nname = "R"\ntrack = "blocks"\nreplays = "round1/inbox"\n', "3:9",
     "the track of round 'R': 'blocks' gives 5 track blocks, where a round has one"),
    ('[[round]]\nname = "R"\ntrack = "tracks/ALPS.trk"\nreplays = 3\n', "4:11",
     "'replays' must be a text or a list of texts"),
    ('driver = "pattern"\n[[round]]\nname = "R"\ntrack = "tracks/ALPS.trk"\nreplays = "round1/inbox"\n',
     "1:10", "invalid argument 'pattern' for 'driver'"),
    ('[[round]]\nname = "R"\ncolour = "red"\n', "3:1", "unknown key 'colour' (a round's keys"),
    (ROUND + 'exclude = 3\n', "5:11", "'exclude' must be a list of tables"),
    (ROUND + 'exclude = [{file = "a.rpl"}]\n', "5:12", "an exclusion without a 'reason'"),
    (ROUND + 'exclude = [{reason = "x"}]\n', "5:12", "an exclusion without 'sha256' or 'file'"),
    (ROUND + 'exclude = [{sha256 = "abc", reason = "x"}]\n', "5:22",
     "'abc' is no SHA-256 of 64 hex digits"),
    (ROUND + 'exclude = [{file = "a.rpl", sha256 = "' + "a" * 64 + '", reason = "x"}]\n', "5:38",
     "by 'sha256' or by 'file', not both"),
    (ROUND + 'exclude = [{file = "a.rpl", reason = " "}]\n', "5:38", "no reason for the exclusion"),
    (ROUND + 'exclude = [{file = "", reason = "x"}]\n', "5:20", "an empty path names no replay"),
    (ROUND + 'exclude = [{path = "a.rpl", reason = "x"}]\n', "5:13",
     "unknown key 'path' (an exclusion's keys: sha256, file, reason)"),
    (ROUND + 'exclude = [{file = 3, reason = "x"}]\n', "5:20", "'file' must be a text"),
]


class TopOfTheStandings(unittest.TestCase):
    def test_down_to_position_n_with_every_driver_who_shares_it(self):
        boards = expected_boards()
        tied_at_n = 0
        for scoring in ("points", "percent", "time"):
            name = season_file(f"top-{scoring}.toml", scoring)
            standings = expected_standings(boards, scoring, 0)
            for top in (1, 3, 18, 19):
                with self.subTest(scoring=scoring, top=top):
                    kept = [row for row in standings if row[1] is not None and row[1] <= top]
                    tied_at_n += len(kept) > top
                    got, _ = tool_standings(vrellix(f"--season={name}", "--json",
                                                    f"--top={top}").stdout)
                    self.assertEqual(got, kept)
                    rows = list(csv.DictReader(io.StringIO(vrellix(
                        f"--season={name}", "--csv", f"--top={top}").stdout.decode())))
                    self.assertEqual([row["driver"] for row in rows], [row[0] for row in kept])
                    # The rounds' boards of --leaderboard are cut by the same rule; their drivers
                    # not ranked (excluded) stay.
                    lines = [json.loads(line) for line in vrellix(
                        f"--season={name}", "--leaderboard", "--json", f"--top={top}"
                    ).stdout.splitlines()]
                    self.assertEqual(
                        [(line["driver"], line["rank"], line["record"]["hundredths"])
                         for line in lines if line["rank"] is not None],
                        [entry for board in boards for entry in board if entry[1] <= top])
        self.assertGreater(tied_at_n, 0)  # a cut that kept more than N drivers

    def test_the_standings_as_markdown(self):
        out = vrellix("--season=season.toml", "--markdown", "--top=5").stdout
        page = subprocess.run(["cmark-gfm", "-e", "table"], input=out, capture_output=True,
                              check=True).stdout.decode()
        self.assertTrue(page.startswith("<h2>Winter Cup 2026  5 rounds  scoring: points</h2>"),
                        page)
        rows = re.findall(r"<tr>(.*?)</tr>", page, re.S)
        cells = [re.findall(r"<t[hd]>(.*?)</t[hd]>", row, re.S) for row in rows]
        self.assertEqual(cells[0][:4], ["POS", "CHANGE", "DRIVER", "TOTAL"])
        kept = [row for row in expected_standings(expected_boards(), "points", 0)
                if row[1] is not None and row[1] <= 5]
        self.assertEqual([(row[0], row[2]) for row in cells[1:]],
                         [(str(position), driver) for driver, position, *_ in kept])


class BadSeasonFiles(unittest.TestCase):
    def test_each_is_a_usage_error_at_its_place(self):
        for text, place, said in BAD_SEASONS:
            with self.subTest(text=text):
                with open(os.path.join(SEASON, "bad.toml"), "w", encoding="utf-8") as file:
                    file.write(text)
                run = vrellix("--season=bad.toml")
                lines = run.stderr.decode().splitlines()
                self.assertEqual(run.returncode, 2, lines)
                self.assertEqual(run.stdout, b"")
                self.assertTrue(lines[0].startswith(f"vrellix: bad.toml:{place}: "), lines)
                self.assertIn(said, lines[0])
                self.assertEqual(lines[1:], ["Try 'vrellix --help'."])
        # Paths are taken from the season file's folder, wherever the tool runs.
        run = vrellix(f"--season={os.path.join(SEASON, 'season.toml')}", "--json", cwd=WORK)
        here = vrellix("--season=season.toml", "--json")
        self.assertEqual(tool_standings(run.stdout)[0], tool_standings(here.stdout)[0])

    def test_options_the_season_file_says_are_refused(self):
        for words in (["--track=tracks/ALPS.trk"], ["--driver=folder"], ["--per=car"],
                      ["--all-tracks"], ["--sort=time"], ["round1/inbox"],
                      ["--driver-names=manifest.json"], ["--exclude-from=manifest.json"]):
            with self.subTest(words=words):
                run = vrellix("--season=season.toml", *words)
                self.assertEqual(run.returncode, 2)
                self.assertIn("with '--season': the season file says it", run.stderr.decode())


class DriverNamesFile(unittest.TestCase):
    def test_aliases_and_their_errors(self):
        names = os.path.join(WORK, "names.txt")
        with open(names, "w", encoding="utf-8") as file:
            file.write("# who is who\n\nSoren Jensen\tS\u00f8ren Jensen\r\nanna\tAnna Berg\n")
        run = vrellix("--leaderboard", "--json", "--driver=top", f"--driver-names={names}",
                      "round1/inbox", "round3/inbox")
        drivers = {json.loads(line)["driver"] for line in run.stdout.splitlines()}
        self.assertIn("Anna Berg", drivers)
        self.assertIn("S\u00f8ren Jensen", drivers)
        self.assertFalse({"anna", "Soren Jensen"} & drivers)
        for text, said in (("anna Anna\n", ":1: no TAB"),
                           ("a\tb\n# c\na\tc\n", ":3: 'a' is given as 'b' and as 'c'")):
            with self.subTest(text=text):
                with open(names, "w", encoding="utf-8") as file:
                    file.write(text)
                run = vrellix("--leaderboard", f"--driver-names={names}", "round1/inbox")
                self.assertEqual(run.returncode, 2)
                self.assertIn(names + said, run.stderr.decode())


class SeasonWorkbook(unittest.TestCase):
    def test_read_back_by_openpyxl_and_libreoffice(self):
        import openpyxl
        name = season_file("workbook.toml", "time", 1)
        book = os.path.join(WORK, "season.xlsx")
        run = vrellix(f"--season={name}", "--json", f"--xlsx={book}", "--force", "--left-off")
        lines = [json.loads(line) for line in run.stdout.splitlines()
                 if b'"left_off"' not in line]
        workbook = openpyxl.load_workbook(book)
        rounds = [round_["name"] for round_ in MANIFEST["rounds"]]
        self.assertEqual(workbook.sheetnames, ["Standings", *rounds, "Left off", "Replays"])
        # Each round's sheet: its ranked rows, then those not ranked, with no rank and the reason.
        boards = expected_boards()
        for number, round_ in enumerate(rounds):
            rows = list(workbook[round_].iter_rows(values_only=True))
            self.assertEqual(list(rows[0][:4]), ["Rank", "Driver", "Time", "Gap"])
            excluded = rows[0].index("Excluded")
            self.assertEqual(rows[0][excluded - 1:excluded + 3],
                             ("Marks", "Excluded", "File", "Member"))
            ranked = [row for row in rows[1:] if row[0] is not None]
            # The gap behind the round's winner, a time as the times are.
            winner = boards[number][0][2] if boards[number] else 0
            self.assertEqual([(row[1], row[0], round(row[3].total_seconds() * 100))
                              for row in ranked],
                             [(driver, rank, hundredths - winner)
                              for driver, rank, hundredths in boards[number]])
            self.assertTrue(all(row[excluded] is None for row in ranked))
            not_ranked = rows[1 + len(ranked):]
            self.assertTrue(all(row[0] is None and row[3] is None for row in not_ranked))
            self.assertEqual(sorted((row[1], row[excluded]) for row in not_ranked),
                             sorted((MANIFEST["aliases"].get(replay["top"], replay["top"]),
                                     exclusion_of(replay))
                                    for replay in MANIFEST["replays"]
                                    if replay["round"] == number
                                    and left_off_reason(replay) == "excluded"
                                    and MANIFEST["aliases"].get(replay["top"], replay["top"])
                                    not in {driver for driver, _, _ in boards[number]}))
        left = list(workbook["Left off"].iter_rows(values_only=True))
        self.assertEqual(list(left[0][:5]), ["Round", "Left off", "Why", "Driver", "File"])
        self.assertEqual(sorted((row[0], row[1], row[4]) for row in left[1:]),
                         sorted((rounds[replay["round"]], left_off_reason(replay), replay["file"])
                                for replay in MANIFEST["replays"] if left_off_reason(replay)))
        sheet = workbook["Standings"]
        rows = list(sheet.iter_rows(values_only=True))
        self.assertEqual(list(rows[0][:8]), ["Position", "Change", "Driver", "Total",
                                             f"{rounds[0]}: Rank", f"{rounds[0]}: Score",
                                             f"{rounds[0]}: Time", f"{rounds[0]}: Dropped"])
        self.assertEqual(len(rows) - 1, len(lines))
        as_time = lambda hundredths: datetime.timedelta(seconds=hundredths / 100)  # noqa: E731
        for row, line in zip(rows[1:], lines):
            self.assertEqual(row[0], line["position"])
            self.assertEqual(row[1], line["change"])
            self.assertEqual(row[2], line["driver"])
            self.assertAlmostEqual(row[3].total_seconds(), line["total"] / 100, places=3)
            for number, entry in enumerate(line["rounds"]):
                cells = row[4 + 4 * number:8 + 4 * number]
                if entry is None:
                    self.assertEqual(cells, (None,) * 4)
                    continue
                self.assertEqual(cells[0], entry["rank"])
                self.assertAlmostEqual(cells[2].total_seconds(),
                                       as_time(entry["hundredths"]).total_seconds(), places=3)
                self.assertIs(cells[3], entry["dropped"])
        replays = list(workbook["Replays"].iter_rows(values_only=True))
        self.assertEqual(list(replays[0][:3]), ["Round", "File", "Driver"])
        self.assertEqual(len(replays) - 1, len(MANIFEST["replays"]))  # a record each
        drivers = {replay["file"]: MANIFEST["aliases"].get(replay["top"], replay["top"])
                   for replay in MANIFEST["replays"]}
        for row in replays[1:]:
            self.assertTrue(row[1].startswith(f"round{rounds.index(row[0]) + 1}/inbox/"), row)
            self.assertEqual(row[2], drivers[row[1]])
        # LibreOffice's reading of the first sheet, as text.
        profile = "file://" + os.path.join(WORK, "libreoffice-profile")
        converted = os.path.join(WORK, "converted")
        subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless",
                        "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir",
                        converted, book], check=True, capture_output=True, timeout=180)
        with open(os.path.join(converted, "season.csv"), encoding="utf-8", newline="") as file:
            shown = list(csv.reader(file))
        self.assertEqual([row[2] for row in shown[1:]], [line["driver"] for line in lines])
        self.assertEqual([row[0] for row in shown[1:]],
                         ["" if line["position"] is None else str(line["position"]) for line in lines])


class SeasonPage(unittest.TestCase):
    def test_in_headless_chromium(self):
        sys.path.insert(0, os.path.join(HERE, "..", "webpage"))
        from browser_test import start_browser  # noqa: E402
        from selenium.webdriver.common.by import By
        page = os.path.join(WORK, "season.html")
        run = vrellix("--season=season.toml", "--html", f"--output={page}", "--force",
                      "--left-off")
        self.assertEqual(run.returncode, 1, run.stderr)
        lines = [json.loads(line) for line in vrellix("--season=season.toml", "--json").stdout.splitlines()]
        browser = start_browser()
        try:
            browser.get("file://" + page)
            # Contents: the standings, then each round, each link to its section.
            links = browser.find_elements(By.CSS_SELECTOR, "nav.contents a")
            rounds = [round_["name"] for round_ in MANIFEST["rounds"]]
            self.assertEqual([link.text for link in links], ["Standings", *rounds, "Left off"])
            for link in links:
                target = link.get_attribute("href").split("#")[1]
                heading = browser.find_element(By.ID, target).find_element(By.TAG_NAME, "h2")
                self.assertEqual(heading.text, link.text)
            links[3].click()
            top = browser.execute_script(
                "return document.getElementById('s4').getBoundingClientRect().top")
            self.assertLess(abs(top), 5)
            # The standings' rows as the JSON lines, and sorted by a click on Total.
            table = browser.find_element(By.ID, "s1-t")
            drivers = [row.find_elements(By.TAG_NAME, "td")[2].text
                       for row in table.find_elements(By.CSS_SELECTOR, "tbody tr")]
            self.assertEqual(drivers, [line["driver"] for line in lines])
            table.find_element(By.XPATH, ".//th[4]/button").click()
            totals = [int(row.find_elements(By.TAG_NAME, "td")[3].text)
                      for row in table.find_elements(By.CSS_SELECTOR, "tbody tr")]
            self.assertEqual(totals, sorted(line["total"] for line in lines))
            # The chart: the leading ten, each a line with its name.
            labels = [label.text for label in browser.find_elements(
                By.CSS_SELECTOR, "#s1 figure.positions svg text.label")]
            self.assertEqual(labels, [line["driver"] for line in lines if line["position"]][:10])
            self.assertEqual(len(browser.find_elements(By.CSS_SELECTOR, "#s1 g.pos path")), 10)
            # Every round's board, as the leaderboard's page draws it, with the drivers whose
            # every replay was excluded not ranked under it, each reason in words.
            for number in range(2, 2 + len(rounds)):
                self.assertTrue(browser.find_elements(By.CSS_SELECTOR, f"#s{number} table.results"))
            shown = [item.text for item in browser.find_elements(By.CSS_SELECTOR, "ul.items li")]
            boards = expected_boards()
            wanted = [f"{replay['top']} excluded: {exclusion_of(replay)} {replay['file']}"
                      for replay in MANIFEST["replays"]
                      if left_off_reason(replay) == "excluded" and replay["top"] not in
                      {driver for driver, _, _ in boards[replay["round"]]}]
            self.assertEqual(sorted(shown), sorted(wanted))
            self.assertTrue(wanted)
            self.assertTrue(all(item.is_displayed() for item in
                                browser.find_elements(By.CSS_SELECTOR, "ul.items li")))
            left = browser.find_elements(By.CSS_SELECTOR, f"#s{2 + len(rounds)} tbody tr")
            self.assertEqual(len(left), sum(bool(left_off_reason(replay))
                                            for replay in MANIFEST["replays"]))
            shots = os.path.join(WORK, "screenshots")
            os.makedirs(shots, exist_ok=True)
            browser.set_window_size(1280, 1400)
            browser.execute_script("window.scrollTo(0, 0)")
            browser.save_screenshot(os.path.join(shots, "season-1280.png"))
            lars = browser.find_element(By.CSS_SELECTOR, "#s2 ul.items")
            browser.execute_script("arguments[0].scrollIntoView({block: 'center'})", lars)
            browser.save_screenshot(os.path.join(shots, "season-not-ranked-1280.png"))
            browser.execute_script("window.scrollTo(0, 0)")
            browser.set_window_size(390, 1400)
            self.assertLessEqual(
                browser.execute_script("return document.documentElement.scrollWidth"), 390)
            browser.save_screenshot(os.path.join(shots, "season-390.png"))
            self.assertEqual(browser.execute_script("return document.body.dataset.pwned"), None)
            errors = [entry for entry in browser.get_log("browser") if entry["level"] == "SEVERE"]
            self.assertEqual(errors, [])
        finally:
            browser.quit()


if __name__ == "__main__":
    unittest.main(verbosity=2)
