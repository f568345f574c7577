// The standings written from what rankStandings returns; a round's score is shown as its scoring
// counts it (points, a time, a percent with two decimals) and its rank after it.
#include "season/season_output.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "records/records_workbook.hpp"
#include "records/table_layout.hpp"
#include "replay/race_time.hpp"
#include "text/display_width.hpp"

namespace vrellix::season {

using boards::RankedBoards;
using records::appendCsvText;
using records::appendJsonText;
using records::OutputFormat;
using records::OutputSettings;
using records::TableCell;

namespace {

// At most this many leaders get a line in the page's position chart; the standings table itself is
// not cut by it.
constexpr std::size_t CHART_DRIVERS = 10;
// A column place below this is a fixed column, and place i from here on is round i - 4, so the
// lists that spell out the fixed columns must all keep this same order.
constexpr std::size_t FIXED_COLUMNS = 4; // of the table: pos, change, driver, total
constexpr std::size_t ROUND_SHEET_COLUMNS =
    4; // of the sheet, a round's: rank, score, time, dropped
constexpr std::string_view STANDINGS_SHEET = "Standings";
constexpr std::string_view UP = "\u25b2";
constexpr std::string_view DOWN = "\u25bc";

// Points leaves the switch and is answered after it, so a value outside the enumerators also reads
// as points.
std::string_view scoringName(Scoring scoring) {
    switch (scoring) {
    case Scoring::Time:
        return "time";
    case Scoring::Percent:
        return "percent";
    case Scoring::Points:
        break;
    }
    return "points";
}

// "187.50" of 18750 hundredths of a percent.
std::string percentText(std::uint64_t hundredths) {
    // The remainder is padded by hand: 18705 leaves 5, which is written ".0" and "5" for "187.05",
    // where a bare 5 would read as 187.5.
    const std::uint64_t parts = hundredths % 100;
    return std::to_string(hundredths / 100) + (parts < 10 ? ".0" : ".") + std::to_string(parts);
}

// The total and each round's score both come through here, so the two always share one unit. A
// time is held to the largest 32-bit value before it is narrowed, since a sum beyond that would
// otherwise wrap round to a short time.
std::string scoreText(std::uint64_t score, Scoring scoring) {
    switch (scoring) {
    case Scoring::Time:
        return formatHundredths(static_cast<unsigned>(std::min<std::uint64_t>(score, UINT32_MAX)));
    case Scoring::Percent:
        return percentText(score);
    case Scoring::Points:
        break;
    }
    return std::to_string(score);
}

// "25 (1)": the score and the rank; a dropped round in brackets.
std::string roundText(const std::optional<RoundScore>& score, Scoring scoring) {
    // No score is held for this round, which differs from a dropped score: that one is still
    // shown, in brackets.
    if (!score) {
        return "-";
    }
    std::string text = scoreText(score->score, scoring) + " (" + std::to_string(score->rank) + ")";
    return score->dropped ? "[" + text + "]" : text;
}

// A move of 3 gives an up arrow and "3", and -2 a down arrow and "2", negated because the arrow
// already tells the direction. "=" is a known move of 0, while "-" means that no change is held.
std::string changeText(const Change& change) {
    switch (change.kind) {
    case ChangeKind::New:
        return "new";
    case ChangeKind::By:
        return change.by > 0   ? std::string(UP) + std::to_string(change.by)
               : change.by < 0 ? std::string(DOWN) + std::to_string(-change.by)
                               : std::string("=");
    case ChangeKind::None:
        break;
    }
    return "-";
}

std::string roundsText(std::size_t rounds) {
    return std::to_string(rounds) + (rounds == 1 ? " round" : " rounds");
}

// A dropWorst of 0 is left unsaid; with 2 under points the text is "scoring: points, the worst 2
// dropped".
std::string rulesText(const ScoringRules& rules) {
    std::string text = "scoring: " + std::string(scoringName(rules.scoring));
    if (rules.dropWorst > 0) {
        text += ", the worst " + std::to_string(rules.dropWorst) + " dropped";
    }
    return text;
}

// Rounds are counted from 0 in the code and from 1 in the name, so round 0 and "rank" give
// "round_1_rank". Using the number and not the round's title keeps commas and quotes out of the
// CSV heading, which is written without escaping.
std::string csvColumnOf(std::size_t round, std::string_view field) {
    return "round_" + std::to_string(round + 1) + "_" + std::string(field);
}

// The standings' columns chosen (--columns: pos, change, driver, total and rounds, every
// round's), as places among the four fixed ones and then one a round; every one without names.
std::vector<std::size_t> chosenStandings(std::span<const std::string> names, std::size_t rounds) {
    constexpr std::array<std::string_view, FIXED_COLUMNS> FIXED = {"pos", "change", "driver",
                                                                   "total"};
    std::vector<std::size_t> chosen;
    // The names are the outer loop, so the result follows their order and not the table's. With
    // three rounds, "driver" and "rounds" give 2, 4, 5, 6. A name that matches nothing adds
    // nothing.
    for (const std::string& name : names) {
        for (std::size_t i = 0; i < FIXED_COLUMNS + rounds; ++i) {
            if ((i < FIXED_COLUMNS && FIXED.at(i) == name) ||
                (i >= FIXED_COLUMNS && name == "rounds")) {
                chosen.push_back(i);
            }
        }
    }
    if (names.empty()) {
        for (std::size_t i = 0; i < FIXED_COLUMNS + rounds; ++i) {
            chosen.push_back(i);
        }
    }
    return chosen;
}

// The key carries the number behind a text that does not read as one, such as an arrow with a
// count or "25 (1)"; it is empty where there is no number.
webpage::Cell numberCell(std::string text, std::optional<std::int64_t> key) {
    return webpage::Cell{.text = std::move(text), .key = key, .swatch = std::nullopt};
}

// Appends one sheet of all the records to the sheets given, with the record's round as an extra
// first column. Its rows are made on demand by a function that refers to boards and outline, so
// both must outlive the returned sheets.
std::vector<spreadsheet::Sheet>
withRecordsSheet(std::vector<spreadsheet::Sheet> sheets, const RankedBoards& boards,
                 const SeasonOutline& outline, const records::CollectedRecords& records,
                 const records::CellLayout& layout, std::span<const std::string> columns) {
    spreadsheet::Sheet replays = boards.recordsSheet(records, layout, columns);
    replays.header.insert(replays.header.begin(), std::string(records::headerWords("round")));
    // These are column places, and the round column put in front moves each of them one to the
    // right: 0 becomes 1.
    for (std::size_t& narrow : replays.narrow) {
        ++narrow;
    }
    // Each record's round before its cells.
    replays.rows.make = [&boards, &outline,
                         cells = std::move(replays.rows.make)](std::size_t index) {
        // The sheet's earlier row function was moved into this one as cells; it still makes the
        // record's own cells, and the same index finds the round.
        const std::uint32_t round = boards.roundOf(index);
        spreadsheet::Row row = cells(index);
        // A round number outside the outline gives a blank cell instead of no cell, so the row
        // stays in line with the header.
        row.insert(row.begin(), round < outline.rounds.size()
                                    ? spreadsheet::Cell{spreadsheet::Text{outline.rounds[round]}}
                                    : spreadsheet::Cell{std::monostate{}});
        return row;
    };
    sheets.push_back(std::move(replays));
    return sheets;
}

} // namespace

// Sorts the flat list of entries into one board for each round, in round order. A round without
// entries keeps an empty board, so a board's place is always its round number.
std::vector<RoundBoard> roundBoards(const std::vector<RankedBoards::EntryView>& entries,
                                    std::size_t rounds) {
    std::vector<RoundBoard> boards(rounds);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RankedBoards::EntryView& entry = entries[i];
        // Such an entry has no board to go to, and using its round as an index would read past the
        // end.
        if (entry.round >= rounds) {
            continue;
        }
        RoundBoard& board = boards[entry.round];
        // Taken before the driver is looked at, so a winning replay without a driver still sets
        // the winner's time for its round.
        if (entry.rank == 1) {
            board.winner = entry.hundredths;
        }
        if (entry.driver) { // a replay without a driver takes its rank, and no standing
            board.entries.push_back(RoundEntry{.driver = *entry.driver,
                                               .rank = entry.rank,
                                               .hundredths = entry.hundredths,
                                               .source = i});
        }
    }
    return boards;
}

