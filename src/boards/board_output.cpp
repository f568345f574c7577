// A record's facts for the boards are a flags byte, texts and numbers in the packed form of
// records/packed_values; the boards are written from them and, for the page and the
// workbook, from the records' cells of the same input order.
#include "boards/board_output.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "boards/board_ranking.hpp"
#include "boards/name_folding.hpp"
#include "records/packed_values.hpp"
#include "records/records_page.hpp"
#include "records/records_workbook.hpp"
#include "records/table_layout.hpp"
#include "replay/race_time.hpp"
#include "system/error_text.hpp"
#include "text/display_width.hpp"
#include "text/utf8.hpp"

namespace vrellix::boards {

using boards::Attempt;
using boards::Board;
using boards::RankedEntry;
using records::appendCsvText;
using records::appendJsonText;
using records::appendPackedByte;
using records::appendPackedNumber;
using records::appendPackedText;
using records::CellColumn;
using records::CellLayout;
using records::cellText;
using records::CollectedRecords;
using records::colourTableCell;
using records::LayoutColumn;
using records::OutputFormat;
using records::OutputSettings;
using records::PackedReader;
using records::RecordCells;
using records::ReplayRecord;
using records::ShortTrackIds;
using records::TableCell;
using records::TableLayout;
using records::tableStyle;
using records::tableText;
using records::TERMINAL_NARROWING;
using records::Value;

namespace {

// The flags are one bit apiece and fill the byte from 1 to 128, so a ninth would need a wider
// field. appendBoardFacts sets them and readFacts tests them: a finished replay on a board, with
// no driver and no official name, is 1 + 2 + 64 + 128 = 195.
constexpr std::uint8_t READ_WHOLE = 1U;
// Set only together with READ_WHOLE, FINISHED and RANKED_TRACK, and only for a record that has a
// track digest.
constexpr std::uint8_t ON_BOARD = 2U;
// The packed form writes an absent driver and an empty name alike, as an empty text; this bit
// tells them apart. HAS_OFFICIAL does the same for the official track's name.
constexpr std::uint8_t HAS_DRIVER = 4U;
constexpr std::uint8_t HAS_OFFICIAL = 8U;
constexpr std::uint8_t ON_REFERENCE = 16U;   // on the reference track (a season's round's)
constexpr std::uint8_t DRIVER_GAVE_UP = 32U; // --driver's pattern gave up on the path
constexpr std::uint8_t FINISHED = 64U;
constexpr std::uint8_t RANKED_TRACK = 128U; // a track that has boards (--track's, a round's)
constexpr std::string_view NOT_OFFICIAL = "not an official track";
constexpr std::string_view MEMBER_MARK = " \u00bb ";
constexpr std::string_view LEFT_OFF_SHEET = "Left off";

// One record's facts read back: views into the packed bytes.
struct BoardFacts {
    // Its texts are views too, so a copy of the attempt stays valid as long as the packed bytes
    // do, not just as long as this struct.
    Attempt attempt;
    std::string_view member;   // of a replay inside an archive, shown after the archive's path
    // Empty when appendBoardLines did not keep the record's lines.
    std::string_view jsonLine; // the record's, with its LF, when JSON is asked for
    std::string_view csvLine;  // the same, of CSV
    std::string_view time;
    std::string_view car;
    std::string_view gear;
    std::string_view colour;
    std::optional<std::string_view> opponent; // the opponent's name, when the race had one
    std::string_view warnings;                // the codes of the record's warnings, joined by ", "
    std::uint32_t swatch = 0;
    // Kept one higher so that error 0 stays apart from no error: error 0 is held as 1, error 7 as
    // 8.
    std::uint32_t errorNumber = 0; // the record's error's number + 1, or 0 for none
    bool onReference = false;
    bool driverGaveUp = false;
    bool finished = false;
    bool rankedTrack = false;
};

// The fields have no names or tags in the bytes, so they are read in exactly the order in which
// appendBoardFacts and then appendBoardLines wrote them. A field added, dropped or moved there
// must be changed here in the same place.
BoardFacts readFacts(std::string_view bytes) {
    PackedReader reader(bytes);
    BoardFacts facts;
    Attempt& attempt = facts.attempt;
    std::uint8_t flags = 0;
    std::string_view driver;
    std::string_view official;
    std::uint32_t hadOpponent = 0;
    std::string_view opponent;
    // The chain stops at the first field that cannot be read, since what follows it would be read
    // from the wrong place.
    const bool whole =
        reader.byte(flags) && reader.number(attempt.round) && reader.text(attempt.path) &&
        reader.text(driver) && reader.text(attempt.sha256) && reader.text(official) &&
        reader.text(attempt.track) && reader.text(attempt.trackSha256) &&
        reader.text(attempt.per) && reader.number(attempt.hundredths) &&
        reader.text(facts.member) && reader.text(facts.time) && reader.text(facts.car) &&
        reader.text(facts.gear) && reader.text(facts.colour) && reader.number(facts.swatch) &&
        reader.number(hadOpponent) && reader.text(opponent) && reader.text(attempt.framesSha256) &&
        reader.text(facts.warnings) && reader.number(facts.errorNumber) &&
        reader.text(facts.jsonLine) && reader.text(facts.csvLine);
    if (!whole) { // never so for the bytes appendBoardFacts made: such a record is on no board
        // What was read before the failure is thrown away, so that no half-filled record goes on
        // to the ranking.
        return BoardFacts{};
    }
    attempt.readWhole = (flags & READ_WHOLE) != 0;
    attempt.onBoard = (flags & ON_BOARD) != 0;
    // An unset bit leaves attempt.driver without a value, which the outputs show as "-", null or
    // an empty cell, where a set bit with an empty text is a driver whose name is empty.
    if ((flags & HAS_DRIVER) != 0) {
        attempt.driver = driver;
    }
    if ((flags & HAS_OFFICIAL) != 0) {
        attempt.official = official;
    }
    // The opponent's mark is a number of its own in the bytes, as the eight bits of the flags are
    // all taken.
    if (hadOpponent != 0) {
        facts.opponent = opponent;
    }
    facts.onReference = (flags & ON_REFERENCE) != 0;
    facts.driverGaveUp = (flags & DRIVER_GAVE_UP) != 0;
    facts.finished = (flags & FINISHED) != 0;
    facts.rankedTrack = (flags & RANKED_TRACK) != 0;
    return facts;
}

// The file of the record: the path without the member's part.
std::string_view recordFile(const BoardFacts& facts) {
    const std::string_view path = facts.attempt.path;
    // Undoes the joining in appendBoardFacts, which wrote file, "/" and member: of "a.zip/b.rpl"
    // (11 bytes) with the member "b.rpl" (5) the first 11 - 5 - 1 = 5 bytes remain, "a.zip". Both
    // lengths are in bytes, so names of any script are cut at the right place.
    return facts.member.empty() ? path : path.substr(0, path.size() - facts.member.size() - 1);
}

// The path as the listing's table shows it: an archive's, then " » " and the member's.
std::string shownPath(const BoardFacts& facts) {
    const std::string_view path = facts.attempt.path;
    if (facts.member.empty()) {
        return tableText(path);
    }
    // The two parts are escaped apart and the mark is put between them afterwards, so the mark
    // itself does not go through the escaping.
    std::string shown = tableText(recordFile(facts));
    shown += MEMBER_MARK;
    shown += tableText(facts.member);
    return shown;
}

// The same as text for JSON, the page and the workbook, which escape it in their own ways: an
// exclusion's key names a member so too.
std::string plainPath(const BoardFacts& facts) {
    if (facts.member.empty()) {
        return validUtf8(facts.attempt.path);
    }
    // Only the bytes are made valid UTF-8 here; escaping it as well would escape the text twice
    // once the format does its own.
    std::string plain = validUtf8(recordFile(facts));
    plain += MEMBER_MARK;
    plain += validUtf8(facts.member);
    return plain;
}

// The path as the table of settings shows it (a post's table without the terminal's escapes).
std::string cellPath(const BoardFacts& facts, const OutputSettings& settings) {
    // The terminal's form goes through tableText; the other formats leave the escaping to
    // cellText, which is told the format by the settings.
    if (settings.format == OutputFormat::Table) {
        return shownPath(facts);
    }
    std::string shown = cellText(recordFile(facts), settings);
    if (!facts.member.empty()) {
        shown += MEMBER_MARK;
        shown += cellText(facts.member, settings);
    }
    return shown;
}

// Takes off one LF at most and leaves a line without one, or an empty line, as it is. It lets a
// finished JSON line be put inside a larger object, and the CSV header be split into names without
// the LF sticking to the last.
std::string_view withoutLineEnd(std::string_view line) {
    return line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
}

// For a split by gear or by car; callers ask only when per is not None, which would otherwise be
// called "car_id" here. The name is a JSON key and, after "board_", a CSV column; sheets() spells
// the same two column names out by itself, so a change belongs in both.
std::string_view perName(BoardSplit per) {
    return per == BoardSplit::Gear ? "gear" : "car_id";
}

// The board's heading and details as people read them.
std::vector<std::string> boardDetails(const Attempt& first, BoardSplit per,
                                      const ShortTrackIds& trackIds) {
    // The order is the short id of the track, then whether it is official, then the gear or car of
    // the split, and the heading of the table and the page's details both keep it. The constructor
    // has noted the digests of all attempts in trackIds before any of them is asked for here.
    std::vector<std::string> details{std::string(trackIds.shortId(first.trackSha256))};
    details.push_back(first.official ? "official: " + std::string(*first.official)
                                     : std::string(NOT_OFFICIAL));
    if (per != BoardSplit::None) {
        details.push_back((per == BoardSplit::Gear ? "gear: " : "car: ") + std::string(first.per));
    }
    return details;
}

// What a board's column shows: each format makes its cells of it.
enum class BoardValue : std::uint8_t {
    // tableRow, pageCell and sheetColumns switch on these values. A new one needs its case in
    // tableRow above all: without it the row would be a cell short and the cells after it would
    // stand under the wrong columns.
    Rank,
    Driver,
    Time,
    Gap, // behind the board's first
    Car,
    Gear,
    Colour,
    Attempts,
    Marks, // the table's note after the path, the page's badges, the workbook's Marks, Excluded
    File,  // an archive's member after it (the workbook's File, Member)
    Opponent,
};

// A board's columns in the order people read them: the one list of them that the table, the
// page and the workbook take theirs from, those --columns names in its order, or by default
// those each one shows. Texts are arrays of characters, not views, so that the static program
// has no pointer of the table's to relocate at every start-up.
struct BoardColumn {
    // The defaults are those of a plain text column shown everywhere, so an entry of BOARD_COLUMNS
    // states just what differs.
    BoardValue value = BoardValue::Rank;
    // Ten characters with the closing zero, so at most nine letters: "attempts" takes nine places
    // of the ten. A longer literal does not compile.
    char name[10]{};        // as --columns names it
    char heading[10]{};     // the table's ("" for the marks' note)
    char pageHeading[10]{}; // the page's ("" for the marks' badges)
    webpage::SortKind sort = webpage::SortKind::Text;
    bool searched = false; // by the page's filter box
    bool inTable = true;   // by default
    bool onPage = true;
    bool inSheet = true; // by default: the record's other fields follow these, in record order
};

using webpage::SortKind;
// A column is known in this file by its place in this list: chosenColumns returns such places,
// tableRow makes its cells in this order and the table's widths are kept by it. The count must be
// kept in step with the entries: too few entries would leave nameless Rank columns at the end.
constexpr std::array<BoardColumn, 11> BOARD_COLUMNS = {{
    {.value = BoardValue::Rank,
     .name = "rank",
     .heading = "RANK",
     .pageHeading = "Rank",
     .sort = SortKind::Number},
    {.value = BoardValue::Driver,
     .name = "driver",
     .heading = "DRIVER",
     .pageHeading = "Driver",
     .searched = true},
    {.value = BoardValue::Time,
     .name = "time",
     .heading = "TIME",
     .pageHeading = "Time",
     .sort = SortKind::Number},
    {.value = BoardValue::Gap,
     .name = "gap",
     .heading = "GAP",
     .pageHeading = "Gap",
     .sort = SortKind::Number},
    {.value = BoardValue::Car,
     .name = "car",
     .heading = "CAR",
     .pageHeading = "Car",
     .searched = true},
    {.value = BoardValue::Gear, .name = "gear", .heading = "GEAR", .pageHeading = "Gear"},
    {.value = BoardValue::Colour, .name = "colour", .heading = "COLOUR", .pageHeading = "Colour"},
    {.value = BoardValue::Attempts,
     .name = "attempts",
     .heading = "ATTEMPTS",
     .pageHeading = "Attempts",
     .sort = SortKind::Number},
    {.value = BoardValue::Marks, .name = "marks"},
    {.value = BoardValue::File,
     .name = "file",
     .heading = "FILE",
     .pageHeading = "File",
     .searched = true},
    {.value = BoardValue::Opponent, // a field of the record: the workbook has it among those
     .name = "opponent",
     .heading = "OPPONENT",
     .pageHeading = "Opponent",
     .inTable = false,
     .inSheet = false},
}};

// The columns chosen, as places in BOARD_COLUMNS: those of names in their order, or with none
// those that the format shows by default.
std::vector<std::size_t> chosenColumns(std::span<const std::string> names,
                                       bool BoardColumn::*byDefault) {
    // byDefault points to the member (inTable, onPage or inSheet) that says what a format shows
    // unasked, so one function serves the three. The names "time" and "driver" give the places 2
    // and 1, in that order.
    std::vector<std::size_t> chosen;
    if (names.empty()) {
        for (std::size_t i = 0; i < BOARD_COLUMNS.size(); ++i) {
            if (BOARD_COLUMNS[i].*byDefault) {
                chosen.push_back(i);
            }
        }
    }
    // With no names this loop does nothing and the defaults stand. A name that is no column's adds
    // nothing and is not reported here.
    for (const std::string& name : names) {
        for (std::size_t i = 0; i < BOARD_COLUMNS.size(); ++i) {
            if (name == BOARD_COLUMNS[i].name) {
                chosen.push_back(i);
            }
        }
    }
    return chosen;
}

// Asks for a value, not a place, so callers need not know where in BOARD_COLUMNS it stands.
bool chosenHas(const std::vector<std::size_t>& chosen, BoardValue value) {
    return std::any_of(chosen.begin(), chosen.end(),
                       [value](std::size_t i) { return BOARD_COLUMNS[i].value == value; });
}

// "+00:51.60" behind the board's first; "-" for the first, and for those tied with it.
std::string gapText(std::uint32_t gap) {
    // The gap is in hundredths: 5160 is the 51.60 seconds of the example. Zero is shown as "-" and
    // not as a time of zero.
    return gap == 0 ? std::string("-") : "+" + formatHundredths(gap);
}

// A board entry's mark: why the organiser should look at it.
struct EntryMark {
    // A view of a literal in marksOf, so it outlives the mark; the text is put together for the
    // entry and is owned.
    std::string_view code;
    std::string text;
};

// "(shared, far-ahead)", "(excluded: REASON)": the table's note after the file.
std::string tableNote(const std::vector<EntryMark>& marks, std::optional<std::string_view> reason,
                      const OutputSettings& settings) {
    // The reason comes first, then the codes, with ", " before whatever is not first: the reason
    // "cut" and the mark shared give "(excluded: cut, shared)". With neither, the note is empty,
    // without parentheses.
    std::string note;
    if (reason) {
        note = "excluded: " + cellText(*reason, settings);
    }
    for (const EntryMark& mark : marks) {
        // The note is empty here only when there is no reason and this is the first code, so one
        // test covers both kinds of neighbour.
        note += note.empty() ? "" : ", ";
        note += mark.code;
    }
    return note.empty() ? note : "(" + note + ")";
}

// The separator goes between codes and not after the last; no marks give an empty text, which the
// workbook turns into an empty cell.
std::string markCodes(const std::vector<EntryMark>& marks, std::string_view between) {
    std::string codes;
    for (const EntryMark& mark : marks) {
        codes += codes.empty() ? "" : between;
        codes += mark.code;
    }
    return codes;
}

// Writes a list even when there are no marks, "[]", so that a reader of the JSON finds the same
// type in every line.
void appendJsonMarks(std::string& out, const std::vector<EntryMark>& marks) {
    out += '[';
    for (const EntryMark& mark : marks) {
        // The first mark is known by its address, which works because the loop takes the marks by
        // reference; with a copy, the address would not match and the list would begin with a
        // comma.
        out += &mark == &marks.front() ? "{\"code\":" : ",{\"code\":";
        appendJsonText(out, mark.code);
        out += ",\"text\":";
        appendJsonText(out, mark.text);
        out += '}';
    }
    out += ']';
}

// A row of the table, a cell for each of BOARD_COLUMNS.
std::vector<TableCell> tableRow(const BoardFacts& facts, const std::string& rank,
                                const std::string& gap, std::size_t attempts,
                                const std::string& note, const OutputSettings& settings) {
    // Makes a cell for every column, chosen or not, so that cell i belongs to BOARD_COLUMNS[i];
    // stream() then picks the chosen ones by that place. Rank and gap come as finished texts
    // because an entry not ranked has "-" and "" for them.
    const Attempt& attempt = facts.attempt;
    std::vector<TableCell> cells;
    cells.reserve(BOARD_COLUMNS.size());
    for (const BoardColumn& column : BOARD_COLUMNS) {
        switch (column.value) {
        case BoardValue::Rank:
            cells.push_back({.text = rank});
            break;
        case BoardValue::Driver:
            cells.push_back({.text = attempt.driver ? cellText(*attempt.driver, settings) : "-"});
            break;
        case BoardValue::Time:
            cells.push_back({.text = std::string(facts.time)});
            break;
        case BoardValue::Gap:
            cells.push_back({.text = gap});
            break;
        case BoardValue::Car:
            cells.push_back({.text = cellText(facts.car, settings)});
            break;
        case BoardValue::Gear:
            cells.push_back({.text = cellText(facts.gear, settings)});
            break;
        case BoardValue::Colour:
            // The swatch was packed as an unsigned number and is turned back into the int it came
            // from.
            cells.push_back(
                colourTableCell(facts.colour, static_cast<int>(facts.swatch), settings));
            break;
        case BoardValue::Attempts:
            cells.push_back({.text = std::to_string(attempts)});
            break;
        case BoardValue::Marks:
            cells.push_back({.text = note});
            break;
        case BoardValue::File:
            cells.push_back({.text = cellPath(facts, settings)});
            break;
        case BoardValue::Opponent:
            cells.push_back({.text = facts.opponent ? cellText(*facts.opponent, settings) : "-"});
            break;
        }
    }
    return cells;
}

std::string boardHeading(const Attempt& first, BoardSplit per, const ShortTrackIds& trackIds,
                         const std::vector<std::string>& rounds, const OutputSettings& settings) {
    std::string heading;
    // Without a season rounds is empty, so the test fails for any round number and the heading
    // begins with the track.
    if (first.round < rounds.size()) {
        heading = cellText(rounds[first.round], settings) + "  ";
    }
    heading += cellText(first.track, settings);
    // Two spaces part the heading's pieces. Each piece is escaped by itself, as track and official
    // names come from outside this code.
    for (const std::string& detail : boardDetails(first, per, trackIds)) {
        heading += "  ";
        heading += cellText(detail, settings);
    }
    return heading;
}

} // namespace

// Filled once by the constructor and read from then on. The attempts' texts are views into packed,
// excludedBy points into exclusions, and boards, groups and leftOff name attempts by their index,
// so neither the attempts nor the exclusions may be reordered or replaced afterwards.
struct RankedBoards::Parts {
    BoardSplit per = BoardSplit::None;
    std::vector<std::string> rounds;
    ShortTrackIds trackIds;
    // Not owned: the collected facts must outlive this object, and also whatever pages and sheets
    // it made, whose rows are read from them later.
    const CollectedRecords* packed = nullptr; // each record's facts, read again for the best
    // In input order, one for each collected record, so an index here is also the record's index
    // in packed and in the cells passed to page() and sheets().
    std::vector<Attempt> attempts;
    std::vector<Board> ranked; // every entry, for the standings
    std::vector<Board> boards; // as shown: down to --top's rank
    // Worked out on ranked but read with the places of boards, which holds only because cutting to
    // the top leaves the boards in order and takes entries from the end. No value means the entry
    // is not far ahead.
    std::vector<std::vector<std::optional<std::uint32_t>>> farAhead; // of each board's entries
    std::vector<boards::SharedReplay> shared;
    // One higher than the index, so that 0 can mean no group: an attempt of shared[0] has 1 here,
    // one of shared[2] has 3.
    std::vector<std::size_t> sharedGroup;     // of each attempt: its group in shared + 1, or 0
    std::vector<boards::SharedReplay> drives; // the same frames under other bytes
    std::vector<std::size_t> driveGroup;      // of each attempt: its group in drives + 1, or 0
    std::size_t driverGaveUp = 0;             // paths --driver's pattern gave up on
    // Means something only when driverGaveUp is above 0; as 0 it would otherwise look like the
    // first record.
    std::size_t firstDriverGaveUp = 0;        // the first of them, when there is one
    // A copy of the settings' lists, since excludedBy points into them long after the constructor
    // has ended.
    std::vector<std::vector<Exclusion>> exclusions; // by round, as the settings give them
    std::vector<const Exclusion*> excludedBy;       // of each attempt: what excludes it, or none
    // Kept as text because the matchers that know the unmatched exclusions live only as long as
    // the constructor runs.
    std::string unmatched;                          // the lines for those that named no replay
    // One reason apiece, the first that applies in the constructor's order, so that a replay is
    // counted once.
    std::vector<LeftOff> leftOff;                   // of each attempt
    bool listsLeftOff = false;
    // Decides whether the workbook's sheet of records gets a driver for each replay.
    bool drivers = false; // --driver or a season's rounds say who sent each replay

