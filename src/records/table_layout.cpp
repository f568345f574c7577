// Table lines measured in display columns (text/display_width): cells padded to their columns,
// shortened in the middle or cut with "…" to fit, columns given up for room; a post's lines
// of escaped texts. Formatting only.
#include "records/table_layout.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "console/coloured_text.hpp"
#include "text/display_width.hpp"
#include "text/utf8.hpp"

namespace vrellix::records {
namespace {

constexpr std::size_t GAP = 2; // spaces between two columns
constexpr std::string_view ELLIPSIS = "\u2026";
constexpr std::size_t NOT_ONE = std::numeric_limits<std::size_t>::max();

// The ASCII punctuation that Markdown (CommonMark with GitHub's tables, strikethrough and
// autolinks) gives a meaning somewhere: escaped everywhere, as a cell's text can stand at a
// line's start, after any other text and beside any other cell's. ":" and "." too, so that no
// "javascript:", "http://" or "www." in a name becomes a link.
constexpr std::string_view MARKDOWN_ESCAPED = "\\`*_{}[]()<>#+-.!|~&:";
constexpr std::string_view MARKDOWN_RULE = "| ---";
constexpr std::string_view BBCODE_ROW = "[tr]";

std::size_t glyphWidth(const Utf8Sequence& sequence) {
    return sequence.wellFormed ? codePointWidth(sequence.code) : 1;
}

// The bytes of the longest start of text that takes at most columns.
std::size_t startWithin(std::string_view text, std::size_t columns) {
    std::size_t used = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const Utf8Sequence sequence = decodeUtf8(text.substr(offset));
        const std::size_t width = glyphWidth(sequence);
        if (used + width > columns) {
            break;
        }
        used += width;
        offset += sequence.length;
    }
    return offset;
}

// Where the longest end of text that takes at most columns begins; a mark at its start that
// belonged to a character left out is left out with it.
std::size_t endWithin(std::string_view text, std::size_t columns) {
    struct Glyph {
        std::size_t offset;
        std::size_t width;
    };
    std::vector<Glyph> glyphs;
    for (std::size_t offset = 0; offset < text.size();) {
        const Utf8Sequence sequence = decodeUtf8(text.substr(offset));
        glyphs.push_back({.offset = offset, .width = glyphWidth(sequence)});
        offset += sequence.length;
    }
    std::size_t first = glyphs.size();
    std::size_t used = 0;
    while (first > 0 && used + glyphs[first - 1].width <= columns) {
        --first;
        used += glyphs[first].width;
    }
    while (first < glyphs.size() && glyphs[first].width == 0) {
        ++first;
    }
    return first < glyphs.size() ? glyphs[first].offset : text.size();
}

// A cell of columns made of a longer one: its start and its end, "…" in place of the middle.
TableCell shortenedInMiddle(const TableCell& cell, std::size_t columns) {
    if (columns == 0) {
        return {};
    }
    const std::size_t headColumns = (columns - 1) / 2; // the end of a path says more
    const std::size_t head = startWithin(cell.text, headColumns);
    const std::size_t tail = std::max(head, endWithin(cell.text, columns - 1 - headColumns));
    const auto moved = [&](std::size_t offset, bool isEnd) {
        if (offset <= head) {
            return offset;
        }
        if (offset >= tail) {
            return offset - tail + head + ELLIPSIS.size();
        }
        return isEnd ? head + ELLIPSIS.size() : head;
    };
    TableCell shorter;
    shorter.text.reserve(head + ELLIPSIS.size() + cell.text.size() - tail);
    shorter.text.append(cell.text, 0, head).append(ELLIPSIS).append(cell.text, tail);
    shorter.colour = cell.colour;
    shorter.colouredFrom = moved(cell.colouredFrom, false);
    shorter.colouredTo = moved(cell.colouredTo, true);
    return shorter;
}

// The start of a cell that takes at most columns.
TableCell startOf(const TableCell& cell, std::size_t columns) {
    const std::size_t kept = startWithin(cell.text, columns);
    return {.text = cell.text.substr(0, kept),
            .colour = cell.colour,
            .colouredFrom = std::min(cell.colouredFrom, kept),
            .colouredTo = std::min(cell.colouredTo, kept)};
}

// A cell cut to columns (at least one), ending in "…".
TableCell cutTo(const TableCell& cell, std::size_t columns) {
    TableCell cut = startOf(cell, columns - 1);
    cut.text += ELLIPSIS;
    return cut;
}

void appendCell(std::string& out, const TableCell& cell) {
    const std::size_t from = std::min(cell.colouredFrom, cell.text.size());
    const std::size_t to = std::min(cell.colouredTo, cell.text.size());
    if (cell.colour == NO_COLOUR || from >= to) {
        out += cell.text;
        return;
    }
    out.append(cell.text, 0, from);
    out += colouredText(std::string_view(cell.text).substr(from, to - from), cell.colour);
    out.append(cell.text, to);
}

bool bounded(const LayoutColumn& column) {
    return column.widest > 0;
}

std::size_t boundedWidth(const LayoutColumn& column) {
    return std::max(column.widest, displayWidth(column.heading));
}

// Where the columns without a bound at the end of a line begin (a path, a problem after it):
// they are never padded, as nothing after them needs to line up.
std::size_t tailStart(std::span<const LayoutColumn> columns, std::span<const std::size_t> kept) {
    std::size_t start = 0;
    for (std::size_t place = 0; place < kept.size(); ++place) {
        if (bounded(columns[kept[place]])) {
            start = place + 1;
        }
    }
    return start;
}

// The narrowest a column without a bound can be before a line is cut, when a column follows
// it that must line up.
std::size_t leastOfUnbounded(const LayoutColumn& column, const Narrowing& narrowing) {
    const std::size_t least = column.name == narrowing.shortened ? narrowing.shortest : 1;
    return std::max(least, displayWidth(column.heading));
}

// The narrowest line of the kept columns that cuts nothing but a problem at its end: every
// bounded column whole, the shortened one at its shortest.
std::size_t narrowestLine(std::span<const LayoutColumn> columns, std::span<const std::size_t> kept,
                          const Narrowing& narrowing) {
    const std::size_t tail = tailStart(columns, kept);
    std::size_t total = 0;
    std::size_t counted = 0;
    for (std::size_t place = 0; place < kept.size(); ++place) {
        const LayoutColumn& column = columns[kept[place]];
        if (bounded(column)) {
            total += boundedWidth(column);
        } else if (place < tail || column.name == narrowing.shortened) {
            total += leastOfUnbounded(column, narrowing);
        } else {
            continue;
        }
        ++counted;
    }
    return total + (counted > 0 ? (counted - 1) * GAP : 0);
}

} // namespace

