// Writes results pages from fixed models, for the browser tests and for looking at them:
//   make_test_pages DIR                 DIR/leaderboards.html and DIR/listing.html
//   make_test_pages --listing-rows=N FILE   a plain listing of N replays, for bench/page.sh
// The boards hold hostile names, a board of one entry and one of 500; every text is made here.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "gamedata/reference_tables.hpp"
#include "replay/race_time.hpp"
#include "webpage/page_writer.hpp"

namespace {

using vrellix::webpage::Cell;
using vrellix::webpage::Column;
using vrellix::webpage::Mark;
using vrellix::webpage::Page;
using vrellix::webpage::Row;
using vrellix::webpage::Section;
using vrellix::webpage::SortKind;

// Names that try to end their place in the page. Each handler, if it ever ran, would leave a
// data-pwned attribute on the body, which the browser test looks for.
constexpr std::string_view HOSTILE_TRACK = "<script>document.body.dataset.pwned='track'</script>";
// The leading quote and bracket would close a double-quoted attribute and its tag. The image
// source cannot load, so onerror would run without any click.
constexpr std::string_view HOSTILE_IMAGE_FILE =
    "\"><img src=x onerror=\"document.body.dataset.pwned='image'\">.rpl";
// Aimed at page data kept inside a script element: an HTML parser ends that element at the first
// "</script>", even within a string literal.
constexpr std::string_view HOSTILE_SCRIPT_FILE =
    "</script><script>document.body.dataset.pwned='script'</script>.rpl";
// The counterpart for single-quoted attributes: the first quote would end the value, and the open
// title at the end would take up the quote that is left over.
constexpr std::string_view HOSTILE_ATTRIBUTE_REASON =
    "' onmouseover='document.body.dataset.pwned=1' title='";
// U+202E turns the direction of the text after it, so "lpr.exe" is displayed as "exe.rpl" and the
// name seems to end in .rpl.
constexpr std::string_view REORDERING_FILE = "race\u202Elpr.exe";
// Holds a line feed, two ASCII control characters and U+0085, a control character that takes two
// bytes in UTF-8.
constexpr std::string_view CONTROL_FILE = "two\nlines\x01\x7F\xC2\x85.rpl";
// 0xFF occurs nowhere in UTF-8, and 0xC3 starts a two-byte character but is followed by a plain
// "n".
constexpr std::string_view BROKEN_UTF8_FILE = "bad\xFF\xC3name.rpl";

constexpr std::array<std::string_view, 8> DRIVERS = {
    "Mara Lind", "Jon Okafor", "Ilse Brandt", "Teo Vasquez",
    "Rin Aoki",  "Sam Keller", "Ada Moritz",  "Ben Haroun",
};

// id is what lookupCar takes. colour has a meaning only together with the car, so colourName and
// swatchColour get the car number as well.
struct CarChoice {
    std::string_view id;
    std::uint8_t colour;
    std::uint8_t gear;
};

// Six cars against eight drivers: entry() picks both by remainder, so a pairing of driver and car
// comes back only after 24 entries.
constexpr std::array<CarChoice, 6> CARS = {{
    {.id = "FGTO", .colour = 0, .gear = 1},
    {.id = "PC04", .colour = 1, .gear = 0},
    {.id = "COUN", .colour = 2, .gear = 0},
    {.id = "ANSX", .colour = 5, .gear = 1},
    {.id = "JAGU", .colour = 3, .gear = 0},
    {.id = "AUDI", .colour = 6, .gear = 1},
}};

// The order here must match the order of the cells in boardRow. They are paired by position alone,
// so a column added or moved here needs the same change there.
std::vector<Column> boardColumns() {
    return {
        {.heading = "Rank", .sort = SortKind::Number, .searched = false},
        {.heading = "Driver", .sort = SortKind::Text, .searched = true},
        {.heading = "Time", .sort = SortKind::Number, .searched = false},
        {.heading = "Car", .sort = SortKind::Text, .searched = true},
        {.heading = "Gear", .sort = SortKind::Text, .searched = false},
        {.heading = "Colour", .sort = SortKind::Text, .searched = false},
        {.heading = "Opponent", .sort = SortKind::Text, .searched = false},
        {.heading = "Attempts", .sort = SortKind::Number, .searched = false},
        {.heading = "File", .sort = SortKind::Text, .searched = true},
    };
}

// mt19937's sequence is fixed by the standard; the distributions are not, so none is used.
constexpr std::uint32_t CROWD_SEED = 2024;
constexpr std::uint32_t LISTING_SEED = 7;

// value in decimal with leading zeros to digits places.
std::string numbered(std::size_t value, std::size_t digits) {
    // Longer values are kept whole: numbered(7, 3) gives "007" and numbered(1234, 3) gives "1234".
    // The comparison comes first because the unsigned subtraction would wrap around for them.
    std::string text = std::to_string(value);
    return std::string(text.size() < digits ? digits - text.size() : 0, '0') + text;
}

// The key carries the number beside its text for the columns sorted as numbers; compared as text,
// "10" would come before "9".
Cell numberCell(std::int64_t value) {
    return Cell{.text = std::to_string(value), .key = value, .swatch = std::nullopt};
}

Cell textCell(std::string_view text) {
    return Cell{.text = std::string(text), .key = std::nullopt, .swatch = std::nullopt};
}

// One replay of a board before formatting. It carries its own marks, so they stay with it when
// board() sorts.
struct Entry {
    std::string driver;
    // Time in hundredths of a second: 6235 is 62.35 seconds.
    unsigned hundredths = 0;
    CarChoice car;
    std::string opponent;
    unsigned attempts = 1;
    std::string file;
    std::vector<Mark> marks;
};

Row boardRow(const Entry& entry, unsigned rank) {
    // Looked up once, because the names of the car and of its colour and the swatch all depend on
    // this number.
    const int carNumber = vrellix::lookupCar(entry.car.id);
    return Row{
        .cells =
            {
                numberCell(rank),
                textCell(entry.driver),
                Cell{.text = vrellix::formatHundredths(entry.hundredths),
                     .key = entry.hundredths,
                     .swatch = std::nullopt},
                textCell(vrellix::carName(carNumber, entry.car.id)),
                textCell(vrellix::gearName(entry.car.gear)),
                Cell{.text = vrellix::colourName(entry.car.colour, carNumber),
                     .key = std::nullopt,
                     .swatch = vrellix::swatchColour(entry.car.colour, carNumber)},
                textCell(entry.opponent),
                numberCell(entry.attempts),
                textCell(entry.file),
            },
        .marks = entry.marks,
    };
}

// A board as the listing would make it: entries fastest first, ranked 1, 2, ...
Section board(std::string heading, std::vector<std::string> details, std::vector<Entry> entries) {
    // The sort is stable, so equal times keep the order they were given in. On ROAD1 entries 0 and
    // 6 both have 6235 and take ranks 4 and 5 in that order, the same on every run.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.hundredths < b.hundredths; });
    Section section{.heading = std::move(heading),
                    .details = std::move(details),
                    .chartTimes = std::vector<unsigned>{},
                    .columns = boardColumns(),
                    .rows = {}};
    std::vector<Row> rows;
    // The chart times and the rows are filled in one pass over the sorted entries, so position i
    // means the same replay in both, with rank i + 1.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        section.chartTimes->push_back(entries[i].hundredths);
        rows.push_back(boardRow(entries[i], static_cast<unsigned>(i + 1)));
    }
    // Must come before the next line, which moves the rows away.
    section.notes = vrellix::webpage::anyMarked(rows);
    section.rows = vrellix::webpage::fixedRows(std::move(rows));
    return section;
}