    // Reads the packed bytes anew at each call, so only the attempts are held unpacked for the
    // whole run and the long lines stay where they are. The views returned look into packed, not
    // into this call.
    BoardFacts facts(std::size_t attempt) const { return readFacts((*packed)[attempt]); }

    // The time of a board's ranked entry behind the board's first, in hundredths.
    std::uint32_t gapOf(const Board& board, std::size_t place) const {
        // The subtraction is unsigned and counts on the board's first entry having the least time:
        // 9660 behind 4500 gives 5160, while a faster entry further down would wrap to a huge gap.
        // A valid place implies that there is a first entry.
        return attempts[board.entries[place].best].hundredths -
               attempts[board.entries.front().best].hundredths;
    }

    // A group's senders, each file and its driver: for a terminal (standard error), or as text
    // that the JSON, the page and the workbook escape in their own ways.
    std::string senders(const boards::SharedReplay& group, bool forTerminal) const {
        // Gives "a.rpl (Ann), b.rpl (Bo)", with empty parentheses for a sender without a driver.
        // Both the file and the name take the same way of escaping, by forTerminal.
        std::string text;
        for (const std::size_t index : group.attempts) {
            const BoardFacts sender = facts(index);
            const std::string_view driver = sender.attempt.driver.value_or("");
            text += index == group.attempts.front() ? "" : ", ";
            text += forTerminal ? shownPath(sender) : plainPath(sender);
            text += " (" + (forTerminal ? tableText(driver) : validUtf8(driver)) + ")";
        }
        return text;
    }

