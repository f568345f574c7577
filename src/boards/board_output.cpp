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
#include "text/display_width.hpp"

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
using records::tableText;
using records::TERMINAL_NARROWING;
using records::Value;

namespace {

constexpr std::uint8_t READ_WHOLE = 1U;
constexpr std::uint8_t ON_BOARD = 2U;
constexpr std::uint8_t HAS_DRIVER = 4U;
constexpr std::uint8_t HAS_OFFICIAL = 8U;
constexpr std::uint8_t ON_REFERENCE = 16U;   // on the reference track (a season's round's)
constexpr std::uint8_t DRIVER_GAVE_UP = 32U; // --driver's pattern gave up on the path
constexpr std::string_view NOT_OFFICIAL = "not an official track";
constexpr std::string_view MEMBER_MARK = " \u00bb ";

// One record's facts read back: views into the packed bytes.
struct BoardFacts {
    Attempt attempt;
    std::string_view member; // of a replay inside an archive, shown after the archive's path
    std::string_view line;   // JSON or CSV, with its LF
    std::string_view time;
    std::string_view car;
    std::string_view gear;
    std::string_view colour;
    std::uint32_t swatch = 0;
    bool onReference = false;
    bool driverGaveUp = false;
};

BoardFacts readFacts(std::string_view bytes) {
    PackedReader reader(bytes);
    BoardFacts facts;
    Attempt& attempt = facts.attempt;
    std::uint8_t flags = 0;
    std::string_view driver;
    std::string_view official;
    const bool whole =
        reader.byte(flags) && reader.number(attempt.round) && reader.text(attempt.path) &&
        reader.text(driver) && reader.text(attempt.sha256) && reader.text(official) &&
        reader.text(attempt.track) && reader.text(attempt.trackSha256) &&
        reader.text(attempt.per) && reader.number(attempt.hundredths) &&
        reader.text(facts.member) && reader.text(facts.time) && reader.text(facts.car) &&
        reader.text(facts.gear) && reader.text(facts.colour) && reader.number(facts.swatch) &&
        reader.text(facts.line);
    if (!whole) { // never so for the bytes appendBoardFacts made: such a record is on no board
        return BoardFacts{};
    }
    attempt.readWhole = (flags & READ_WHOLE) != 0;
    attempt.onBoard = (flags & ON_BOARD) != 0;
    if ((flags & HAS_DRIVER) != 0) {
        attempt.driver = driver;
    }
    if ((flags & HAS_OFFICIAL) != 0) {
        attempt.official = official;
    }
    facts.onReference = (flags & ON_REFERENCE) != 0;
    facts.driverGaveUp = (flags & DRIVER_GAVE_UP) != 0;
    return facts;
}

// The file of the record: the path without the member's part.
std::string_view recordFile(const BoardFacts& facts) {
    const std::string_view path = facts.attempt.path;
    return facts.member.empty() ? path : path.substr(0, path.size() - facts.member.size() - 1);
}

// The path as the listing's table shows it: an archive's, then " » " and the member's.
std::string shownPath(const BoardFacts& facts) {
    const std::string_view path = facts.attempt.path;
    if (facts.member.empty()) {
        return tableText(path);
    }
    std::string shown = tableText(recordFile(facts));
    shown += MEMBER_MARK;
    shown += tableText(facts.member);
    return shown;
}

std::string_view withoutLineEnd(std::string_view line) {
    return line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
}

std::string_view perName(BoardSplit per) {
    return per == BoardSplit::Gear ? "gear" : "car_id";
}

// The board's heading and details as people read them.
std::vector<std::string> boardDetails(const Attempt& first, BoardSplit per,
                                      const ShortTrackIds& trackIds) {
    std::vector<std::string> details{std::string(trackIds.shortId(first.trackSha256))};
    details.push_back(first.official ? "official: " + std::string(*first.official)
                                     : std::string(NOT_OFFICIAL));
    if (per != BoardSplit::None) {
        details.push_back((per == BoardSplit::Gear ? "gear: " : "car: ") + std::string(first.per));
    }
    return details;
}

// The leaderboard's table: a heading line per board, then its rows.
struct BoardTableColumn {
    std::string_view name;
    std::string_view heading;
};

constexpr std::array<BoardTableColumn, 8> BOARD_TABLE_COLUMNS = {{
    {.name = "rank", .heading = "RANK"},
    {.name = "driver", .heading = "DRIVER"},
    {.name = "time", .heading = "TIME"},
    {.name = "car", .heading = "CAR"},
    {.name = "gear", .heading = "GEAR"},
    {.name = "colour", .heading = "COLOUR"},
    {.name = "attempts", .heading = "ATTEMPTS"},
    {.name = "file", .heading = "FILE"},
}};
constexpr std::size_t FILE_COLUMN = 7;

std::vector<TableCell> tableRow(const BoardFacts& facts, const RankedEntry& entry,
                                const OutputSettings& settings) {
    const Attempt& attempt = facts.attempt;
    return {
        {.text = std::to_string(entry.rank)},
        {.text = attempt.driver ? tableText(*attempt.driver) : std::string("-")},
        {.text = std::string(facts.time)},
        {.text = tableText(facts.car)},
        {.text = tableText(facts.gear)},
        colourTableCell(facts.colour, static_cast<int>(facts.swatch), settings),
        {.text = std::to_string(entry.attempts)},
        {.text = shownPath(facts)},
    };
}

std::string boardHeading(const Attempt& first, BoardSplit per, const ShortTrackIds& trackIds,
                         const std::vector<std::string>& rounds) {
    std::string heading;
    if (first.round < rounds.size()) {
        heading = tableText(rounds[first.round]) + "  ";
    }
    heading += tableText(first.track);
    for (const std::string& detail : boardDetails(first, per, trackIds)) {
        heading += "  ";
        heading += tableText(detail);
    }
    return heading;
}

} // namespace

