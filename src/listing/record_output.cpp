// The writers of a record's columns (record_columns): JSON lines with their strings escaped by
// nlohmann::json (the fields in their order, written as its dump writes them), CSV as RFC 4180
// quotes it, and a table aligned by display width, every glyph one column. Formatting only.
#include "listing/record_output.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "console/coloured_text.hpp"
#include "console/palette.hpp"
#include "listing/record_columns.hpp"
#include "system/error_text.hpp"
#include "text/cp437.hpp"
#include "text/utf8.hpp"

namespace vrellix::listing {
namespace {

using Json = nlohmann::ordered_json;
using State = Value::State;

// Plain printable ASCII without a quote or a backslash is its own JSON string; any other text
// is escaped by the library, which stays the one authority on JSON strings. Most texts take
// the short way, and that is most of the speed of a listing.
bool isPlainAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char character) {
        const auto byte = static_cast<std::uint8_t>(character);
        return byte >= 0x20 && byte < 0x7F && character != '"' && character != '\\';
    });
}

void appendJsonString(std::string& out, std::string_view text) {
    if (isPlainAscii(text)) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string_view trueFalse(bool value) {
    return value ? "true" : "false";
}

// The fields of one object in their order, as Json::dump writes them: no spaces.
void appendJsonFields(std::string& out, bool& first, std::span<const Column> columns,
                      const Source& source, const OutputSettings& settings, std::string& scratch) {
    const auto key = [&](std::string_view name) { // plain ASCII, as record_columns checks
        out += first ? "\"" : ",\"";
        first = false;
        out += name;
        out += "\":";
    };
    for (const Column& column : columns) {
        if (!inOutput(column, settings)) {
            continue;
        }
        if (column.type == ColumnType::Object) {
            const OpenedObject object = column.open(source);
            if (object.state == State::Absent) {
                continue;
            }
            if (column.name.empty()) {
                appendJsonFields(out, first, column.fields, object.source, settings, scratch);
                continue;
            }
            key(column.name);
            if (object.state == State::Null) {
                out += "null";
                continue;
            }
            out += '{';
            bool firstInside = true;
            appendJsonFields(out, firstInside, column.fields, object.source, settings, scratch);
            out += '}';
            continue;
        }
        const Value value = column.value(source, scratch);
        if (value.state == State::Absent) {
            continue;
        }
        key(column.name);
        if (value.state == State::Null) {
            out += "null";
        } else if (column.type == ColumnType::Boolean) {
            out += trueFalse(value.boolean);
        } else if (column.type == ColumnType::Number) {
            out += std::to_string(value.number);
        } else {
            appendJsonString(out, value.text);
        }
    }
}

// Room for a whole record at once, whose fields alone take about 500 bytes.
constexpr std::size_t LINE_ROOM = 1024;

std::string jsonLine(const ReplayRecord& record, const OutputSettings& settings) {
    std::string line;
    line.reserve(LINE_ROOM);
    line += '{';
    std::string scratch;
    bool first = true;
    appendJsonFields(line, first, recordColumns(), Source{.record = &record}, settings, scratch);
    line += "}\n";
    return line;
}

// ASCII without a comma, a quote or a line break is its own cell, as most texts are.
bool isPlainCsv(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char character) {
        return static_cast<std::uint8_t>(character) < 0x80 && character != ',' &&
               character != '"' && character != '\r' && character != '\n';
    });
}

void appendCsvField(std::string& line, std::string_view text) {
    if (isPlainCsv(text)) {
        line += text;
        return;
    }
    const std::string valid = validUtf8(text);
    if (valid.find_first_of(",\"\r\n") == std::string::npos) {
        line += valid;
        return;
    }
    line += '"';
    for (const char character : valid) {
        line += character;
        if (character == '"') {
            line += '"';
        }
    }
    line += '"';
}

void appendCsvNames(std::string& header, std::span<const Column> columns, std::string_view prefix,
                    const OutputSettings& settings) {
    for (const Column& column : columns) {
        if (!inOutput(column, settings)) {
            continue;
        }
        const std::string name = csvName(prefix, column.name);
        if (column.type == ColumnType::Object) {
            appendCsvNames(header, column.fields, name, settings);
            continue;
        }
        header += header.empty() ? "" : ",";
        header += name;
    }
}

std::string csvHeader(const OutputSettings& settings) {
    std::string header;
    appendCsvNames(header, recordColumns(), "", settings);
    return header + "\n";
}

// The cells of columns, a comma apart; an object that is absent or null has empty cells.
void appendCsvCells(std::string& line, bool& first, std::span<const Column> columns,
                    const Source* source, const OutputSettings& settings, std::string& scratch) {
    for (const Column& column : columns) {
        if (!inOutput(column, settings)) {
            continue;
        }
        if (column.type == ColumnType::Object) {
            const OpenedObject object = source != nullptr ? column.open(*source) : OpenedObject{};
            appendCsvCells(line, first, column.fields,
                           object.state == State::Given ? &object.source : nullptr, settings,
                           scratch);
            continue;
        }
        if (!first) {
            line += ',';
        }
        first = false;
        const Value value = source != nullptr ? column.value(*source, scratch) : Value{};
        if (value.state != State::Given) {
            continue;
        }
        if (column.type == ColumnType::Boolean) {
            line += trueFalse(value.boolean);
        } else if (column.type == ColumnType::Number) {
            line += std::to_string(value.number);
        } else {
            appendCsvField(line, value.text);
        }
    }
}