    // The marks come in a fixed order: shared, same-frames, far-ahead, warnings. Being far ahead
    // depends on the place on a board and not on the replay alone, so the caller passes it in;
    // entries that are not ranked pass no value.
    std::vector<EntryMark> marksOf(std::size_t attempt, std::optional<std::uint32_t> ahead) const {
        std::vector<EntryMark> marks;
        // 0 is no group, so one is taken off only after this test.
        if (const std::size_t group = sharedGroup[attempt]; group > 0) {
            const boards::SharedReplay& shares = shared[group - 1];
            marks.push_back({.code = "shared",
                             .text = "the same replay was sent by " +
                                     std::to_string(shares.drivers) +
                                     " drivers: " + senders(shares, false)});
        }
        // A replay can be in a group of each kind and then carries both marks.
        if (const std::size_t group = driveGroup[attempt]; group > 0) {
            const boards::SharedReplay& shares = drives[group - 1];
            marks.push_back(
                {.code = "same-frames",
                 .text = "the same drive was sent by " + std::to_string(shares.drivers) +
                         " drivers with other cars or colours: " + senders(shares, false)});
        }
        if (ahead) {
            // The lead is in tenths of a percent: 125 is shown as "12.5%", 7 as "0.7%". Whole
            // numbers keep the text free of rounding.
            marks.push_back({.code = "far-ahead",
                             .text = std::to_string(*ahead / 10) + "." +
                                     std::to_string(*ahead % 10) + "% ahead of the next driver"});
        }
        const BoardFacts read = facts(attempt);
        // The codes were joined when the facts were packed, so they are taken over as one text and
        // make one mark, however many warnings there were.
        if (!read.warnings.empty()) {
            marks.push_back(
                {.code = "warnings", .text = "warnings: " + std::string(read.warnings)});
        }
        return marks;
    }

    // The reason is a view into the exclusion held in exclusions; no value means the organiser did
    // not exclude the replay, which is not the same as an exclusion with an empty reason.
    std::optional<std::string_view> reasonOf(std::size_t attempt) const {
        const Exclusion* exclusion = excludedBy[attempt];
        return exclusion != nullptr ? std::optional<std::string_view>(exclusion->reason)
                                    : std::nullopt;
    }

    // Why a replay is on no board, in words: the error's, its track's, the organiser's.
    std::string leftOffText(std::size_t attempt) const {
        const BoardFacts read = facts(attempt);
        // The text goes to JSON, the page and the workbook as it is, and the table escapes it
        // through cellText, so no format's escapes are put in here.
        switch (leftOff[attempt]) {
        case LeftOff::NotReadWhole:
            // No error number was recorded. This also covers a record that was read but has no
            // track digest, which the constructor files under the same reason.
            if (read.errorNumber == 0) {
                return "not read whole";
            }
            // Takes off the one that packing added: a stored 1 is error 0.
            return "error " + std::to_string(read.errorNumber - 1) + ": " +
                   errorText(static_cast<int>(read.errorNumber - 1));
        case LeftOff::NoOfficialTrack:
            // The short id stands beside the name because two tracks can share a name but differ
            // in their digests. Whether there are rounds decides the wording: in a season the
            // track is measured against the round's own.
            return "its track, " + validUtf8(read.attempt.track) + " " +
                   std::string(trackIds.shortId(read.attempt.trackSha256)) +
                   (rounds.empty() ? ", is no official track" : ", is not the round's track");
        case LeftOff::Unfinished:
            return "the race was not finished";
        case LeftOff::Excluded:
            // The constructor gives this reason only where excludedBy is set, so the empty text is
            // a fallback.
            return std::string(reasonOf(attempt).value_or(""));
        case LeftOff::None:
            break;
        }
        return {};
    }

    // The indexes are in input order, and all the lists of replays left off, whatever their
    // format, are made from this one function and so agree.
    std::vector<std::size_t> leftOffAttempts() const {
        std::vector<std::size_t> left;
        for (std::size_t i = 0; i < leftOff.size(); ++i) {
            if (leftOff[i] != LeftOff::None) {
                left.push_back(i);
            }
        }
        return left;
    }
};

// The list is made once, at the first call, and lives until the program ends, so the span may be
// kept. The views in it look at the characters of BOARD_COLUMNS, which live as long.
std::span<const std::string_view> boardTableColumnNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all;
        all.reserve(BOARD_COLUMNS.size());
        for (const BoardColumn& column : BOARD_COLUMNS) {
            all.emplace_back(column.name);
        }
        return all;
    }();
    return names;
}

// Reads just the two leading fields and skips the rest, so it is cheap for each record; flags and
// round must therefore stay first in appendBoardFacts. Bytes too short for them give an empty
// summary.
FactsSummary summariseFacts(std::string_view facts) {
    PackedReader reader(facts);
    std::uint8_t flags = 0;
    FactsSummary summary;
    if (!reader.byte(flags) || !reader.number(summary.round)) {
        return FactsSummary{};
    }
    summary.onReference = (flags & ON_REFERENCE) != 0;
    return summary;
}

// Packs one record in the order readFacts expects and ends with one extra byte for
// appendBoardLines, which must be called next: until it has replaced that byte with the two lines,
// the facts cannot be read back. A field with nothing to say is still written, empty, so that the
// following ones keep their places.
void appendBoardFacts(std::string& out, const ReplayRecord& record, const FoundAt& found,
                      const BoardSettings& boards, bool forTable) {
    // Without a given track, or with all tracks asked for, every track has boards; otherwise only
    // a record known to be on the reference track counts. sameTrack may have no value, and unknown
    // is then taken as no, hence the comparison with true.
    const bool rankedTrack = !boards.trackGiven || boards.allTracks || record.sameTrack == true;
    // The digest is required because a board is told from others by its track; a race whose finish
    // is unknown is not taken as finished.
    const bool onBoard = record.ok && record.finished == true && record.trackSha256 && rankedTrack;
    // An archive's member is named by the archive's path and its own, as a file in a folder, for
    // its order; it is shown as the listing shows it.
    const std::string path = record.member ? record.file + "/" + *record.member : record.file;
    // The rule sees the file and the member apart, not the joined path, and also the folder the
    // search started from. Its result says whether a driver was found and, separately, whether the
    // pattern gave up.
    const DriverRule::Found named = boards.driver.findDriver(ReplayPlace{
        .file = record.file,
        .member = record.member ? std::optional<std::string_view>(*record.member) : std::nullopt,
        .walkedFrom = found.walkedFrom});
    // Refers into named, which therefore has to live until the driver has been packed.
    const std::optional<std::string>& driver = named.driver;
    // Eight single bits add up to 255 at most, so the cast loses nothing. With a driver, the
    // finished replay on a board that is neither official nor on a known reference track is 1 + 2
    // + 4 + 64 + 128 = 199.
    const auto flags = static_cast<std::uint8_t>(
        (record.ok ? READ_WHOLE : 0U) | (onBoard ? ON_BOARD : 0U) | (driver ? HAS_DRIVER : 0U) |
        (record.official ? HAS_OFFICIAL : 0U) | (record.sameTrack == true ? ON_REFERENCE : 0U) |
        (named.gaveUp ? DRIVER_GAVE_UP : 0U) | (record.finished == true ? FINISHED : 0U) |
        (rankedTrack ? RANKED_TRACK : 0U));
    appendPackedByte(out, flags);
    appendPackedNumber(out, found.round);
    // The joined path, from which recordFile later cuts the member again by its length; the member
    // is packed too for that purpose.
    appendPackedText(out, path);
    appendPackedText(out, driver.value_or(""));
    // A file that could not be read has no digest of its own, and the empty text stands for that;
    // the constructor turns it back into no value before it asks the exclusions.
    appendPackedText(out, record.fileRead ? std::string_view(record.sha256) : "");
    appendPackedText(out, record.official.value_or(""));
    appendPackedText(out, record.track);
    appendPackedText(out, record.trackSha256.value_or(""));
    // What splits the boards of one track: the gear or the car's id, or an empty text for all, so
    // that without a split nothing sets the replays apart here.
    appendPackedText(out, boards.per == BoardSplit::Gear  ? std::string_view(record.player.gear)
                          : boards.per == BoardSplit::Car ? std::string_view(record.player.carId)
                                                          : std::string_view());
    appendPackedNumber(out, record.hundredths);
    appendPackedText(out, record.member.value_or(""));
    // What only a replay on a board is shown with.
    const bool table = forTable;
    // Left empty for a replay on no board and for formats that do not need the table's texts,
    // which keeps the bytes few when there are many records.
    appendPackedText(out, onBoard && table ? std::string_view(record.time) : "");
    appendPackedText(out, onBoard && table ? std::string_view(record.player.car) : "");
    appendPackedText(out, onBoard && table ? std::string_view(record.player.gear) : "");
    appendPackedText(out, onBoard && table ? std::string_view(record.player.colour) : "");
    // The cast to unsigned and the cast back to int in tableRow undo each other, for a negative
    // value too.
    appendPackedNumber(out, static_cast<std::uint32_t>(record.player.swatch));
    // Also guards the access to the opponent's name below: it is true only when the record has an
    // opponent.
    const bool opponent = onBoard && table && record.opponent;
    appendPackedNumber(out, opponent ? 1U : 0U);
    appendPackedText(out, opponent ? std::string_view(record.opponent->name) : "");
    // The digest's raw bytes, not its hexadecimal text: they are passed with their length because
    // a zero byte may stand anywhere in them. They are given only for a record read whole.
    appendPackedText(
        out, record.ok && record.framesSha256
                 ? std::string_view(reinterpret_cast<const char*>(record.framesSha256->data()),
                                    record.framesSha256->size())
                 : std::string_view());
    // Two warnings become "first, second", the form in which the mark shows them later.
    std::string warnings;
    for (const records::RecordWarning& warning : record.warnings) {
        warnings += warnings.empty() ? "" : ", ";
        warnings += warning.code;
    }
    appendPackedText(out, warnings);
    // One higher, with 0 for no error: error 4 is packed as 5. A negative number cannot be held in
    // this form and counts as none.
    appendPackedNumber(out, record.errorNumber && *record.errorNumber >= 0
                                ? static_cast<std::uint32_t>(*record.errorNumber) + 1
                                : 0U);
    // Whether appendBoardLines keeps the lines: of a replay that can be on a board, and of every
    // one for the list of those left off.
    out += static_cast<char>(onBoard || boards.leftOff ? 1 : 0);
}

