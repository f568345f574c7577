#!/usr/bin/env python3
"""Results pages in headless Chromium, driven through chromedriver by Selenium: the pages that
make_test_pages writes from its fixed models (boards with hostile names, a board of one entry
and one of 500, a plain listing), and the page the listing itself writes (vrellix --html) of
replays made by make_batch_replays under hostile names, and its leaderboard (vrellix
--leaderboard --html) of the competition that make_competition writes, once as it is and once
with drivers of hostile names. Rows and headings, sorting by click and
by keyboard, the filter, the policy's hashes, hostile names that must run nothing, the page
without scripts, a phone's width, the charts' labels, a quiet console; screenshots at 1280 and
390 px wide, light and dark, are left in PAGES_WORK_DIR/screenshots for a person to look at.

Environment: MAKE_TEST_PAGES, VRELLIX_BINARY, MAKE_BATCH_REPLAYS, MAKE_COMPETITION,
PAGES_WORK_DIR (emptied first). Needs chromium and chromedriver on PATH (Debian: chromium, chromium-driver,
python3-selenium).
"""

import base64
import hashlib
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

WORK = os.environ.get("PAGES_WORK_DIR", "")
PAGES = os.path.join(WORK, "pages")
SHOTS = os.path.join(WORK, "screenshots")
BOARDS = os.path.join(PAGES, "leaderboards.html")
LISTING = os.path.join(PAGES, "listing.html")
# The listing's own page, of replays below REPLAYS given as OPERANDS (in the byte order of their
# paths, so that input order and --sort=time's ties by path agree).
TOOL_PAGE = os.path.join(PAGES, "tool-listing.html")
REPLAYS = os.path.join(WORK, "replays")
OPERANDS = ["batch", "hostile", "odd"]
TOOL_TITLE = 'Spring cup <round 2> & "finals"'
TOOL_HEADINGS = ["File", "OK", "Error", "Track", "Track ID", "Time", "Finished", "Car", "Gear",
                 "Colour", "Opponent", "Copy of", "Same frames as", "Warnings"]
# The listing's own leaderboards: of the competition alone, and with drivers of hostile names
# (folders below HOSTILE_DRIVERS) and the hostile files above.
TOOL_BOARDS = os.path.join(PAGES, "tool-leaderboards.html")
TOOL_HOSTILE_BOARDS = os.path.join(PAGES, "tool-leaderboards-hostile.html")
TOOL_GEAR_BOARDS = os.path.join(PAGES, "tool-leaderboards-per-gear.html")
# The competition's boards as an organiser publishes them: its exclusions (and two of a hostile
# reason), every replay left off listed.
TOOL_FAIR_BOARDS = os.path.join(PAGES, "tool-leaderboards-fair.html")
FAIR_EXCLUSIONS = os.path.join(REPLAYS, "fair-exclusions.txt")
HOSTILE_EXCLUSION = "<img src=x onerror=\"document.body.dataset.pwned='reason'\"> & co"
FAIR_WORDS = ["--leaderboard", "--driver=folder", "--exclude-from=" + FAIR_EXCLUSIONS,
              "--left-off"]
BOARD_WORDS = ["--leaderboard", "--driver=folder"]
# Drivers of long names beside two of short ones, on one track: a folder's name of 250
# characters with spaces and one of 250 without, as a hostile or careless sender names it.
LONG_DRIVERS = [("Racing club of the " + "far north " * 24)[:250], "W" * 250, "Ann", "Bo"]
TOOL_LONG_BOARDS = os.path.join(PAGES, "tool-leaderboards-long.html")
TOOL_LONG_LISTING = os.path.join(PAGES, "tool-listing-long.html")
COMPETITION_OPERANDS = ["competition/entries"]
HOSTILE_BOARD_OPERANDS = COMPETITION_OPERANDS + ["hostile", "hostile-drivers"]
TOOL_BOARD_HEADINGS = ["Rank", "Driver", "Time", "Car", "Gear", "Colour", "Opponent", "Attempts",
                       "File"]

# The fixture's hostile texts, and how the page must show them.
HOSTILE_TRACK = "<script>document.body.dataset.pwned='track'</script>"
HOSTILE_IMAGE_FILE = "\"><img src=x onerror=\"document.body.dataset.pwned='image'\">.rpl"
HOSTILE_SCRIPT_FILE = "</script><script>document.body.dataset.pwned='script'</script>.rpl"
HOSTILE_DRIVER = "<b onmouseover=\"document.body.dataset.pwned='driver'\">bold</b>"
HOSTILE_REASON = "' onmouseover='document.body.dataset.pwned=1' title='"
HOSTILE_DRIVER_FOLDER = "<img src=x onerror=\"document.body.dataset.pwned='folder'\">"
SHOWN_FILES = [
    HOSTILE_IMAGE_FILE,
    HOSTILE_SCRIPT_FILE,
    "race<U+202E>lpr.exe",
    "two<U+000A>lines<U+0001><U+007F><U+0085>.rpl",
    "bad<0xFF><0xC3>name.rpl",
]
BOARD_SIZES = [7, 5, 1, 500]
BOARD_HEADINGS = ["Rank", "Driver", "Time", "Car", "Gear", "Colour", "Opponent", "Attempts",
                  "File"]