// Each of entries_, rounds_, standings_ and drivers_ is worked out from the one before it, so the
// class must declare them in this order, whatever the list here says. Only pointers to boards and
// outline are kept, so both must outlive this object.
SeasonStandings::SeasonStandings(const RankedBoards& boards, const SeasonOutline& outline)
    : boards_(&boards), outline_(&outline), entries_(boards.entries()),
      rounds_(roundBoards(entries_, outline.rounds.size())),
      standings_(rankStandings(rounds_, outline.rules)), drivers_(standings_.size()) {
    // Done after drivers_ has been counted, so the page's summary gives the number of drivers
    // ranked and not the number left after outline.top is applied.
    standings_ = topOfStandings(std::move(standings_), outline.top);
}

// Writes the standings as text. JSON and CSV are finished inside the switch and ignore the choice
// of columns; the three table formats leave it and share the layout code below.
std::string SeasonStandings::stream(const OutputSettings& settings) const {
    const SeasonOutline& outline = *outline_;
    const Scoring scoring = outline.rules.scoring;
    std::string out;
    switch (settings.format) {
    case OutputFormat::Json:
        // One complete object on a line of its own for each driver, with no array around them, so
        // the output can be read line by line.
        for (const Standing& standing : standings_) {
            out += "{\"season\":";
            appendJsonText(out, outline.title);
            out += ",\"position\":";
            out += standing.position ? std::to_string(*standing.position) : "null";
            out += ",\"change\":";
            // The value is a number for a move, 0 included, the string "new", or null, so a reader
            // must accept all three.
            out += standing.change.kind == ChangeKind::By    ? std::to_string(standing.change.by)
                   : standing.change.kind == ChangeKind::New ? "\"new\""
                                                             : "null";
            out += ",\"driver\":";
            appendJsonText(out, standing.driver);
            out += ",\"total\":" + std::to_string(standing.total) + ",\"rounds\":[";
            for (std::size_t round = 0; round < standing.rounds.size(); ++round) {
                // The comma is written before the value, ahead of the early continue below, so a
                // null round is separated like the others.
                out += round == 0 ? "" : ",";
                const std::optional<RoundScore>& score = standing.rounds[round];
                // The null holds the round's place, so the array's index remains the round's
                // number counted from 0.
                if (!score) {
                    out += "null";
                    continue;
                }
                // source is the place that roundBoards noted in this same list, which is why
                // entries_ must not be reordered or trimmed after the constructor.
                const RankedBoards::EntryView& entry = entries_[score->source];
                out += "{\"round\":";
                appendJsonText(out, outline.rounds[round]);
                // The score is written as the raw count: under percent scoring 18750 stands for
                // 187.50. hundredths is the replay's time under any scoring.
                out += ",\"rank\":" + std::to_string(score->rank) +
                       ",\"score\":" + std::to_string(score->score) +
                       ",\"hundredths\":" + std::to_string(score->hundredths) +
                       ",\"dropped\":" + (score->dropped ? "true" : "false") + ",\"file\":";
                appendJsonText(out, entry.file);
                out += ",\"member\":";
                if (entry.member.empty()) {
                    out += "null";
                } else {
                    appendJsonText(out, entry.member);
                }
                out += ",\"sha256\":";
                appendJsonText(out, entry.sha256);
                out += '}';
            }
            out += "]}\n";
        }
        return out;
    case OutputFormat::Csv:
        out = "position,change,driver,total";
        for (std::size_t round = 0; round < outline.rounds.size(); ++round) {
            // These four names set the order of a round's fields; the row below must write the
            // same four in the same order.
            for (const std::string_view field : {"rank", "score", "time", "dropped"}) {
                out += ',' + csvColumnOf(round, field);
            }
        }
        out += '\n';
        for (const Standing& standing : standings_) {
            out += standing.position ? std::to_string(*standing.position) : "";
            out += ',';
            out += standing.change.kind == ChangeKind::By    ? std::to_string(standing.change.by)
                   : standing.change.kind == ChangeKind::New ? "new"
                                                             : "";
            out += ',';
            appendCsvText(out, standing.driver);
            out += ',' + std::to_string(standing.total);
            for (const std::optional<RoundScore>& score : standing.rounds) {
                if (!score) {
                    // Each field brings its own comma in front, so four commas are four empty
                    // fields and the later rounds stay under their headings.
                    out += ",,,,";
                    continue;
                }
                out += ',' + std::to_string(score->rank) + ',' + std::to_string(score->score) +
                       ',' + formatHundredths(score->hundredths) + ',' +
                       (score->dropped ? "true" : "false");
            }
            out += '\n';
        }
        return out;
    case OutputFormat::Table:
    case OutputFormat::Markdown:
    case OutputFormat::BBCode:
        break;
    // Nothing has been written to out at this point, so any other format yields an empty text.
    default:
        return out;
    }

    // The table: a heading line, then a row a driver, each column as wide as its widest value.
    std::vector<std::string> headings = {"POS", "CHANGE", "DRIVER", "TOTAL"};
    // The layout knows columns by these names, headings are only what is shown. Numbered names
    // keep two rounds with the same title apart.
    std::vector<std::string> names = {"pos", "change", "driver", "total"};
    for (std::size_t round = 0; round < outline.rounds.size(); ++round) {
        headings.push_back(records::cellText(outline.rounds[round], settings));
        names.push_back("round-" + std::to_string(round + 1));
    }
    std::vector<std::vector<TableCell>> rows;
    std::vector<std::size_t> widest(headings.size(), 0);
    for (const Standing& standing : standings_) {
        // Every column is filled here, chosen or not, in the order of headings; the choice is
        // applied later by place. standing.rounds must hold one item for each round, as widest has
        // no more room than that.
        std::vector<TableCell> row = {
            {.text = standing.position ? std::to_string(*standing.position) : "-"},
            {.text = changeText(standing.change)},
            {.text = records::cellText(standing.driver, settings)},
            {.text = scoreText(standing.total, scoring)}};
        for (const std::optional<RoundScore>& score : standing.rounds) {
            row.push_back({.text = roundText(score, scoring)});
        }
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Measured in display columns and not bytes, since an up arrow alone takes three bytes
            // in UTF-8. An empty text still counts as one column.
            widest[i] = std::max(widest[i], std::max<std::size_t>(displayWidth(row[i].text), 1));
        }
        rows.push_back(std::move(row));
    }
    const std::vector<std::size_t> chosen =
        chosenStandings(settings.tableColumns, outline.rounds.size());
    std::vector<records::LayoutColumn> columns;
    columns.reserve(chosen.size());
    for (const std::size_t i : chosen) {
        columns.push_back({.name = names[i], .heading = headings[i], .widest = widest[i]});
    }
    // The change column is the one that the layout may leave out to fit tableWidth, so the name
    // must match the one in names above.
    const std::array<std::string_view, 1> dropped = {"change"};
    const records::Narrowing narrowing{.shortened = "", .shortest = 0, .dropped = dropped};
    const records::TableLayout layout(columns, narrowing, settings.tableWidth,
                                      records::tableStyle(settings.format));
    out += layout.heading(records::cellText(outline.title, settings) + "  " +
                          roundsText(outline.rounds.size()) + "  " + rulesText(outline.rules));
    out += layout.header();
    for (std::vector<TableCell>& row : rows) {
        std::vector<TableCell> cells;
        // kept is a place among the columns given to the layout, and chosen turns it into a place
        // in the full row. With driver, change, total chosen as 2, 1, 3 and change left out, 0 and
        // 2 are kept, which picks cells 2 and 3.
        for (const std::size_t kept : layout.kept()) {
            cells.push_back(std::move(row[chosen[kept]]));
        }
        out += layout.line(cells);
    }
    return out + layout.end();
}

