#!/usr/bin/env python3
"""Workbooks of the spreadsheet writer, made by tests/support/make_test_workbook from its models,
read back by openpyxl (types, values, the time's number format, the frozen header, the filter,
column widths, no formula) and by LibreOffice converting every sheet to CSV (the texts as a
spreadsheet program shows them); written whole or not at all when any step fails. The listing's
own workbook (vrellix --xlsx) of replays with names a spreadsheet would take for something else,
read back the same two ways and compared with the same run's JSON records; and its leaderboard's
(vrellix --leaderboard --xlsx), a sheet per board of drivers of such names beside "Replays",
compared with the same run's JSON lines.

Environment: MAKE_TEST_WORKBOOK, VRELLIX_FAULT_SHIM, VRELLIX_BINARY, MAKE_BATCH_REPLAYS,
WORKBOOK_WORK_DIR (emptied first).
"""

import csv
import datetime
import hashlib
import json
import os
import re
import shutil
import subprocess
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile

import openpyxl
import openpyxl.reader.excel
import openpyxl.worksheet._reader

FIXTURE = os.environ.get("MAKE_TEST_WORKBOOK", "")
TOOL = os.environ.get("VRELLIX_BINARY", "")
SHIM = os.environ.get("VRELLIX_FAULT_SHIM", "")
WORK = os.environ.get("WORKBOOK_WORK_DIR", "")
LEAK_SUPPRESSIONS = os.path.join(WORK, "leaks.supp")
MAX_CELL = 32767
TIME_FORMAT = "[m]:ss.00"
MAX_WIDTH = 80
ENOSPC = 28
EINTR = 4
EMFILE = 24
MAX_BOARD_SHEETS = 1000
MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"


def decoded(text):
    """A text of the file as the standard has it read: each _xHHHH_ is that character."""
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda found: chr(int(found.group(1), 16)), text)


def shared_strings(source):
    """The shared strings decoded by the standard's rule (openpyxl 3.0 decodes only _x005F_)."""
    root = ElementTree.parse(source).getroot()
    return [decoded("".join(text.text or "" for text in item.iter(MAIN + "t")))
            for item in root.iter(MAIN + "si")]


openpyxl.reader.excel.read_string_table = shared_strings


class InlineText(openpyxl.worksheet._reader.Text):
    """An inline string decoded by the same rule (openpyxl 3.0 does not decode it)."""
    @property
    def content(self):
        return decoded(super().content)


openpyxl.worksheet._reader.Text = InlineText


def utf16_units(text):
    return len(text.encode("utf-16-le")) // 2


def expected_text(cell):
    """A model's text as a cell must hold it: U+0000 as U+2400, bytes that are no UTF-8 as
    U+FFFD, a text too long for a cell (in UTF-16 units, as spreadsheet programs count them)
    cut between characters and ended by an ellipsis."""
    text = cell["text"] if "text" in cell else bytes(cell["bytes"]).decode("utf-8", "replace")
    text = text.replace("\0", "\u2400")
    if utf16_units(text) <= MAX_CELL:
        return text
    kept, units = [], 0
    for character in text:
        units += utf16_units(character)
        if units > MAX_CELL - 1:
            break
        kept.append(character)
    return "".join(kept) + "\u2026"


def shown_time(hundredths):
    return f"{hundredths // 6000}:{hundredths // 100 % 60:02}.{hundredths % 100:02}"


def make(kind, output, *options, env=None):
    return subprocess.run([FIXTURE, *options, kind, output], capture_output=True, text=True,
                          check=False, env=env, timeout=60)


def column_letter(index):
    return openpyxl.utils.get_column_letter(index + 1)


def setUpModule():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    with open(LEAK_SUPPRESSIONS, "w", encoding="utf-8") as file:
        file.write("leak:libminizip.so\n")
    for kind in ("leaderboard", "listing"):
        written = make(kind, os.path.join(WORK, kind + ".xlsx"),
                       "--model=" + os.path.join(WORK, kind + ".json"))
        assert written.returncode == 0, written.stderr
    # The listing's sheet with room for 4 rows a sheet, as a sheet of more than a million rows
    # goes on in others.
    split = make("listing", SPLIT_BOOK, f"--rows-per-sheet={SPLIT_ROWS}")
    assert split.returncode == 0, split.stderr
    make_listing_workbook()
    make_boards_workbook()


SPLIT_BOOK = os.path.join(WORK, "split.xlsx")
SPLIT_ROWS = 4


def split_sheets(name, rows):
    """The sheets a sheet of these rows goes on in, 4 rows each: NAME, NAME (2), ..."""
    parts = [rows[first:first + SPLIT_ROWS] for first in range(0, len(rows), SPLIT_ROWS)]
    return [(name if number == 1 else f"{name} ({number})", part)
            for number, part in enumerate(parts, 1)]