struct RankedBoards::Parts {
    BoardSplit per = BoardSplit::None;
    std::vector<std::string> rounds;
    ShortTrackIds trackIds;
    const CollectedRecords* packed = nullptr; // each record's facts, read again for the best
    std::vector<Attempt> attempts;
    std::vector<Board> boards;
    std::vector<boards::SharedReplay> shared;
    std::vector<std::size_t> sharedGroup; // of each attempt: its group in shared + 1, or 0
    std::size_t driverGaveUp = 0;         // paths --driver's pattern gave up on
    std::size_t firstDriverGaveUp = 0;    // the first of them, when there is one
};

std::span<const std::string_view> boardTableColumnNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all;
        all.reserve(BOARD_TABLE_COLUMNS.size());
        for (const BoardTableColumn& column : BOARD_TABLE_COLUMNS) {
            all.push_back(column.name);
        }
        return all;
    }();
    return names;
}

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

void appendBoardFacts(std::string& out, const ReplayRecord& record, const FoundAt& found,
                      const BoardSettings& boards, const OutputSettings& settings) {
    const bool rankedTrack = !boards.trackGiven || boards.allTracks || record.sameTrack == true;
    const bool onBoard = record.ok && record.finished == true && record.trackSha256 && rankedTrack;
    // An archive's member is named by the archive's path and its own, as a file in a folder, for
    // its order; it is shown as the listing shows it.
    const std::string path = record.member ? record.file + "/" + *record.member : record.file;
    const DriverRule::Found named = boards.driver.findDriver(ReplayPlace{
        .file = record.file,
        .member = record.member ? std::optional<std::string_view>(*record.member) : std::nullopt,
        .walkedFrom = found.walkedFrom});
    const std::optional<std::string>& driver = named.driver;
    const auto flags = static_cast<std::uint8_t>(
        (record.ok ? READ_WHOLE : 0U) | (onBoard ? ON_BOARD : 0U) | (driver ? HAS_DRIVER : 0U) |
        (record.official ? HAS_OFFICIAL : 0U) | (record.sameTrack == true ? ON_REFERENCE : 0U) |
        (named.gaveUp ? DRIVER_GAVE_UP : 0U));
    appendPackedByte(out, flags);
    appendPackedNumber(out, found.round);
    appendPackedText(out, path);
    appendPackedText(out, driver.value_or(""));
    appendPackedText(out, record.fileRead ? std::string_view(record.sha256) : "");
    appendPackedText(out, record.official.value_or(""));
    appendPackedText(out, record.track);
    appendPackedText(out, record.trackSha256.value_or(""));
    appendPackedText(out, boards.per == BoardSplit::Gear  ? std::string_view(record.player.gear)
                          : boards.per == BoardSplit::Car ? std::string_view(record.player.carId)
                                                          : std::string_view());
    appendPackedNumber(out, record.hundredths);
    appendPackedText(out, record.member.value_or(""));
    // What only a replay on a board is shown with.
    const bool table = settings.format == OutputFormat::Table;
    appendPackedText(out, onBoard && table ? std::string_view(record.time) : "");
    appendPackedText(out, onBoard && table ? std::string_view(record.player.car) : "");
    appendPackedText(out, onBoard && table ? std::string_view(record.player.gear) : "");
    appendPackedText(out, onBoard && table ? std::string_view(record.player.colour) : "");
    appendPackedNumber(out, static_cast<std::uint32_t>(record.player.swatch));
    out += static_cast<char>(onBoard ? 1 : 0); // whether appendBoardLine keeps the line
}