std::string csvLine(const ReplayRecord& record, const OutputSettings& settings) {
    std::string line;
    std::string scratch;
    bool first = true;
    const Source source{.record = &record};
    appendCsvCells(line, first, recordColumns(), &source, settings, scratch);
    return line + "\n";
}

// The table: the columns a person reads, each showing a column of the record.

constexpr std::string_view SAMPLE = "\u2588\u2588\u2588";
constexpr std::size_t SAMPLE_WIDTH = 4; // the three blocks and a space
constexpr std::string_view MISMATCH_MARK = "\u2260";
constexpr std::string_view FAILED = "failed";
constexpr std::size_t BOOLEAN_WIDTH = 3; // "yes"
constexpr std::size_t RANK_WIDTH = 4;
constexpr std::string_view GAP = "  ";

std::size_t displayWidth(std::string_view utf8) {
    std::size_t width = 0;
    for (const char character : utf8) {
        width += (static_cast<std::uint8_t>(character) & 0xC0U) != 0x80U ? 1 : 0;
    }
    return width;
}

// A text of the record fit for a terminal: U+0000 and the other C0 controls and DEL as their
// glyphs, and C1 controls and bytes that are no UTF-8 (a path may hold any bytes) as "?", so
// that nothing in it can steer the terminal.
std::string tableText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    std::array<char, MAX_GLYPH_UTF8> glyph{};
    while (!text.empty()) {
        const auto byte = static_cast<std::uint8_t>(text[0]);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += text[0];
            text.remove_prefix(1);
            continue;
        }
        const Utf8Sequence sequence = decodeUtf8(text);
        if (!sequence.wellFormed) {
            shown.append(sequence.length, '?'); // one for each byte
        } else if (sequence.code < 0x20 || sequence.code == 0x7F) {
            shown.append(glyph.data(), encodeGlyphUtf8(byte, glyph.data()));
        } else if (sequence.code < 0xA0) {
            shown += '?';
        } else {
            shown.append(text.substr(0, sequence.length));
        }
        text.remove_prefix(sequence.length);
    }
    return shown;
}

// What a cell draws (colours included) and how many columns of the terminal it takes.
struct TableCell {
    std::string drawn;
    std::size_t width = 0;
};

TableCell plainCell(std::string text) {
    const std::size_t width = displayWidth(text);
    return {.drawn = std::move(text), .width = width};
}

TableCell colouredCell(std::string_view text, int paletteNumber, const OutputSettings& settings) {
    return {.drawn = settings.colours ? colouredText(text, paletteNumber) : std::string(text),
            .width = displayWidth(text)};
}

// A value as a person reads it: a boolean as yes or no, null as "-", a colour after its
// sample when there are colours.
TableCell valueCell(const Column& column, const Value& value, const OutputSettings& settings) {
    std::string text;
    if (value.state == State::Null) {
        text = "-";
    } else if (value.state == State::Given) {
        switch (column.type) {
        case ColumnType::Boolean:
            text = value.boolean ? "yes" : "no";
            break;
        case ColumnType::Number:
            text = std::to_string(value.number);
            break;
        default:
            text = tableText(value.text);
        }
    }
    TableCell cell = plainCell(std::move(text));
    if (column.type == ColumnType::Colour && settings.colours) {
        const std::string sample = value.state == State::Given
                                       ? colouredText(SAMPLE, static_cast<int>(value.number)) + " "
                                       : std::string(SAMPLE_WIDTH, ' ');
        cell.drawn.insert(0, sample);
        cell.width += SAMPLE_WIDTH;
    }
    return cell;
}

struct TableColumn {
    std::string_view heading;
    std::string_view shows; // the record's column, by its CSV name
    // How the table shows it, when not as the value itself.
    TableCell (*cell)(const ReplayRecord& record, const Value& value,
                      const OutputSettings& settings) = nullptr;
    // The most characters of those cells, when they differ from the value's.
    std::size_t (*widest)() = nullptr;
};

constexpr std::size_t SHORT_TRACK_ID = 8;