# Replays named as a spreadsheet would take them for numbers, formulas and dates, and a name
# beyond ASCII, beside the odd replays (cut short, alone, hostile bytes).
TRICKY_NAMES = ["007.rpl", "=1+1.rpl", "1E3.rpl", "MAR-12.rpl", "\u00c5ngstr\u00f6m.rpl",
                "=HYPERLINK(\"example.invalid\",\"x\").rpl", "TRUE.rpl", "0042.rpl"]
LISTED = os.path.join(WORK, "records.xlsx")


def make_listing_workbook():
    odd = os.path.join(WORK, "replays", "odd")
    tricky = os.path.join(WORK, "replays", "tricky")
    subprocess.run([os.environ["MAKE_BATCH_REPLAYS"], "--oddities", odd], check=True)
    os.makedirs(tricky)
    for name in TRICKY_NAMES:
        shutil.copy(os.path.join(odd, "finished.rpl"), os.path.join(tricky, name))
    words = ["--track=" + os.path.join(odd, "alone-24.rpl"),
             "--save-tracks=" + os.path.join(WORK, "replays", "tracks"), tricky, odd]
    run = subprocess.run([TOOL, "--json", "--xlsx=" + LISTED, *words], capture_output=True,
                         check=False, timeout=60)
    # Some are cut short, and standard error says how many.
    assert run.returncode == 1 and re.fullmatch(
        rb"vrellix: 6 of \d+ replays could not be read whole\n", run.stderr), run.stderr
    header = subprocess.run([TOOL, "--csv", *words], capture_output=True, check=False,
                            timeout=60).stdout.decode().splitlines()[0]
    with open(os.path.join(WORK, "records.json"), "w", encoding="utf-8") as file:
        json.dump({"header": header.split(","),
                   "records": [json.loads(line) for line in run.stdout.splitlines()]}, file)


BOARDS_BOOK = os.path.join(WORK, "boards.xlsx")
BOARD_WORDS = ["--leaderboard", "--driver=folder"]


def make_boards_workbook():
    """Drivers named as a spreadsheet would take them for numbers, formulas and dates, each with
    a finished race, beside a batch of races on five tracks (the driver is its folder, "000")."""
    replays = os.path.join(WORK, "replays")
    subprocess.run([os.environ["MAKE_BATCH_REPLAYS"], os.path.join(replays, "batch"), "40"],
                   check=True)
    for number, name in enumerate(TRICKY_NAMES):
        folder = os.path.join(replays, "drivers", name[:-len(".rpl")])
        os.makedirs(folder)
        with open(os.path.join(replays, "odd", "finished.rpl"), "rb") as file:
            race = file.read()
        with open(os.path.join(folder, "race.rpl"), "wb") as file:
            file.write(race[:-20 - number] + bytes(20 + number))  # each its own finished time
    words = [*BOARD_WORDS, os.path.join(replays, "drivers"), os.path.join(replays, "batch")]
    run = subprocess.run([TOOL, "--json", "--xlsx=" + BOARDS_BOOK, *words], capture_output=True,
                         check=False, timeout=60)
    assert run.returncode == 0, run.stderr
    header = subprocess.run([TOOL, "--csv", *words[2:]], capture_output=True, check=False,
                            timeout=60).stdout.decode().splitlines()[0]
    with open(os.path.join(WORK, "boards.json"), "w", encoding="utf-8") as file:
        json.dump({"header": header.split(","),
                   "lines": [json.loads(line) for line in run.stdout.splitlines()]}, file)


def board_lines():
    """The record columns' names, and the boards of the JSON lines: each board's sheet name
    and its lines."""
    with open(os.path.join(WORK, "boards.json"), encoding="utf-8") as file:
        made = json.load(file)
    boards = []
    for line in made["lines"]:
        board = line["board"]
        name = board["official"] or board["track"] + " " + board["track_sha256"][:8]
        if not boards or boards[-1][0] != name:
            boards.append((name, []))
        boards[-1][1].append(line)
    return made["header"], boards


def record_value(record, name):
    for group in ("error", "player", "opponent"):
        if name.startswith(group + "_"):
            return (record.get(group) or {}).get(name[len(group) + 1:])
    if name == "warnings":  # a readable text: the warnings' texts, or an empty cell
        return "; ".join(warning["text"] for warning in record[name]) or None
    return record.get(name)


def listed_records():
    """The listing's header, and each JSON record as the values of its columns, in order."""
    with open(os.path.join(WORK, "records.json"), encoding="utf-8") as file:
        listed = json.load(file)
    return listed["header"], [[record_value(record, name) for name in listed["header"]]
                              for record in listed["records"]]