// Finishes what appendBoardFacts began, with nothing appended in between: the last byte says
// whether to keep the lines and is taken off before they are packed. Dropped lines are packed as
// empty texts, since readFacts expects both fields in any case.
void appendBoardLines(std::string& facts, std::string_view jsonLine, std::string_view csvLine) {
    // Read before the byte is removed; afterwards the last byte would belong to the error's
    // number.
    const bool kept = !facts.empty() && facts.back() == 1;
    facts.pop_back();
    appendPackedText(facts, kept ? jsonLine : "");
    appendPackedText(facts, kept ? csvLine : "");
}

// Works in passes that build on each other: the settings and the matchers, then every attempt with
// its exclusion and reason, then the ranking, then the groups of shared replays. The facts are
// kept by reference and have to outlive the object.
RankedBoards::RankedBoards(const CollectedRecords& facts, const BoardSettings& boards,
                           ShortTrackIds trackIds)
    : parts_(std::make_unique<Parts>()) {
    Parts& parts = *parts_;
    parts.per = boards.per;
    parts.rounds = boards.rounds;
    parts.trackIds = std::move(trackIds);
    parts.packed = &facts;
    parts.listsLeftOff = boards.leftOff;
    // A season names its rounds' drivers even without a rule of --driver, so either is enough.
    parts.drivers = boards.driver.source() != DriverSource::None || !boards.rounds.empty();
    // Copied before the matchers are made from the copy, so that the exclusions they return stay
    // valid after the settings are gone.
    parts.exclusions = boards.exclusions;
    // One matcher for each round, at the round's own index.
    std::vector<ExclusionMatcher> matchers;
    matchers.reserve(parts.exclusions.size());
    for (const std::vector<Exclusion>& round : parts.exclusions) {
        matchers.emplace_back(round);
    }
    parts.attempts.reserve(facts.size());
    parts.excludedBy.assign(facts.size(), nullptr);
    parts.leftOff.reserve(facts.size());
    for (std::size_t i = 0; i < facts.size(); ++i) {
        const BoardFacts read = readFacts(facts[i]);
        // A copy that can take the mark of exclusion; its views look into the packed bytes, so it
        // outlives the facts read in this turn of the loop.
        Attempt attempt = read.attempt;
        // Noted for the replays left off as well, whose track is shown by its short id in the
        // reason.
        parts.trackIds.note(attempt.trackSha256);
        // The count is compared before it is raised, so the index is taken at the first such path
        // and the later ones are only counted.
        if (read.driverGaveUp && parts.driverGaveUp++ == 0) {
            parts.firstDriverGaveUp = i;
        }
        // A round past the lists has no exclusions, and its attempts keep excludedBy at null.
        if (attempt.round < matchers.size()) {
            const std::optional<std::string> member =
                read.member.empty() ? std::nullopt : std::optional<std::string>(read.member);
            // Asked for every replay of the round, even one that is left off anyway, so that an
            // exclusion naming such a replay does not end up among the unmatched.
            parts.excludedBy[i] = matchers[attempt.round].excluding(
                attempt.sha256.empty() ? std::nullopt
                                       : std::optional<std::string_view>(attempt.sha256),
                recordFile(read), member);
            attempt.excluded = parts.excludedBy[i] != nullptr;
        }
        // The first reason that applies wins: an unfinished race on a track without boards is told
        // as the track's fault, and an exclusion counts only for a replay that would otherwise be
        // ranked. None is left just for a replay that is on a board and not excluded.
        parts.leftOff.push_back(!attempt.readWhole  ? LeftOff::NotReadWhole
                                : !read.rankedTrack ? LeftOff::NoOfficialTrack
                                : !read.finished    ? LeftOff::Unfinished
                                : attempt.excluded  ? LeftOff::Excluded
                                : !attempt.onBoard  ? LeftOff::NotReadWhole // no track digest
                                                    : LeftOff::None);
        parts.attempts.push_back(attempt);
    }
    // Only after the loop is it known which exclusions no replay has matched.
    for (const ExclusionMatcher& matcher : matchers) {
        for (const Exclusion* none : matcher.unmatched()) {
            parts.unmatched += unmatchedExclusionLine(*none);
        }
    }
    // From here on the boards hold indexes into attempts, which must not change any more.
    parts.ranked = boards::rankBoards(parts.attempts);
    // Measured on the whole boards, before the cut: with only the first rank shown, the leader is
    // still compared with the second driver.
    for (const Board& board : parts.ranked) {
        parts.farAhead.push_back(boards::farAhead(parts.attempts, board, boards.farAheadTenths));
    }
    parts.boards = boards::topOfBoards(parts.ranked, boards.top);
    // Turns lists of attempts by group into a group by attempt, so that marksOf finds it without a
    // search: the groups {2, 5} and {3} give 1 at the places 2 and 5, 2 at place 3 and 0
    // elsewhere.
    const auto groupsOf = [&parts](const std::vector<boards::SharedReplay>& groups) {
        std::vector<std::size_t> of(parts.attempts.size(), 0);
        for (std::size_t group = 0; group < groups.size(); ++group) {
            for (const std::size_t attempt : groups[group].attempts) {
                of[attempt] = group + 1;
            }
        }
        return of;
    };
    parts.shared = boards::replaysFromSeveralDrivers(parts.attempts);
    parts.sharedGroup = groupsOf(parts.shared);
    parts.drives = boards::drivesFromSeveralDrivers(parts.attempts);
    parts.driveGroup = groupsOf(parts.drives);
}

// Defined here, where Parts is complete, because the unique_ptr cannot delete a type that the
// header only declares.
RankedBoards::~RankedBoards() = default;

