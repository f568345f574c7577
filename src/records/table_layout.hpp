// A table's layout: which of its columns a line has room for, how wide each one is, and each
// line made from the cells of a row, fitted to a terminal's width or, without one, never
// shortened; or the same table as a post's markup (Markdown, BBCode), every text escaped so
// that no name makes markup. A table is a list of columns for it (the listing's, the
// leaderboard's); it knows no record and writes nothing, and its colours are the console's
// colouredText.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vrellix::records {

// A column: the name that --columns and the narrowing call it, its heading, and the widest cell
// it can hold in display columns (0: no bound, as a path has; such a column is padded only on a
// terminal, and only when a column follows it that is not of the same kind).
struct LayoutColumn {
    std::string_view name;
    std::string_view heading;
    std::size_t widest = 0;
    // A cell wider than widest is still written whole, and what follows it on its line moves
    // right (a track's short id that needs more digits than most): never cut to its column.
    bool whole = false;
};

inline constexpr int NO_COLOUR = -1;

// A cell: its text for a terminal (UTF-8 without control characters), with one stretch of its
// bytes, [colouredFrom, colouredTo), drawn in a palette colour.
struct TableCell {
    std::string text;
    int colour = NO_COLOUR;
    std::size_t colouredFrom = 0;
    std::size_t colouredTo = 0;
};

// How a table gives way to a terminal too narrow for it: first the column named shortened
// loses the middle of its text to "…", down to shortest columns; then the columns named in
// dropped go, in that order, while a line would not fit even so; a line that still does not
// fit is cut at the terminal's width and ends in "…". Names a table lacks are passed over.
struct Narrowing {
    std::string_view shortened;
    std::size_t shortest = 0;
    std::span<const std::string_view> dropped;
};

// The rule of the tool's tables, the listing's and the leaderboard's.
inline constexpr std::array<std::string_view, 3> DROPPED_FOR_ROOM = {"opponent", "colour",
                                                                     "attempts"};
inline constexpr Narrowing TERMINAL_NARROWING{
    .shortened = "file", .shortest = 12, .dropped = DROPPED_FOR_ROOM};

// How a table is written: for a terminal, or as a table of a post in a club's chat (GitHub-
// flavoured Markdown) or forum (BBCode's [table]), where nothing is padded, cut or coloured.
enum class TableStyle { Terminal, Markdown, BBCode };

// A text (UTF-8 without control characters, as a cell's) as Markdown that shows it as it is:
// a backslash before each ASCII punctuation character that could start or end a link, an
// image, emphasis, code, a cell, a heading, a list, a quote, HTML or an entity.
std::string markdownText(std::string_view text);
// The same for BBCode: "[" and "]" as "&#91;" and "&#93;", "&" as "&amp;", so that no tag and
// no entity can come from a text.
std::string bbcodeText(std::string_view text);

class TableLayout {
public:
    // lineWidth: the most display columns a line may take (a terminal's width); 0 for no bound,
    // when nothing is shortened, dropped or cut. A post's table keeps every column whole.
    TableLayout(std::span<const LayoutColumn> columns, const Narrowing& narrowing,
                std::size_t lineWidth, TableStyle style = TableStyle::Terminal);

    // The columns kept, as indexes into the columns given, in order: a row's cells are theirs.
    std::span<const std::size_t> kept() const { return kept_; }

    // The headings' line, and a row's line, each with its LF: one cell per kept column. No line
    // ends in spaces.
    std::string header() const;
    std::string line(std::span<const TableCell> cells) const;
    // The line above a table that names it (a board's title), fitted as a line of one cell,
    // or a post's heading; and what closes a post's table ("" but for BBCode's).
    std::string heading(std::string_view text) const;
    std::string end() const;
    // A post's header() or line() with one more cell in front of each row (the rank of a
    // sorted listing, known only when the line is placed); a terminal's line as it is, which
    // the listing's rankedTableRow pads instead.
    std::string withFirstCell(std::string_view cell, std::string_view line) const;
    TableStyle style() const { return style_; }

private:
    std::string postLine(std::span<const TableCell> cells, bool headings) const;

    std::vector<LayoutColumn> columns_;
    std::vector<std::size_t> kept_;
    std::vector<std::size_t> widths_; // of each kept column: the width it is padded to, or 0
    std::size_t shortened_;           // the kept column shortened in the middle, or npos
    std::size_t shortest_;
    std::size_t lineWidth_;
    TableStyle style_;
};

} // namespace vrellix::records