def model(kind):
    with open(os.path.join(WORK, kind + ".json"), encoding="utf-8") as file:
        return json.load(file)


LEADERBOARD_SHEETS = [
    "OVAL", "oval (2)", "Replays (2)", "A track name far longer than an",
    "A track name far longer tha (2)", "a_b_c_d__e__f", "_quoted_", "(no name)", "history (2)",
    "Replays"]


class ReadByOpenpyxl(unittest.TestCase):
    def test_sheets_are_named_valid_unique_and_cut(self):
        book = openpyxl.load_workbook(os.path.join(WORK, "leaderboard.xlsx"))
        self.assertEqual(book.sheetnames, LEADERBOARD_SHEETS)
        self.assertEqual(openpyxl.load_workbook(os.path.join(WORK, "listing.xlsx")).sheetnames,
                         ["Replays"])

    def test_every_cell_has_its_type_and_value(self):
        for kind in ("leaderboard", "listing"):
            book = openpyxl.load_workbook(os.path.join(WORK, kind + ".xlsx"))
            for sheet, wanted in zip(book.worksheets, model(kind)["sheets"]):
                header = [cell.value for cell in sheet[1]]
                self.assertEqual(header, wanted["header"])
                self.assertTrue(all(cell.font.b for cell in sheet[1]))
                self.assertEqual(sheet.max_row, len(wanted["rows"]) + 1)
                for number, row in enumerate(wanted["rows"], start=2):
                    for column, value in enumerate(row):
                        cell = sheet.cell(row=number, column=column + 1)
                        where = f"{kind} {sheet.title}!{cell.coordinate}"
                        self.check_cell(cell, value, where)
                    for cell in sheet[number][len(row):]:
                        self.assertIsNone(cell.value, where)

    def check_cell(self, cell, value, where):
        self.assertNotEqual(cell.data_type, "f", where)
        if value is None:
            self.assertIsNone(cell.value, where)
        elif "integer" in value:
            self.assertEqual((cell.data_type, cell.value), ("n", value["integer"]), where)
        elif "boolean" in value:
            self.assertEqual((cell.data_type, cell.value), ("b", value["boolean"]), where)
        elif "hundredths" in value:
            # A number of days that openpyxl shows as a duration by its format.
            self.assertEqual(cell.number_format, TIME_FORMAT, where)
            self.assertEqual(cell.value,
                             datetime.timedelta(milliseconds=10 * value["hundredths"]), where)
        elif expected_text(value) == "":
            self.assertIsNone(cell.value, where)  # an empty text is an empty cell
        else:
            self.assertEqual((cell.data_type, cell.value), ("s", expected_text(value)), where)

    def test_hostile_texts_are_texts_as_written(self):
        sheet = openpyxl.load_workbook(os.path.join(WORK, "listing.xlsx"))["Replays"]
        texts = {cell.value for row in sheet.iter_rows() for cell in row
                 if cell.data_type == "s"}
        for text in ("007", "=1+1", "1E3", "MAR-12", "0042", "Felix \u00C5ngstr\u00F6m",
                     "=HYPERLINK(\"http://example.invalid\",\"x\").rpl", "@SUM(A1)", "TRUE",
                     "_x0041_", "_X00e9_", "\u2400\u2400AB", "\uFFFE\uFFFF", "12:30",
                     "not utf-8 \uFFFD\uFFFD\uFFFD.rpl", "tab\there line\nend"):
            self.assertIn(text, texts)

    def test_no_formula_anywhere_in_the_file(self):
        for kind in ("leaderboard", "listing"):
            with zipfile.ZipFile(os.path.join(WORK, kind + ".xlsx")) as archive:
                for name in archive.namelist():
                    self.assertNotRegex(archive.read(name), rb"<f[ >]", name)

    def test_header_is_frozen_filtered_and_columns_fit(self):
        book = openpyxl.load_workbook(os.path.join(WORK, "leaderboard.xlsx"))
        for sheet, wanted in zip(book.worksheets, model("leaderboard")["sheets"]):
            columns = len(wanted["header"])
            self.assertEqual(sheet.freeze_panes, "A2")
            self.assertEqual(sheet.auto_filter.ref,
                             f"A1:{column_letter(columns - 1)}{len(wanted['rows']) + 1}")
            for column in range(columns):
                texts = [wanted["header"][column]] + [
                    expected_text(row[column]) for row in wanted["rows"]
                    if column < len(row) and row[column] and "text" in row[column]]
                width = sheet.column_dimensions[column_letter(column)].width
                self.assertGreaterEqual(width, min(max(map(len, texts)), MAX_WIDTH), texts[0])
                self.assertLessEqual(width, MAX_WIDTH + 1, texts[0])