// Gives the whole output as one text for JSON, CSV and the tables; for other formats it is empty.
// Ranked entries come before those not ranked on a board, in all of them.
std::string RankedBoards::stream(const OutputSettings& settings) const {
    const Parts& parts = *parts_;
    std::string out;
    switch (settings.format) {
    case OutputFormat::Json:
        for (std::size_t index = 0; index < parts.boards.size(); ++index) {
            const Board& board = parts.boards[index];
            const Attempt& first = parts.attempts[board.first];
            // The board's object is made once and repeated in each line of its entries, so that a
            // line can be understood without the others.
            std::string boardObject = "{";
            if (first.round < parts.rounds.size()) {
                boardObject += "\"round\":";
                appendJsonText(boardObject, parts.rounds[first.round]);
                boardObject += ',';
            }
            boardObject += "\"track\":";
            appendJsonText(boardObject, first.track);
            boardObject += ",\"track_sha256\":";
            appendJsonText(boardObject, first.trackSha256);
            boardObject += ",\"official\":";
            if (first.official) {
                appendJsonText(boardObject, *first.official);
            } else {
                boardObject += "null";
            }
            if (parts.per != BoardSplit::None) {
                boardObject += ",\"";
                boardObject += perName(parts.per);
                boardObject += "\":";
                appendJsonText(boardObject, first.per);
            }
            boardObject += '}';
            // Shared by the ranked and the not ranked entries: rank and gap without a value become
            // null, so both kinds have the same keys.
            const auto line = [&](std::size_t best, std::optional<std::uint64_t> rank,
                                  std::optional<std::uint32_t> gap, std::size_t attempts,
                                  std::optional<std::uint32_t> ahead) {
                const BoardFacts facts = parts.facts(best);
                out += "{\"board\":";
                out += boardObject;
                out += ",\"rank\":";
                out += rank ? std::to_string(*rank) : "null";
                out += ",\"driver\":";
                if (facts.attempt.driver) {
                    appendJsonText(out, *facts.attempt.driver);
                } else {
                    out += "null";
                }
                out += ",\"attempts\":" + std::to_string(attempts) + ",\"marks\":";
                appendJsonMarks(out, parts.marksOf(best, ahead));
                out += ",\"excluded\":";
                if (const auto reason = parts.reasonOf(best)) {
                    appendJsonText(out, *reason);
                } else {
                    out += "null";
                }
                out += ",\"gap_hundredths\":";
                out += gap ? std::to_string(*gap) : "null";
                out += ",\"record\":";
                // The record's own line is put in as it is, without its LF, which would break this
                // line in two. It is there for each entry because appendBoardFacts asks for the
                // lines of every replay on a board.
                out += withoutLineEnd(facts.jsonLine);
                out += "}\n";
            };
            for (std::size_t place = 0; place < board.entries.size(); ++place) {
                const RankedEntry& entry = board.entries[place];
                // The board's index and the entry's place also find its lead in farAhead, which
                // was made from the same boards before the cut.
                line(entry.best, entry.rank, parts.gapOf(board, place), entry.attempts,
                     parts.farAhead[index][place]);
            }
            for (const NotRankedEntry& entry : board.notRanked) {
                line(entry.best, std::nullopt, std::nullopt, entry.attempts, std::nullopt);
            }
        }
        // The last argument asks for a blank line between tables and makes no difference to JSON.
        return out + leftOffStream(settings, false);
    case OutputFormat::Csv: {
        // The header is written even when there is no board. Its names must stay in the order in
        // which the row below writes its cells: round, track, digest, official, split, then the
        // entry's own and the record's.
        out = parts.rounds.empty() ? "" : "board_round,";
        out += "board_track,board_track_sha256,board_official";
        if (parts.per != BoardSplit::None) {
            out += ",board_";
            out += perName(parts.per);
        }
        out += ",rank,driver,attempts,marks,excluded,gap_hundredths";
        const std::string recordHeader = headerLine(settings);
        std::string_view names = withoutLineEnd(recordHeader);
        // Puts "record_" before each name of the record's header, so that they cannot clash with
        // the board's: "file,time" becomes ",record_file,record_time". At the last name there is
        // no comma, and the whole rest is taken and removed, which ends the loop.
        while (!names.empty()) {
            const std::size_t comma = names.find(',');
            out += ",record_";
            out += names.substr(0, comma);
            names.remove_prefix(comma == std::string_view::npos ? names.size() : comma + 1);
        }
        out += '\n';
        for (std::size_t index = 0; index < parts.boards.size(); ++index) {
            const Board& board = parts.boards[index];
            const Attempt& first = parts.attempts[board.first];
            // Made once for each board; a track that is not official leaves its cell empty but
            // keeps its comma.
            std::string boardCells;
            if (first.round < parts.rounds.size()) {
                appendCsvText(boardCells, parts.rounds[first.round]);
                boardCells += ',';
            }
            appendCsvText(boardCells, first.track);
            boardCells += ',';
            appendCsvText(boardCells, first.trackSha256);
            boardCells += ',';
            if (first.official) {
                appendCsvText(boardCells, *first.official);
            }
            if (parts.per != BoardSplit::None) {
                boardCells += ',';
                appendCsvText(boardCells, first.per);
            }
            // Cells without a value are left empty here, where the JSON writes null; the commas
            // are written in any case, so that the columns stay in line.
            const auto row = [&](std::size_t best, std::optional<std::uint64_t> rank,
                                 std::optional<std::uint32_t> gap, std::size_t attempts,
                                 std::optional<std::uint32_t> ahead) {
                const BoardFacts facts = parts.facts(best);
                out += boardCells;
                out += ',';
                out += rank ? std::to_string(*rank) : "";
                out += ',';
                if (facts.attempt.driver) {
                    appendCsvText(out, *facts.attempt.driver);
                }
                out += ',';
                out += std::to_string(attempts);
                out += ',';
                out += markCodes(parts.marksOf(best, ahead), ";"); // a code needs no quotes
                out += ',';
                if (const auto reason = parts.reasonOf(best)) {
                    appendCsvText(out, *reason);
                }
                out += ',';
                out += gap ? std::to_string(*gap) : "";
                out += ',';
                // Brings its own LF, which ends the row; adding one here would leave a blank line
                // after each.
                out += facts.csvLine;
            };
            for (std::size_t place = 0; place < board.entries.size(); ++place) {
                const RankedEntry& entry = board.entries[place];
                row(entry.best, entry.rank, parts.gapOf(board, place), entry.attempts,
                    parts.farAhead[index][place]);
            }
            for (const NotRankedEntry& entry : board.notRanked) {
                row(entry.best, std::nullopt, std::nullopt, entry.attempts, std::nullopt);
            }
        }
        return out;
    }
    case OutputFormat::Table:
    case OutputFormat::Markdown:
    case OutputFormat::BBCode:
        break;
    default: // a page is made of the records' cells, and without a stream there is nothing
        return out;
    }

    // The table: its columns (those of --columns, in their order), each as wide as its widest
    // value in the whole output, which is all at hand, so that every board lines up and no
    // name (the stock cars' longest, an unknown car's) overflows its column. The marks are a
    // note at the end of the line, after the file, as the listing's errors are.
    std::vector<std::size_t> chosen = chosenColumns(settings.tableColumns, &BoardColumn::inTable);
    // Moves the marks behind the other columns while those keep their order, which a plain
    // partition would not promise: the default places 0 to 9, with the marks at 8, become 0 to 7,
    // 9, 8.
    std::stable_partition(chosen.begin(), chosen.end(), [](std::size_t i) {
        return BOARD_COLUMNS[i].value != BoardValue::Marks;
    });
    // Kept by the place in BOARD_COLUMNS, as the cells of a row are, and not by the order chosen.
    std::vector<std::size_t> widest(BOARD_COLUMNS.size(), 0);
    // All rows are made before anything is printed, because the widths have to be known for the
    // first line. They are printed in the order in which they are gathered here.
    std::vector<std::vector<TableCell>> rows; // every board's ranked rows, then not ranked ones
    for (std::size_t index = 0; index < parts.boards.size(); ++index) {
        const Board& board = parts.boards[index];
        for (std::size_t place = 0; place < board.entries.size(); ++place) {
            const RankedEntry& entry = board.entries[place];
            rows.push_back(
                tableRow(parts.facts(entry.best), std::to_string(entry.rank),
                         gapText(parts.gapOf(board, place)), entry.attempts,
                         tableNote(parts.marksOf(entry.best, parts.farAhead[index][place]),
                                   std::nullopt, settings),
                         settings));
        }
        // Not being ranked, the entry has no gap to show and no lead to be measured, but the
        // reason for its exclusion goes into the note.
        for (const NotRankedEntry& entry : board.notRanked) {
            rows.push_back(tableRow(parts.facts(entry.best), "-", "", entry.attempts,
                                    tableNote(parts.marksOf(entry.best, std::nullopt),
                                              parts.reasonOf(entry.best), settings),
                                    settings));
        }
    }
    for (const std::vector<TableCell>& row : rows) {
        for (std::size_t i = 0; i < widest.size(); ++i) {
            // Measured as displayed and not in bytes: an accented letter has more bytes than
            // columns.
            widest[i] = std::max(widest[i], displayWidth(row[i].text));
        }
    }
    std::vector<LayoutColumn> columns;
    columns.reserve(chosen.size());
    for (const std::size_t i : chosen) {
        const BoardColumn& column = BOARD_COLUMNS[i];
        // A path has no bound: on a terminal it gives way first.
        const bool unbound = column.value == BoardValue::File || column.value == BoardValue::Marks;
        // A width of 0 tells the layout that the column has no bound, so one very long path does
        // not widen the column for every row.
        columns.push_back(
            {.name = column.name, .heading = column.heading, .widest = unbound ? 0 : widest[i]});
    }
    const TableLayout layout(columns, TERMINAL_NARROWING, settings.tableWidth,
                             tableStyle(settings.format));
    // A post is Markdown or BBCode, where the rows need a table of their own to be shown as one.
    const bool post = layout.style() != records::TableStyle::Terminal;
    const std::string header = layout.header();
    // Runs on through all the boards, so appendRow has to be called once for each row gathered
    // above and in the same order.
    std::size_t row = 0;
    const auto appendRow = [&] {
        std::vector<TableCell> cells;
        // The layout may have dropped columns to fit the width. Its places are those of columns,
        // so they go through chosen to reach the cell: with chosen {2, 1}, the kept place 0 is
        // cell 2, the time. The cell can be moved out because a row is printed once.
        for (const std::size_t kept : layout.kept()) {
            cells.push_back(std::move(rows[row][chosen[kept]]));
        }
        out += layout.line(cells);
        ++row;
    };
    for (const Board& board : parts.boards) {
        // The first board is known by its address; the blank line stands between boards and not
        // before the first.
        if (&board != &parts.boards.front()) {
            out += '\n';
        }
        out += layout.heading(boardHeading(parts.attempts[board.first], parts.per, parts.trackIds,
                                           parts.rounds, settings));
        out += header;
        // Counts the rows only; which one is printed is kept by row.
        for (std::size_t entry = 0; entry < board.entries.size(); ++entry) {
            appendRow();
        }
        // A post ends its table here and opens a second one with the header again, where the
        // terminal just puts a line between the rows.
        if (!board.notRanked.empty()) { // a post's rows of one table under one header
            out += post ? layout.end() + "\n" + layout.heading("not ranked") + header
                        : layout.heading("not ranked:");
        }
        for (std::size_t entry = 0; entry < board.notRanked.size(); ++entry) {
            appendRow();
        }
        out += layout.end();
    }
    // The blank line before the section is wanted only if a board has been printed above it.
    return out + leftOffStream(settings, !parts.boards.empty());
}

// The replays on no board, in input order, as JSON lines or as a section of the table; empty
// unless the settings ask for the list.
std::string RankedBoards::leftOffStream(const OutputSettings& settings, bool afterOthers) const {
    const Parts& parts = *parts_;
    if (!parts.listsLeftOff) {
        return {};
    }
    const std::vector<std::size_t> left = parts.leftOffAttempts();
    std::string out;
    if (settings.format == OutputFormat::Json) {
        for (const std::size_t index : left) {
            const BoardFacts facts = parts.facts(index);
            // Such a line has "left_off" in place of "board", by which a reader tells the two
            // kinds apart in one stream.
            out += '{';
            if (facts.attempt.round < parts.rounds.size()) {
                out += "\"round\":";
                appendJsonText(out, parts.rounds[facts.attempt.round]);
                out += ',';
            }
            out += "\"left_off\":{\"code\":";
            appendJsonText(out, leftOffCode(parts.leftOff[index]));
            out += ",\"text\":";
            appendJsonText(out, parts.leftOffText(index));
            out += "},\"driver\":";
            if (facts.attempt.driver) {
                appendJsonText(out, *facts.attempt.driver);
            } else {
                out += "null";
            }
            out += ",\"record\":";
            // The lines were kept for these replays too, since appendBoardFacts asks for all of
            // them when the list is wanted.
            out += withoutLineEnd(facts.jsonLine);
            out += "}\n";
        }
        return out;
    }
    if (!records::isTable(settings.format)) {
        return out;
    }
    // The table's section: a heading, then a row a replay, the reason's text after its path.
    const bool season = !parts.rounds.empty();
    // The widths start at 0 and are raised as the rows are made; the last two columns stay at 0,
    // which means without a bound.
    std::vector<LayoutColumn> columns;
    if (season) {
        columns.push_back({.name = "round", .heading = "ROUND", .widest = 0});
    }
    columns.insert(columns.end(), {{.name = "reason", .heading = "REASON", .widest = 0},
                                   {.name = "driver", .heading = "DRIVER", .widest = 0},
                                   {.name = "file", .heading = "FILE", .widest = 0},
                                   {.name = "why", .heading = "", .widest = 0}});
    std::vector<std::vector<TableCell>> rows;
    for (const std::size_t index : left) {
        const BoardFacts facts = parts.facts(index);
        std::vector<TableCell> row;
        if (season) {
            // A round past the last is shown as the last. A season has at least one round, so the
            // subtraction does not wrap and at() finds its element.
            row.push_back({.text = cellText(parts.rounds.at(std::min<std::size_t>(
                                                facts.attempt.round, parts.rounds.size() - 1)),
                                            settings)});
        }
        row.insert(
            row.end(),
            {{.text = std::string(leftOffCode(parts.leftOff[index]))},
             {.text = facts.attempt.driver ? cellText(*facts.attempt.driver, settings) : "-"},
             {.text = cellPath(facts, settings)},
             {.text = "(" + cellText(parts.leftOffText(index), settings) + ")"}});
        // Written as i + 2 and not as size() - 2, which would wrap for a short row. With four
        // cells the widths of the first two are taken, in a season with five those of the first
        // three.
        for (std::size_t i = 0; i + 2 < row.size(); ++i) { // the path and the text are unbound
            columns[i].widest = std::max(columns[i].widest, displayWidth(row[i].text));
        }
        rows.push_back(std::move(row));
    }
    // Made only now, as it takes over the widths found in the loop above.
    const TableLayout layout(columns, TERMINAL_NARROWING, settings.tableWidth,
                             tableStyle(settings.format));
    if (afterOthers) {
        out += '\n';
    }
    out += layout.heading("LEFT OFF  " + std::to_string(left.size()) +
                          (left.size() == 1 ? " replay on no board" : " replays on no board"));
    // The heading still tells that there are 0 replays, but no empty table follows it, and so
    // nothing has to be ended.
    if (rows.empty()) {
        return out;
    }
    out += layout.header();
    for (std::vector<TableCell>& row : rows) {
        std::vector<TableCell> cells;
        for (const std::size_t kept : layout.kept()) {
            cells.push_back(std::move(row[kept]));
        }
        out += layout.line(cells);
    }
    return out + layout.end();
}

