// A season's outputs, once every record is in: the standings ranked by standings.hpp from the
// rounds' boards, written as JSON Lines, CSV or a table, as a page (the standings with a chart
// of the leaders' positions, then every round's board, a list of contents above) and as a
// workbook ("Standings", a sheet per round, "Replays" with each record's round and driver).
// Formatting only: the ranking is standings.hpp's and board_ranking's, files are written
// elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "boards/board_output.hpp"
#include "records/collected_records.hpp"
#include "records/record_output.hpp"
#include "season/standings.hpp"
#include "spreadsheet/workbook_model.hpp"
#include "webpage/page_model.hpp"

namespace vrellix::season {

// What the outputs say of the season besides its boards.
struct SeasonOutline {
    std::string title;
    std::vector<std::string> rounds; // their names, in the season's order
    ScoringRules rules;
    std::uint64_t top = 0; // --top: the standings down to this position; 0 for all
};

// The rounds' boards as standings.hpp takes them: each entry with a driver, its source the
// entry's place in boards.entries().
std::vector<RoundBoard> roundBoards(const std::vector<boards::RankedBoards::EntryView>& entries,
                                    std::size_t rounds);

class SeasonStandings {
public:
    // boards and outline are kept by reference and outlive this.
    SeasonStandings(const boards::RankedBoards& boards, const SeasonOutline& outline);

    // The standings for standard output: JSON Lines, CSV with its header, or the table.
    std::string stream(const records::OutputSettings& settings) const;
    // The standings' section with its chart, then each round's board, of the records' cells.
    // columns: --columns' names, the standings' columns in that order (empty: every one).
    webpage::Page page(const records::CollectedRecords& records, const records::CellLayout& layout,
                       std::span<const std::string> columns, std::string title,
                       std::string generator) const;
    // "Standings" (of columns, as the page), a sheet per round, then "Replays"; each header
    // in words.
    std::vector<spreadsheet::Sheet> sheets(const records::CollectedRecords& records,
                                           const records::CellLayout& layout,
                                           std::span<const std::string> columns) const;

private:
    const boards::RankedBoards* boards_;
    const SeasonOutline* outline_;
    std::vector<boards::RankedBoards::EntryView> entries_;
    std::vector<RoundBoard> rounds_;
    std::vector<Standing> standings_; // down to --top's position
    std::size_t drivers_ = 0;         // in the whole standings
};

// With --leaderboard: a sheet per round (empty for a round without a board), then "Replays"
// with each record's round first and its driver after its file; columns: --columns' names,
// the boards' columns (empty: every one).
std::vector<spreadsheet::Sheet> roundSheets(const boards::RankedBoards& boards,
                                            const SeasonOutline& outline,
                                            const records::CollectedRecords& records,
                                            const records::CellLayout& layout,
                                            std::span<const std::string> columns);

} // namespace vrellix::season