drivers = []
profiles = []


def start_browser(scripts=True):
    profile = tempfile.mkdtemp(prefix="chromium-profile-")
    profiles.append(profile)
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for argument in ("--headless", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + profile, "--window-size=1280,900"):
        options.add_argument(argument)
    if os.geteuid() == 0:  # Chromium's sandbox refuses to start as root, and only then
        options.add_argument("--no-sandbox")
    if not scripts:
        options.add_experimental_option(
            "prefs", {"profile.managed_default_content_settings.javascript": 2})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(executable_path=shutil.which("chromedriver")),
                              options=options)
    drivers.append(driver)
    return driver


def setUpModule():
    for program in ("chromium", "chromedriver"):
        if shutil.which(program) is None:
            raise RuntimeError(program + " is not on PATH")
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(SHOTS)
    subprocess.run([os.environ["MAKE_TEST_PAGES"], PAGES], check=True)
    make_tool_page()


def tool(*words, operands=OPERANDS):
    return subprocess.run([os.environ["VRELLIX_BINARY"], *words, *operands], cwd=REPLAYS,
                          capture_output=True, check=False, timeout=60)


def make_tool_page():
    """Replays made by the project's builder: a batch, the odd ones, and copies of a finished race
    named to break out of their place (a path holds "</script>" through its folders), beside a
    race on a track named <script>."""
    make = os.environ["MAKE_BATCH_REPLAYS"]
    subprocess.run([make, os.path.join(REPLAYS, "batch"), "24"], check=True)
    subprocess.run([make, "--oddities", os.path.join(REPLAYS, "odd")], check=True)
    for name in (HOSTILE_IMAGE_FILE, HOSTILE_SCRIPT_FILE):
        path = os.path.join(REPLAYS, "hostile", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copy(os.path.join(REPLAYS, "odd", "finished.rpl"), path)
    subprocess.run([make, "--track-name=<script>", os.path.join(REPLAYS, "hostile", "track.rpl")],
                   check=True)
    page = tool("--html", "--title=" + TOOL_TITLE, "--output=" + TOOL_PAGE)
    # Odd ones are cut short, and standard error says how many.
    assert page.returncode == 1 and re.fullmatch(
        rb"vrellix: 6 of \d+ replays could not be read whole\n", page.stderr), page.stderr
    subprocess.run([os.environ["MAKE_COMPETITION"], os.path.join(REPLAYS, "competition")],
                   check=True)
    for driver in (HOSTILE_DRIVER_FOLDER, "Jon Okafor"):
        os.makedirs(os.path.join(REPLAYS, "hostile-drivers", driver))
        for name in ("demo.rpl", HOSTILE_IMAGE_FILE):  # the same bytes from two drivers
            shutil.copy(os.path.join(REPLAYS, "odd", "finished.rpl"),
                        os.path.join(REPLAYS, "hostile-drivers", driver, name))
    for path, words, operands in ((TOOL_BOARDS, [], COMPETITION_OPERANDS),
                                  (TOOL_HOSTILE_BOARDS, [], HOSTILE_BOARD_OPERANDS),
                                  (TOOL_GEAR_BOARDS, ["--per=gear"], COMPETITION_OPERANDS)):
        boards = tool("--html", *BOARD_WORDS, *words, "--output=" + path, operands=operands)
        assert boards.returncode == 1, boards.stderr  # cut short and junk files among them
    # The generator's exclusions, their paths taken from here, and Jon Okafor's two files.
    with open(os.path.join(REPLAYS, "competition", "exclusions.txt"), encoding="utf-8") as file:
        given = [line.rstrip("\n").split("\t") for line in file
                 if line.strip() and not line.startswith("#")]
    with open(FAIR_EXCLUSIONS, "w", encoding="utf-8") as file:
        for key, reason in given:
            file.write(f"{key if re.fullmatch('[0-9a-f]{64}', key) else 'competition/' + key}"
                       f"\t{reason}\n")
        for name in ("demo.rpl", HOSTILE_IMAGE_FILE):
            file.write(f"hostile-drivers/Jon Okafor/{name}\t{HOSTILE_EXCLUSION}\n")
    fair = tool("--html", *FAIR_WORDS, "--output=" + TOOL_FAIR_BOARDS,
                operands=HOSTILE_BOARD_OPERANDS)
    assert fair.returncode == 1, fair.stderr
    with open(os.path.join(REPLAYS, "odd", "finished.rpl"), "rb") as file:
        race = file.read()
    for number, driver in enumerate(LONG_DRIVERS):
        os.makedirs(os.path.join(REPLAYS, "long-drivers", driver))
        with open(os.path.join(REPLAYS, "long-drivers", driver, "race.rpl"), "wb") as file:
            file.write(race[:-20 - number] + bytes(20 + number))  # each its own finished time
    for path, words in ((TOOL_LONG_BOARDS, BOARD_WORDS), (TOOL_LONG_LISTING, [])):
        made = tool("--html", *words, "--output=" + path, operands=["long-drivers"])
        assert made.returncode == 0, made.stderr


def tool_records(*words, operands=OPERANDS):
    return [json.loads(line)
            for line in tool("--json", *words, operands=operands).stdout.splitlines()]


def tearDownModule():
    for driver in drivers:
        driver.quit()
    for profile in profiles:
        shutil.rmtree(profile, ignore_errors=True)


def url(path):
    return "file://" + os.path.abspath(path)


def inline_code(html):
    style = re.search(r"<style>(.*?)</style>", html, re.S).group(1)
    script = re.search(r"<script>(.*?)</script>\s*</body>", html, re.S).group(1)
    return style, script


class PageTest(unittest.TestCase):
    driver = None

    @classmethod
    def setUpClass(cls):
        cls.driver = start_browser()

    def setUp(self):
        self.show_as(width=1280, height=900, dark=False, phone=False)
        self.driver.get_log("browser")  # what an earlier test left

    def tearDown(self):
        self.assertEqual(self.driver.get_log("browser"), [], "messages in the browser console")

    def show_as(self, width, height, dark, phone):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": phone})
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-color-scheme", "value": "dark" if dark else "light"}]})

    def load(self, path):
        self.driver.get(url(path))

    def js(self, script, *arguments):
        return self.driver.execute_script(script, *arguments)

    def table_rows(self, index):
        """The rows of the index-th table as shown: each cell's text (without the marks after
        it), its data-key, and the row's marks as [word, tooltip]."""
        return self.js("""
            const table = document.querySelectorAll('table.results')[arguments[0]];
            return Array.from(table.tBodies[0].rows).map(row => ({
                hidden: row.hidden,
                cells: Array.from(row.cells).map(cell => cell.hasAttribute('title') ? cell.title
                    : cell.hasAttribute('data-text') ? cell.getAttribute('data-text')
                    : cell.textContent),
                keys: Array.from(row.cells).map(cell => cell.getAttribute('data-key')),
                marks: Array.from(row.querySelectorAll('.mark'), mark => [mark.textContent,
                                                                           mark.title])}));
        """, index)

    def heading_button(self, table_index, heading):
        table = self.driver.find_elements(By.CSS_SELECTOR, "table.results")[table_index]
        for button in table.find_elements(By.CSS_SELECTOR, "thead th button"):
            if button.text.strip() == heading:
                return button
        self.fail(f"no button {heading!r} in table {table_index}")
        return None

    def sort_state(self, table_index, heading):
        return self.heading_button(table_index, heading).find_element(
            By.XPATH, "..").get_attribute("aria-sort")

    def assert_ran_nothing(self):
        self.assertIsNone(self.js("return document.body.getAttribute('data-pwned')"))
        made = self.js("return [document.images.length, document.querySelectorAll('b').length,"
                       " document.scripts.length]")
        self.assertEqual(made, [0, 0, 2], "elements made of a replay's text")

    # The rows and headings are in the DOM, every table with its column headings.
    def test_rows_and_headings_are_in_the_dom(self):
        self.load(BOARDS)
        tables = self.js("""return Array.from(document.querySelectorAll('table.results')).map(t => ({
            rows: t.tBodies[0].rows.length,
            headings: Array.from(t.tHead.rows[0].cells).map(c => c.textContent),
            scopes: Array.from(t.tHead.rows[0].cells).map(c => c.getAttribute('scope'))}))""")
        self.assertEqual([table["rows"] for table in tables], BOARD_SIZES)
        self.assertEqual(tables[0]["headings"], BOARD_HEADINGS + ["Notes"])
        self.assertEqual(tables[3]["headings"], BOARD_HEADINGS)
        self.assertTrue(all(scope == "col" for table in tables for scope in table["scopes"]))
        self.assertEqual(self.js("return Array.from(document.querySelectorAll('h2'), h => h.textContent)"),
                         ["ROAD1", HOSTILE_TRACK, "OVAL", "HILLS"])
        rows = self.table_rows(0)
        self.assertEqual(rows[0]["cells"][:3], ["1", "Jon Okafor", "00:59.80"])
        marked = [row["cells"][-1] for row in rows if row["cells"][-1]]
        self.assertEqual(marked, ["duplicatethe same file as entries/mara-road1.rpl",
                                  "warningcut short after the finish; time as recorded"])
        self.assertEqual(self.js("return document.querySelector('tr.marked .mark').title"),
                         "the same file as entries/mara-road1.rpl")
        self.load(LISTING)
        self.assertEqual(len(self.table_rows(0)), 40)
        # The listing's own page: every record in input order, under the plain listing's columns.
        self.load(TOOL_PAGE)
        self.assertEqual(self.js("return Array.from(document.querySelectorAll('thead th'),"
                                 " th => th.textContent)"), TOOL_HEADINGS)
        records = tool_records()
        self.assertEqual([row["cells"][0] for row in self.table_rows(0)],
                         [record["file"] for record in records])
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, ".summary").text,
                         f"{len(records)} replays, "
                         f"{sum(not record['ok'] for record in records)} not read whole")

    # The listing's own leaderboard: a section per board in the order of its JSON lines, each
    # row a line's rank, driver, time and file; the replay that two drivers sent marked.
    def test_rows_of_the_tools_boards_are_its_lines(self):
        for page, words, operands in ((TOOL_BOARDS, [], COMPETITION_OPERANDS),
                                      (TOOL_HOSTILE_BOARDS, [], HOSTILE_BOARD_OPERANDS),
                                      (TOOL_GEAR_BOARDS, ["--per=gear"], COMPETITION_OPERANDS)):
            self.load(page)
            lines = tool_records(*BOARD_WORDS, *words, operands=operands)
            boards = []
            for line in lines:
                key = (line["board"]["track"], line["board"]["track_sha256"],
                       line["board"].get("gear"))
                if not boards or boards[-1][0] != key:
                    boards.append((key, []))
                boards[-1][1].append(line)
            self.assertEqual(self.js("return Array.from(document.querySelectorAll('h2'),"
                                     " h => h.textContent)"), [key[0] for key, _ in boards])
            self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, ".chart svg")),
                             len(boards))
            self.assertEqual(self.js("return document.title"), "Leaderboards")
            for index, (key, board) in enumerate(boards):
                headings = self.js("return Array.from(document.querySelectorAll('table.results')"
                                   "[arguments[0]].tHead.rows[0].cells, c => c.textContent)",
                                   index)
                self.assertEqual(headings[:9], TOOL_BOARD_HEADINGS)
                rows = self.table_rows(index)
                self.assertEqual([(row["cells"][0], row["cells"][1], row["cells"][2],
                                   row["cells"][8]) for row in rows],
                                 [(str(line["rank"]), line["driver"] or "",
                                   line["record"]["time"], line["record"]["file"])
                                  for line in board])
                self.assertEqual([int(row["keys"][2]) for row in rows],
                                 [line["record"]["hundredths"] for line in board])
                section = self.js("return document.querySelectorAll('section')[arguments[0]]"
                                  ".textContent", index)
                self.assertIn(key[1][:8], section)
                if key[2] is not None:
                    self.assertIn("gear: " + key[2], section)
            # Each mark a word beside the driver, its text as the word's tooltip.
            for index, (_, board) in enumerate(boards):
                self.assertEqual([row["marks"] for row in self.table_rows(index)],
                                 [[[mark["code"], mark["text"]] for mark in line["marks"]]
                                  for line in board])
            if page == TOOL_GEAR_BOARDS:
                self.assertEqual(len({key[0:2] for key, _ in boards}), 7)
                self.assertGreater(len(boards), 7, "some track with both gear modes")
                continue
            self.assertIn(["shared", "the same replay was sent by 2 drivers: "
                                     "competition/entries/carl/mine.rpl (carl), "
                                     "competition/entries/dora/canyon.rpl (dora)"],
                          [mark for index in range(len(boards))
                           for row in self.table_rows(index) for mark in row["marks"]])

    # The organiser's page: every reason in words, not only as a tooltip, where a reader looks
    # for it: the marks' legend under each board, the drivers not ranked under theirs, and a
    # section of every replay left off; the heading counts as standard error does.
    def test_rows_of_the_fair_boards_and_every_reason_shown(self):
        self.load(TOOL_FAIR_BOARDS)
        lines = tool_records(*FAIR_WORDS, operands=HOSTILE_BOARD_OPERANDS)
        left = [line for line in lines if "left_off" in line]
        boards = []
        for line in lines:
            if "board" in line:
                key = (line["board"]["track"], line["board"]["track_sha256"])
                if not boards or boards[-1][0] != key:
                    boards.append((key, []))
                boards[-1][1].append(line)
        sections = self.driver.find_elements(By.CSS_SELECTOR, "section")
        self.assertEqual([section.find_element(By.TAG_NAME, "h2").text for section in sections],
                         [key[0] for key, _ in boards] + ["Left off"])
        hostile_seen = False
        for index, (_, board) in enumerate(boards):
            section = sections[index]
            ranked = [line for line in board if line["rank"] is not None]
            rows = self.table_rows(index)
            self.assertEqual([(row["cells"][0], row["cells"][1], row["marks"]) for row in rows],
                             [(str(line["rank"]), line["driver"] or "",
                               [[mark["code"], mark["text"]] for mark in line["marks"]])
                              for line in ranked])
            legend = section.find_elements(By.CSS_SELECTOR, "ul.legend li")
            self.assertEqual([item.text for item in legend],
                             [f"{mark['code']} {line['driver']}: {mark['text']}"
                              for line in ranked for mark in line["marks"]])
            self.assertTrue(all(item.is_displayed() for item in legend))
            not_ranked = [line for line in board if line["rank"] is None]
            items = section.find_elements(By.CSS_SELECTOR, "ul.items li")
            self.assertEqual([item.text for item in items],
                             [f"{line['driver']} excluded: {line['excluded']} "
                              f"{line['record']['file']}" for line in not_ranked])
            self.assertTrue(all(item.is_displayed() for item in items))
            if items:
                self.assertEqual(section.find_element(By.CSS_SELECTOR, ".notes:last-of-type h3")
                                 .text, "Not ranked")
            hostile_seen = hostile_seen or any(HOSTILE_EXCLUSION in item.text for item in items)
        self.assertTrue(hostile_seen, "the hostile reason shows as text")
        self.assertIn("quinn excluded: sent after the deadline competition/entries/quinn/docks.rpl",
                      [item.text for item in self.driver.find_elements(By.CSS_SELECTOR,
                                                                       "ul.items li")])
        # Every replay left off, with its reason's code and its words.
        rows = self.table_rows(len(boards))
        self.assertEqual([row["cells"] for row in rows],
                         [[line["left_off"]["code"], line["left_off"]["text"],
                           line["driver"] or "", line["record"]["file"] +
                           ("" if line["record"]["member"] is None
                            else " \u00bb " + line["record"]["member"])] for line in left])
        self.assertIn("sent after the deadline", [row["cells"][1] for row in rows])
        said = tool("--html", *FAIR_WORDS, operands=HOSTILE_BOARD_OPERANDS).stderr.decode()
        counted = next(line for line in said.splitlines() if " replays: " in line)
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, ".summary").text,
                         f"{len(boards)} boards of " + counted[len("vrellix: "):])
        self.assertIn("could not be read whole", counted)
        # For a person to look at: a board with a driver not ranked, and the replays left off.
        docks = next(index for index, (key, _) in enumerate(boards) if key[0] == "DOCKS")
        for name, element in (("not-ranked", sections[docks]),
                              ("left-off", sections[len(boards)])):
            self.js("arguments[0].scrollIntoView()", element)
            self.driver.save_screenshot(os.path.join(SHOTS, f"tool-leaderboards-fair-{name}.png"))
        self.assert_ran_nothing()

    # Time sorts by the cells' hundredths, not by their text: an unfinished race comes after
    # every finished one, a replay that failed after all; a second click reverses exactly.
    def test_time_sorts_by_hundredths_and_a_second_click_reverses(self):
        self.load(LISTING)
        written = self.table_rows(0)
        time_column = 5
        keyed = [(int(row["keys"][time_column]), index) for index, row in enumerate(written)
                 if row["keys"][time_column] is not None]
        unkeyed = [index for index, row in enumerate(written) if row["keys"][time_column] is None]
        self.assertTrue(unkeyed, "the fixture has failed replays")
        ascending = [index for _, index in sorted(keyed)] + unkeyed
        descending = [index for _, index in sorted(keyed, reverse=True)] + unkeyed
        by_text = sorted(range(len(written)), key=lambda i: written[i]["cells"][time_column])
        self.assertNotEqual(ascending, by_text, "the fixture tells hundredths from text")

        def order():
            return [written.index(row) for row in self.table_rows(0)]

        self.heading_button(0, "Time").click()
        self.assertEqual(order(), ascending)
        self.assertEqual(self.sort_state(0, "Time"), "ascending")
        self.heading_button(0, "Time").click()
        self.assertEqual(order(), descending)
        self.assertEqual(self.sort_state(0, "Time"), "descending")
        self.heading_button(0, "File").click()
        self.assertIsNone(self.sort_state(0, "Time"))
        self.assertEqual(self.sort_state(0, "File"), "ascending")

        # On the listing's own page a click orders the rows as --sort=time does.
        self.load(TOOL_PAGE)
        self.heading_button(0, "Time").click()
        self.assertEqual([row["cells"][0] for row in self.table_rows(0)],
                         [record["file"] for record in tool_records("--sort=time")])

        self.load(BOARDS)
        self.heading_button(3, "Time").click()
        self.heading_button(3, "Time").click()
        times = [int(row["keys"][2]) for row in self.table_rows(3)]
        self.assertEqual(times, sorted(times, reverse=True))
        self.assertEqual(len(times), 500)

    # The filter narrows every table to the rows whose driver, car or file holds the text, in
    # any letter case, and only those columns count.
    def test_filter_narrows_every_table_by_driver_car_or_file(self):
        self.load(BOARDS)
        self.assertTrue(self.driver.find_element(By.ID, "controls").is_displayed())
        box = self.driver.find_element(By.ID, "filter")
        searched = (1, 3, 8)
        for needle in ("MARA", "porsche", "crowd/entry-04", "helen wheels"):
            box.send_keys(Keys.CONTROL, "a", Keys.BACKSPACE)
            box.send_keys(needle)
            total = 0
            for index, size in enumerate(BOARD_SIZES):
                rows = self.table_rows(index)
                self.assertEqual(len(rows), size)
                for row in rows:
                    wanted = any(needle.lower() in row["cells"][i].lower() for i in searched)
                    self.assertEqual(not row["hidden"], wanted, (needle, row["cells"]))
                    total += wanted
            status = self.driver.find_element(By.ID, "status").text
            self.assertEqual(status, f"{total} of {sum(BOARD_SIZES)} rows match.")
        self.assertEqual(total, 0, "an opponent's name is not searched")
        box.send_keys(Keys.CONTROL, "a", Keys.BACKSPACE)
        self.assertFalse(any(row["hidden"] for i in range(4) for row in self.table_rows(i)))

    # The headings are buttons that Tab reaches, Enter sorts, and the focus shows.
    def test_keyboard_reaches_and_sorts_by_the_headings(self):
        self.load(BOARDS)
        self.js("document.activeElement.blur()")
        target = self.heading_button(0, "Time")
        actions = ActionChains(self.driver)
        for _ in range(40):
            actions.send_keys(Keys.TAB).perform()
            if self.driver.switch_to.active_element == target:
                break
        self.assertEqual(self.driver.switch_to.active_element, target, "Tab never reached Time")
        outline = self.js("const s = getComputedStyle(document.activeElement);"
                          "return [s.outlineStyle, parseFloat(s.outlineWidth)]")
        self.assertNotEqual(outline[0], "none")
        self.assertGreaterEqual(outline[1], 2)
        actions.send_keys(Keys.ENTER).perform()
        self.assertEqual(self.sort_state(0, "Time"), "ascending")
        actions.send_keys(Keys.ENTER).perform()
        self.assertEqual(self.sort_state(0, "Time"), "descending")
        self.assertEqual([row["cells"][2] for row in self.table_rows(0)][:2],
                         ["01:40.50", "01:14.10"])

    # None of the hostile names makes an element or runs: not with the page's policy, and not
    # without it either, where only the escaping stands between them and the page.
    def test_hostile_names_show_as_text_and_run_nothing(self):
        with open(BOARDS, encoding="utf-8") as file:
            html = file.read()
        unprotected = os.path.join(PAGES, "leaderboards-without-policy.html")
        with open(unprotected, "w", encoding="utf-8") as file:
            file.write(re.sub(r'<meta http-equiv="Content-Security-Policy"[^>]*>\n', "", html))
        with open(unprotected, encoding="utf-8") as file:
            self.assertNotIn("Content-Security-Policy", file.read())
        for page in (TOOL_PAGE, TOOL_HOSTILE_BOARDS, TOOL_FAIR_BOARDS, BOARDS, unprotected,
                     LISTING):
            self.load(page)
            # An event of a pointer over every element, as a reader's would pass over it,
            self.js("document.querySelectorAll('body *').forEach(element =>"
                    " element.dispatchEvent(new MouseEvent('mouseover', {bubbles: true})))")
            # and a real pointer over each cell whose text is a would-be tag or attribute.
            hostile_cells = self.js("return Array.from(document.querySelectorAll("
                                    "'table.results td')).filter(td => /[<>\"]/.test("
                                    "td.textContent))")
            self.assertTrue(hostile_cells)
            for cell in hostile_cells:
                ActionChains(self.driver).move_to_element(cell).perform()
            self.assert_ran_nothing()
            if page == LISTING:
                files = [row["cells"][0] for row in self.table_rows(0)]
                self.assertEqual([files[i * 3 + 1] for i in range(5)], SHOWN_FILES)
                continue
            if page == TOOL_FAIR_BOARDS:
                shown = self.js("return Array.from(document.querySelectorAll('ul.items li'),"
                                " item => item.textContent)")
                self.assertTrue(any(item.startswith(f"Jon Okafor excluded: {HOSTILE_EXCLUSION} "
                                                    "hostile-drivers/Jon Okafor/")
                                    for item in shown), shown)
                continue
            if page == TOOL_HOSTILE_BOARDS:
                rows = [row["cells"] for index in range(len(self.driver.find_elements(
                    By.CSS_SELECTOR, "table.results"))) for row in self.table_rows(index)]
                self.assertIn(HOSTILE_DRIVER_FOLDER, {cells[1] for cells in rows})
                self.assertIn("hostile-drivers/" + HOSTILE_DRIVER_FOLDER + "/" +
                              HOSTILE_IMAGE_FILE, {cells[8] for cells in rows})
                self.assertIn("hostile/" + HOSTILE_SCRIPT_FILE, {cells[8] for cells in rows})
                continue
            if page == TOOL_PAGE:
                rows = [row["cells"] for row in self.table_rows(0)]
                self.assertTrue({"hostile/" + HOSTILE_IMAGE_FILE, "hostile/" + HOSTILE_SCRIPT_FILE}
                                <= {cells[0] for cells in rows})
                self.assertIn(["hostile/track.rpl", "<script>"], [cells[0:4:3] for cells in rows])
                self.assertEqual(self.js("return document.title"), TOOL_TITLE)
                continue
            rows = self.table_rows(1)
            self.assertEqual(sorted(row["cells"][8] for row in rows), sorted(SHOWN_FILES))
            self.assertIn(HOSTILE_DRIVER, [row["cells"][1] for row in rows])
            self.assertIn("Unknown car (F\u2400TO)", [row["cells"][3] for row in rows])
            self.assertEqual(self.js("return document.querySelectorAll('table')[1]"
                                     ".querySelector('.mark').title"), HOSTILE_REASON)
            self.assertEqual(self.js("return document.title"), 'Spring cup <round 2> & "finals"')
            data = json.loads(self.js("return document.getElementById('page-data').textContent"))
            self.assertEqual(data["title"], 'Spring cup <round 2> & "finals"')
            self.assertEqual([section["heading"] for section in data["sections"]],
                             ["ROAD1", HOSTILE_TRACK, "OVAL", "HILLS"])
            self.assertEqual(data["sections"][0]["best_time"], "00:59.80")
        self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, ".esc")), 7)

    # Only the page's own style and script may run, allowed by their hashes, recomputed here
    # from the texts in the file; nothing is loaded from anywhere.
    def test_policy_allows_exactly_the_inline_style_and_script(self):
        for page in (BOARDS, LISTING):
            with open(page, encoding="utf-8") as file:
                html = file.read()
            policy = re.search(r'http-equiv="Content-Security-Policy" content="([^"]*)"',
                               html).group(1)
            style, script = inline_code(html)

            def source(text):
                digest = hashlib.sha256(text.encode("utf-8")).digest()
                return "'sha256-" + base64.b64encode(digest).decode() + "'"

            self.assertEqual(policy, "default-src 'none'; style-src " + source(style) +
                             "; script-src " + source(script) +
                             "; base-uri 'none'; form-action 'none'")
            self.assertIsNone(re.search(r"(?i)url\(|@import|@font-face|https?:", style))
            self.load(page)
            self.assertEqual(self.js("return Array.from(document.querySelectorAll('[src], [href],"
                                     " [srcset], link, img, iframe, object, embed, use'),"
                                     " element => element.outerHTML)"),
                             ['<link rel="expect" href="#page-end" blocking="render">'])
            self.assertTrue(self.driver.find_element(By.ID, "controls").is_displayed(),
                            "the policy let the script run")

    # At a phone's width the page does not scroll sideways; wide tables scroll in their box.
    def test_a_phone_screen_needs_no_horizontal_page_scrolling(self):
        self.show_as(width=390, height=844, dark=False, phone=True)
        for page in (BOARDS, LISTING, TOOL_BOARDS):
            self.load(page)
            widths = self.js("return [innerWidth, document.documentElement.scrollWidth,"
                             " Math.max(...Array.from(document.querySelectorAll('.scroll'),"
                             "     box => box.scrollWidth - box.clientWidth))]")
            self.assertEqual(widths[0], 390)
            self.assertLessEqual(widths[1], 390, page)
            self.assertGreater(widths[2], 0, "the tables are wider than the phone")

    # Each chart's labels stay apart, inside the picture and big enough to read, on a desktop
    # and on a phone; the bars hold every finished time, and the best is the board's best, for
    # one entry and for 500.
    def test_charts_are_readable_for_one_entry_and_for_500(self):
        for width, height, phone in ((1280, 900, False), (390, 844, True)):
            self.show_as(width=width, height=height, dark=False, phone=phone)
            self.load(BOARDS)
            self.check_charts()

    def check_charts(self):
        charts = self.js("""return Array.from(document.querySelectorAll('.chart svg'), svg => {
            const box = svg.getBoundingClientRect();
            const labels = Array.from(svg.querySelectorAll('text'), text => {
                const b = text.getBoundingClientRect();
                return {text: text.textContent, x: b.x - box.x, y: b.y - box.y, width: b.width,
                        height: b.height};
            });
            return {width: box.width, height: box.height, labels,
                    bars: Array.from(svg.querySelectorAll('rect.bar title'), t => t.textContent)};
        })""")
        self.assertEqual(len(charts), 4)
        for chart, size, board in zip(charts, BOARD_SIZES, range(4)):
            for label in chart["labels"]:
                self.assertGreaterEqual(label["x"], 0, label)
                self.assertLessEqual(label["x"] + label["width"], chart["width"], label)
                self.assertGreaterEqual(label["y"], 0, label)
                self.assertLessEqual(label["y"] + label["height"], chart["height"], label)
                self.assertGreaterEqual(label["height"], 9, label)
            ticks = sorted((l for l in chart["labels"]
                            if re.fullmatch(r"\d+:\d\d(\.\d\d)?", l["text"])),
                           key=lambda l: l["x"])
            self.assertGreaterEqual(len(ticks), 3, chart["labels"])
            for left, right in zip(ticks, ticks[1:]):
                self.assertLess(left["x"] + left["width"], right["x"], (left, right))
            # Each time is an entry's, a driver's best: the counts are of drivers.
            counts = [int(re.search(r": (\d+) drivers?$", bar).group(1)) for bar in chart["bars"]]
            self.assertEqual(sum(counts), size)
            self.assertIn("drivers", [label["text"] for label in chart["labels"]])
            self.assertLessEqual(len(counts), 40)
            best = min(int(row["keys"][2]) for row in self.table_rows(board))
            best_text = f"{best // 6000:02}:{best // 100 % 60:02}.{best % 100:02}"
            self.assertIn("best " + best_text, [label["text"] for label in chart["labels"]])
        self.assertEqual(len(charts[2]["bars"]), 1)
        self.assertGreater(len(charts[3]["bars"]), 10, "500 times drawn as a shape")

    # A long name wraps in its cell, or shows its start and end with the whole as the cell's
    # title: the rank, the driver and the time of every row stay on the screen, on a desktop
    # and on a phone, and the listing's time on a desktop, its file on a phone.
    def test_long_names_keep_rank_driver_and_time_on_the_screen(self):
        for width, height, phone in ((1280, 900, False), (390, 844, True)):
            self.show_as(width=width, height=height, dark=False, phone=phone)
            for page, columns in ((TOOL_LONG_BOARDS, [0, 1, 2]),
                                  (TOOL_LONG_LISTING, [0] if phone else [0, 5])):
                with self.subTest(page=page, width=width):
                    self.load(page)
                    boxes = self.js("""
                        const table = document.querySelector('table.results');
                        return Array.from(table.tBodies[0].rows, row =>
                            arguments[0].map(column => {
                                const box = row.cells[column].getBoundingClientRect();
                                return [box.left, box.right, box.height];
                            }));""", columns)
                    self.assertEqual(len(boxes), len(LONG_DRIVERS))
                    for row in boxes:
                        for left, right, tall in row:
                            self.assertGreaterEqual(left, 0, row)
                            self.assertLessEqual(right, width, row)
                            self.assertLess(tall, 200, row)  # a few lines, not a column of them
                    rows = [row["cells"] for row in self.table_rows(0)]
                    shown = {cells[1] for cells in rows} if page == TOOL_LONG_BOARDS else \
                        {cells[0].split("/")[1] for cells in rows}
                    self.assertEqual(shown, set(LONG_DRIVERS))

    # The filter finds a shortened name by its middle, and sorting by driver orders the whole
    # names.
    def test_filter_and_sort_take_a_shortened_name_whole(self):
        self.load(TOOL_LONG_BOARDS)
        driver = LONG_DRIVERS[1]
        field = self.driver.find_element(By.ID, "filter")
        field.send_keys(driver[100:140])
        self.assertEqual([row["cells"][1] for row in self.table_rows(0) if not row["hidden"]],
                         [driver])
        field.clear()
        field.send_keys(Keys.BACKSPACE)
        self.heading_button(0, "Driver").click()
        self.assertEqual([row["cells"][1] for row in self.table_rows(0)],
                         sorted(LONG_DRIVERS, key=str.lower))

    # Screenshots for a person to look at: both pages, 1280 and 390 px wide, light and dark.
    def test_screenshots(self):
        for name, page in (("leaderboards", BOARDS), ("listing", LISTING),
                           ("tool-leaderboards", TOOL_BOARDS),
                           ("tool-leaderboards-fair", TOOL_FAIR_BOARDS),
                           ("tool-leaderboards-long", TOOL_LONG_BOARDS),
                           ("tool-listing-long", TOOL_LONG_LISTING)):
            for width, height, phone in ((1280, 900, False), (390, 844, True)):
                for scheme in ("light", "dark"):
                    self.show_as(width=width, height=height, dark=scheme == "dark", phone=phone)
                    self.load(page)
                    self.assertEqual(self.js("return matchMedia('(prefers-color-scheme: dark)')"
                                             ".matches"), scheme == "dark")
                    metrics = self.driver.execute_cdp_cmd("Page.getLayoutMetrics", {})
                    tall = min(metrics["cssContentSize"]["height"], 3200)
                    shot = self.driver.execute_cdp_cmd("Page.captureScreenshot", {
                        "format": "png", "captureBeyondViewport": True,
                        "clip": {"x": 0, "y": 0, "width": width, "height": tall, "scale": 1}})
                    path = os.path.join(SHOTS, f"{name}-{width}-{scheme}.png")
                    with open(path, "wb") as file:
                        file.write(base64.b64decode(shot["data"]))
                    self.assertGreater(os.path.getsize(path), 10000)


class WithoutScriptsTest(unittest.TestCase):
    # With JavaScript off the page is whole: every row shows, and the controls that need the
    # script stay hidden.
    def test_every_row_shows_without_scripts(self):
        driver = start_browser(scripts=False)
        for page, sizes, charts in ((BOARDS, BOARD_SIZES, 4), (LISTING, [40], 0)):
            driver.get(url(page))
            self.assertEqual(len(driver.find_elements(By.CSS_SELECTOR, ".chart svg")), charts)
            tables = driver.find_elements(By.CSS_SELECTOR, "table.results")
            self.assertEqual([len(t.find_elements(By.CSS_SELECTOR, "tbody tr")) for t in tables],
                             sizes)
            last_rows = [t.find_elements(By.CSS_SELECTOR, "tbody tr")[-1] for t in tables]
            self.assertTrue(all(row.is_displayed() for row in last_rows))
            self.assertFalse(driver.find_element(By.ID, "controls").is_displayed())
            self.assertIsNone(driver.find_element(By.TAG_NAME, "body").get_attribute("data-pwned"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
