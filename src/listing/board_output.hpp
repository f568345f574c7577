// The leaderboard's outputs (--leaderboard): what each record brings to the boards, packed on
// the worker that made it, and, once every record is in, the boards ranked by leaderboard/ and
// written as JSON Lines, CSV or a table, as the page's sections and as the workbook's sheets.
// Formatting only: the ranking is leaderboard/board_ranking's, the files are written elsewhere.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "leaderboard/driver_names.hpp"
#include "listing/collected_records.hpp"
#include "listing/record_output.hpp"
#include "spreadsheet/workbook_model.hpp"
#include "webpage/page_model.hpp"

namespace vrellix::listing {

struct BoardSettings {
    leaderboard::DriverRule driver;
    BoardSplit per = BoardSplit::None;
    bool trackGiven = false; // --track: replays on no reference track are left off
    bool allTracks = false;  // --all-tracks: ... unless this is given
};

// The names of the leaderboard table's columns that --columns takes, in their order.
std::span<const std::string_view> boardTableColumnNames();

// The record's facts for the boards, packed (a worker's part), and then the record's line as
// the record writer made it for JSON or CSV (with what the writing thread fills in), which is
// kept for the replays that can be on a board.
void appendBoardFacts(std::string& out, const ReplayRecord& record, const BoardSettings& boards,
                      const OutputSettings& settings);
void appendBoardLine(std::string& facts, std::string_view line);

// Every record's facts, in input order, read back and ranked.
class RankedBoards {
public:
    // facts[i] as appendBoardFacts packed it, kept alive as long as this; the page and the
    // workbook take the cells of the same records in the same order.
    RankedBoards(const CollectedRecords& facts, const BoardSettings& boards);
    RankedBoards(const RankedBoards&) = delete;
    RankedBoards& operator=(const RankedBoards&) = delete;
    ~RankedBoards();

    // The boards for standard output: JSON Lines, CSV with its header, or the table.
    std::string stream(const OutputSettings& settings) const;
    // One line for standard error for each replay that came from several drivers.
    std::string sharedReplayLines() const;
    std::size_t sharedReplays() const;

    // A section per board, of the records' cells.
    webpage::Page page(const CollectedRecords& records, const CellLayout& layout, std::string title,
                       std::string generator) const;
    // A sheet per board, named after it, of the records' cells.
    std::vector<spreadsheet::Sheet> sheets(const CollectedRecords& records,
                                           const CellLayout& layout) const;

    struct Parts;

private:
    std::unique_ptr<Parts> parts_;
};

} // namespace vrellix::listing