void appendBoardLine(std::string& facts, std::string_view line) {
    const bool kept = !facts.empty() && facts.back() == 1;
    facts.pop_back();
    appendPackedText(facts, kept ? line : "");
}

RankedBoards::RankedBoards(const CollectedRecords& facts, const BoardSettings& boards,
                           ShortTrackIds trackIds)
    : parts_(std::make_unique<Parts>()) {
    Parts& parts = *parts_;
    parts.per = boards.per;
    parts.rounds = boards.rounds;
    parts.trackIds = std::move(trackIds);
    parts.packed = &facts;
    parts.attempts.reserve(facts.size());
    for (std::size_t i = 0; i < facts.size(); ++i) {
        const BoardFacts read = readFacts(facts[i]);
        parts.attempts.push_back(read.attempt);
        parts.trackIds.note(read.attempt.trackSha256);
        if (read.driverGaveUp && parts.driverGaveUp++ == 0) {
            parts.firstDriverGaveUp = i;
        }
    }
    parts.boards = boards::rankBoards(parts.attempts);
    parts.shared = boards::replaysFromSeveralDrivers(parts.attempts);
    parts.sharedGroup.assign(parts.attempts.size(), 0);
    for (std::size_t group = 0; group < parts.shared.size(); ++group) {
        for (const std::size_t attempt : parts.shared[group].attempts) {
            parts.sharedGroup[attempt] = group + 1;
        }
    }
}

RankedBoards::~RankedBoards() = default;

