// The document of a results page: head with its policy, the title and controls, a section per
// table, then a JSON summary and the script. Every text of the model passes through
// page_text's escaping for its place; the writer itself adds only its own fixed markup.
#include "webpage/page_writer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "console/palette.hpp"
#include "digest/sha256.hpp"
#include "replay/race_time.hpp"
#include "webpage/page_assets.hpp"
#include "webpage/page_text.hpp"
#include "webpage/position_chart.hpp"
#include "webpage/time_chart.hpp"

namespace vrellix::webpage {
namespace {

constexpr std::string_view NOTES_HEADING = "Notes";
constexpr std::string_view DETAIL_SEPARATOR = " \u00B7 ";
// A cell's text of this many characters or more may wrap, in a column no narrower than the
// style's least for it, so that one long name (a folder's, a path) cannot push the columns after
// it off the screen in every row. One of more than SHOWN_CHARACTERS shows its start and its end,
// the whole text as the cell's title, by which the script sorts and filters: a row of its own
// stays a few lines high.
constexpr std::size_t WRAPPED_FROM = 25;
constexpr std::size_t SHOWN_CHARACTERS = 64;

// Each three bytes become a 24-bit group and then four digits of six bits; empty input gives empty
// text. A 32-byte SHA-256 digest makes eleven groups, the last with two bytes, so 44 characters
// ending in one "=".
std::string base64(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view ALPHABET =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t left = std::min<std::size_t>(3, bytes.size() - at);
        // The bytes fill the group from the top, and those missing at the end stay zero, as base64
        // wants for the unused bits of the last digit.
        std::uint32_t group = static_cast<std::uint32_t>(bytes[at]) << 16U;
        if (left > 1) {
            group |= static_cast<std::uint32_t>(bytes[at + 1]) << 8U;
        }
        if (left > 2) {
            group |= bytes[at + 2];
        }
        for (std::size_t digit = 0; digit < 4; ++digit) {
            // A group of n bytes has n + 1 digits, the rest is padding. The single byte 0x4D gives
            // the group 0x4D0000, whose first digits are 19 and 16: "TQ==".
            text += digit <= left ? ALPHABET[(group >> (18 - 6 * digit)) & 0x3FU] : '=';
        }
    }
    return text;
}

// The document's bytes on their way to the sink: handed over whenever a piece is full.
class Pieces {
public:
    explicit Pieces(const PageSink& sink) : sink_(sink) { out_.reserve(PAGE_PIECE_BYTES * 2); }

    std::string& out() { return out_; }
    // False once the sink has refused a piece: nothing more is worth making.
    bool handOverWhenFull() { return out_.size() < PAGE_PIECE_BYTES || handOver(); }
    bool handOver() {
        if (!refused_ && !out_.empty()) {
            refused_ = !sink_(out_);
        }
        out_.clear();
        return !refused_;
    }
    bool refused() const { return refused_; }

private:
    const PageSink& sink_;
    std::string out_;
    bool refused_ = false;
};

// Whether the rows' marks stand in a "Notes" column of their own.
bool hasNotesColumn(const Section& section) {
    return !section.marksBeside && section.notes;
}

// "driver, car or file": what the filter looks at, named by the searched columns' headings.
std::string filterLabel(const Page& page) {
    // One filter box serves all tables, so names are gathered across the sections in the order
    // first met, each once.
    std::vector<std::string> names;
    for (const Section& section : page.sections) {
        for (const Column& column : section.columns) {
            std::string name = column.heading;
            // Lower-cased before the search for duplicates, so "Car" and "car" count as one. Only
            // ASCII letters change; bytes of longer UTF-8 sequences fall outside the range and
            // stay whole.
            std::transform(name.begin(), name.end(), name.begin(), [](char character) {
                return character >= 'A' && character <= 'Z' ? static_cast<char>(character + 32)
                                                            : character;
            });
            if (column.searched && std::find(names.begin(), names.end(), name) == names.end()) {
                names.push_back(name);
            }
        }
    }
    std::string label;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Three names get "", ", " and " or " before them, two get "" and " or ". With no names
        // the label stays empty, which tells appendHeader to leave the box out.
        label += i == 0 ? "" : (i + 1 == names.size() ? " or " : ", ");
        label += names[i];
    }
    return label;
}