std::string markdownText(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (MARKDOWN_ESCAPED.find(c) != std::string_view::npos) {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

std::string bbcodeText(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '[':
            escaped += "&#91;";
            break;
        case ']':
            escaped += "&#93;";
            break;
        case '&':
            escaped += "&amp;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

TableLayout::TableLayout(std::span<const LayoutColumn> columns, const Narrowing& narrowing,
                         std::size_t lineWidth, TableStyle style)
    : columns_(columns.begin(), columns.end()), shortened_(NOT_ONE), shortest_(narrowing.shortest),
      lineWidth_(style == TableStyle::Terminal ? lineWidth : 0), style_(style) {
    kept_.reserve(columns_.size());
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        kept_.push_back(i);
    }
    if (style_ != TableStyle::Terminal) {
        widths_.assign(kept_.size(), 0);
        return;
    }
    if (lineWidth_ > 0) {
        for (const std::string_view name : narrowing.dropped) {
            if (narrowestLine(columns_, kept_, narrowing) <= lineWidth_) {
                break;
            }
            std::erase_if(kept_, [&](std::size_t i) { return columns_[i].name == name; });
        }
    }
    // On a terminal a column without a bound that others follow gets a width, its least and
    // a share of the room that is left, so that the columns after it line up.
    const std::size_t tail = tailStart(columns_, kept_);
    const std::size_t narrowest = narrowestLine(columns_, kept_, narrowing);
    const std::size_t room = lineWidth_ > narrowest ? lineWidth_ - narrowest : 0;
    const auto sharing = static_cast<std::size_t>(
        std::count_if(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(tail),
                      [this](std::size_t i) { return !bounded(columns_[i]); }));
    bool firstShare = true;
    widths_.reserve(kept_.size());
    for (std::size_t place = 0; place < kept_.size(); ++place) {
        const LayoutColumn& column = columns_[kept_[place]];
        if (column.name == narrowing.shortened) {
            shortened_ = place;
        }
        std::size_t width = 0;
        if (bounded(column)) {
            width = boundedWidth(column);
        } else if (lineWidth_ > 0 && place < tail) {
            width = leastOfUnbounded(column, narrowing) + room / sharing +
                    (firstShare ? room % sharing : 0);
            firstShare = false;
        }
        widths_.push_back(width);
    }
}

std::string TableLayout::header() const {
    std::vector<TableCell> headings;
    headings.reserve(kept_.size());
    for (const std::size_t i : kept_) {
        headings.push_back({.text = std::string(columns_[i].heading)});
    }
    return style_ == TableStyle::Terminal ? line(headings) : postLine(headings, true);
}

std::string TableLayout::heading(std::string_view text) const {
    switch (style_) {
    case TableStyle::Markdown:
        return "## " + markdownText(text) + "\n\n";
    case TableStyle::BBCode:
        return "[b]" + bbcodeText(text) + "[/b]\n";
    case TableStyle::Terminal:
        break;
    }
    const std::array<LayoutColumn, 1> column{{{.name = "heading", .heading = "", .widest = 0}}};
    const std::array<TableCell, 1> cell{{{.text = std::string(text)}}};
    return TableLayout(column, Narrowing{}, lineWidth_).line(cell);
}

std::string TableLayout::end() const {
    return style_ == TableStyle::BBCode ? "[/table]\n" : "";
}

std::string TableLayout::postLine(std::span<const TableCell> cells, bool headings) const {
    const std::size_t count = std::min(cells.size(), kept_.size());
    std::string out;
    if (style_ == TableStyle::Markdown) {
        for (std::size_t place = 0; place < count; ++place) {
            out += "| ";
            out += markdownText(cells[place].text);
            out += ' ';
        }
        out += "|\n";
        if (headings) {
            for (std::size_t place = 0; place < count; ++place) {
                out += MARKDOWN_RULE;
                out += ' ';
            }
            out += "|\n";
        }
        return out;
    }
    const std::string_view open = headings ? "[th]" : "[td]";
    const std::string_view close = headings ? "[/th]" : "[/td]";
    out = headings ? "[table]\n" : "";
    out += BBCODE_ROW;
    for (std::size_t place = 0; place < count; ++place) {
        out += open;
        out += bbcodeText(cells[place].text);
        out += close;
    }
    out += "[/tr]\n";
    return out;
}

std::string TableLayout::withFirstCell(std::string_view cell, std::string_view line) const {
    if (style_ == TableStyle::Terminal) {
        return std::string(line);
    }
    std::string out;
    while (!line.empty()) {
        const std::size_t rowEnd = std::min(line.find('\n'), line.size() - 1) + 1;
        const std::string_view row = line.substr(0, rowEnd);
        line.remove_prefix(rowEnd);
        if (style_ == TableStyle::Markdown) {
            out += row.starts_with(MARKDOWN_RULE) ? std::string(MARKDOWN_RULE) + " "
                                                  : "| " + markdownText(cell) + " ";
        } else if (row.starts_with(BBCODE_ROW)) {
            const bool headings = row.substr(BBCODE_ROW.size()).starts_with("[th]");
            out += BBCODE_ROW;
            out += headings ? "[th]" : "[td]";
            out += bbcodeText(cell);
            out += headings ? "[/th]" : "[/td]";
            out += row.substr(BBCODE_ROW.size());
            continue;
        }
        out += row;
    }
    return out;
}

std::string TableLayout::line(std::span<const TableCell> cells) const {
    if (style_ != TableStyle::Terminal) {
        return postLine(cells, false);
    }
    const std::size_t count = std::min(cells.size(), kept_.size());
    std::vector<TableCell> fitted(cells.begin(),
                                  cells.begin() + static_cast<std::ptrdiff_t>(count));
    std::vector<std::size_t> widths(count);
    std::size_t last = NOT_ONE; // the last cell that is not empty
    for (std::size_t place = 0; place < count; ++place) {
        widths[place] = displayWidth(fitted[place].text);
        const std::size_t room = widths_[place];
        if (lineWidth_ > 0 && room > 0 && widths[place] > room && !columns_[kept_[place]].whole) {
            fitted[place] = place == shortened_ ? shortenedInMiddle(fitted[place], room)
                                                : cutTo(fitted[place], room);
            widths[place] = displayWidth(fitted[place].text);
        }
        if (!fitted[place].text.empty()) {
            last = place;
        }
    }
    if (last == NOT_ONE) {
        return "\n";
    }
    const auto lineTaken = [&] {
        std::size_t taken = widths[last];
        for (std::size_t place = 0; place < last; ++place) {
            taken += std::max(widths[place], widths_[place]) + GAP;
        }
        return taken;
    };
    std::size_t taken = lineTaken();
    // A path at the end gives up its middle before the line is cut; if the cut still falls
    // inside it, the path is cut as it is instead, so that one "…" marks where the line ends.
    if (lineWidth_ > 0 && taken > lineWidth_ && shortened_ <= last && widths_[shortened_] == 0 &&
        widths[shortened_] > shortest_) {
        std::size_t start = 0;
        for (std::size_t place = 0; place < shortened_; ++place) {
            start += std::max(widths[place], widths_[place]) + GAP;
        }
        const std::size_t columns =
            widths[shortened_] - std::min(taken - lineWidth_, widths[shortened_] - shortest_);
        const bool fits = taken - (widths[shortened_] - columns) <= lineWidth_;
        if (fits || start + columns < lineWidth_) {
            fitted[shortened_] = shortenedInMiddle(fitted[shortened_], columns);
            widths[shortened_] = displayWidth(fitted[shortened_].text);
            taken = lineTaken();
        }
    }
    const bool cut = lineWidth_ > 0 && taken > lineWidth_;
    const std::size_t budget = cut ? lineWidth_ - 1 : taken; // "…" takes the last column
    std::string out;
    std::size_t used = 0;
    std::size_t pending = 0; // spaces owed, written only before a cell that is not empty
    for (std::size_t place = 0; place <= last && used < budget; ++place) {
        if (!fitted[place].text.empty()) {
            const std::size_t spaces = std::min(pending, budget - used);
            out.append(spaces, ' ');
            used += spaces;
            pending = 0;
            if (widths[place] <= budget - used) {
                appendCell(out, fitted[place]);
                used += widths[place];
            } else {
                appendCell(out, startOf(fitted[place], budget - used));
                used = budget;
            }
        }
        pending += (widths_[place] > widths[place] ? widths_[place] - widths[place] : 0) + GAP;
    }
    if (cut) {
        out += ELLIPSIS;
    }
    out += '\n';
    return out;
}

} // namespace vrellix::records