std::string RankedBoards::stream(const OutputSettings& settings) const {
    const Parts& parts = *parts_;
    std::string out;
    switch (settings.format) {
    case OutputFormat::Json:
        for (const Board& board : parts.boards) {
            const Attempt& first = parts.attempts[board.first];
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
            for (const RankedEntry& entry : board.entries) {
                const BoardFacts facts = readFacts((*parts.packed)[entry.best]);
                out += "{\"board\":";
                out += boardObject;
                out += ",\"rank\":" + std::to_string(entry.rank) + ",\"driver\":";
                if (facts.attempt.driver) {
                    appendJsonText(out, *facts.attempt.driver);
                } else {
                    out += "null";
                }
                out += ",\"attempts\":" + std::to_string(entry.attempts) + ",\"record\":";
                out += withoutLineEnd(facts.line);
                out += "}\n";
            }
        }
        return out;
    case OutputFormat::Csv: {
        out = parts.rounds.empty() ? "" : "board_round,";
        out += "board_track,board_track_sha256,board_official";
        if (parts.per != BoardSplit::None) {
            out += ",board_";
            out += perName(parts.per);
        }
        out += ",rank,driver,attempts";
        const std::string recordHeader = headerLine(settings);
        std::string_view names = withoutLineEnd(recordHeader);
        while (!names.empty()) {
            const std::size_t comma = names.find(',');
            out += ",record_";
            out += names.substr(0, comma);
            names.remove_prefix(comma == std::string_view::npos ? names.size() : comma + 1);
        }
        out += '\n';
        for (const Board& board : parts.boards) {
            const Attempt& first = parts.attempts[board.first];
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
            for (const RankedEntry& entry : board.entries) {
                const BoardFacts facts = readFacts((*parts.packed)[entry.best]);
                out += boardCells;
                out += ',';
                out += std::to_string(entry.rank);
                out += ',';
                if (facts.attempt.driver) {
                    appendCsvText(out, *facts.attempt.driver);
                }
                out += ',';
                out += std::to_string(entry.attempts);
                out += ',';
                out += facts.line;
            }
        }
        return out;
    }
    case OutputFormat::Table:
        break;
    default: // a page is made of the records' cells, and without a stream there is nothing
        return out;
    }

    // The table: its columns (those of --columns, in their order), each as wide as its widest
    // value in the whole output, which is all at hand, so that every board lines up and no
    // name (the stock cars' longest, an unknown car's) overflows its column.
    std::vector<std::size_t> chosen;
    if (settings.tableColumns.empty()) {
        for (std::size_t i = 0; i < BOARD_TABLE_COLUMNS.size(); ++i) {
            chosen.push_back(i);
        }
    } else {
        for (const std::string& name : settings.tableColumns) {
            for (std::size_t i = 0; i < BOARD_TABLE_COLUMNS.size(); ++i) {
                if (BOARD_TABLE_COLUMNS[i].name == name) {
                    chosen.push_back(i);
                }
            }
        }
    }
    std::vector<std::size_t> widest(BOARD_TABLE_COLUMNS.size(), 0);
    std::vector<std::vector<TableCell>> rows;
    for (const Board& board : parts.boards) {
        for (const RankedEntry& entry : board.entries) {
            rows.push_back(tableRow(readFacts((*parts.packed)[entry.best]), entry, settings));
            for (std::size_t i = 0; i < widest.size(); ++i) {
                widest[i] = std::max(widest[i], displayWidth(rows.back()[i].text));
            }
        }
    }
    widest[FILE_COLUMN] = 0; // a path has no bound: on a terminal it gives way first
    std::vector<LayoutColumn> columns;
    columns.reserve(chosen.size());
    for (const std::size_t i : chosen) {
        columns.push_back({.name = BOARD_TABLE_COLUMNS[i].name,
                           .heading = BOARD_TABLE_COLUMNS[i].heading,
                           .widest = widest[i]});
    }
    const TableLayout layout(columns, TERMINAL_NARROWING, settings.tableWidth);
    const std::array<LayoutColumn, 1> headingColumn{
        {{.name = "board", .heading = "", .widest = 0}}};
    const TableLayout headingLayout(headingColumn, TERMINAL_NARROWING, settings.tableWidth);
    const std::string header = layout.header();
    std::size_t row = 0;
    for (const Board& board : parts.boards) {
        if (&board != &parts.boards.front()) {
            out += '\n';
        }
        const std::array<TableCell, 1> heading{
            {{.text = boardHeading(parts.attempts[board.first], parts.per, parts.trackIds,
                                   parts.rounds)}}};
        out += headingLayout.line(heading);
        out += header;
        for (std::size_t entry = 0; entry < board.entries.size(); ++entry, ++row) {
            std::vector<TableCell> cells;
            for (const std::size_t kept : layout.kept()) {
                cells.push_back(std::move(rows[row][chosen[kept]]));
            }
            out += layout.line(cells);
        }
    }
    return out;
}

std::string RankedBoards::sharedReplayLines() const {
    std::string lines;
    for (const boards::SharedReplay& group : parts_->shared) {
        lines += "vrellix: ";
        const std::uint32_t round = parts_->attempts[group.attempts.front()].round;
        if (round < parts_->rounds.size()) {
            lines += tableText(parts_->rounds[round]) + ": ";
        }
        lines += "the same replay was sent by " + std::to_string(group.drivers) + " drivers:";
        for (const std::size_t index : group.attempts) {
            const BoardFacts facts = readFacts((*parts_->packed)[index]);
            lines += index == group.attempts.front() ? " " : ", ";
            lines += shownPath(facts) + " (" + tableText(facts.attempt.driver.value_or("")) + ")";
        }
        lines += '\n';
    }
    return lines;
}

std::size_t RankedBoards::sharedReplays() const {
    return parts_->shared.size();
}

std::vector<std::size_t> RankedBoards::sharedReplaysByRound(std::size_t rounds) const {
    std::vector<std::size_t> counts(rounds, 0);
    for (const boards::SharedReplay& group : parts_->shared) {
        const std::uint32_t round = parts_->attempts[group.attempts.front()].round;
        if (round < rounds) {
            ++counts[round];
        }
    }
    return counts;
}

