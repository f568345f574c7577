// The leaderboard's outputs (--leaderboard): what each record brings to the boards, packed on
// the worker that made it, and, once every record is in, the organiser's exclusions matched,
// the boards ranked by board_ranking with the marks of their entries and the drivers not
// ranked, every replay on no board accounted for, all written as JSON Lines, CSV or a table, as
// the page's sections and as the workbook's sheets. Formatting only: the ranking is
// board_ranking.hpp's, the files are read and written elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boards/driver_names.hpp"
#include "boards/exclusions.hpp"
#include "boards/left_off.hpp"
#include "records/collected_records.hpp"
#include "records/record_output.hpp"
#include "records/short_track_ids.hpp"
#include "spreadsheet/workbook_model.hpp"
#include "webpage/page_model.hpp"

namespace vrellix::boards {

inline constexpr std::size_t MAX_BOARD_SHEETS = 1000;
inline constexpr std::string_view BOARDS_SHEET = "Boards";

// --per: a leaderboard's boards split by the player's gear mode or car as well as by track.
enum class BoardSplit { None, Gear, Car };

struct BoardSettings {
    DriverRule driver;
    BoardSplit per = BoardSplit::None;
    bool trackGiven = false; // --track: replays on no reference track are left off
    bool allTracks = false;  // --all-tracks: ... unless this is given
    // A season's rounds by name, in its order: each round's boards are its own and name it;
    // empty for a leaderboard.
    std::vector<std::string> rounds{};
    // The organiser's exclusions: a list for each round, or one for a leaderboard.
    std::vector<std::vector<Exclusion>> exclusions{};
    // --far-ahead: a winner more than this many tenths of a percent ahead of the next rank is
    // marked; 0 for never.
    std::uint32_t farAheadTenths = DEFAULT_FAR_AHEAD_TENTHS;
    bool leftOff = false; // --left-off: every replay on no board, after the boards
    // --top: each board shown down to this rank (and every entry tied at it); 0 for all. The
    // standings are scored from every rank.
    std::uint64_t top = 0;

    static constexpr std::uint32_t DEFAULT_FAR_AHEAD_TENTHS = 50;
};

// Where a record's replay was found, besides its path: see ReplayPlace and Job.
struct FoundAt {
    std::size_t walkedFrom = 0;
    std::uint32_t round = 0; // of a season, counted from 0
};

// What the writing thread settles of a record's facts as they come: its round, and whether its
// track is the reference one (a replay on another track fails the run).
struct FactsSummary {
    std::uint32_t round = 0;
    bool onReference = false;
};
FactsSummary summariseFacts(std::string_view facts);

// The names of the leaderboard table's columns that --columns takes, in their order.
std::span<const std::string_view> boardTableColumnNames();

// The record's facts for the boards, packed (a worker's part; forTable: with what the table
// shows of it), and then the record's lines as the record writer made them for JSON and CSV
// (with what the writing thread fills in, each "" when its format is not asked for), which are
// kept for the replays that can be on a board.
void appendBoardFacts(std::string& out, const records::ReplayRecord& record, const FoundAt& found,
                      const BoardSettings& boards, bool forTable);
void appendBoardLines(std::string& facts, std::string_view jsonLine, std::string_view csvLine);

// A board's sheet without a row, under the header that sheets gives a board (a season's round
// that has no board).
spreadsheet::Sheet emptyBoardSheet(std::string name, const records::CellLayout& layout,
                                   std::span<const std::string> columns);

// Every record's facts, in input order, read back and ranked.
class RankedBoards {
public:
    // facts[i] as appendBoardFacts packed it, kept alive as long as this; the page and the
    // workbook take the cells of the same records in the same order. The boards' tracks get
    // their short ids from trackIds (with --track's tracks) and the records' in this order.
    RankedBoards(const records::CollectedRecords& facts, const BoardSettings& boards,
                 records::ShortTrackIds trackIds);
    RankedBoards(const RankedBoards&) = delete;
    RankedBoards& operator=(const RankedBoards&) = delete;
    ~RankedBoards();

    // The boards for standard output: JSON Lines, CSV with its header, or the table; with
    // --left-off, leftOffStream after them.
    std::string stream(const records::OutputSettings& settings) const;
    // With --left-off, every replay on no board, for after the boards or the standings: JSON
    // Lines, or the table's section (an empty line before it when afterOthers); "" otherwise.
    std::string leftOffStream(const records::OutputSettings& settings, bool afterOthers) const;
    // One line for standard error for each replay that came from several drivers, then for each
    // drive that came from several drivers under other bytes (with the round's name before it
    // in a season); how many such groups, of both kinds.
    std::string sharedReplayLines() const;
    std::size_t sharedReplays() const;
    std::vector<std::size_t> sharedReplaysByRound(std::size_t rounds) const;
    // One line for standard error for each exclusion that named no replay.
    std::string unmatchedExclusionLines() const;
    // Every replay counted once, on a board or under the first reason it is on none: one count
    // for each of rounds rounds (one for a leaderboard).
    std::vector<ReplaysAccounted> accounted(std::size_t rounds) const;
    // The round of each board, in the boards' order.
    std::vector<std::uint32_t> roundsOfBoards() const;
    // One line for standard error for each pair of drivers whose names differ only in letter
    // case or accents.
    std::string similarNameLines() const;

    // Every board's entries in the boards' order, for a season's standings.
    struct EntryView {
        std::uint32_t round = 0;
        std::optional<std::string_view> driver;
        std::uint64_t rank = 0;
        std::uint32_t hundredths = 0;
        std::size_t record = 0;  // the best replay's place among the records
        std::string_view file;   // its record's file
        std::string_view member; // "" for a file of its own
        std::string_view sha256;
    };
    std::vector<EntryView> entries() const;
    // Of each record, in input order: its round and its driver.
    std::uint32_t roundOf(std::size_t record) const;
    std::optional<std::string_view> driverOf(std::size_t record) const;
    // One line for standard error when --driver's pattern gave up on paths (driverGaveUp of
    // them, at its limit of steps): how many, and the first in input order.
    std::string driverGaveUpLine() const;
    std::size_t driverGaveUp() const;

    // A section per board, of the records' cells, and with --left-off a section "Left off".
    // columns: --columns' names, the columns of the boards' tables in that order (empty: the
    // page's own).
    webpage::Page page(const records::CollectedRecords& records, const records::CellLayout& layout,
                       std::span<const std::string> columns, std::string title,
                       std::string generator) const;
    // A sheet per board, named after it, of the records' cells; past MAX_BOARD_SHEETS boards
    // one sheet "Boards" of every board instead, each row the board's columns as the CSV has
    // them (board_track, board_track_sha256, board_official, with --per board_gear or
    // board_car_id) before the others. A board's columns: rank, driver, time, gap, the
    // player's car, gear and colour, attempts, marks, excluded, file and member, then the
    // record's other fields in record order, its digests last; or those of columns
    // (--columns' names) in their order. Each header in words.
    std::vector<spreadsheet::Sheet> sheets(const records::CollectedRecords& records,
                                           const records::CellLayout& layout,
                                           std::span<const std::string> columns) const;
    // The sheet "Replays" of every record (records::recordsSheet), with each one's driver after
    // its file when --driver or a season's rounds give drivers.
    spreadsheet::Sheet recordsSheet(const records::CollectedRecords& records,
                                    const records::CellLayout& layout,
                                    std::span<const std::string> columns) const;

    struct Parts;

private:
    std::unique_ptr<Parts> parts_;
};

} // namespace vrellix::boards
