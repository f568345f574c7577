// What a results page shows, in the page's own terms: sections of tables with their headings,
// an optional chart of times, and rows of cells. Plain data that the listing fills in; nothing
// here knows records, boards or files, and nothing here writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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
    std::vector<Mark> marks; // any: the section gets a "Notes" column when a row has one
};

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
    std::vector<Row> rows;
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