class ListingReadByOpenpyxl(unittest.TestCase):
    # One sheet of every record, the CSV's columns, each cell of its column's type: numbers,
    # booleans, the time as days shown as [m]:ss.00, every text as a text, nothing a formula.
    def test_every_record_is_a_row_of_typed_cells(self):
        header, records = listed_records()
        book = openpyxl.load_workbook(LISTED)
        self.assertEqual(book.sheetnames, ["Replays"])
        sheet = book["Replays"]
        self.assertEqual([cell.value for cell in sheet[1]], header)
        self.assertEqual(sheet.max_row, len(records) + 1)
        self.assertEqual(sheet.freeze_panes, "A2")
        kinds = set()
        for number, values in enumerate(records, start=2):
            hundredths = values[header.index("hundredths")]
            for column, (name, value) in enumerate(zip(header, values)):
                cell = sheet.cell(row=number, column=column + 1)
                where = f"{cell.coordinate} {name} of {values[0]!r}"
                self.assertNotEqual(cell.data_type, "f", where)
                if value is None or value == "":
                    self.assertIsNone(cell.value, where)
                elif name == "time":
                    self.assertEqual(cell.number_format, TIME_FORMAT, where)
                    self.assertEqual(cell.value, datetime.timedelta(milliseconds=10 * hundredths),
                                     where)
                    kinds.add("time")
                elif isinstance(value, bool):
                    self.assertEqual((cell.data_type, cell.value), ("b", value), where)
                    kinds.add(name)
                elif isinstance(value, int):
                    self.assertEqual((cell.data_type, cell.value), ("n", value), where)
                    kinds.add(name)
                else:
                    self.assertEqual((cell.data_type, cell.value),
                                     ("s", expected_text({"text": value})), where)
        self.assertTrue({"ok", "finished", "same_track", "size", "frames", "hundredths", "layout",
                         "error_number", "opponent_number", "time"} <= kinds, kinds)
        files = [values[0] for values in records]
        self.assertTrue(set(os.path.join(WORK, "replays", "tricky", name)
                            for name in TRICKY_NAMES) <= set(files))
        with zipfile.ZipFile(LISTED) as archive:
            for name in archive.namelist():
                self.assertNotRegex(archive.read(name), rb"<f[ >]", name)