// Messages for a terminal, one line for each group: first those who sent the same file, then those
// who sent the same drive under other bytes. Hence the terminal's escapes for names and paths.
std::string RankedBoards::sharedReplayLines() const {
    const Parts& parts = *parts_;
    std::string lines;
    const auto say = [&](const boards::SharedReplay& group, std::string_view what) {
        lines += "vrellix: ";
        // The round is taken from the group's first attempt and stands for the group; without a
        // season no round is named.
        const std::uint32_t round = parts.attempts[group.attempts.front()].round;
        if (round < parts.rounds.size()) {
            lines += tableText(parts.rounds[round]) + ": ";
        }
        lines += "the same ";
        lines += what;
        lines += parts.senders(group, true);
        lines += '\n';
    };
    for (const boards::SharedReplay& group : parts.shared) {
        say(group, "replay was sent by " + std::to_string(group.drivers) + " drivers: ");
    }
    for (const boards::SharedReplay& group : parts.drives) {
        say(group, "drive was sent by " + std::to_string(group.drivers) +
                       " drivers with other cars or colours: ");
    }
    return lines;
}

// Counts groups and not the replays in them: three drivers with one file are 1. A group of the
// same bytes and one of the same frames count alike.
std::size_t RankedBoards::sharedReplays() const {
    return parts_->shared.size() + parts_->drives.size();
}

// The same groups as sharedReplays, spread over the rounds by their first attempt; one whose round
// is past the count asked for is left out, so the sum can be smaller.
std::vector<std::size_t> RankedBoards::sharedReplaysByRound(std::size_t rounds) const {
    std::vector<std::size_t> counts(rounds, 0);
    for (const auto* groups : {&parts_->shared, &parts_->drives}) {
        for (const boards::SharedReplay& group : *groups) {
            const std::uint32_t round = parts_->attempts[group.attempts.front()].round;
            if (round < rounds) {
                ++counts[round];
            }
        }
    }
    return counts;
}

std::string RankedBoards::unmatchedExclusionLines() const {
    return parts_->unmatched;
}

// There is at least one counter, so a run without rounds is counted whole in the first. A round
// past the end goes to the last counter instead of being lost: with 2 rounds, round 3 is counted
// at index 1, and the sum stays the number of replays.
std::vector<ReplaysAccounted> RankedBoards::accounted(std::size_t rounds) const {
    std::vector<ReplaysAccounted> counts(std::max<std::size_t>(rounds, 1));
    for (std::size_t i = 0; i < parts_->attempts.size(); ++i) {
        counts[std::min<std::size_t>(parts_->attempts[i].round, counts.size() - 1)].count(
            parts_->leftOff[i]);
    }
    return counts;
}

// One round for each board as shown, in the same order, so a place here is the board's place in
// the output; a round with several boards appears several times.
std::vector<std::uint32_t> RankedBoards::roundsOfBoards() const {
    std::vector<std::uint32_t> rounds;
    for (const Board& board : parts_->boards) {
        rounds.push_back(parts_->attempts[board.first].round);
    }
    return rounds;
}

// Names that differ only a little are most likely one driver counted as two, so each such pair
// gives a line that suggests an alias.
std::string RankedBoards::similarNameLines() const {
    std::vector<std::string_view> names;
    for (const Attempt& attempt : parts_->attempts) {
        if (attempt.driver) {
            names.push_back(*attempt.driver);
        }
    }
    // Sorted first because unique removes only equal neighbours; a driver with many replays would
    // otherwise stay in the list many times.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::string lines;
    for (const auto& [first, second] : similarNames(names)) {
        lines += "vrellix: the drivers '" + tableText(first) + "' and '" + tableText(second) +
                 "' differ only in letter case or accents: an alias makes them one\n";
    }
    return lines;
}

std::vector<RankedBoards::EntryView> RankedBoards::entries() const {
    const Parts& parts = *parts_;
    std::vector<EntryView> views;
    // Takes the boards before they are cut to the top, so that the standings count drivers who are
    // not shown.
    for (const Board& board : parts.ranked) {
        for (const RankedEntry& entry : board.entries) {
            const BoardFacts facts = parts.facts(entry.best);
            // Driver, file, member and digest are views into the packed bytes and hold no longer
            // than those. The record is the index by which the other methods can be asked.
            views.push_back(EntryView{.round = facts.attempt.round,
                                      .driver = facts.attempt.driver,
                                      .rank = entry.rank,
                                      .hundredths = facts.attempt.hundredths,
                                      .record = entry.best,
                                      .file = recordFile(facts),
                                      .member = facts.member,
                                      .sha256 = facts.attempt.sha256});
        }
    }
    return views;
}

// An index past the attempts gives round 0, the same as for a run without rounds.
std::uint32_t RankedBoards::roundOf(std::size_t record) const {
    return record < parts_->attempts.size() ? parts_->attempts[record].round : 0;
}

// No value for a replay without a driver and for an index past the attempts, so callers need no
// check of their own.
std::optional<std::string_view> RankedBoards::driverOf(std::size_t record) const {
    return record < parts_->attempts.size() ? parts_->attempts[record].driver : std::nullopt;
}

// Empty when no path was given up on, so the result can be printed without a test.
std::string RankedBoards::driverGaveUpLine() const {
    const Parts& parts = *parts_;
    if (parts.driverGaveUp == 0) {
        return {};
    }
    // The count above 0 is what makes this index valid.
    const BoardFacts first = parts.facts(parts.firstDriverGaveUp);
    return "vrellix: the pattern of '--driver' gave up on " + std::to_string(parts.driverGaveUp) +
           (parts.driverGaveUp == 1 ? " path" : " paths") +
           ", too costly to match, which have no driver; the first: " + shownPath(first) + "\n";
}

std::size_t RankedBoards::driverGaveUp() const {
    return parts_->driverGaveUp;
}

namespace {

// The number goes along as the key beside its text, since as texts "10" would come before "9".
webpage::Cell numberCell(std::uint64_t number) {
    return webpage::Cell{.text = std::to_string(number),
                         .key = static_cast<std::int64_t>(number),
                         .swatch = std::nullopt};
}

webpage::Cell plainCell(std::string text) {
    return webpage::Cell{.text = std::move(text), .key = std::nullopt, .swatch = std::nullopt};
}

// The key of "-" is 0, so the first of the board is sorted ahead of those behind it, which the
// text alone would not ensure.
webpage::Cell gapCell(std::uint32_t gap) {
    return webpage::Cell{.text = gapText(gap), .key = gap, .swatch = std::nullopt};
}

// A ranked entry's cell of a column of the page (the marks are no cell).
webpage::Cell pageCell(BoardValue value, const RankedEntry& entry, std::uint32_t gap,
                       const Attempt& best, const RecordCells& record) {
    // Rank, driver, gap and attempts come from the ranking, the rest from the record's cells,
    // which the caller must have read for this very entry beforehand.
    switch (value) {
    case BoardValue::Rank:
        return numberCell(entry.rank);
    case BoardValue::Driver:
        // A missing driver is an empty cell on the page, where the table shows "-".
        return plainCell(std::string(best.driver.value_or("")));
    case BoardValue::Time:
        return records::timeCell(record);
    case BoardValue::Gap:
        return gapCell(gap);
    case BoardValue::Car:
        return records::textCell(record, "player_car");
    case BoardValue::Gear:
        return records::textCell(record, "player_gear");
    case BoardValue::Colour:
        return records::colourCell(record, "player_colour");
    case BoardValue::Attempts:
        return numberCell(entry.attempts);
    case BoardValue::File:
        return records::fileCell(record);
    case BoardValue::Opponent:
        return records::opponentCell(record);
    case BoardValue::Marks:
        break;
    }
    // Reached for the marks alone, and page() does not ask for those, as it leaves them out of its
    // values.
    return plainCell("");
}

// The code becomes the badge's label and the sentence its reason, in the order marksOf gave them.
std::vector<webpage::Mark> pageMarks(const std::vector<EntryMark>& marks) {
    std::vector<webpage::Mark> shown;
    shown.reserve(marks.size());
    for (const EntryMark& mark : marks) {
        shown.push_back({.label = std::string(mark.code), .reason = mark.text});
    }
    return shown;
}

} // namespace