// Derives all but the time and file name from number by remainders, so a page is the same on each
// run. Number 4 gives driver Rin Aoki, car JAGU, opponentName(5) and 1 attempt; a multiple of 3
// gets "-" as its opponent. The remainders also keep the at() calls in range for any number.
Entry entry(std::size_t number, unsigned hundredths, std::string file) {
    return Entry{.driver = std::string(DRIVERS.at(number % DRIVERS.size())),
                 .hundredths = hundredths,
                 .car = CARS.at(number % CARS.size()),
                 .opponent = number % 3 == 0
                                 ? "-"
                                 : vrellix::opponentName(static_cast<std::uint8_t>(number % 6 + 1)),
                 .attempts = static_cast<unsigned>(number % 4 + 1),
                 .file = std::move(file),
                 .marks = {}};
}

Page leaderboards() {
    Page page{.title = "Spring cup <round 2> & \"finals\"",
              .generator = "vrellix test pages",
              .summary = {"Leaderboards of 530 replays on 4 tracks."},
              .sections = {}};

    std::vector<Entry> road = {
        entry(0, 6235, "entries/mara-road1.rpl"), entry(1, 5980, "entries/jon-road1.rpl"),
        entry(2, 7410, "entries/ilse-road1.rpl"), entry(3, 6102, "entries/teo-road1.rpl"),
        entry(4, 10050, "entries/rin-road1.rpl"), entry(5, 5999, "entries/sam-road1.rpl"),
        entry(6, 6235, "entries/ada-road1.rpl"),
    };
    // Marks are set by the index in the list above, so this must happen before board() sorts it.
    // Entry 4, the slowest with 10050, ends up in the last row with its warning.
    road[6].marks.push_back(
        Mark{.label = "duplicate", .reason = "the same file as entries/mara-road1.rpl"});
    road[4].marks.push_back(
        Mark{.label = "warning", .reason = "cut short after the finish; time as recorded"});
    page.sections.push_back(
        board("ROAD1", {"1748a8a2", "Road course 1 \"official\" <v2>"}, std::move(road)));

    // Each entry tries another kind of awkward text in the file column. The lines below do the
    // same for the driver, the car and the reason of a mark, and the heading carries the script
    // element.
    std::vector<Entry> hostile = {
        entry(1, 4521, std::string(HOSTILE_IMAGE_FILE)),
        entry(2, 4388, std::string(HOSTILE_SCRIPT_FILE)),
        entry(3, 4702, std::string(REORDERING_FILE)),
        entry(4, 4650, std::string(CONTROL_FILE)),
        entry(5, 4999, std::string(BROKEN_UTF8_FILE)),
    };
    hostile[0].driver = "<b onmouseover=\"document.body.dataset.pwned='driver'\">bold</b>";
    // The length is given because the id contains a zero byte: built from the pointer alone, the
    // view would end after "F". Gear 7 also lies outside the 0 and 1 that CARS uses.
    hostile[1].car = CarChoice{.id = std::string_view("F\0TO", 4), .colour = 2, .gear = 7};
    hostile[2].marks.push_back(
        Mark{.label = "warning", .reason = std::string(HOSTILE_ATTRIBUTE_REASON)});
    page.sections.push_back(board(std::string(HOSTILE_TRACK),
                                  {"deadbeef", "not an official track", "manual"},
                                  std::move(hostile)));

    // With a single entry the board has one row and one chart time, so there is no spread between
    // fastest and slowest.
    page.sections.push_back(
        board("OVAL", {"6568c328", "not an official track"}, {entry(7, 3580, "entries/oval.rpl")}));

    // 500 entries: a bell of times around 1:40 (a sum of four even draws) with a slow tail.
    std::mt19937 random(CROWD_SEED); // NOLINT(cert-msc32-c,cert-msc51-cpp): the same every run
    std::vector<Entry> crowd;
    // Four draws of 0 to 799 on top of 8400 give 8400 to 11596, with a mean of 9998, just under
    // 1:40. Each draw uses up one number of the sequence, so adding or leaving out a draw changes
    // the times that follow.
    for (std::size_t i = 0; i < 500; ++i) {
        unsigned time = 8400;
        for (int draw = 0; draw < 4; ++draw) {
            time += static_cast<unsigned>(random() % 800);
        }
        // Every seventh entry, 72 of the 500, gets up to 3999 more, so the slowest possible time
        // is 15595. The other entries draw nothing here.
        time += i % 7 == 0 ? static_cast<unsigned>(random() % 4000) : 0;
        crowd.push_back(entry(i, time, "crowd/entry-" + numbered(i, 3) + ".rpl"));
    }
    page.sections.push_back(board("HILLS", {"925c742f", "Hill climb", "auto"}, std::move(crowd)));
    return page;
}