class SheetsAtTheirLimits(unittest.TestCase):
    # A sheet of more rows than a sheet holds goes on in "NAME (2)", "NAME (3)", ..., each with
    # the header, the rows in their order.
    def test_a_long_sheet_goes_on_in_numbered_sheets(self):
        wanted = model("listing")["sheets"][0]
        expected = split_sheets("Replays", wanted["rows"])
        self.assertGreater(len(expected), 2)
        book = openpyxl.load_workbook(SPLIT_BOOK)
        self.assertEqual(book.sheetnames, [name for name, _ in expected])
        for name, rows in expected:
            sheet = book[name]
            self.assertEqual([cell.value for cell in sheet[1]], wanted["header"])
            self.assertEqual(sheet.max_row, len(rows) + 1, name)
            self.assertEqual(sheet.auto_filter.ref,
                             f"A1:{column_letter(len(wanted['header']) - 1)}{len(rows) + 1}")
            for number, values in enumerate(rows, start=2):
                for column, value in enumerate(values):
                    cell = sheet.cell(row=number, column=column + 1)
                    if value is not None and "text" in value:
                        self.assertEqual(cell.value, expected_text(value) or None,
                                         f"{name} {cell.coordinate}")

    # Past 1,000 boards the boards are one sheet "Boards", each row a board's columns as the
    # CSV names them, then rank, driver, attempts and the record; 1,000 are a sheet each. Under
    # any limit of open files, the soft one raised to the hard one or not, the workbook is
    # written, and no file is made outside the writer's scratch directory and the temporary
    # file beside the workbook.
    def test_a_thousand_boards_are_sheets_and_more_are_one_sheet(self):
        place = os.path.join(WORK, "many-boards")
        replays = os.path.join(place, "replays")
        os.makedirs(replays)
        with open(os.path.join(WORK, "replays", "odd", "finished.rpl"), "rb") as file:
            race = file.read()
        digests = {}
        for number in range(MAX_BOARD_SHEETS + 1):  # a track of its own in each
            changed = bytearray(race)
            changed[26 + 1000:26 + 1002] = number.to_bytes(2, "little")
            name = f"track-{number:04d}.rpl"
            with open(os.path.join(replays, name), "wb") as file:
                file.write(changed)
            digests[name] = hashlib.sha256(changed[26:26 + 1802]).hexdigest()
        scratch, cwd = os.path.join(place, "tmp"), os.path.join(place, "cwd")
        os.makedirs(scratch)
        os.makedirs(cwd)
        book = os.path.join(place, "boards.xlsx")
        limits = ["1024:1024", "256:256", "256:4096"]
        for count, limit in [(MAX_BOARD_SHEETS, limit) for limit in limits] + [
                (MAX_BOARD_SHEETS + 1, "256:256")]:
            with self.subTest(boards=count, limit=limit):
                log = os.path.join(place, "calls.log")
                names = sorted(digests)[:count]
                run = subprocess.run(
                    ["strace", "-f", "-qq", "-e", "trace=%file", "-o", log, "prlimit",
                     f"--nofile={limit}", TOOL, "--leaderboard", "--force", "--xlsx=" + book,
                     *names], cwd=replays,
                    env=dict(os.environ, TMPDIR=scratch, ASAN_OPTIONS=UNDER_PTRACE),
                    capture_output=True, check=False, timeout=120)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(os.listdir(scratch) + os.listdir(cwd), [])
                made = made_files(log)
                self.assertTrue(made)
                for path in made:
                    self.assertTrue(
                        path.startswith(os.path.join(scratch, "vrellix-xlsx-")) or
                        re.fullmatch(re.escape(os.path.join(place, ".boards.xlsx.")) +
                                     r"\w+\.tmp", path), path)
                sheets = openpyxl.load_workbook(book, read_only=True)
                if count <= MAX_BOARD_SHEETS:
                    self.assertEqual(len(sheets.sheetnames), count + 1)
                    self.assertEqual(sorted(sheets.sheetnames[:-1]),
                                     sorted(f"DEMO {digests[name][:8]}" for name in names))
                    continue
                self.assertEqual(sheets.sheetnames, ["Boards", "Replays"])
                rows = list(sheets["Boards"].iter_rows(values_only=True))
                self.assertEqual(rows[0][:9], ("board_track", "board_track_sha256",
                                               "board_official", "rank", "driver", "attempts",
                                               "marks", "excluded", "file"))
                self.assertEqual(sorted((row[1], row[3], row[8]) for row in rows[1:]),
                                 sorted((digests[name], 1, name) for name in names))
                # As a spreadsheet program shows it.
                shown = os.path.join(place, "csv")
                converted = subprocess.run(
                    ["soffice", "-env:UserInstallation=file://" + os.path.join(place, "profile"),
                     "--headless", "--convert-to",
                     "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1",
                     "--outdir", shown, book], capture_output=True, text=True, check=False,
                    timeout=240)
                self.assertEqual(converted.returncode, 0, converted.stderr)
                with open(os.path.join(shown, "boards-Boards.csv"), encoding="utf-8",
                          newline="") as file:
                    shown_rows = list(csv.reader(file))
                self.assertEqual(shown_rows[0][:9], list(rows[0][:9]))
                self.assertEqual(sorted((row[1], row[3], row[8]) for row in shown_rows[1:]),
                                 sorted((digests[name], "1", name) for name in names))


# LeakSanitizer cannot run under strace: a sanitizer build's leaks are found by the other runs.
UNDER_PTRACE = ":".join(option for option in (os.environ.get("ASAN_OPTIONS"), "detect_leaks=0")
                        if option)


def made_files(log):
    """The paths that a run's system calls (strace's log) created files at."""
    made = []
    with open(log, encoding="utf-8", errors="replace") as file:
        for line in file:
            found = re.search(r'open(?:at)?\((?:AT_FDCWD, )?"([^"]*)", [^)]*O_CREAT', line)
            # ThreadSanitizer's runtime keeps a file of its own in TMPDIR: not the tool's.
            if found and not os.path.basename(found.group(1)).startswith("tsan.rodata."):
                made.append(found.group(1))
    return made


