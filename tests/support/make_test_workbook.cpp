// Writes a workbook from a fixed model with the spreadsheet writer, for the tests that read it
// back and for the benchmark; built with the tests only.
//   make_test_workbook [--force] [--model=FILE] [--rows-per-sheet=N]
//                      leaderboard|listing|records=N OUTPUT
// leaderboard: board sheets whose names must be cut, cleaned or numbered, and "Replays" with
// hostile and tricky texts; listing: "Replays" alone; records=N: N rows shaped like the
// listing's records. --model writes the model as JSON for the test to compare with (a text
// that is no UTF-8 as a list of its bytes); --rows-per-sheet gives the writer fewer rows a sheet
// than a sheet holds, so that a test sees sheets go on in others without a million rows. Exit
// codes: 0 written, 1 failed (the error number, or "interrupted", on standard error), 3 the name
// exists, 4 it is standard output, 5 too large.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/xlsx_writer.hpp"
#include "system/process.hpp"

namespace {

using namespace vrellix::spreadsheet;
using Json = nlohmann::ordered_json;
using namespace std::string_literals;

// Position alone ties these 23 names to the cells of recordRow, so a column added or moved here
// must be added or moved there too.
const std::vector<std::string> RECORD_COLUMNS = {"file",           "ok",
                                                 "error_number",   "error_text",
                                                 "size",           "sha256",
                                                 "layout",         "track",
                                                 "track_sha256",   "frames",
                                                 "finished",       "time",
                                                 "hundredths",     "player_car_id",
                                                 "player_car",     "player_gear",
                                                 "player_colour",  "opponent_number",
                                                 "opponent_name",  "opponent_car_id",
                                                 "opponent_car",   "opponent_gear",
                                                 "opponent_colour"};

// In the order of the seven cells that board puts in a row.
const std::vector<std::string> BOARD_COLUMNS = {"rank", "time",  "hundredths", "attempts",
                                                "car",  "track", "file"};

// These wrappers fix the cell's type, which a bare number would not show: 2007 is an Integer
// through integer and a RaceTime through raceTime, and cellJson writes the two under different
// keys.
Cell text(std::string value) {
    return Text{std::move(value)};
}
Cell integer(std::int64_t value) {
    return Integer{value};
}
Cell boolean(bool value) {
    return Boolean{value};
}
Cell raceTime(std::uint32_t hundredths) {
    return RaceTime{hundredths};
}
// No value at all, which the model shows as null; a Text without characters would be {"text": ""}.
const Cell EMPTY = std::monostate{};

// Gives 64 hexadecimal digits, the length of a SHA-256, from a linear congruential generator that
// wraps at 64 bits. The same seed gives the same digits on every run.
std::string hexDigits(std::uint64_t seed) {
    std::string digits;
    for (int i = 0; i < 64; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // Takes bits 59 to 62, because the low bits of such a generator repeat after short
        // periods.
        digits += "0123456789abcdef"[(seed >> 59) & 0xF];
    }
    return digits;
}

// One record as the listing's CSV columns hold it.
Row recordRow(std::string file, std::string track, std::string carId, std::string opponent,
              std::uint32_t hundredths, bool finished) {
    // The error cells stay empty because ok is true. A frame lasts five hundredths, and a finished
    // race has 20 still frames more: 21525 / 5 + 20 = 4325. An unfinished 123 gives 24, the
    // division dropping the rest.
    return {text(std::move(file)),
            boolean(true),
            EMPTY,
            EMPTY,
            integer(6153),
            text(hexDigits(hundredths)),
            integer(26),
            text(std::move(track)),
            text(hexDigits(hundredths + 1)),
            integer(hundredths / 5 + (finished ? 20 : 0)),
            boolean(finished),
            raceTime(hundredths),
            integer(hundredths),
            text(std::move(carId)),
            text("Ferrari GTO"),
            text("auto"),
            text("Ferrari red"),
            integer(5),
            text(std::move(opponent)),
            text("PC04"),
            text("Porsche Carrera 4"),
            text("manual"),
            text("dark red")};
}

// Texts a spreadsheet program would take for something else, and texts no cell can hold as
// they are.
std::vector<Row> hostileRecords() {
    std::vector<Row> rows;
    rows.push_back(recordRow("races/demo.rpl", "DEMO", "FGTO", "Helen Wheels", 21525, true));
    rows.push_back(recordRow("=HYPERLINK(\"http://example.invalid\",\"x\").rpl", "007", "=1+1",
                             "Felix \u00C5ngstr\u00F6m", 4090, true));
    rows.push_back(recordRow("1E3.rpl", "1E3", "\0\0AB"s, "MAR-12", 36000, false));
    rows.push_back(recordRow("0042", "0042", "+1-2", "@SUM(A1)", 123, false));
    rows.push_back(recordRow("ctl/\x01\x07\x1b[31m\x7f.rpl", "_x0041_", "_X00e9_",
                             "tab\there line\nend", 999999, true));
    rows.push_back(recordRow(" spaced \xC2\x85 ", "TRUE", "\xF0\x9F\x8F\x81",
                             "\xE8\xB5\x9B\xE8\xBD\xA6 e\xCC\x81", 6000, true));
    rows.push_back(
        recordRow("not utf-8 \xFF\xFE\x80.rpl", "\u2400", "\uFFFE\uFFFF", "12:30", 1, true));
    // A replay that could not be opened: every field but file, ok and error is missing.
    rows.push_back(
        {text("missing.rpl"), boolean(false), integer(2), text("No such file or directory")});
    rows.push_back(recordRow(std::string(40000, 'x') + ".rpl", "LONG", "LONG", "3.14", 0, false));
    // 16,400 racing cars: 32,800 units of UTF-16, more than a cell holds in fewer characters.
    std::string cars;
    for (int i = 0; i < 16400; ++i) {
        cars += "\U0001F3CE";
    }
    rows.push_back(recordRow(cars, "CARS", "CARS", "", 1, false));
    return rows;
}

Sheet board(std::string name, const std::string& track) {
    std::vector<Row> rows;
    for (std::int64_t rank = 1; rank <= 3; ++rank) {
        const auto hundredths = static_cast<std::uint32_t>(2000 * rank + 7);
        rows.push_back({integer(rank), raceTime(hundredths), integer(hundredths), integer(4 - rank),
                        text("Ferrari GTO"), text(track),
                        text("races/" + track + "-" + std::to_string(rank) + ".rpl")});
    }
    return Sheet{.name = std::move(name),
                 .keepsName = false,
                 .header = BOARD_COLUMNS,
                 .rows = fixedRows(std::move(rows))};
}

Sheet replays(RowSource rows) {
    return {
        .name = "Replays", .keepsName = true, .header = RECORD_COLUMNS, .rows = std::move(rows)};
}

Workbook leaderboard() {
    Workbook workbook;
    workbook.sheets.push_back(board("OVAL", "OVAL"));
    workbook.sheets.push_back(board("oval", "oval"));
    workbook.sheets.push_back(board("Replays", "Replays"));
    workbook.sheets.push_back(board("A track name far longer than any sheet", "LONGNAME"));
    workbook.sheets.push_back(board("A track name far longer than any sheet", "LONGNAME2"));
    workbook.sheets.push_back(board("a/b:c*d?[e]\\f", "SLASHES"));
    workbook.sheets.push_back(board("'quoted'", "QUOTED"));
    workbook.sheets.push_back(board("", ""));
    workbook.sheets.push_back(board("history", "HISTORY"));
    workbook.sheets.push_back(replays(fixedRows(hostileRecords())));
    return workbook;
}

Workbook listing() {
    Workbook workbook;
    workbook.sheets.push_back(replays(fixedRows(hostileRecords())));
    return workbook;
}

// Rows like a batch of replays: five tracks, all times different; each made as it is written,
// as the listing makes its rows.
Workbook records(std::size_t count) {
    Workbook workbook;
    workbook.sheets.push_back(replays(RowSource{
        .count = count, .make = [](std::size_t index) {
            constexpr std::array<std::string_view, 5> TRACKS = {"DEMO", "OVAL", "HILLS", "ROAD1",
                                                                "CITY"};
            std::string file = "races/race-" + std::to_string(1000000 + index).substr(1) + ".rpl";
            const auto hundredths = static_cast<std::uint32_t>(2000 + (index * 7919) % 28000);
            return recordRow(std::move(file), std::string(TRACKS.at(index % TRACKS.size())), "FGTO",
                             "Helen Wheels", hundredths, index % 3 != 0);
        }}));
    return workbook;
}

// The JSON library checks the encoding in dump, not when the value is made, and throws on bytes
// that are no UTF-8.
bool isUtf8(const std::string& value) {
    try {
        (void)Json(value).dump();
        return true;
    } catch (const Json::exception&) {
        return false;
    }
}

Json cellJson(const Cell& cell) {
    if (const auto* number = std::get_if<Integer>(&cell)) {
        return {{"integer", number->value}};
    }
    if (const auto* flag = std::get_if<Boolean>(&cell)) {
        return {{"boolean", flag->value}};
    }
    if (const auto* time = std::get_if<RaceTime>(&cell)) {
        return {{"hundredths", time->hundredths}};
    }
    if (const auto* words = std::get_if<Text>(&cell)) {
        if (isUtf8(words->value)) {
            return {{"text", words->value}};
        }
        // Becomes a list of numbers, 0xFF as 255; as a JSON string, these bytes would make the
        // dump of the whole model throw.
        return {{"bytes", std::vector<std::uint8_t>(words->value.begin(), words->value.end())}};
    }
    return nullptr;
}

Json modelJson(const Workbook& workbook) {
    Json sheets = Json::array();
    for (const Sheet& sheet : workbook.sheets) {
        Json rows = Json::array();
        for (std::size_t index = 0; index < sheet.rows.count; ++index) {
            Json cells = Json::array();
            for (const Cell& cell : sheet.rows.make(index)) {
                cells.push_back(cellJson(cell));
            }
            rows.push_back(cells);
        }
        sheets.push_back({{"name", sheet.name}, {"header", sheet.header}, {"rows", rows}});
    }
    return {{"sheets", sheets}};
}

int usage() {
    (void)std::fputs("usage: make_test_workbook [--force] [--model=FILE] [--rows-per-sheet=N] "
                     "leaderboard|listing|records=N OUTPUT\n",
                     stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool force = false;
    std::string modelFile;
    std::size_t rowsPerSheet = MAX_SHEET_ROWS - 1;
    std::vector<std::string_view> operands;
    for (int index = 1; index < argc; ++index) {
        const std::string_view word = argv[index];
        if (word == "--force") {
            force = true;
        } else if (word.starts_with("--model=")) {
            modelFile = word.substr(8);
        } else if (word.starts_with("--rows-per-sheet=")) {
            rowsPerSheet = std::stoul(std::string(word.substr(17)));
        } else {
            operands.push_back(word);
        }
    }
    if (operands.size() != 2) {
        return usage();
    }
    Workbook workbook;
    if (operands[0] == "leaderboard") {
        workbook = leaderboard();
    } else if (operands[0] == "listing") {
        workbook = listing();
    } else if (operands[0].starts_with("records=")) {
        workbook = records(std::stoul(std::string(operands[0].substr(8))));
    } else {
        return usage();
    }
    vrellix::installInterruptHandler(); // as the listing has it when it writes a workbook
    if (!modelFile.empty()) {
        std::ofstream(modelFile) << modelJson(workbook).dump() << '\n';
    }
    const WorkbookOutcome outcome = writeWorkbook(operands[1], workbook, force, rowsPerSheet);
    switch (outcome.result) {
    case WorkbookResult::Written:
        return 0;
    case WorkbookResult::NameTaken:
        (void)std::fputs("name taken\n", stderr);
        return 3;
    case WorkbookResult::StandardOutput:
        (void)std::fputs("standard output\n", stderr);
        return 4;
    case WorkbookResult::TooLarge:
        (void)std::fputs("too large\n", stderr);
        return 5;
    case WorkbookResult::Failed:
        break;
    }
    if (outcome.failure.interrupted) {
        (void)std::fputs("interrupted\n", stderr);
    } else {
        (void)std::fprintf(stderr, "failed: error %d\n", outcome.failure.errorNumber);
    }
    return 1;
}
