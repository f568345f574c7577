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
constexpr std::uint8_t FINISHED = 64U;
constexpr std::uint8_t RANKED_TRACK = 128U; // a track that has boards (--track's, a round's)
constexpr std::string_view NOT_OFFICIAL = "not an official track";
constexpr std::string_view MEMBER_MARK = " \u00bb ";
constexpr std::string_view LEFT_OFF_SHEET = "Left off";

// One record's facts read back: views into the packed bytes.
struct BoardFacts {
    Attempt attempt;
    std::string_view member;   // of a replay inside an archive, shown after the archive's path
    std::string_view jsonLine; // the record's, with its LF, when JSON is asked for
    std::string_view csvLine;  // the same, of CSV
    std::string_view time;
    std::string_view car;
    std::string_view gear;
    std::string_view colour;
    std::string_view warnings; // the codes of the record's warnings, joined by ", "
    std::uint32_t swatch = 0;
    std::uint32_t errorNumber = 0; // the record's error's number + 1, or 0 for none
    bool onReference = false;
    bool driverGaveUp = false;
    bool finished = false;
    bool rankedTrack = false;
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
        reader.text(attempt.framesSha256) && reader.text(facts.warnings) &&
        reader.number(facts.errorNumber) && reader.text(facts.jsonLine) &&
        reader.text(facts.csvLine);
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
    facts.finished = (flags & FINISHED) != 0;
    facts.rankedTrack = (flags & RANKED_TRACK) != 0;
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

// The same as text for JSON, the page and the workbook, which escape it in their own ways: an
// exclusion's key names a member so too.
std::string plainPath(const BoardFacts& facts) {
    if (facts.member.empty()) {
        return validUtf8(facts.attempt.path);
    }
    std::string plain = validUtf8(recordFile(facts));
    plain += MEMBER_MARK;
    plain += validUtf8(facts.member);
    return plain;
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

constexpr std::array<BoardTableColumn, 9> BOARD_TABLE_COLUMNS = {{
    {.name = "rank", .heading = "RANK"},
    {.name = "driver", .heading = "DRIVER"},
    {.name = "time", .heading = "TIME"},
    {.name = "car", .heading = "CAR"},
    {.name = "gear", .heading = "GEAR"},
    {.name = "colour", .heading = "COLOUR"},
    {.name = "attempts", .heading = "ATTEMPTS"},
    {.name = "file", .heading = "FILE"},
    {.name = "marks", .heading = ""}, // a note after the path, as the listing's errors are
}};
constexpr std::size_t FILE_COLUMN = 7;
constexpr std::size_t MARKS_COLUMN = 8;

// A board entry's mark: why the organiser should look at it.
struct EntryMark {
    std::string_view code;
    std::string text;
};

// "(shared, far-ahead)", "(excluded: REASON)": the table's note after the file.
std::string tableNote(const std::vector<EntryMark>& marks, std::optional<std::string_view> reason) {
    std::string note;
    if (reason) {
        note = "excluded: " + tableText(*reason);
    }
    for (const EntryMark& mark : marks) {
        note += note.empty() ? "" : ", ";
        note += mark.code;
    }
    return note.empty() ? note : "(" + note + ")";
}

std::string markCodes(const std::vector<EntryMark>& marks, std::string_view between) {
    std::string codes;
    for (const EntryMark& mark : marks) {
        codes += codes.empty() ? "" : between;
        codes += mark.code;
    }
    return codes;
}

void appendJsonMarks(std::string& out, const std::vector<EntryMark>& marks) {
    out += '[';
    for (const EntryMark& mark : marks) {
        out += &mark == &marks.front() ? "{\"code\":" : ",{\"code\":";
        appendJsonText(out, mark.code);
        out += ",\"text\":";
        appendJsonText(out, mark.text);
        out += '}';
    }
    out += ']';
}

std::vector<TableCell> tableRow(const BoardFacts& facts, std::string rank, std::size_t attempts,
                                std::string note, const OutputSettings& settings) {
    const Attempt& attempt = facts.attempt;
    return {
        {.text = std::move(rank)},
        {.text = attempt.driver ? tableText(*attempt.driver) : std::string("-")},
        {.text = std::string(facts.time)},
        {.text = tableText(facts.car)},
        {.text = tableText(facts.gear)},
        colourTableCell(facts.colour, static_cast<int>(facts.swatch), settings),
        {.text = std::to_string(attempts)},
        {.text = shownPath(facts)},
        {.text = std::move(note)},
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
    std::vector<std::vector<std::optional<std::uint32_t>>> farAhead; // of each board's entries
    std::vector<boards::SharedReplay> shared;
    std::vector<std::size_t> sharedGroup;     // of each attempt: its group in shared + 1, or 0
    std::vector<boards::SharedReplay> drives; // the same frames under other bytes
    std::vector<std::size_t> driveGroup;      // of each attempt: its group in drives + 1, or 0
    std::size_t driverGaveUp = 0;             // paths --driver's pattern gave up on
    std::size_t firstDriverGaveUp = 0;        // the first of them, when there is one
    std::vector<std::vector<Exclusion>> exclusions; // by round, as the settings give them
    std::vector<const Exclusion*> excludedBy;       // of each attempt: what excludes it, or none
    std::string unmatched;                          // the lines for those that named no replay
    std::vector<LeftOff> leftOff;                   // of each attempt
    bool listsLeftOff = false;

    BoardFacts facts(std::size_t attempt) const { return readFacts((*packed)[attempt]); }

    // A group's senders, each file and its driver: for a terminal (standard error), or as text
    // that the JSON, the page and the workbook escape in their own ways.
    std::string senders(const boards::SharedReplay& group, bool forTerminal) const {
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

    std::vector<EntryMark> marksOf(std::size_t attempt, std::optional<std::uint32_t> ahead) const {
        std::vector<EntryMark> marks;
        if (const std::size_t group = sharedGroup[attempt]; group > 0) {
            const boards::SharedReplay& shares = shared[group - 1];
            marks.push_back({.code = "shared",
                             .text = "the same replay was sent by " +
                                     std::to_string(shares.drivers) +
                                     " drivers: " + senders(shares, false)});
        }
        if (const std::size_t group = driveGroup[attempt]; group > 0) {
            const boards::SharedReplay& shares = drives[group - 1];
            marks.push_back(
                {.code = "same-frames",
                 .text = "the same drive was sent by " + std::to_string(shares.drivers) +
                         " drivers with other cars or colours: " + senders(shares, false)});
        }
        if (ahead) {
            marks.push_back({.code = "far-ahead",
                             .text = std::to_string(*ahead / 10) + "." +
                                     std::to_string(*ahead % 10) + "% ahead of the next driver"});
        }
        const BoardFacts read = facts(attempt);
        if (!read.warnings.empty()) {
            marks.push_back(
                {.code = "warnings", .text = "warnings: " + std::string(read.warnings)});
        }
        return marks;
    }

    std::optional<std::string_view> reasonOf(std::size_t attempt) const {
        const Exclusion* exclusion = excludedBy[attempt];
        return exclusion != nullptr ? std::optional<std::string_view>(exclusion->reason)
                                    : std::nullopt;
    }

    // Why a replay is on no board, in words: the error's, its track's, the organiser's.
    std::string leftOffText(std::size_t attempt) const {
        const BoardFacts read = facts(attempt);
        switch (leftOff[attempt]) {
        case LeftOff::NotReadWhole:
            if (read.errorNumber == 0) {
                return "not read whole";
            }
            return "error " + std::to_string(read.errorNumber - 1) + ": " +
                   errorText(static_cast<int>(read.errorNumber - 1));
        case LeftOff::NoOfficialTrack:
            return "its track, " + validUtf8(read.attempt.track) + " " +
                   std::string(trackIds.shortId(read.attempt.trackSha256)) +
                   (rounds.empty() ? ", is no official track" : ", is not the round's track");
        case LeftOff::Unfinished:
            return "the race was not finished";
        case LeftOff::Excluded:
            return std::string(reasonOf(attempt).value_or(""));
        case LeftOff::None:
            break;
        }
        return {};
    }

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
                      const BoardSettings& boards, bool forTable) {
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
        (named.gaveUp ? DRIVER_GAVE_UP : 0U) | (record.finished == true ? FINISHED : 0U) |
        (rankedTrack ? RANKED_TRACK : 0U));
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
    const bool table = forTable;
    appendPackedText(out, onBoard && table ? std::string_view(record.time) : "");
    appendPackedText(out, onBoard && table ? std::string_view(record.player.car) : "");
    appendPackedText(out, onBoard && table ? std::string_view(record.player.gear) : "");
    appendPackedText(out, onBoard && table ? std::string_view(record.player.colour) : "");
    appendPackedNumber(out, static_cast<std::uint32_t>(record.player.swatch));
    appendPackedText(
        out, record.ok && record.framesSha256
                 ? std::string_view(reinterpret_cast<const char*>(record.framesSha256->data()),
                                    record.framesSha256->size())
                 : std::string_view());
    std::string warnings;
    for (const records::RecordWarning& warning : record.warnings) {
        warnings += warnings.empty() ? "" : ", ";
        warnings += warning.code;
    }
    appendPackedText(out, warnings);
    appendPackedNumber(out, record.errorNumber && *record.errorNumber >= 0
                                ? static_cast<std::uint32_t>(*record.errorNumber) + 1
                                : 0U);
    // Whether appendBoardLines keeps the lines: of a replay that can be on a board, and of every
    // one for the list of those left off.
    out += static_cast<char>(onBoard || boards.leftOff ? 1 : 0);
}

void appendBoardLines(std::string& facts, std::string_view jsonLine, std::string_view csvLine) {
    const bool kept = !facts.empty() && facts.back() == 1;
    facts.pop_back();
    appendPackedText(facts, kept ? jsonLine : "");
    appendPackedText(facts, kept ? csvLine : "");
}

RankedBoards::RankedBoards(const CollectedRecords& facts, const BoardSettings& boards,
                           ShortTrackIds trackIds)
    : parts_(std::make_unique<Parts>()) {
    Parts& parts = *parts_;
    parts.per = boards.per;
    parts.rounds = boards.rounds;
    parts.trackIds = std::move(trackIds);
    parts.packed = &facts;
    parts.listsLeftOff = boards.leftOff;
    parts.exclusions = boards.exclusions;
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
        Attempt attempt = read.attempt;
        parts.trackIds.note(attempt.trackSha256);
        if (read.driverGaveUp && parts.driverGaveUp++ == 0) {
            parts.firstDriverGaveUp = i;
        }
        if (attempt.round < matchers.size()) {
            const std::optional<std::string> member =
                read.member.empty() ? std::nullopt : std::optional<std::string>(read.member);
            parts.excludedBy[i] = matchers[attempt.round].excluding(
                attempt.sha256.empty() ? std::nullopt
                                       : std::optional<std::string_view>(attempt.sha256),
                recordFile(read), member);
            attempt.excluded = parts.excludedBy[i] != nullptr;
        }
        parts.leftOff.push_back(!attempt.readWhole  ? LeftOff::NotReadWhole
                                : !read.rankedTrack ? LeftOff::NoOfficialTrack
                                : !read.finished    ? LeftOff::Unfinished
                                : attempt.excluded  ? LeftOff::Excluded
                                : !attempt.onBoard  ? LeftOff::NotReadWhole // no track digest
                                                    : LeftOff::None);
        parts.attempts.push_back(attempt);
    }
    for (const ExclusionMatcher& matcher : matchers) {
        for (const Exclusion* none : matcher.unmatched()) {
            parts.unmatched += unmatchedExclusionLine(*none);
        }
    }
    parts.boards = boards::rankBoards(parts.attempts);
    for (const Board& board : parts.boards) {
        parts.farAhead.push_back(boards::farAhead(parts.attempts, board, boards.farAheadTenths));
    }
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

RankedBoards::~RankedBoards() = default;

std::string RankedBoards::stream(const OutputSettings& settings) const {
    const Parts& parts = *parts_;
    std::string out;
    switch (settings.format) {
    case OutputFormat::Json:
        for (std::size_t index = 0; index < parts.boards.size(); ++index) {
            const Board& board = parts.boards[index];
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
            const auto line = [&](std::size_t best, std::optional<std::uint64_t> rank,
                                  std::size_t attempts, std::optional<std::uint32_t> ahead) {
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
                out += ",\"record\":";
                out += withoutLineEnd(facts.jsonLine);
                out += "}\n";
            };
            for (std::size_t place = 0; place < board.entries.size(); ++place) {
                const RankedEntry& entry = board.entries[place];
                line(entry.best, entry.rank, entry.attempts, parts.farAhead[index][place]);
            }
            for (const NotRankedEntry& entry : board.notRanked) {
                line(entry.best, std::nullopt, entry.attempts, std::nullopt);
            }
        }
        return out + leftOffStream(settings, false);
    case OutputFormat::Csv: {
        out = parts.rounds.empty() ? "" : "board_round,";
        out += "board_track,board_track_sha256,board_official";
        if (parts.per != BoardSplit::None) {
            out += ",board_";
            out += perName(parts.per);
        }
        out += ",rank,driver,attempts,marks,excluded";
        const std::string recordHeader = headerLine(settings);
        std::string_view names = withoutLineEnd(recordHeader);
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
            const auto row = [&](std::size_t best, std::optional<std::uint64_t> rank,
                                 std::size_t attempts, std::optional<std::uint32_t> ahead) {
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
                out += facts.csvLine;
            };
            for (std::size_t place = 0; place < board.entries.size(); ++place) {
                const RankedEntry& entry = board.entries[place];
                row(entry.best, entry.rank, entry.attempts, parts.farAhead[index][place]);
            }
            for (const NotRankedEntry& entry : board.notRanked) {
                row(entry.best, std::nullopt, entry.attempts, std::nullopt);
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
    // name (the stock cars' longest, an unknown car's) overflows its column. The marks are a
    // note after the file, as the listing's errors are.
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
    std::vector<std::vector<TableCell>> rows; // every board's ranked rows, then not ranked ones
    for (std::size_t index = 0; index < parts.boards.size(); ++index) {
        const Board& board = parts.boards[index];
        for (std::size_t place = 0; place < board.entries.size(); ++place) {
            const RankedEntry& entry = board.entries[place];
            rows.push_back(tableRow(
                parts.facts(entry.best), std::to_string(entry.rank), entry.attempts,
                tableNote(parts.marksOf(entry.best, parts.farAhead[index][place]), std::nullopt),
                settings));
        }
        for (const NotRankedEntry& entry : board.notRanked) {
            rows.push_back(tableRow(
                parts.facts(entry.best), "-", entry.attempts,
                tableNote(parts.marksOf(entry.best, std::nullopt), parts.reasonOf(entry.best)),
                settings));
        }
    }
    for (const std::vector<TableCell>& row : rows) {
        for (std::size_t i = 0; i < widest.size(); ++i) {
            widest[i] = std::max(widest[i], displayWidth(row[i].text));
        }
    }
    widest[FILE_COLUMN] = 0; // a path has no bound: on a terminal it gives way first
    widest[MARKS_COLUMN] = 0;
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
    const auto appendRow = [&] {
        std::vector<TableCell> cells;
        for (const std::size_t kept : layout.kept()) {
            cells.push_back(std::move(rows[row][chosen[kept]]));
        }
        out += layout.line(cells);
        ++row;
    };
    for (const Board& board : parts.boards) {
        if (&board != &parts.boards.front()) {
            out += '\n';
        }
        const std::array<TableCell, 1> heading{
            {{.text = boardHeading(parts.attempts[board.first], parts.per, parts.trackIds,
                                   parts.rounds)}}};
        out += headingLayout.line(heading);
        out += header;
        for (std::size_t entry = 0; entry < board.entries.size(); ++entry) {
            appendRow();
        }
        if (!board.notRanked.empty()) {
            const std::array<TableCell, 1> notRanked{{{.text = "not ranked:"}}};
            out += headingLayout.line(notRanked);
        }
        for (std::size_t entry = 0; entry < board.notRanked.size(); ++entry) {
            appendRow();
        }
    }
    return out + leftOffStream(settings, !parts.boards.empty());
}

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
            out += withoutLineEnd(facts.jsonLine);
            out += "}\n";
        }
        return out;
    }
    if (settings.format != OutputFormat::Table) {
        return out;
    }
    // The table's section: a heading, then a row a replay, the reason's text after its path.
    const bool season = !parts.rounds.empty();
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
            row.push_back({.text = tableText(parts.rounds.at(std::min<std::size_t>(
                               facts.attempt.round, parts.rounds.size() - 1)))});
        }
        row.insert(row.end(),
                   {{.text = std::string(leftOffCode(parts.leftOff[index]))},
                    {.text = facts.attempt.driver ? tableText(*facts.attempt.driver) : "-"},
                    {.text = shownPath(facts)},
                    {.text = "(" + tableText(parts.leftOffText(index)) + ")"}});
        for (std::size_t i = 0; i + 2 < row.size(); ++i) { // the path and the text are unbound
            columns[i].widest = std::max(columns[i].widest, displayWidth(row[i].text));
        }
        rows.push_back(std::move(row));
    }
    const TableLayout layout(columns, TERMINAL_NARROWING, settings.tableWidth);
    const std::array<LayoutColumn, 1> headingColumn{
        {{.name = "left-off", .heading = "", .widest = 0}}};
    const TableLayout headingLayout(headingColumn, TERMINAL_NARROWING, settings.tableWidth);
    if (afterOthers) {
        out += '\n';
    }
    const std::array<TableCell, 1> heading{
        {{.text = "LEFT OFF  " + std::to_string(left.size()) +
                  (left.size() == 1 ? " replay on no board" : " replays on no board")}}};
    out += headingLayout.line(heading);
    if (!rows.empty()) {
        out += layout.header();
    }
    for (std::vector<TableCell>& row : rows) {
        std::vector<TableCell> cells;
        for (const std::size_t kept : layout.kept()) {
            cells.push_back(std::move(row[kept]));
        }
        out += layout.line(cells);
    }
    return out;
}

std::string RankedBoards::sharedReplayLines() const {
    const Parts& parts = *parts_;
    std::string lines;
    const auto say = [&](const boards::SharedReplay& group, std::string_view what) {
        lines += "vrellix: ";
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

std::size_t RankedBoards::sharedReplays() const {
    return parts_->shared.size() + parts_->drives.size();
}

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

std::vector<ReplaysAccounted> RankedBoards::accounted(std::size_t rounds) const {
    std::vector<ReplaysAccounted> counts(std::max<std::size_t>(rounds, 1));
    for (std::size_t i = 0; i < parts_->attempts.size(); ++i) {
        counts[std::min<std::size_t>(parts_->attempts[i].round, counts.size() - 1)].count(
            parts_->leftOff[i]);
    }
    return counts;
}

std::vector<std::uint32_t> RankedBoards::roundsOfBoards() const {
    std::vector<std::uint32_t> rounds;
    for (const Board& board : parts_->boards) {
        rounds.push_back(parts_->attempts[board.first].round);
    }
    return rounds;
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
            const BoardFacts facts = parts.facts(entry.best);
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
    const BoardFacts first = parts.facts(parts.firstDriverGaveUp);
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

webpage::Cell plainCell(std::string text) {
    return webpage::Cell{.text = std::move(text), .key = std::nullopt, .swatch = std::nullopt};
}

std::vector<webpage::Mark> pageMarks(const std::vector<EntryMark>& marks) {
    std::vector<webpage::Mark> shown;
    shown.reserve(marks.size());
    for (const EntryMark& mark : marks) {
        shown.push_back({.label = std::string(mark.code), .reason = mark.text});
    }
    return shown;
}

} // namespace

webpage::Page RankedBoards::page(const CollectedRecords& records, const CellLayout& layout,
                                 std::string title, std::string generator) const {
    const Parts& parts = *parts_;
    webpage::Page page{.title = std::move(title),
                       .generator = std::move(generator),
                       .summary = {},
                       .sections = {}};
    ReplaysAccounted all;
    for (const LeftOff reason : parts.leftOff) {
        all.count(reason);
    }
    const std::size_t count = all.replays;
    page.summary.push_back(
        std::to_string(parts.boards.size()) +
        (parts.boards.size() == 1 ? " board of " : " boards of ") +
        (all.allOnBoards()
             ? std::to_string(count) + (count == 1 ? " replay" : " replays") + ", all read whole"
             : accountedText(all)));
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
    constexpr std::size_t DRIVER_PAGE_COLUMN = 1;
    RecordCells record(layout);
    for (std::size_t index = 0; index < parts.boards.size(); ++index) {
        const Board& board = parts.boards[index];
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
                                 .rows = {},
                                 .marksBeside = DRIVER_PAGE_COLUMN};
        for (std::size_t place = 0; place < board.entries.size(); ++place) {
            const RankedEntry& entry = board.entries[place];
            section.chartTimes->push_back(parts.attempts[entry.best].hundredths);
            section.notes =
                section.notes || !parts.marksOf(entry.best, parts.farAhead[index][place]).empty();
        }
        // Each row made from its best replay's cells as the page is written.
        section.rows = webpage::RowSource{
            .count = board.entries.size(),
            .make = [&parts, &records, &board, index, record](std::size_t place) mutable {
                const RankedEntry& entry = board.entries[place];
                if (entry.best >= records.size() || !record.read(records[entry.best])) {
                    return webpage::Row{}; // never so for the cells the listing kept
                }
                const Attempt& best = parts.attempts[entry.best];
                webpage::Row row;
                row.cells = {numberCell(entry.rank),
                             plainCell(std::string(best.driver.value_or(""))),
                             timeCell(record),
                             textCell(record, "player_car"),
                             textCell(record, "player_gear"),
                             colourCell(record, "player_colour"),
                             opponentCell(record),
                             numberCell(entry.attempts),
                             fileCell(record)};
                row.marks = pageMarks(parts.marksOf(entry.best, parts.farAhead[index][place]));
                return row;
            }};
        if (!board.notRanked.empty()) {
            webpage::ItemList notRanked{.heading = "Not ranked", .items = {}};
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
        section.rows = webpage::RowSource{
            .count = left.size(),
            .make = [&parts, season, left = std::move(left)](std::size_t index) {
                const std::size_t attempt = left[index];
                const BoardFacts facts = parts.facts(attempt);
                webpage::Row row;
                if (season) {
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

spreadsheet::Cell textOrEmpty(std::optional<std::string_view> text) {
    return text ? spreadsheet::Cell{spreadsheet::Text{std::string(*text)}}
                : spreadsheet::Cell{std::monostate{}};
}

void appendRecordCells(spreadsheet::Row& row, const RecordCells& record, const CellLayout& layout) {
    spreadsheet::Row cells = records::workbookRow(record, layout);
    row.insert(row.end(), std::make_move_iterator(cells.begin()),
               std::make_move_iterator(cells.end()));
}

// A row of a board's sheet: an entry ranked, or one not ranked (its place among the board's
// notRanked), found as the workbook is written.
struct SheetEntry {
    std::uint32_t board = 0;
    std::uint32_t place = 0;
    bool ranked = true;
};

// A board's row of the workbook, of its best replay's cells: with the board's own columns first
// when one sheet holds every board.
spreadsheet::Row boardSheetRow(const RankedBoards::Parts& parts, const SheetEntry& at,
                               const RecordCells& record, const CellLayout& layout, bool oneSheet) {
    const Board& board = parts.boards[at.board];
    const Attempt& first = parts.attempts[board.first];
    std::size_t best = 0;
    std::optional<std::uint64_t> rank;
    std::size_t attempts = 0;
    std::optional<std::uint32_t> ahead;
    if (at.ranked) {
        const RankedEntry& entry = board.entries[at.place];
        best = entry.best;
        rank = entry.rank;
        attempts = entry.attempts;
        ahead = parts.farAhead[at.board][at.place];
    } else {
        best = board.notRanked[at.place].best;
        attempts = board.notRanked[at.place].attempts;
    }
    spreadsheet::Row row;
    if (oneSheet) {
        row = {spreadsheet::Text{std::string(first.track)},
               spreadsheet::Text{std::string(first.trackSha256)}, textOrEmpty(first.official)};
        if (parts.per != BoardSplit::None) {
            row.emplace_back(spreadsheet::Text{std::string(first.per)});
        }
    }
    const std::string codes = markCodes(parts.marksOf(best, ahead), ";");
    row.insert(row.end(),
               {rank ? spreadsheet::Cell{spreadsheet::Integer{static_cast<std::int64_t>(*rank)}}
                     : spreadsheet::Cell{std::monostate{}},
                textOrEmpty(parts.attempts[best].driver),
                spreadsheet::Integer{static_cast<std::int64_t>(attempts)},
                textOrEmpty(codes.empty() ? std::nullopt : std::optional<std::string_view>(codes)),
                textOrEmpty(parts.reasonOf(best))});
    appendRecordCells(row, record, layout);
    return row;
}

} // namespace

std::vector<spreadsheet::Sheet> RankedBoards::sheets(const CollectedRecords& records,
                                                     const CellLayout& layout) const {
    const Parts& parts = *parts_;
    // Past so many boards a sheet each would make a workbook that spreadsheet programs load
    // slowly or not at all: one sheet of every board instead, the board in its first columns.
    const bool oneSheet = parts.boards.size() > MAX_BOARD_SHEETS;
    std::vector<std::string> header;
    if (oneSheet) {
        header = {"board_track", "board_track_sha256", "board_official"};
        if (parts.per != BoardSplit::None) {
            header.push_back("board_" + std::string(perName(parts.per)));
        }
    }
    header.insert(header.end(), {"rank", "driver", "attempts", "marks", "excluded"});
    for (const CellColumn& column : layout.columns()) {
        header.push_back(column.name);
    }
    // Each row made from its best replay's cells as the workbook is written: the boards'
    // entries in order, the ranked ones of a board before those not ranked.
    const auto sheetOf = [&](std::string name, std::size_t fromBoard, std::size_t toBoard) {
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
        const std::size_t count = entries.size();
        return spreadsheet::Sheet{
            .name = std::move(name),
            .keepsName = oneSheet,
            .header = header,
            .rows = spreadsheet::RowSource{
                .count = count,
                .make = [&parts, &records, &layout, oneSheet, entries = std::move(entries),
                         record = RecordCells(layout)](std::size_t index) mutable {
                    const SheetEntry& at = entries[index];
                    const Board& board = parts.boards[at.board];
                    const std::size_t best =
                        at.ranked ? board.entries[at.place].best : board.notRanked[at.place].best;
                    if (best >= records.size() || !record.read(records[best])) {
                        return spreadsheet::Row{}; // never so for the cells the listing kept
                    }
                    return boardSheetRow(parts, at, record, layout, oneSheet);
                }}};
    };
    std::vector<spreadsheet::Sheet> sheets;
    if (oneSheet) {
        sheets.push_back(sheetOf(std::string(BOARDS_SHEET), 0, parts.boards.size()));
    } else {
        for (std::size_t index = 0; index < parts.boards.size(); ++index) {
            const Attempt& first = parts.attempts[parts.boards[index].first];
            std::string name = first.round < parts.rounds.size() ? parts.rounds[first.round]
                               : first.official
                                   ? std::string(*first.official)
                                   : std::string(first.track) + " " +
                                         std::string(parts.trackIds.shortId(first.trackSha256));
            if (parts.per != BoardSplit::None) {
                name += " " + std::string(first.per);
            }
            sheets.push_back(sheetOf(std::move(name), index, index + 1));
        }
    }
    if (parts.listsLeftOff) {
        const bool season = !parts.rounds.empty();
        std::vector<std::string> leftHeader;
        if (season) {
            leftHeader.emplace_back("round");
        }
        leftHeader.insert(leftHeader.end(), {"left_off", "left_off_text", "driver"});
        for (const CellColumn& column : layout.columns()) {
            leftHeader.push_back(column.name);
        }
        std::vector<std::size_t> left = parts.leftOffAttempts();
        const std::size_t count = left.size();
        sheets.push_back(spreadsheet::Sheet{
            .name = std::string(LEFT_OFF_SHEET),
            .keepsName = true,
            .header = std::move(leftHeader),
            .rows = spreadsheet::RowSource{
                .count = count,
                .make = [&parts, &records, &layout, season, left = std::move(left),
                         record = RecordCells(layout)](std::size_t index) mutable {
                    const std::size_t attempt = left[index];
                    if (attempt >= records.size() || !record.read(records[attempt])) {
                        return spreadsheet::Row{}; // never so for the cells the listing kept
                    }
                    spreadsheet::Row row;
                    const std::uint32_t round = parts.attempts[attempt].round;
                    if (season) {
                        row.push_back(
                            textOrEmpty(round < parts.rounds.size()
                                            ? std::optional<std::string_view>(parts.rounds[round])
                                            : std::nullopt));
                    }
                    row.insert(row.end(),
                               {spreadsheet::Text{std::string(leftOffCode(parts.leftOff[attempt]))},
                                spreadsheet::Text{parts.leftOffText(attempt)},
                                textOrEmpty(parts.attempts[attempt].driver)});
                    appendRecordCells(row, record, layout);
                    return row;
                }}});
    }
    return sheets;
}

} // namespace vrellix::boards
