// The leaderboard's outputs (--leaderboard): what each record brings to the boards, packed on
// the worker that made it, and, once every record is in, the boards ranked by board_ranking and
// written as JSON Lines, CSV or a table, as the page's sections and as the workbook's sheets.
// Formatting only: the ranking is board_ranking.hpp's, the files are written elsewhere.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boards/driver_names.hpp"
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
};

// The names of the leaderboard table's columns that --columns takes, in their order.
std::span<const std::string_view> boardTableColumnNames();

// The record's facts for the boards, packed (a worker's part), and then the record's line as
// the record writer made it for JSON or CSV (with what the writing thread fills in), which is
// kept for the replays that can be on a board.
void appendBoardFacts(std::string& out, const records::ReplayRecord& record,
                      const BoardSettings& boards, const records::OutputSettings& settings);
void appendBoardLine(std::string& facts, std::string_view line);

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

    // The boards for standard output: JSON Lines, CSV with its header, or the table.
    std::string stream(const records::OutputSettings& settings) const;
    // One line for standard error for each replay that came from several drivers.
    std::string sharedReplayLines() const;
    std::size_t sharedReplays() const;
    // One line for standard error when --driver's pattern gave up on paths (driverGaveUp of
    // them, at its limit of steps): how many, and the first in input order.
    std::string driverGaveUpLine() const;
    std::size_t driverGaveUp() const;

    // A section per board, of the records' cells.
    webpage::Page page(const records::CollectedRecords& records, const records::CellLayout& layout,
                       std::string title, std::string generator) const;
    // A sheet per board, named after it, of the records' cells; past MAX_BOARD_SHEETS boards
    // one sheet "Boards" of every board instead, each row the board's columns as the CSV has
    // them (board_track, board_track_sha256, board_official, with --per board_gear or
    // board_car_id), then the rank, the driver, the attempts and the record's cells.
    std::vector<spreadsheet::Sheet> sheets(const records::CollectedRecords& records,
                                           const records::CellLayout& layout) const;

    struct Parts;

private:
    std::unique_ptr<Parts> parts_;
};

} // namespace vrellix::boards