std::string RankedBoards::similarNameLines() const {
    std::vector<std::string_view> names;
    for (const Attempt& attempt : parts_->attempts) {
        if (attempt.driver) {
            names.push_back(*attempt.driver);
        }
    }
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
    for (const Board& board : parts.boards) {
        for (const RankedEntry& entry : board.entries) {
            const BoardFacts facts = readFacts((*parts.packed)[entry.best]);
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

std::uint32_t RankedBoards::roundOf(std::size_t record) const {
    return record < parts_->attempts.size() ? parts_->attempts[record].round : 0;
}

std::optional<std::string_view> RankedBoards::driverOf(std::size_t record) const {
    return record < parts_->attempts.size() ? parts_->attempts[record].driver : std::nullopt;
}

std::string RankedBoards::driverGaveUpLine() const {
    const Parts& parts = *parts_;
    if (parts.driverGaveUp == 0) {
        return {};
    }
    const BoardFacts first = readFacts((*parts.packed)[parts.firstDriverGaveUp]);
    return "vrellix: the pattern of '--driver' gave up on " + std::to_string(parts.driverGaveUp) +
           (parts.driverGaveUp == 1 ? " path" : " paths") +
           ", too costly to match, which have no driver; the first: " + shownPath(first) + "\n";
}

std::size_t RankedBoards::driverGaveUp() const {
    return parts_->driverGaveUp;
}

namespace {

webpage::Cell numberCell(std::uint64_t number) {
    return webpage::Cell{.text = std::to_string(number),
                         .key = static_cast<std::int64_t>(number),
                         .swatch = std::nullopt};
}

// Why a row deserves a look: its file is a copy, it has warnings, or its bytes came from
// several drivers (sharedWith: each driver and file of those bytes, "" for none).
std::vector<webpage::Mark> rowMarks(const RecordCells& record, std::size_t sharedDrivers,
                                    const std::string& sharedWith) {
    std::vector<webpage::Mark> marks;
    const Value duplicate = record["duplicate_of"];
    if (duplicate.state == Value::State::Given) {
        marks.push_back(
            {.label = "duplicate", .reason = "the same file as " + std::string(duplicate.text)});
    }
    const Value warnings = record["warnings"];
    if (warnings.state == Value::State::Given && !warnings.text.empty()) {
        marks.push_back({.label = "warning", .reason = std::string(warnings.text)});
    }
    if (sharedDrivers > 0) {
        marks.push_back({.label = "shared",
                         .reason = "the same replay was sent by " + std::to_string(sharedDrivers) +
                                   " drivers: " + sharedWith});
    }
    return marks;
}

} // namespace

webpage::Page RankedBoards::page(const CollectedRecords& records, const CellLayout& layout,
                                 std::string title, std::string generator) const {
    const Parts& parts = *parts_;
    webpage::Page page{.title = std::move(title),
                       .generator = std::move(generator),
                       .summary = {},
                       .sections = {}};
    std::size_t notWhole = 0;
    for (const Attempt& attempt : parts.attempts) {
        notWhole += attempt.readWhole ? 0 : 1;
    }
    const std::size_t count = parts.attempts.size();
    page.summary.push_back(std::to_string(parts.boards.size()) +
                           (parts.boards.size() == 1 ? " board of " : " boards of ") +
                           std::to_string(count) + (count == 1 ? " replay, " : " replays, ") +
                           (notWhole == 0 ? std::string("all read whole")
                                          : std::to_string(notWhole) + " not read whole"));
    using webpage::SortKind;
    const std::vector<webpage::Column> columns = {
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
    RecordCells record(layout);
    for (const Board& board : parts.boards) {
        const Attempt& first = parts.attempts[board.first];
        std::vector<std::string> details = boardDetails(first, parts.per, parts.trackIds);
        std::string heading(first.track);
        if (first.round < parts.rounds.size()) { // a season's round: its name, then its track
            details.insert(details.begin(), heading);
            heading = parts.rounds[first.round];
        }
        webpage::Section section{.heading = std::move(heading),
                                 .details = std::move(details),
                                 .chartTimes = std::vector<unsigned>{},
                                 .columns = columns,
                                 .rows = {}};
        for (const RankedEntry& entry : board.entries) {
            const Attempt& best = parts.attempts[entry.best];
            section.chartTimes->push_back(best.hundredths);
            if (entry.best >= records.size() || !record.read(records[entry.best])) {
                continue;
            }
            const std::size_t group = parts.sharedGroup[entry.best];
            webpage::Row row;
            row.cells = {numberCell(entry.rank),
                         webpage::Cell{.text = std::string(best.driver.value_or("")),
                                       .key = std::nullopt,
                                       .swatch = std::nullopt},
                         timeCell(record),
                         textCell(record, "player_car"),
                         textCell(record, "player_gear"),
                         colourCell(record, "player_colour"),
                         opponentCell(record),
                         numberCell(entry.attempts),
                         fileCell(record)};
            std::string sharedWith;
            if (group > 0) {
                for (const std::size_t other : parts.shared[group - 1].attempts) {
                    const BoardFacts sender = readFacts((*parts.packed)[other]);
                    sharedWith += sharedWith.empty() ? "" : ", ";
                    sharedWith += std::string(sender.attempt.driver.value_or("")) + " (" +
                                  shownPath(sender) + ")";
                }
            }
            row.marks =
                rowMarks(record, group > 0 ? parts.shared[group - 1].drivers : 0, sharedWith);
            section.rows.push_back(std::move(row));
        }
        page.sections.push_back(std::move(section));
    }
    return page;
}

std::vector<spreadsheet::Sheet> RankedBoards::sheets(const CollectedRecords& records,
                                                     const CellLayout& layout) const {
    const Parts& parts = *parts_;
    // Past so many boards a sheet each would make a workbook that spreadsheet programs load
    // slowly or not at all: one sheet of every board instead, the board in its first columns.
    const bool oneSheet = parts.boards.size() > MAX_BOARD_SHEETS;
    std::vector<spreadsheet::Sheet> sheets;
    std::vector<std::string> boardColumns;
    if (oneSheet) {
        boardColumns = {"board_track", "board_track_sha256", "board_official"};
        if (parts.per != BoardSplit::None) {
            boardColumns.push_back("board_" + std::string(perName(parts.per)));
        }
        sheets.push_back(spreadsheet::Sheet{
            .name = std::string(BOARDS_SHEET), .keepsName = true, .header = {}, .rows = {}});
    }
    RecordCells record(layout);
    for (const Board& board : parts.boards) {
        const Attempt& first = parts.attempts[board.first];
        if (!oneSheet) {
            std::string name = first.round < parts.rounds.size() ? parts.rounds[first.round]
                               : first.official
                                   ? std::string(*first.official)
                                   : std::string(first.track) + " " +
                                         std::string(parts.trackIds.shortId(first.trackSha256));
            if (parts.per != BoardSplit::None) {
                name += " " + std::string(first.per);
            }
            sheets.push_back(spreadsheet::Sheet{
                .name = std::move(name), .keepsName = false, .header = {}, .rows = {}});
        }
        spreadsheet::Sheet& sheet = sheets.back();
        if (sheet.header.empty()) {
            sheet.header = boardColumns;
            sheet.header.insert(sheet.header.end(), {"rank", "driver", "attempts"});
            for (const CellColumn& column : layout.columns()) {
                sheet.header.push_back(column.name);
            }
        }
        for (const RankedEntry& entry : board.entries) {
            if (entry.best >= records.size() || !record.read(records[entry.best])) {
                continue;
            }
            const Attempt& best = parts.attempts[entry.best];
            spreadsheet::Row row;
            if (oneSheet) {
                row = {spreadsheet::Text{std::string(first.track)},
                       spreadsheet::Text{std::string(first.trackSha256)},
                       first.official
                           ? spreadsheet::Cell{spreadsheet::Text{std::string(*first.official)}}
                           : spreadsheet::Cell{std::monostate{}}};
                if (parts.per != BoardSplit::None) {
                    row.emplace_back(spreadsheet::Text{std::string(first.per)});
                }
            }
            row.insert(row.end(),
                       {spreadsheet::Integer{static_cast<std::int64_t>(entry.rank)},
                        best.driver
                            ? spreadsheet::Cell{spreadsheet::Text{std::string(*best.driver)}}
                            : spreadsheet::Cell{std::monostate{}},
                        spreadsheet::Integer{static_cast<std::int64_t>(entry.attempts)}});
            for (std::size_t column = 0; column < record.values().size(); ++column) {
                row.push_back(
                    workbookCell(layout.columns()[column].column->type, record.values()[column]));
            }
            sheet.rows.push_back(std::move(row));
        }
    }
    return sheets;
}

} // namespace vrellix::boards