// Builds one page from the boards' own page, with the standings as the first section. The columns
// choose among the standings' columns only, so the boards are asked for theirs with an empty list.
webpage::Page SeasonStandings::page(const records::CollectedRecords& records,
                                    const records::CellLayout& layout,
                                    std::span<const std::string> columns, std::string title,
                                    std::string generator) const {
    const SeasonOutline& outline = *outline_;
    const Scoring scoring = outline.rules.scoring;
    // Must come before the page below, which moves title and generator away.
    webpage::Page boardsPage = boards_->page(records, layout, {}, title, generator);
    webpage::Page page{
        .title = std::move(title),
        .generator = std::move(generator),
        .summary = {roundsText(outline.rounds.size()) + ", " + std::to_string(drivers_) +
                    (drivers_ == 1 ? " driver" : " drivers") + "; " + rulesText(outline.rules)},
        .sections = {},
        .contents = true};
    page.summary.insert(page.summary.end(), boardsPage.summary.begin(), boardsPage.summary.end());
    using webpage::SortKind;
    webpage::Section table{
        .heading = "Standings",
        .details = {},
        .chartTimes = std::nullopt,
        .columns = {{.heading = "Pos", .sort = SortKind::Number},
                    {.heading = "Change", .sort = SortKind::Number},
                    {.heading = "Driver", .sort = SortKind::Text, .searched = true},
                    {.heading = "Total", .sort = SortKind::Number}},
        .rows = {}};
    for (const std::string& round : outline.rounds) {
        table.columns.push_back({.heading = round, .sort = SortKind::Number});
    }
    std::vector<webpage::Row> rows; // a row a driver: few
    for (const Standing& standing : standings_) {
        webpage::Row row;
        row.cells.push_back(numberCell(
            standing.position ? std::to_string(*standing.position) : "-",
            standing.position ? std::optional<std::int64_t>(*standing.position) : std::nullopt));
        // Only a real move has a key; "new" and "-" have none, so they are not mistaken for a move
        // of 0.
        row.cells.push_back(numberCell(changeText(standing.change),
                                       standing.change.kind == ChangeKind::By
                                           ? std::optional<std::int64_t>(standing.change.by)
                                           : std::nullopt));
        row.cells.push_back(webpage::Cell{
            .text = std::string(standing.driver), .key = std::nullopt, .swatch = std::nullopt});
        // The key is the raw total behind the formatted text: 18750 for "187.50".
        row.cells.push_back(numberCell(scoreText(standing.total, scoring),
                                       static_cast<std::int64_t>(standing.total)));
        for (const std::optional<RoundScore>& score : standing.rounds) {
            // A round's key is the rank and not the score, so "25 (1)" has the key 1 and sorting
            // on the column goes by finishing order under any scoring.
            row.cells.push_back(
                numberCell(roundText(score, scoring),
                           score ? std::optional<std::int64_t>(score->rank) : std::nullopt));
        }
        rows.push_back(std::move(row));
    }
    // --columns' choice of them, in its order.
    const std::vector<std::size_t> chosen = chosenStandings(columns, outline.rounds.size());
    std::vector<webpage::Column> chosenColumns;
    chosenColumns.reserve(chosen.size());
    // The headings here and the cells below are picked by the same list, which keeps them in line;
    // a cell can't be picked from a row that was already cut down, so the rows are built whole
    // first.
    for (const std::size_t i : chosen) {
        chosenColumns.push_back(table.columns.at(i));
    }
    table.columns = std::move(chosenColumns);
    for (webpage::Row& row : rows) {
        std::vector<webpage::Cell> cells;
        cells.reserve(chosen.size());
        for (const std::size_t i : chosen) {
            cells.push_back(std::move(row.cells.at(i)));
        }
        row.cells = std::move(cells);
    }
    // Has to look at the rows before the next line moves them away.
    table.notes = webpage::anyMarked(rows);
    table.rows = webpage::fixedRows(std::move(rows));
    // The leaders' positions after each round: the first ten with a position.
    std::vector<std::string_view> leaders;
    // Follows the standings' order, and passes over drivers without a position without counting
    // them towards the ten.
    for (const Standing& standing : standings_) {
        if (standing.position && leaders.size() < CHART_DRIVERS) {
            leaders.push_back(standing.driver);
        }
    }
    // Worked out again from the boards of the rounds, since standings_ holds only the final state.
    // The result has a row for each step and, within it, a place for each leader in the order of
    // leaders.
    const auto positions = positionsAfterEachRound(rounds_, outline.rules, leaders);
    webpage::PositionChart chart{.rounds = outline.rounds, .lines = {}};
    for (std::size_t driver = 0; driver < leaders.size(); ++driver) {
        webpage::PositionLine line{.label = std::string(leaders[driver]), .places = {}};
        // Turns rows of rounds into lines of drivers: with 3 rounds and 10 leaders, 3 rows of 10
        // become 10 lines of 3 places.
        for (const auto& after : positions) {
            line.places.push_back(after[driver]);
        }
        chart.lines.push_back(std::move(line));
    }
    table.positions = std::move(chart);
    page.sections.push_back(std::move(table));
    for (webpage::Section& section : boardsPage.sections) {
        page.sections.push_back(std::move(section));
    }
    return page;
}

