// What a results page shows, in the page's own terms: sections of tables with their headings,
// an optional chart of times, and rows of cells, each row made as it is written. Plain data and
// the functions that make the rows, which the listing fills in; nothing here knows records,
// boards or files, and nothing here writes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vrellix::webpage {

enum class SortKind {
    None,   // the heading is no button
    Text,   // by the cell's text, as the reader's language orders it
    Number, // by the cell's key; cells without a key come after all others, either way
};

struct Column {
    std::string heading;
    SortKind sort = SortKind::Text;
    bool searched = false; // the filter box looks for its text in this column
};

struct Cell {
    std::string text;                // UTF-8; any other byte is shown as what it is
    std::optional<std::int64_t> key; // the order of a SortKind::Number column
    std::optional<int> swatch;       // a sample of this PC palette colour (0-15) before the text
};

// Something the organiser should look at in a row: a duplicate, a replay with a warning.
struct Mark {
    std::string label;  // short, shown as a badge: "duplicate"
    std::string reason; // shown as its tooltip and in words: "the same file as rank 2"
};

struct Row {
    std::vector<Cell> cells; // one a column, in the columns' order; missing ones are empty
    std::vector<Mark> marks; // any: in the section's "Notes" column or beside its marksBeside
};

// A section's rows, each made when the writer comes to it, so that a page of many rows never
// holds them all: how many, and the function that makes row N (from 0) of them.
struct RowSource {
    std::size_t count = 0;
    std::function<Row(std::size_t)> make;
};

// The rows as they are, for a section of a few (and for tests).
inline RowSource fixedRows(std::vector<Row> rows) {
    const std::size_t count = rows.size();
    return RowSource{.count = count,
                     .make = [rows = std::move(rows)](std::size_t index) { return rows[index]; }};
}

// Whether any of the rows has a mark: a section of fixedRows' has its notes so.
inline bool anyMarked(const std::vector<Row>& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const Row& row) { return !row.marks.empty(); });
}

// Positions over rounds, drawn as a line a driver (1 at the top), each labelled at its end.
struct PositionLine {
    std::string label;                                // the driver's name
    std::vector<std::optional<std::uint64_t>> places; // one per round; none: no position then
};

struct PositionChart {
    std::vector<std::string> rounds; // their names, in order
    std::vector<PositionLine> lines;
};

// An entry of a list under a section's table: "bert", "excluded: sent by carl", a path.
struct ListItem {
    std::string label;
    std::string text;
    std::string detail; // shown after the text, quieter; "" for none
};

struct ItemList {
    std::string heading; // "Not ranked"
    std::vector<ListItem> items;
};

struct Section {
    std::string heading;              // empty: no heading (the one table of a plain listing)
    std::vector<std::string> details; // after the heading, in this order: "1748a8a2", ...
    // The finished times in hundredths, any order, drawn as a histogram above the table with
    // the best one marked; no value: no chart.
    std::optional<std::vector<unsigned>> chartTimes;
    std::vector<Column> columns;
    RowSource rows;
    // Whether a row has marks, set so by whoever makes the rows: their "Notes" column, or the
    // legend of those shown beside a column.
    bool notes = false;
    std::optional<PositionChart> positions{}; // drawn above the table; none: no such chart
    // The rows' marks as badges after the text of this column's cells, each mark's reason as
    // its tooltip and in a legend under the table; none: in a "Notes" column, with the reason
    // beside each badge.
    std::optional<std::size_t> marksBeside{};
    std::vector<ItemList> lists{}; // under the table, each under its heading
};

struct Page {
    std::string title;
    std::string generator;            // "vrellix 1.25", in a meta element
    std::vector<std::string> summary; // lines under the title
    std::vector<Section> sections;
    bool contents = false; // a list of links to the sections under the title
};

} // namespace vrellix::webpage