// The style must be the very text that styleHash was made from. The policy is written before the
// style element because a policy in a meta element governs only what follows it.
void appendHead(std::string& out, const Page& page, const std::string& style,
                const PolicyHash& styleHash, const PolicyHash& scriptHash) {
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    // Nothing from anywhere: no sources at all, and of inline code only these two texts.
    out += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src '";
    out += styleHash.source;
    out += "'; script-src '";
    out += scriptHash.source;
    out += "'; base-uri 'none'; form-action 'none'\">\n"
           "<meta name=\"color-scheme\" content=\"light dark\">\n";
    // The first frame waits for the end of the tables: a browser that drew the page as it came
    // in would lay a growing table out again and again, most of the time a long page takes.
    out += "<link rel=\"expect\" href=\"#page-end\" blocking=\"render\">\n";
    if (!page.generator.empty()) {
        out += "<meta name=\"generator\" content=\"";
        appendAttributeValue(out, page.generator);
        out += "\">\n";
    }
    out += "<title>";
    appendElementText(out, page.title);
    out += "</title>\n<style>";
    // Raw, because a browser does not decode character references inside a style element; escaping
    // would change both the rules and their hash.
    out += style;
    out += "</style>\n</head>\n";
}

void appendHeader(std::string& out, const Page& page) {
    out += "<body>\n<header>\n<h1 id=\"page-title\">";
    appendElementText(out, page.title);
    out += "</h1>\n";
    for (const std::string& line : page.summary) {
        out += "<p class=\"summary\">";
        appendElementText(out, line);
        out += "</p>\n";
    }
    // Controls that work only with the script stay hidden until it shows them.
    out += "<div class=\"filter\" id=\"controls\" hidden>";
    const std::string label = filterLabel(page);
    if (!label.empty()) {
        out += "<label for=\"filter\">Filter by ";
        appendElementText(out, label);
        out += "</label><input id=\"filter\" type=\"search\" autocomplete=\"off\" "
               "spellcheck=\"false\">";
    }
    out += "<span id=\"status\" role=\"status\" aria-live=\"polite\"></span></div>\n";
    if (page.contents) {
        out += "<nav class=\"contents\" aria-label=\"Contents\"><ol>";
        for (std::size_t i = 0; i < page.sections.size(); ++i) {
            out += "<li><a href=\"#s";
            out += std::to_string(i + 1);
            out += "\">";
            appendElementText(out, page.sections[i].heading);
            out += "</a></li>";
        }
        out += "</ol></nav>\n";
    }
    out += "</header>\n<main>\n";
}

// Headings must stand in the same order as the cells of a row: the script takes a clicked
// heading's cell index as the index into each row's cells.
void appendHeadingRow(std::string& out, const Section& section, bool notes) {
    out += "<thead><tr>";
    const auto appendHeading = [&](std::string_view heading, SortKind sort, bool searched) {
        out += "<th scope=\"col\"";
        if (sort == SortKind::Number) {
            out += " class=\"num\" data-sort=\"number\"";
        } else if (sort == SortKind::Text) {
            out += " data-sort=\"text\"";
        }
        if (searched) {
            out += " data-search";
        }
        out += '>';
        // The script listens for clicks on a button directly inside a th, so a heading without one
        // cannot be sorted by.
        if (sort != SortKind::None) {
            out += "<button type=\"button\">";
            appendElementText(out, heading);
            out += "</button>";
        } else {
            appendElementText(out, heading);
        }
        out += "</th>";
    };
    for (const Column& column : section.columns) {
        appendHeading(column.heading, column.sort, column.searched);
    }
    if (notes) {
        // Sortable by text but not searched, so the filter does not match on notes.
        appendHeading(NOTES_HEADING, SortKind::Text, false);
    }
    out += "</tr></thead>\n";
}

// marks: the row's, as badges after the text, or none. A cell with badges keeps its own text in
// data-text, which the script sorts and filters by.
void appendCell(std::string& out, const Cell& cell, SortKind sort,
                const std::vector<Mark>* marks = nullptr) {
    out += "<td";
    const std::size_t characters = characterCount(cell.text);
    std::string_view classes = sort == SortKind::Number ? "num" : "";
    if (characters >= WRAPPED_FROM) {
        classes = sort == SortKind::Number ? "num wrap" : "wrap";
    }
    if (!classes.empty()) {
        out += " class=\"";
        out += classes;
        out += '"';
    }
    const bool shortened = characters > SHOWN_CHARACTERS;
    if (shortened) {
        out += " title=\"";
        appendAttributeValue(out, cell.text);
        out += '"';
    }
    const bool badges = marks != nullptr && !marks->empty();
    if (badges && !shortened) {
        out += " data-text=\"";
        appendAttributeValue(out, cell.text);
        out += '"';
    }
    if (cell.key) {
        out += " data-key=\"";
        out += std::to_string(*cell.key);
        out += '"';
    }
    out += '>';
    if (cell.swatch) {
        out += "<span class=\"sw c";
        out += std::to_string(palette::colourIndex(*cell.swatch));
        out += "\" aria-hidden=\"true\"></span>";
    }
    appendElementText(out, shortened ? shortenedInMiddle(cell.text, SHOWN_CHARACTERS) : cell.text);
    if (badges) {
        for (const Mark& mark : *marks) {
            out += " <span class=\"mark\" title=\"";
            appendAttributeValue(out, mark.reason);
            out += "\">";
            appendElementText(out, mark.label);
            out += "</span>";
        }
    }
    out += "</td>";
}