// One table of records, its columns those of the records.
Page listing(std::size_t count, bool hostile) {
    Page page{.title = "Replays",
              .generator = "vrellix test pages",
              .summary = {std::to_string(count) + " replays, some not read whole."},
              .sections = {}};
    // chartTimes stays nullopt here, where board() fills it: this table mixes tracks and has rows
    // without a time. The cells pushed in the loop below must follow the order of these eleven
    // columns.
    Section table{.heading = {},
                  .details = {},
                  .chartTimes = std::nullopt,
                  .columns =
                      {
                          {.heading = "File", .sort = SortKind::Text, .searched = true},
                          {.heading = "OK", .sort = SortKind::Text, .searched = false},
                          {.heading = "Error", .sort = SortKind::Text, .searched = false},
                          {.heading = "Track", .sort = SortKind::Text, .searched = false},
                          {.heading = "Track ID", .sort = SortKind::Text, .searched = false},
                          {.heading = "Time", .sort = SortKind::Number, .searched = false},
                          {.heading = "Finished", .sort = SortKind::Text, .searched = false},
                          {.heading = "Car", .sort = SortKind::Text, .searched = true},
                          {.heading = "Gear", .sort = SortKind::Text, .searched = false},
                          {.heading = "Colour", .sort = SortKind::Text, .searched = false},
                          {.heading = "Opponent", .sort = SortKind::Text, .searched = false},
                      },
                  .rows = {}};
    constexpr std::array<std::string_view, 5> TRACKS = {"DEMO", "ROAD1", "HILLS", "CITY8", "OVAL"};
    constexpr std::array<std::string_view, 5> TRACK_IDS = {"1748a8a2", "3f0c9d21", "925c742f",
                                                           "b7e01c55", "6568c328"};
    // Finished races first by time, then unfinished ones by time, as --sort=time orders them.
    constexpr std::int64_t UNFINISHED = 10'000'000;
    std::mt19937 random(LISTING_SEED); // NOLINT(cert-msc32-c,cert-msc51-cpp): the same every run
    std::vector<Row> rows;
    for (std::size_t i = 0; i < count; ++i) {
        const CarChoice car = CARS.at(i % CARS.size());
        const int carNumber = vrellix::lookupCar(car.id);
        // A hundred replays share a folder: i = 12345 gives "races/123/race-012345.rpl".
        const std::string name =
            "races/" + numbered(i / 100, 3) + "/race-" + numbered(i, 6) + ".rpl";
        // Rows 5, 22, 39 and so on fail; rows 2, 7, 12 and so on are unfinished. Row 22 is both,
        // and then failure decides: its time and finish stay empty.
        const bool failed = i % 17 == 5;
        const bool finished = i % 5 != 2;
        // Gives 2000 to 29995 in steps of 5. The draw is made for failed rows too, although they
        // don't show it, so a row's time depends on its index alone and not on which rows before
        // it failed.
        const unsigned hundredths = (400 + static_cast<unsigned>(random() % 5600)) * 5;
        Row row;
        row.cells.push_back(textCell(name));
        row.cells.push_back(textCell(failed ? "no" : "yes"));
        row.cells.push_back(textCell(failed ? "100: Replay is cut short" : ""));
        // Name and id are taken at the same index, so a track keeps one id throughout the table.
        // The two arrays must stay in step.
        row.cells.push_back(textCell(TRACKS.at(i % TRACKS.size())));
        row.cells.push_back(textCell(TRACK_IDS.at(i % TRACKS.size())));
        // A failed row still gets both cells, empty and without a key. Leaving them out would
        // shift the car and all later cells two columns to the left.
        if (failed) {
            row.cells.push_back(textCell(""));
            row.cells.push_back(textCell(""));
        } else {
            // The offset is larger than any time made here, so an unfinished race sorts behind all
            // finished ones: 2000 becomes 10002000, while the slowest finished key is 29995. The
            // text shows the time without the offset.
            row.cells.push_back(Cell{.text = vrellix::formatHundredths(hundredths),
                                     .key = finished ? hundredths : UNFINISHED + hundredths,
                                     .swatch = std::nullopt});
            row.cells.push_back(textCell(finished ? "yes" : "no"));
        }
        row.cells.push_back(textCell(vrellix::carName(carNumber, car.id)));
        row.cells.push_back(textCell(vrellix::gearName(car.gear)));
        row.cells.push_back(Cell{.text = vrellix::colourName(car.colour, carNumber),
                                 .key = std::nullopt,
                                 .swatch = vrellix::swatchColour(car.colour, carNumber)});
        row.cells.push_back(textCell(
            i % 3 == 0 ? "-" : vrellix::opponentName(static_cast<std::uint8_t>(i % 6 + 1))));
        rows.push_back(std::move(row));
    }
    if (hostile) {
        const std::array<std::string_view, 5> files = {HOSTILE_IMAGE_FILE, HOSTILE_SCRIPT_FILE,
                                                       REORDERING_FILE, CONTROL_FILE,
                                                       BROKEN_UTF8_FILE};
        // Replaces the file names of rows 1, 4, 7, 10 and 13, leaving ordinary rows between them.
        // A listing with these names therefore needs at least 14 rows, or at() throws; main asks
        // for 40.
        for (std::size_t i = 0; i < files.size(); ++i) {
            rows.at(i * 3 + 1).cells.at(0).text = std::string(files.at(i));
        }
        // Cell 3 is the Track column; row 2 is not among the rows renamed above.
        rows.at(2).cells.at(3).text = std::string(HOSTILE_TRACK);
    }
    table.rows = vrellix::webpage::fixedRows(std::move(rows));
    page.sections.push_back(std::move(table));
    return page;
}