std::vector<spreadsheet::Sheet>
SeasonStandings::sheets(const records::CollectedRecords& records, const records::CellLayout& layout,
                        std::span<const std::string> columns) const {
    const SeasonOutline& outline = *outline_;
    const Scoring scoring = outline.rules.scoring;
    // A time becomes a race time cell, held to the 32-bit range as in scoreText; points and
    // percents stay whole numbers, so 187.50 percent is the integer 18750 here.
    const auto scoreCell = [scoring](std::uint64_t score) {
        return scoring == Scoring::Time
                   ? spreadsheet::Cell{spreadsheet::RaceTime{
                         static_cast<std::uint32_t>(std::min<std::uint64_t>(score, UINT32_MAX))}}
                   : spreadsheet::Cell{spreadsheet::Integer{static_cast<std::int64_t>(score)}};
    };
    spreadsheet::Sheet sheet{
        .name = std::string(STANDINGS_SHEET), .keepsName = true, .header = {}, .rows = {}};
    // --columns' choice of the columns: one for each fixed one, four for each round.
    const std::vector<std::size_t> chosen = chosenStandings(columns, outline.rounds.size());
    constexpr std::array<std::string_view, FIXED_COLUMNS> FIXED = {"position", "change", "driver",
                                                                   "total"};
    constexpr std::array<std::string_view, ROUND_SHEET_COLUMNS> OF_ROUND = {"rank", "score", "time",
                                                                            "dropped"};
    std::vector<std::size_t> cellsChosen; // places in a row of every column
    // One chosen round widens into four sheet columns, so places in chosen are not places in a
    // sheet's row; cellsChosen holds the latter and grows in step with the header.
    for (const std::size_t i : chosen) {
        if (i < FIXED_COLUMNS) {
            sheet.header.emplace_back(records::headerWords(FIXED.at(i)));
            cellsChosen.push_back(i);
            continue;
        }
        const std::size_t round = i - FIXED_COLUMNS;
        for (std::size_t field = 0; field < ROUND_SHEET_COLUMNS; ++field) {
            sheet.header.push_back(outline.rounds[round] + ": " +
                                   std::string(records::headerWords(OF_ROUND.at(field))));
            // The second round is round 1 and its time is field 2, so its place is 4 + 1 * 4 + 2 =
            // 10.
            cellsChosen.push_back(FIXED_COLUMNS + round * ROUND_SHEET_COLUMNS + field);
        }
    }
    std::vector<spreadsheet::Row> rows; // a row a driver: few
    for (const Standing& standing : standings_) {
        spreadsheet::Row row;
        row.reserve(FIXED_COLUMNS + ROUND_SHEET_COLUMNS * standing.rounds.size());
        row.push_back(standing.position ? spreadsheet::Cell{spreadsheet::Integer{
                                              static_cast<std::int64_t>(*standing.position)}}
                                        : spreadsheet::Cell{std::monostate{}});
        row.push_back(standing.change.kind == ChangeKind::By
                          ? spreadsheet::Cell{spreadsheet::Integer{standing.change.by}}
                      : standing.change.kind == ChangeKind::New
                          ? spreadsheet::Cell{spreadsheet::Text{"new"}}
                          : spreadsheet::Cell{std::monostate{}});
        row.push_back(spreadsheet::Text{std::string(standing.driver)});
        row.push_back(scoreCell(standing.total));
        for (const std::optional<RoundScore>& score : standing.rounds) {
            if (!score) {
                // As many blanks as a round has columns; with fewer, the places in cellsChosen
                // would point into the wrong round.
                row.insert(row.end(), 4, spreadsheet::Cell{std::monostate{}});
                continue;
            }
            // The four cells follow the order of OF_ROUND. The time is given beside the score even
            // when the scoring is not by time.
            row.push_back(spreadsheet::Integer{static_cast<std::int64_t>(score->rank)});
            row.push_back(scoreCell(score->score));
            row.push_back(spreadsheet::RaceTime{score->hundredths});
            row.push_back(spreadsheet::Boolean{score->dropped});
        }
        spreadsheet::Row chosenRow;
        for (const std::size_t place : cellsChosen) {
            chosenRow.push_back(std::move(row.at(place)));
        }
        rows.push_back(std::move(chosenRow));
    }
    sheet.rows = spreadsheet::fixedRows(std::move(rows));
    // The names in columns were for the standings, so the rounds' sheets are made without a
    // choice; the standings then go in front of them.
    std::vector<spreadsheet::Sheet> sheets = roundSheets(*boards_, outline, records, layout, {});
    sheets.insert(sheets.begin(), std::move(sheet));
    return sheets;
}