class LeaderboardReadByOpenpyxl(unittest.TestCase):
    # A sheet per board in the order of the boards, named after it, then "Replays"; each row a
    # line's rank, driver and attempts, then its record's cells, typed as in "Replays".
    def test_a_sheet_per_board_of_typed_cells(self):
        header, boards = board_lines()
        book = openpyxl.load_workbook(BOARDS_BOOK)
        self.assertEqual(book.sheetnames, [name for name, _ in boards] + ["Replays"])
        drivers = set()
        for name, lines in boards:
            sheet = book[name]
            self.assertEqual([cell.value for cell in sheet[1]],
                             ["rank", "driver", "attempts", "marks", "excluded", *header])
            self.assertEqual(sheet.max_row, len(lines) + 1)
            self.assertEqual(sheet.freeze_panes, "A2")
            for number, line in enumerate(lines, start=2):
                cells = sheet[number]
                where = f"{name} row {number}"
                marks = ";".join(mark["code"] for mark in line["marks"]) or None
                self.assertEqual([(c.data_type, c.value) for c in cells[:5]],
                                 [("n", line["rank"]), ("s", line["driver"]),
                                  ("n", line["attempts"]), ("s" if marks else "n", marks),
                                  ("n", None)], where)
                drivers.add(cells[1].value)
                for cell, column in zip(cells[5:], header):
                    value = record_value(line["record"], column)
                    self.assertNotEqual(cell.data_type, "f", where)
                    if value is None:
                        self.assertIsNone(cell.value, where)
                    elif column == "time":
                        self.assertEqual(cell.value, datetime.timedelta(
                            milliseconds=10 * line["record"]["hundredths"]), where)
                    elif isinstance(value, bool):
                        self.assertEqual((cell.data_type, cell.value), ("b", value), where)
                    elif isinstance(value, int):
                        self.assertEqual((cell.data_type, cell.value), ("n", value), where)
                    else:
                        self.assertEqual(cell.value, expected_text({"text": value}), where)
        self.assertTrue({name[:-len(".rpl")] for name in TRICKY_NAMES} <= drivers, drivers)
        replays = book["Replays"]
        self.assertEqual([cell.value for cell in replays[1]], header)

    # With --per, each board's sheet is named after its gear mode or car as well.
    def test_sheets_of_boards_per_gear_and_car(self):
        batch = os.path.join(WORK, "replays", "batch")
        for per, field in (("gear", "gear"), ("car", "car_id")):
            with self.subTest(per=per):
                book_path = os.path.join(WORK, f"boards-{per}.xlsx")
                words = [*BOARD_WORDS, f"--per={per}", batch]
                run = subprocess.run([TOOL, "--json", "--xlsx=" + book_path, *words],
                                     capture_output=True, check=False, timeout=60)
                self.assertEqual(run.returncode, 0, run.stderr)
                names = []
                for line in map(json.loads, run.stdout.splitlines()):
                    board = line["board"]
                    # A character no sheet name may hold, a zero byte of a car's, becomes "_".
                    name = re.sub(r"[\x00-\x1f\[\]:*?/\\]", "_", board["track"] + " " +
                                  board["track_sha256"][:8] + " " + board[field])
                    if not names or names[-1] != name:
                        names.append(name)
                self.assertGreater(len(names), 5)
                self.assertEqual(openpyxl.load_workbook(book_path).sheetnames,
                                 names + ["Replays"])
        with zipfile.ZipFile(BOARDS_BOOK) as archive:
            for name in archive.namelist():
                self.assertNotRegex(archive.read(name), rb"<f[ >]", name)