// A row's entries of the legend of marks shown beside a column's text: each mark, its badge,
// the text it stands beside and its reason in words. Gathered as the rows are written, which
// are made only then.
void appendLegendItems(std::string& legend, const Section& section, const Row& row) {
    for (const Mark& mark : row.marks) {
        legend += "<li><span class=\"mark\">";
        appendElementText(legend, mark.label);
        legend += "</span> ";
        if (*section.marksBeside < row.cells.size()) {
            legend += "<span class=\"who\">";
            appendElementText(legend, row.cells[*section.marksBeside].text);
            legend += "</span>: ";
        }
        appendElementText(legend, mark.reason);
        legend += "</li>\n";
    }
}

void appendLists(std::string& out, const Section& section) {
    for (const ItemList& list : section.lists) {
        out += "<div class=\"notes\">\n<h3>";
        appendElementText(out, list.heading);
        out += "</h3>\n<ul class=\"items\">\n";
        for (const ListItem& item : list.items) {
            out += "<li><span class=\"who\">";
            appendElementText(out, item.label);
            out += "</span> ";
            appendElementText(out, item.text);
            if (!item.detail.empty()) {
                out += " <span class=\"why\">";
                appendElementText(out, item.detail);
                out += "</span>";
            }
            out += "</li>\n";
        }
        out += "</ul>\n</div>\n";
    }
}

void appendMarks(std::string& out, const std::vector<Mark>& marks) {
    const bool wraps = std::any_of(marks.begin(), marks.end(), [](const Mark& mark) {
        return characterCount(mark.label) + characterCount(mark.reason) >= WRAPPED_FROM;
    });
    out += wraps ? "<td class=\"wrap\">" : "<td>";
    for (std::size_t i = 0; i < marks.size(); ++i) {
        out += i == 0 ? "<span class=\"mark\" title=\"" : " <span class=\"mark\" title=\"";
        appendAttributeValue(out, marks[i].reason);
        out += "\">";
        appendElementText(out, marks[i].label);
        out += "</span><span class=\"why\">";
        appendElementText(out, marks[i].reason);
        out += "</span>";
    }
    out += "</td>";
}

bool appendSection(Pieces& pieces, const Section& section, std::size_t number) {
    std::string& out = pieces.out();
    std::string id = "s";
    id += std::to_string(number);
    const bool notes = hasNotesColumn(section);
    out += "<section id=\"";
    out += id;
    out += "\" aria-labelledby=\"";
    out += section.heading.empty() ? std::string_view("page-title") : std::string_view(id);
    out += section.heading.empty() ? "" : "-h";
    out += "\">\n";
    if (!section.heading.empty()) {
        out += "<h2 id=\"";
        out += id;
        out += "-h\">";
        appendElementText(out, section.heading);
        out += "</h2>\n";
    }
    if (!section.details.empty()) {
        out += "<p class=\"details\">";
        for (std::size_t i = 0; i < section.details.size(); ++i) {
            if (i > 0) {
                out += DETAIL_SEPARATOR;
            }
            appendElementText(out, section.details[i]);
        }
        out += "</p>\n";
    }
    if (section.positions && !section.positions->rounds.empty() &&
        !section.positions->lines.empty()) {
        out += "<figure class=\"chart positions\">";
        appendPositionChart(out, *section.positions, id + "-p");
        out += "</figure>\n";
    }
    if (section.chartTimes) {
        if (section.chartTimes->empty()) {
            out += "<p class=\"empty\">No finished time to draw.</p>\n";
        } else {
            out += "<figure class=\"chart\">";
            appendTimeChart(out, *section.chartTimes, id + "-c");
            out += "</figure>\n";
        }
    }
    // The box scrolls, not the page, and takes the focus so that a keyboard can scroll it.
    out += "<div class=\"scroll\" role=\"region\" tabindex=\"0\" aria-label=\"";
    appendAttributeValue(out, section.heading.empty() ? std::string_view("Results")
                                                      : std::string_view(section.heading));
    out += "\">\n<table class=\"results\" id=\"";
    out += id;
    out += "-t\">\n";
    appendHeadingRow(out, section, notes);
    out += "<tbody>\n";
    std::string legend;
    for (std::size_t index = 0; index < section.rows.count; ++index) {
        const Row row = section.rows.make(index);
        if (section.marksBeside) {
            appendLegendItems(legend, section, row);
        }
        out += row.marks.empty() ? "<tr>" : "<tr class=\"marked\">";
        for (std::size_t column = 0; column < section.columns.size(); ++column) {
            static const Cell EMPTY_CELL;
            appendCell(out, column < row.cells.size() ? row.cells[column] : EMPTY_CELL,
                       section.columns[column].sort,
                       section.marksBeside == column ? &row.marks : nullptr);
        }
        if (notes) {
            appendMarks(out, row.marks);
        }
        out += "</tr>\n";
        if (!pieces.handOverWhenFull()) {
            return false;
        }
    }
    out += "</tbody>\n</table>\n</div>\n";
    if (section.rows.count == 0) {
        out += "<p class=\"empty\">No replays.</p>\n";
    }
    if (!legend.empty()) {
        out += "<div class=\"notes\">\n<h3>Marks</h3>\n<ul class=\"legend\">\n";
        out += legend;
        out += "</ul>\n</div>\n";
    }
    appendLists(out, section);
    out += "<p class=\"shown\" id=\"";
    out += id;
    out += "-t-shown\" hidden></p>\n</section>\n";
    return pieces.handOverWhenFull();
}