// Gives the rounds' sheets in the outline's order, then those left off, then the sheet of all
// records. It relies on boards.sheets giving the boards' sheets first, in the same rising round
// order as roundsOfBoards.
std::vector<spreadsheet::Sheet> roundSheets(const RankedBoards& boards,
                                            const SeasonOutline& outline,
                                            const records::CollectedRecords& records,
                                            const records::CellLayout& layout,
                                            std::span<const std::string> columns) {
    std::vector<spreadsheet::Sheet> made = boards.sheets(records, layout, columns);
    const std::vector<std::uint32_t> boardRounds = boards.roundsOfBoards();
    // A board's sheet for each round that has one, in order, an empty one for the others, then
    // the sheets after the boards' (those left off).
    std::vector<spreadsheet::Sheet> sheets;
    std::size_t next = 0;
    for (std::size_t round = 0; round < outline.rounds.size(); ++round) {
        // next moves on only when a board is used. With three rounds, boards for 0 and 2 and four
        // sheets made, the result is made[0], an empty sheet, made[1], and then made[2] and
        // made[3] from the loop below.
        if (next < boardRounds.size() && boardRounds[next] == round && next < made.size()) {
            sheets.push_back(std::move(made[next++]));
            continue;
        }
        sheets.push_back(boards::emptyBoardSheet(outline.rounds[round], layout, columns));
    }
    // Starts at the number of boards and not at next, so a board's sheet is never taken for one of
    // the later ones; if there are none, nothing is added.
    for (std::size_t after = boardRounds.size(); after < made.size(); ++after) {
        sheets.push_back(std::move(made[after]));
    }
    return withRecordsSheet(std::move(sheets), boards, outline, records, layout, columns);
}

} // namespace vrellix::season