class ReadByLibreOffice(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = os.path.join(WORK, "csv")
        profile = "file://" + os.path.join(WORK, "libreoffice-profile")
        # Every sheet (-1) to its own file BOOK-SHEET.csv, in UTF-8 (76), each cell as shown
        # (the 9th field).
        converted = subprocess.run(
            ["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to",
             "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1",
             "--outdir", cls.out, os.path.join(WORK, "leaderboard.xlsx"),
             os.path.join(WORK, "listing.xlsx"), LISTED, BOARDS_BOOK, SPLIT_BOOK],
            capture_output=True, text=True, check=False, timeout=240)
        assert converted.returncode == 0, converted.stderr

    def rows(self, kind, sheet):
        with open(os.path.join(self.out, f"{kind}-{sheet}.csv"), encoding="utf-8",
                  newline="") as file:
            return list(csv.reader(file))

    def test_every_sheet_shows_what_was_written(self):
        listing = model("listing")["sheets"][0]
        for kind, sheets in (
                ("leaderboard", [(name, wanted["header"], wanted["rows"]) for name, wanted in
                                 zip(LEADERBOARD_SHEETS, model("leaderboard")["sheets"])]),
                ("listing", [("Replays", listing["header"], listing["rows"])]),
                ("split", [(name, listing["header"], rows)
                           for name, rows in split_sheets("Replays", listing["rows"])])):
            for name, header, rows in sheets:
                shown = self.rows(kind, name)
                self.assertEqual(shown[0], header)
                for number, (row, values) in enumerate(zip(shown[1:], rows), 2):
                    expected = [self.shown(value) for value in values]
                    expected += [""] * (len(row) - len(expected))
                    self.assertEqual(row, expected, f"{kind} {name} row {number}")
                self.assertEqual(len(shown), len(rows) + 1)

    # What a spreadsheet program shows of the listing's workbook: the names as they are ("007",
    # "=1+1", "1E3", "MAR-12" neither numbers, formulas nor dates), numbers, the time as m:ss.00.
    def test_the_listings_workbook_shows_what_the_records_hold(self):
        header, records = listed_records()
        shown = self.rows("records", "Replays")
        self.assertEqual(shown[0], header)
        self.assertEqual(len(shown), len(records) + 1)
        for row, values in zip(shown[1:], records):
            hundredths = values[header.index("hundredths")]
            expected = [
                "" if value is None else
                shown_time(hundredths) if name == "time" else
                ("TRUE" if value else "FALSE") if isinstance(value, bool) else
                str(value) if isinstance(value, int) else expected_text({"text": value})
                for name, value in zip(header, values)]
            self.assertEqual(row, expected)
        self.assertTrue(any(row[0].endswith("/007.rpl") for row in shown))

    # The drivers' names as a spreadsheet program shows them: as written.
    def test_the_boards_show_their_drivers_as_written(self):
        _, boards = board_lines()
        for name, lines in boards:
            shown = self.rows("boards", name)
            self.assertEqual(shown[0][:3], ["rank", "driver", "attempts"])
            self.assertEqual([row[:3] for row in shown[1:]],
                             [[str(line["rank"]), line["driver"], str(line["attempts"])]
                              for line in lines])

    @staticmethod
    def shown(value):
        if value is None:
            return ""
        if "integer" in value:
            return str(value["integer"])
        if "boolean" in value:
            return "TRUE" if value["boolean"] else "FALSE"
        if "hundredths" in value:
            return shown_time(value["hundredths"])
        return expected_text(value)


class WholeOrNothing(unittest.TestCase):
    def setUp(self):
        self.place = os.path.join(WORK, "whole", self.id().rsplit(".", 1)[-1])
        shutil.rmtree(self.place, ignore_errors=True)
        self.scratch = os.path.join(self.place, "tmp")
        self.out = os.path.join(self.place, "out")
        os.makedirs(self.scratch)
        os.makedirs(self.out)
        self.target = os.path.join(self.out, "results.xlsx")
        # For a sanitizer build: the shim preloaded ahead of its runtime, and minizip's own
        # leak when libxlsxwriter abandons a ZIP member that failed is not the writer's.
        self.env = dict(os.environ, TMPDIR=self.scratch, ASAN_OPTIONS="verify_asan_link_order=0",
                        LSAN_OPTIONS="suppressions=" + LEAK_SUPPRESSIONS)

    def write_old(self):
        with open(self.target, "wb") as file:
            file.write(b"old results\n")

    def assert_nothing_left(self, *kept):
        self.assertEqual(os.listdir(self.scratch), [])
        self.assertEqual(sorted(os.listdir(self.out)), sorted(kept))

    def test_an_existing_file_is_kept_without_force_and_replaced_with_it(self):
        self.write_old()
        refused = make("listing", self.target, env=self.env)
        self.assertEqual((refused.returncode, refused.stderr), (3, "name taken\n"))
        with open(self.target, "rb") as file:
            self.assertEqual(file.read(), b"old results\n")
        self.assert_nothing_left("results.xlsx")
        replaced = make("listing", self.target, "--force", env=self.env)
        self.assertEqual(replaced.returncode, 0, replaced.stderr)
        self.assertEqual(openpyxl.load_workbook(self.target).sheetnames, ["Replays"])
        self.assert_nothing_left("results.xlsx")

    def test_standard_output_is_never_written(self):
        self.write_old()
        with open(self.target, "ab") as output:
            run = subprocess.run([FIXTURE, "--force", "listing", self.target], stdout=output,
                                 capture_output=False, stderr=subprocess.PIPE, env=self.env,
                                 check=False, timeout=60)
        self.assertEqual(run.returncode, 4, run.stderr)
        with open(self.target, "rb") as file:
            self.assertEqual(file.read(), b"old results\n")
        # A pipe has no name that a link could lead to: the name fails, the pipe gets nothing.
        piped = subprocess.run([FIXTURE, "--force", "listing", "/dev/stdout"],
                               capture_output=True, env=self.env, check=False, timeout=60)
        self.assertEqual((piped.returncode, piped.stdout), (1, b""))
        self.assert_nothing_left("results.xlsx")

    def test_a_missing_directory_fails_with_its_error(self):
        for target, scratch, error in ((os.path.join(self.out, "no", "such.xlsx"), self.scratch,
                                        2), (self.target, os.path.join(self.place, "none"), 2)):
            run = make("listing", target, env=dict(self.env, TMPDIR=scratch))
            self.assertEqual((run.returncode, run.stderr), (1, f"failed: error {error}\n"))
            self.assert_nothing_left()

    def calls_of_a_run(self, *options):
        log = os.path.join(self.place, "calls.log")
        run = make("listing", self.target, *options,
                   env=dict(self.env, LD_PRELOAD=SHIM, VRELLIX_FAULT_LOG=log))
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(log, encoding="utf-8", errors="replace") as file:
            calls = [line.split(" ", 3) for line in file.read().splitlines()]
        os.remove(log)
        # A failed removal of a file cannot remove it: the writer's own cleanup is left out,
        # libxlsxwriter's removals of its temporary files are kept in.
        return [(call, int(occurrence)) for call, occurrence, _, *path in calls
                if call != "unlink" or "/tmp." in (path or [""])[0]]

    def fail_each_call(self, replacing):
        options = ("--force",) if replacing else ()
        if replacing:
            self.write_old()
        calls = self.calls_of_a_run(*options)
        self.assertGreater(len(calls), 100)
        failures = 0
        for call, occurrence in calls:
            if replacing:
                self.write_old()
            elif os.path.exists(self.target):
                os.remove(self.target)
            env = dict(self.env, LD_PRELOAD=SHIM, VRELLIX_FAULT_CALL=call,
                       VRELLIX_FAULT_AT=str(occurrence), VRELLIX_FAULT_ERRNO=str(ENOSPC))
            run = make("listing", self.target, *options, env=env)
            where = f"{call} #{occurrence}: {run.stderr}"
            if run.returncode == 0:
                # A failure the libraries recover from: the workbook is whole all the same.
                self.assertEqual(openpyxl.load_workbook(self.target).sheetnames, ["Replays"],
                                 where)
                self.assert_nothing_left("results.xlsx")
                continue
            failures += 1
            self.assertEqual(run.returncode, 1, where)
            self.assertRegex(run.stderr, r"(?m)^failed: error \d+$", where)
            if replacing:
                with open(self.target, "rb") as file:
                    self.assertEqual(file.read(), b"old results\n", where)
                self.assert_nothing_left("results.xlsx")
            else:
                self.assert_nothing_left()
        self.assertGreater(failures, len(calls) // 2)

    def test_a_temporary_file_that_cannot_be_made_is_named_and_made_nowhere_else(self):
        # Out of descriptors at the library's first temporary file, as a workbook of a sheet a
        # board once was: the error is the descriptors', and no other place is tried.
        log = os.path.join(self.place, "calls.log")
        made = make("listing", self.target, env=dict(self.env, LD_PRELOAD=SHIM,
                                                     VRELLIX_FAULT_LOG=log))
        self.assertEqual(made.returncode, 0, made.stderr)
        with open(log, encoding="utf-8", errors="replace") as file:
            opens = [line.split(" ", 3) for line in file.read().splitlines()
                     if line.startswith("open ")]
        first = next(int(occurrence) for _, occurrence, _, path in opens
                     if os.path.basename(path).startswith("tmp."))
        os.remove(log)
        os.remove(self.target)
        env = dict(self.env, LD_PRELOAD=SHIM, VRELLIX_FAULT_LOG=log, VRELLIX_FAULT_CALL="open",
                   VRELLIX_FAULT_AT=str(first), VRELLIX_FAULT_ERRNO=str(EMFILE))
        run = make("listing", self.target, env=env)
        self.assertEqual((run.returncode, run.stderr), (1, f"failed: error {EMFILE}\n"))
        self.assert_nothing_left()
        with open(log, encoding="utf-8", errors="replace") as file:
            tried = [line.split(" ", 3)[3] for line in file.read().splitlines()
                     if line.startswith("open ") and "/tmp." in line]
        self.assertTrue(tried)
        for path in tried:
            self.assertTrue(path.startswith(os.path.join(self.scratch, "vrellix-xlsx-")), path)

    def test_a_failure_at_any_step_leaves_no_file_and_no_temporary(self):
        self.fail_each_call(replacing=False)

    def test_a_failure_at_any_step_keeps_the_file_it_would_replace(self):
        self.fail_each_call(replacing=True)

    def test_an_interrupt_stops_the_writing_and_leaves_nothing(self):
        # Ctrl-C as the call is made: the call fails with EINTR, the interrupt is noted.
        for call in ("mkdtemp", "fopen", "fwrite", "pread", "write", "renameat2"):
            env = dict(self.env, LD_PRELOAD=SHIM, VRELLIX_FAULT_CALL=call, VRELLIX_FAULT_AT="1",
                       VRELLIX_FAULT_ERRNO=str(EINTR), VRELLIX_FAULT_SIGINT="1")
            run = make("listing", self.target, env=env)
            self.assertEqual(run.returncode, 1, call)
            self.assertRegex(run.stderr, r"(?m)^interrupted$", call)
            self.assert_nothing_left()


if __name__ == "__main__":
    unittest.main()