// Joins two collections of the same input order: the ranking of this object and the records'
// cells, both found by an entry's best. The rows are made later, when the page is written, so this
// object and records have to live until then.
webpage::Page RankedBoards::page(const CollectedRecords& records, const CellLayout& layout,
                                 std::span<const std::string> columns, std::string title,
                                 std::string generator) const {
    const Parts& parts = *parts_;
    webpage::Page page{.title = std::move(title),
                       .generator = std::move(generator),
                       .summary = {},
                       .sections = {}};
    // Counted from all the replays and not just those on boards, so the summary accounts for every
    // input, whether or not the list of those left off is shown.
    ReplaysAccounted all;
    for (const LeftOff reason : parts.leftOff) {
        all.count(reason);
    }
    const std::size_t count = all.replays;
    // Gives for example "3 boards of 40 replays, all read whole" when nothing was left off, and
    // otherwise the account by reason.
    page.summary.push_back(
        std::to_string(parts.boards.size()) +
        (parts.boards.size() == 1 ? " board of " : " boards of ") +
        (all.allOnBoards()
             ? std::to_string(count) + (count == 1 ? " replay" : " replays") + ", all read whole"
             : accountedText(all)));
    // The columns chosen; the marks are badges beside the driver, or without the driver in a
    // column of notes.
    const std::vector<std::size_t> chosen = chosenColumns(columns, &BoardColumn::onPage);
    const bool marked = chosenHas(chosen, BoardValue::Marks);
    std::vector<webpage::Column> pageColumns;
    std::vector<BoardValue> values;
    // The place among the page's columns, where the marks are not counted: for marks, driver, time
    // it is 0 and not 1. Without a driver column it has no value, and the marks go into their own
    // column.
    std::optional<std::size_t> driverColumn;
    for (const std::size_t i : chosen) {
        const BoardColumn& column = BOARD_COLUMNS[i];
        if (column.value == BoardValue::Marks) {
            // The marks are no column of cells, so values and pageColumns both go without them and
            // stay in step.
            continue;
        }
        if (column.value == BoardValue::Driver) {
            driverColumn = pageColumns.size();
        }
        values.push_back(column.value);
        pageColumns.push_back(
            {.heading = column.pageHeading, .sort = column.sort, .searched = column.searched});
    }
    // Serves as a pattern only: each section's row maker takes a copy and reads its records into
    // that, so the sections do not overwrite each other's cells.
    RecordCells record(layout);
    for (std::size_t index = 0; index < parts.boards.size(); ++index) {
        const Board& board = parts.boards[index];
        const Attempt& first = parts.attempts[board.first];
        std::vector<std::string> details = boardDetails(first, parts.per, parts.trackIds);
        std::string heading(first.track);
        if (first.round < parts.rounds.size()) { // a season's round: its name, then its track
            // The round's name takes the heading, and the track moves to the front of the details,
            // so it is not lost.
            details.insert(details.begin(), heading);
            heading = parts.rounds[first.round];
        }
        webpage::Section section{.heading = std::move(heading),
                                 .details = std::move(details),
                                 .chartTimes = std::vector<unsigned>{},
                                 .columns = pageColumns,
                                 .rows = {},
                                 .marksBeside = driverColumn};
        for (std::size_t place = 0; place < board.entries.size(); ++place) {
            const RankedEntry& entry = board.entries[place];
            // The times are taken at once from the attempts, in the order of the ranks; they need
            // none of the cells that the rows read later.
            section.chartTimes->push_back(parts.attempts[entry.best].hundredths);
            // Has to be known before any row exists, so the marks are worked out here once and
            // again for the row. After the first entry with a mark the rest are no longer looked
            // at.
            section.notes =
                section.notes ||
                (marked && !parts.marksOf(entry.best, parts.farAhead[index][place]).empty());
        }
        // Each row made from its best replay's cells as the page is written.
        section.rows = webpage::RowSource{
            .count = board.entries.size(),
            .make = [&parts, &records, &board, index, marked, values,
                     record](std::size_t place) mutable {
                // The board is a reference into this object's boards, and place counts among its
                // ranked entries.
                const RankedEntry& entry = board.entries[place];
                // The cells of this entry replace those of the row before; the cells below are
                // made from them and would show the previous record if this step were left out.
                if (entry.best >= records.size() || !record.read(records[entry.best])) {
                    return webpage::Row{}; // never so for the cells the listing kept
                }
                const Attempt& best = parts.attempts[entry.best];
                webpage::Row row;
                row.cells.reserve(values.size());
                for (const BoardValue value : values) {
                    row.cells.push_back(
                        pageCell(value, entry, parts.gapOf(board, place), best, record));
                }
                if (marked) {
                    row.marks = pageMarks(parts.marksOf(entry.best, parts.farAhead[index][place]));
                }
                return row;
            }};
        if (!board.notRanked.empty()) {
            webpage::ItemList notRanked{.heading = "Not ranked", .items = {}};
            // Made at once and not as rows: the list needs only the facts, none of the records'
            // cells.
            for (const NotRankedEntry& entry : board.notRanked) {
                const BoardFacts facts = parts.facts(entry.best);
                notRanked.items.push_back(
                    {.label = validUtf8(facts.attempt.driver.value_or("no driver")),
                     .text = "excluded: " + std::string(parts.reasonOf(entry.best).value_or("")),
                     .detail = plainPath(facts)});
            }
            section.lists.push_back(std::move(notRanked));
        }
        page.sections.push_back(std::move(section));
    }
    if (parts.listsLeftOff) {
        // Taken once: its size goes into the details and the count, and then the list itself is
        // moved into the row maker.
        std::vector<std::size_t> left = parts.leftOffAttempts();
        webpage::Section section{
            .heading = std::string(LEFT_OFF_SHEET),
            .details = {std::to_string(left.size()) +
                        (left.size() == 1 ? " replay on no board" : " replays on no board")},
            .chartTimes = std::nullopt,
            .columns = {},
            .rows = {}};
        const bool season = !parts.rounds.empty();
        if (season) {
            section.columns.push_back({.heading = "Round", .sort = SortKind::Text});
        }
        section.columns.insert(section.columns.end(),
                               {{.heading = "Reason", .sort = SortKind::Text},
                                {.heading = "Why", .sort = SortKind::Text},
                                {.heading = "Driver", .sort = SortKind::Text, .searched = true},
                                {.heading = "File", .sort = SortKind::Text, .searched = true}});
        // The members are set in the order written, so the count is read from left before the list
        // is moved away in the next one.
        section.rows = webpage::RowSource{
            .count = left.size(),
            .make = [&parts, season, left = std::move(left)](std::size_t index) {
                const std::size_t attempt = left[index];
                const BoardFacts facts = parts.facts(attempt);
                webpage::Row row;
                if (season) {
                    // The same rule as in the table: a round past the last is shown as the last,
                    // and a season has at least one.
                    row.cells.push_back(plainCell(parts.rounds.at(
                        std::min<std::size_t>(facts.attempt.round, parts.rounds.size() - 1))));
                }
                row.cells.push_back(plainCell(std::string(leftOffCode(parts.leftOff[attempt]))));
                row.cells.push_back(plainCell(parts.leftOffText(attempt)));
                row.cells.push_back(plainCell(std::string(facts.attempt.driver.value_or(""))));
                row.cells.push_back(plainCell(plainPath(facts)));
                return row;
            }};
        page.sections.push_back(std::move(section));
    }
    return page;
}

namespace {

// No value makes a truly empty cell, while an empty text would still be a cell with text. The text
// is copied, so a view of something short-lived may be passed.
spreadsheet::Cell textOrEmpty(std::optional<std::string_view> text) {
    return text ? spreadsheet::Cell{spreadsheet::Text{std::string(*text)}}
                : spreadsheet::Cell{std::monostate{}};
}

// A column of a board's sheet: one of the board's own (rank, driver, gap, attempts, marks,
// excluded), by its name, or a record's field, by its place in the layout.
struct SheetColumn {
    // Also tells the two kinds apart: field counts only when this is empty, and is 0 without
    // meaning otherwise. The text must be a literal or one of BOARD_COLUMNS' names, since it is
    // not copied.
    std::string_view board; // "" for a record's field
    std::size_t field = 0;
};

// The columns of a board's sheet: those of --columns in their order, or by default the board's
// columns, then the record's other fields in record order, its digests last.
std::vector<SheetColumn> sheetColumns(const CellLayout& layout,
                                      std::span<const std::string> names) {
    std::vector<SheetColumn> columns;
    // Remembers which fields of the record have already got a column, so that the default tail
    // does not show them twice.
    std::vector<bool> shown(layout.columns().size(), false);
    for (const std::size_t i : chosenColumns(names, &BoardColumn::inSheet)) {
        const BoardColumn& column = BOARD_COLUMNS[i];
        switch (column.value) {
        case BoardValue::Rank:
        case BoardValue::Driver:
        case BoardValue::Gap:
        case BoardValue::Attempts:
            columns.push_back({.board = column.name, .field = 0});
            break;
        // One column of --columns becomes two in the workbook, the marks' codes and the
        // organiser's reason, so that either can be filtered alone.
        case BoardValue::Marks:
            columns.push_back({.board = "marks", .field = 0});
            columns.push_back({.board = "excluded", .field = 0});
            break;
        default:
            // The other columns show what is also in the record, so they are taken from its own
            // fields, of which one column can have several, such as a file and its member.
            for (const std::size_t field : records::fieldsOfColumn(column.name, layout)) {
                columns.push_back({.board = "", .field = field});
                shown[field] = true;
            }
        }
    }
    // Names given are taken as the whole choice; the record's other fields follow only by default.
    if (names.empty()) {
        // Goes over the fields twice, first for those that are no digest and then for the digests:
        // of track, a digest and time it makes track, time, digest. Within each pass the record's
        // order is kept.
        for (const bool digests : {false, true}) {
            for (std::size_t field = 0; field < shown.size(); ++field) {
                if (!shown[field] &&
                    records::isDigestField(layout.columns()[field].name) == digests) {
                    columns.push_back({.board = "", .field = field});
                }
            }
        }
    }
    return columns;
}

// The header of a board's sheet in words, after the board's own columns (of the one sheet of
// every board), and the digests' columns, kept narrow.
void putSheetHeader(spreadsheet::Sheet& sheet, std::span<const std::string_view> boardColumns,
                    std::span<const SheetColumn> columns, const CellLayout& layout) {
    // The board's own columns have to come first, as boardSheetRow puts their cells first.
    for (const std::string_view name : boardColumns) {
        if (records::isDigestField(name)) {
            // The header's size before the name is added is the index of the column about to be
            // made: with three names already there, 3.
            sheet.narrow.push_back(sheet.header.size());
        }
        sheet.header.emplace_back(records::headerWords(name));
    }
    for (const SheetColumn& column : columns) {
        // The name is looked up in the layout for a record's field and taken from the column
        // itself otherwise; both then get the same wording from headerWords.
        const std::string_view name = column.board.empty()
                                          ? std::string_view(layout.columns()[column.field].name)
                                          : column.board;
        if (records::isDigestField(name)) {
            sheet.narrow.push_back(sheet.header.size());
        }
        sheet.header.emplace_back(records::headerWords(name));
    }
}

// A row of a board's sheet: an entry ranked, or one not ranked (its place among the board's
// notRanked), found as the workbook is written.
struct SheetEntry {
    // Two indexes and a flag, instead of the row itself, keep a workbook with many entries small
    // until it is written. The place counts within entries or within notRanked, by the flag.
    std::uint32_t board = 0;
    std::uint32_t place = 0;
    bool ranked = true;
};

// A board's row of the workbook, of its best replay's cells: with the board's own columns first
// when one sheet holds every board.
spreadsheet::Row boardSheetRow(const RankedBoards::Parts& parts, const SheetEntry& at,
                               const RecordCells& record, const CellLayout& layout,
                               std::span<const SheetColumn> columns, bool oneSheet) {
    // The caller must have read the cells of the same entry into record. The cells are added in
    // the order of putSheetHeader, the board's own first and then those of columns, since nothing
    // but the order ties a cell to its heading.
    const Board& board = parts.boards[at.board];
    const Attempt& first = parts.attempts[board.first];
    std::size_t best = 0;
    std::optional<std::uint64_t> rank;
    std::optional<std::uint32_t> gap;
    std::size_t attempts = 0;
    std::optional<std::uint32_t> ahead;
    // For an entry that is not ranked, rank, gap and ahead keep no value and end as empty cells,
    // or in the case of ahead as a missing mark.
    if (at.ranked) {
        const RankedEntry& entry = board.entries[at.place];
        best = entry.best;
        rank = entry.rank;
        gap = parts.gapOf(board, at.place);
        attempts = entry.attempts;
        ahead = parts.farAhead[at.board][at.place];
    } else {
        best = board.notRanked[at.place].best;
        attempts = board.notRanked[at.place].attempts;
    }
    spreadsheet::Row row;
    // The same columns in the same order as boardColumns in sheets(), with the split's last and
    // only when there is one.
    if (oneSheet) {
        row = {spreadsheet::Text{std::string(first.track)},
               spreadsheet::Text{std::string(first.trackSha256)}, textOrEmpty(first.official)};
        if (parts.per != BoardSplit::None) {
            row.emplace_back(spreadsheet::Text{std::string(first.per)});
        }
    }
    for (const SheetColumn& column : columns) {
        // The layout gives the type and the record the value at the same place, so a number or a
        // time stays one in the workbook and does not become text.
        if (column.board.empty()) {
            row.push_back(records::workbookCell(layout.columns()[column.field].column->type,
                                                record.values()[column.field]));
        } else if (column.board == "rank") {
            row.push_back(
                rank ? spreadsheet::Cell{spreadsheet::Integer{static_cast<std::int64_t>(*rank)}}
                     : spreadsheet::Cell{std::monostate{}});
        } else if (column.board == "driver") {
            row.push_back(textOrEmpty(parts.attempts[best].driver));
        } else if (column.board == "gap") {
            // Written as a time marked as a gap, in hundredths, and not as the table's text, so it
            // can be calculated with. The first of a board has 0 here and not "-".
            row.push_back(
                gap ? spreadsheet::Cell{spreadsheet::RaceTime{.hundredths = *gap, .gap = true}}
                    : spreadsheet::Cell{std::monostate{}});
        } else if (column.board == "attempts") {
            row.push_back(spreadsheet::Integer{static_cast<std::int64_t>(attempts)});
        } else if (column.board == "marks") {
            const std::string codes = markCodes(parts.marksOf(best, ahead), ";");
            row.push_back(
                textOrEmpty(codes.empty() ? std::nullopt : std::optional<std::string_view>(codes)));
        } else {
            // What is left is "excluded", the last of the names that sheetColumns gives; a new
            // board column needs its own branch before this one.
            row.push_back(textOrEmpty(parts.reasonOf(best)));
        }
    }
    return row;
}

} // namespace