// The sections' headings and best times for programs that read the page.
void appendSummaryJson(std::string& out, const Page& page) {
    out += "<script type=\"application/json\" id=\"page-data\">{\"title\":";
    appendScriptJsonString(out, page.title);
    out += ",\"generator\":";
    appendScriptJsonString(out, page.generator);
    out += ",\"sections\":[";
    for (std::size_t i = 0; i < page.sections.size(); ++i) {
        const Section& section = page.sections[i];
        out += i == 0 ? "{\"heading\":" : ",{\"heading\":";
        appendScriptJsonString(out, section.heading);
        out += ",\"details\":[";
        for (std::size_t detail = 0; detail < section.details.size(); ++detail) {
            out += detail == 0 ? "" : ",";
            appendScriptJsonString(out, section.details[detail]);
        }
        out += "],\"rows\":";
        out += std::to_string(section.rows.count);
        if (section.chartTimes && !section.chartTimes->empty()) {
            const unsigned best =
                *std::min_element(section.chartTimes->begin(), section.chartTimes->end());
            out += ",\"finished\":";
            out += std::to_string(section.chartTimes->size());
            out += ",\"best_time\":\"";
            out += formatHundredths(best);
            out += "\",\"best_hundredths\":";
            out += std::to_string(best);
        }
        out += '}';
    }
    out += "]}</script>\n";
}

} // namespace

// Hashes the text's bytes as they are, without a copy. A failed digest gives an empty source and
// the error number, so callers must check the error before using the source.
PolicyHash policyHash(std::string_view text) {
    Sha256 hash;
    hash.update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    const Sha256Result result = hash.finish();
    if (!result.ok()) {
        return PolicyHash{.source = {}, .error = result.error};
    }
    // The single quotes a policy needs around the source are not included; appendHead writes them.
    return PolicyHash{.source = "sha256-" + base64(result.digest), .error = 0};
}

PageEnd writePage(const Page& page, const PageSink& sink) {
    const std::string style = pageStyle();
    const PolicyHash styleHash = policyHash(style);
    const PolicyHash scriptHash = policyHash(pageScript());
    if (styleHash.error != 0 || scriptHash.error != 0) {
        return PageEnd{.error = styleHash.error != 0 ? styleHash.error : scriptHash.error,
                       .refused = false};
    }
    Pieces pieces(sink);
    std::string& out = pieces.out();
    appendHead(out, page, style, styleHash, scriptHash);
    appendHeader(out, page);
    for (std::size_t i = 0; i < page.sections.size(); ++i) {
        if (!appendSection(pieces, page.sections[i], i + 1)) {
            return PageEnd{.error = 0, .refused = true};
        }
    }
    out += "</main>\n<div id=\"page-end\"></div>\n";
    appendSummaryJson(out, page);
    out += "<script>";
    out += pageScript();
    out += "</script>\n</body>\n</html>\n";
    return PageEnd{.error = 0, .refused = !pieces.handOver()};
}

WrittenPage writePage(const Page& page) {
    std::string document;
    const PageEnd end = writePage(page, [&document](std::string_view piece) {
        document += piece;
        return true;
    });
    return end.error != 0 ? WrittenPage{.document = {}, .error = end.error}
                          : WrittenPage{.document = std::move(document), .error = 0};
}

} // namespace vrellix::webpage