constexpr std::array<TableColumn, 10> TABLE_COLUMNS = {{
    {.heading = "TIME",
     .shows = "time",
     .cell =
         [](const ReplayRecord& record, const Value& value, const OutputSettings& settings) {
             return record.ok ? plainCell(std::string(value.text))
                              : colouredCell(FAILED, palette::LIGHT_RED, settings);
         }},
    {.heading = "FIN", .shows = "finished"},
    {.heading = "TRACK", .shows = "track"},
    {.heading = "TRACK-ID", // with a mark when the track is not the one of --track
     .shows = "track_sha256",
     .cell =
         [](const ReplayRecord& record, const Value& value, const OutputSettings& settings) {
             std::string shortId(value.text.substr(0, SHORT_TRACK_ID));
             if (record.sameTrack == false) {
                 return colouredCell(shortId + std::string(MISMATCH_MARK), palette::YELLOW,
                                     settings);
             }
             return plainCell(std::move(shortId));
         },
     .widest = [] { return SHORT_TRACK_ID + displayWidth(MISMATCH_MARK); }},
    {.heading = "CAR", .shows = "player_car"},
    {.heading = "GEAR", .shows = "player_gear"},
    {.heading = "COLOUR", .shows = "player_colour"},
    {.heading = "OPPONENT", .shows = "opponent_name"},
    {.heading = "FILE", .shows = "file"},
    {.heading = "", // why the replay could not be read whole, after its path
     .shows = "error_text",
     .cell =
         [](const ReplayRecord& record, const Value& value, const OutputSettings& settings) {
             if (value.state != State::Given) {
                 return TableCell{};
             }
             const std::string problem = "(error " + std::to_string(*record.errorNumber) + ": " +
                                         tableText(value.text) + ")";
             return colouredCell(problem, palette::LIGHT_RED, settings);
         }},
}};

// A table column with the record's column it shows and the width of its cells: the widest
// value the column can hold, or 0 for a column without a bound, which is never padded.
struct LaidOutColumn {
    const TableColumn* table = nullptr;
    ColumnPath path;
    std::size_t width = 0;
};

std::vector<LaidOutColumn> layOut(std::span<const TableColumn> columns) {
    std::vector<LaidOutColumn> laidOut;
    for (const TableColumn& table : columns) {
        const ColumnPath path = findColumn(recordColumns(), table.shows).value();
        const Column& column = path.column();
        std::size_t widest = 0;
        if (table.widest != nullptr) {
            widest = table.widest();
        } else if (column.type == ColumnType::Boolean) {
            widest = BOOLEAN_WIDTH;
        } else if (column.widest != nullptr) {
            widest = column.widest();
        }
        laidOut.push_back({.table = &table,
                           .path = path,
                           .width = widest == 0 ? 0 : std::max(widest, table.heading.size())});
    }
    return laidOut;
}

const std::vector<LaidOutColumn>& tableLayout() {
    static const std::vector<LaidOutColumn> layout = layOut(TABLE_COLUMNS);
    return layout;
}

std::size_t cellWidth(const LaidOutColumn& column, const OutputSettings& settings) {
    const bool sampled = column.path.column().type == ColumnType::Colour && settings.colours;
    return column.width == 0 ? 0 : column.width + (sampled ? SAMPLE_WIDTH : 0);
}

// Cells padded to their widths and a gap apart; a row ends with its last cell that is not
// empty, so that no line ends in spaces.
class TableRow {
public:
    void add(const TableCell& cell, std::size_t width) {
        if (!cell.drawn.empty()) {
            row_.append(pending_, ' ');
            row_ += cell.drawn;
            pending_ = 0;
        }
        pending_ += (cell.width < width ? width - cell.width : 0) + GAP.size();
    }
    std::string line() const { return row_ + "\n"; }

private:
    std::string row_;
    std::size_t pending_ = 0;
};

std::string tableHeader(const OutputSettings& settings) {
    TableRow row;
    for (const LaidOutColumn& column : tableLayout()) {
        row.add(plainCell(std::string(column.table->heading)), cellWidth(column, settings));
    }
    const std::string line = row.line();
    return settings.ranked ? rankedTableRow("RANK", line) : line;
}

std::string tableLine(const ReplayRecord& record, const OutputSettings& settings) {
    TableRow row;
    std::string scratch;
    const Source source{.record = &record};
    for (const LaidOutColumn& column : tableLayout()) {
        const Value value = valueAt(column.path, source, scratch);
        row.add(column.table->cell != nullptr ? column.table->cell(record, value, settings)
                                              : valueCell(column.path.column(), value, settings),
                cellWidth(column, settings));
    }
    return row.line();
}

} // namespace

std::string headerLine(const OutputSettings& settings) {
    switch (settings.format) {
    case OutputFormat::Csv:
        return csvHeader(settings);
    case OutputFormat::Table:
        return tableHeader(settings);
    default:
        return {};
    }
}

std::string recordLine(const ReplayRecord& record, const OutputSettings& settings) {
    switch (settings.format) {
    case OutputFormat::Json:
        return jsonLine(record, settings);
    case OutputFormat::Csv:
        return csvLine(record, settings);
    case OutputFormat::Table:
        return tableLine(record, settings);
    default: // a page is made at the end, and without a stream there are no lines
        return {};
    }
}

std::string rankedTableRow(std::string_view rank, std::string_view row) {
    std::string ranked(rank);
    ranked.append(rank.size() < RANK_WIDTH ? RANK_WIDTH - rank.size() : 0, ' ');
    ranked += GAP;
    ranked += row;
    return ranked;
}

} // namespace vrellix::listing