// A sheet with the header and no rows, made by the same functions as the full ones, so that the
// columns match those of a workbook that has boards.
spreadsheet::Sheet emptyBoardSheet(std::string name, const CellLayout& layout,
                                   std::span<const std::string> columns) {
    spreadsheet::Sheet sheet{.name = std::move(name), .keepsName = false, .header = {}, .rows = {}};
    putSheetHeader(sheet, {}, sheetColumns(layout, columns), layout);
    return sheet;
}

// The sheet of all records, with their drivers when something in the settings can name them. The
// function passed on refers to this object, which has to live as long as the sheet may call it.
spreadsheet::Sheet RankedBoards::recordsSheet(const CollectedRecords& records,
                                              const CellLayout& layout,
                                              std::span<const std::string> columns) const {
    if (!parts_->drivers) {
        return records::recordsSheet(records, layout, columns);
    }
    return records::recordsSheet(records, layout, columns,
                                 [this](std::size_t index) { return driverOf(index); });
}

// Like page(), it prepares rows that are made only as the workbook is written: this object,
// records and layout are held by reference and must live until then.
std::vector<spreadsheet::Sheet> RankedBoards::sheets(const CollectedRecords& records,
                                                     const CellLayout& layout,
                                                     std::span<const std::string> columns) const {
    const Parts& parts = *parts_;
    // Past so many boards a sheet each would make a workbook that spreadsheet programs load
    // slowly or not at all: one sheet of every board instead, the board in its first columns.
    const bool oneSheet = parts.boards.size() > MAX_BOARD_SHEETS;
    // Stays empty when each board has a sheet of its own, whose name then tells the board.
    std::vector<std::string_view> boardColumns;
    if (oneSheet) {
        boardColumns = {"board_track", "board_track_sha256", "board_official"};
        if (parts.per != BoardSplit::None) {
            boardColumns.push_back(parts.per == BoardSplit::Gear ? "board_gear" : "board_car_id");
        }
    }
    const std::vector<SheetColumn> shown = sheetColumns(layout, columns);
    // A pattern with the finished header, copied for each sheet, so that the header is worked out
    // once for however many boards there are.
    spreadsheet::Sheet made{.name = {}, .keepsName = oneSheet, .header = {}, .rows = {}};
    putSheetHeader(made, boardColumns, shown, layout);
    // Each row made from its best replay's cells as the workbook is written: the boards'
    // entries in order, the ranked ones of a board before those not ranked.
    const auto sheetOf = [&](std::string name, std::size_t fromBoard, std::size_t toBoard) {
        // The rows of the boards from fromBoard up to, but without, toBoard, in the order in which
        // they will stand: the same function serves one board and all of them.
        std::vector<SheetEntry> entries;
        for (std::size_t index = fromBoard; index < toBoard; ++index) {
            const Board& board = parts.boards[index];
            const auto boardIndex = static_cast<std::uint32_t>(index);
            for (std::size_t place = 0; place < board.entries.size(); ++place) {
                entries.push_back({boardIndex, static_cast<std::uint32_t>(place), true});
            }
            for (std::size_t place = 0; place < board.notRanked.size(); ++place) {
                entries.push_back({boardIndex, static_cast<std::uint32_t>(place), false});
            }
        }
        // Taken before the entries are moved into the row maker.
        const std::size_t count = entries.size();
        spreadsheet::Sheet sheet = made;
        sheet.name = std::move(name);
        sheet.rows = spreadsheet::RowSource{
            .count = count,
            .make = [&parts, &records, &layout, oneSheet, shown, entries = std::move(entries),
                     record = RecordCells(layout)](std::size_t index) mutable {
                const SheetEntry& at = entries[index];
                const Board& board = parts.boards[at.board];
                // The index of the replay whose cells are needed is found before the row is made,
                // since boardSheetRow expects them to be read already.
                const std::size_t best =
                    at.ranked ? board.entries[at.place].best : board.notRanked[at.place].best;
                if (best >= records.size() || !record.read(records[best])) {
                    return spreadsheet::Row{}; // never so for the cells the listing kept
                }
                return boardSheetRow(parts, at, record, layout, shown, oneSheet);
            }};
        return sheet;
    };
    std::vector<spreadsheet::Sheet> sheets;
    if (oneSheet) {
        // All boards in one sheet, whose rows then name their board themselves.
        sheets.push_back(sheetOf(std::string(BOARDS_SHEET), 0, parts.boards.size()));
    } else {
        for (std::size_t index = 0; index < parts.boards.size(); ++index) {
            const Attempt& first = parts.attempts[parts.boards[index].first];
            // A season's sheet is named after its round, another after the official track, and one
            // that is not official after the track's own name and short id, which keeps two tracks
            // of the same name apart.
            std::string name = first.round < parts.rounds.size() ? parts.rounds[first.round]
                               : first.official
                                   ? std::string(*first.official)
                                   : std::string(first.track) + " " +
                                         std::string(parts.trackIds.shortId(first.trackSha256));
            // With a split, one track has several boards; the gear or car at the end tells their
            // sheets from each other.
            if (parts.per != BoardSplit::None) {
                name += " " + std::string(first.per);
            }
            // The range of a single board: for board 4, from 4 up to but without 5.
            sheets.push_back(sheetOf(std::move(name), index, index + 1));
        }
    }
    if (parts.listsLeftOff) {
        const bool season = !parts.rounds.empty();
        std::vector<std::string_view> leftColumns;
        if (season) {
            leftColumns.emplace_back("round");
        }
        leftColumns.insert(leftColumns.end(), {"left_off", "left_off_text", "driver"});
        // All of the record's fields in the order of the layout, whatever --columns chose for the
        // boards, because workbookRow gives the cells below for the layout as a whole.
        std::vector<SheetColumn> fields;
        for (std::size_t field = 0; field < layout.columns().size(); ++field) {
            fields.push_back({.board = "", .field = field});
        }
        spreadsheet::Sheet leftSheet{
            .name = std::string(LEFT_OFF_SHEET), .keepsName = true, .header = {}, .rows = {}};
        putSheetHeader(leftSheet, leftColumns, fields, layout);
        std::vector<std::size_t> left = parts.leftOffAttempts();
        // Read before the list is moved into the row maker below.
        const std::size_t count = left.size();
        leftSheet.rows = spreadsheet::RowSource{
            .count = count,
            .make = [&parts, &records, &layout, season, left = std::move(left),
                     record = RecordCells(layout)](std::size_t index) mutable {
                const std::size_t attempt = left[index];
                // Reads this replay's cells for workbookRow below; like the boards' rows, the
                // cells are held for one row at a time.
                if (attempt >= records.size() || !record.read(records[attempt])) {
                    return spreadsheet::Row{}; // never so for the cells the listing kept
                }
                spreadsheet::Row row;
                const std::uint32_t round = parts.attempts[attempt].round;
                // The column is there for the whole season, so a round without a name still gets
                // an empty cell; leaving it out would shift the cells that follow.
                if (season) {
                    row.push_back(
                        textOrEmpty(round < parts.rounds.size()
                                        ? std::optional<std::string_view>(parts.rounds[round])
                                        : std::nullopt));
                }
                // The same order as leftColumns: the reason's code, its text, the driver.
                row.insert(row.end(),
                           {spreadsheet::Text{std::string(leftOffCode(parts.leftOff[attempt]))},
                            spreadsheet::Text{parts.leftOffText(attempt)},
                            textOrEmpty(parts.attempts[attempt].driver)});
                // The record's cells are made as a row of their own and then moved behind the
                // first ones, under the headings that fields gave.
                spreadsheet::Row cells = records::workbookRow(record, layout);
                row.insert(row.end(), std::make_move_iterator(cells.begin()),
                           std::make_move_iterator(cells.end()));
                return row;
            }};
        // Added last, so it stands behind the boards' sheets, and alone if there is no board.
        sheets.push_back(std::move(leftSheet));
    }
    return sheets;
}

} // namespace vrellix::boards