// Reports whether the whole page reached the disk. An error from writePage ends the call before
// the file is opened, so a page that is already there keeps its content.
bool writeFile(const std::filesystem::path& path, const Page& page) {
    const vrellix::webpage::WrittenPage written = vrellix::webpage::writePage(page);
    if (written.error != 0) {
        (void)std::fprintf(stderr, "make_test_pages: no page: error %d\n", written.error);
        return false;
    }
    // Binary mode writes the document byte for byte; text mode on Windows would turn each line
    // feed into two characters.
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.string().c_str());
        return false;
    }
    const bool whole = std::fwrite(written.document.data(), 1, written.document.size(), file) ==
                       written.document.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // as well, because buffered bytes may only be written, and fail, at that point.
    return std::fclose(file) == 0 && whole;
}

} // namespace

// Exit codes: 0 when the pages were written, 1 when one could not be, 2 for a wrong command line.
int main(int argc, char** argv) {
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    constexpr std::string_view ROWS_OPTION = "--listing-rows=";
    // This form writes to FILE as given and makes no directory for it. The listing is plain, so a
    // row count below 14 works too.
    if (words.size() == 2 && words[0].starts_with(ROWS_OPTION)) {
        const std::size_t count = std::stoul(std::string(words[0].substr(ROWS_OPTION.size())));
        return writeFile(std::string(words[1]), listing(count, false)) ? 0 : 1;
    }
    if (words.size() != 1) {
        (void)std::fputs("usage: make_test_pages DIR | make_test_pages --listing-rows=N FILE\n",
                         stderr);
        return 2;
    }
    const std::filesystem::path directory(words[0]);
    // Makes missing parent directories and accepts a directory that is already there, so pages can
    // be written again in the same place.
    std::filesystem::create_directories(directory);
    // The listing is neither built nor written when the leaderboards fail, and either failure
    // gives exit code 1.
    const bool written = writeFile(directory / "leaderboards.html", leaderboards()) &&
                         writeFile(directory / "listing.html", listing(40, true));
    return written ? 0 : 1;
}
