// The writers of a record's columns (record_columns): JSON lines with their strings escaped by
// nlohmann::json (the fields in their order, written as its dump writes them) and the
// characters a terminal would act on escaped too, CSV as RFC 4180 quotes it, and a table of the
// columns chosen, laid out by table_layout, that nothing in a text can steer. Formatting only.
#include "records/record_output.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "console/palette.hpp"
#include "records/packed_values.hpp"
#include "records/record_columns.hpp"
#include "system/error_text.hpp"
#include "text/control_characters.hpp"
#include "text/cp437.hpp"
#include "text/display_width.hpp"
#include "text/utf8.hpp"

namespace vrellix::records {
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

constexpr std::string_view LOWER_HEX = "0123456789abcdef"; // as JSON writers spell \u escapes
constexpr std::string_view UPPER_HEX = "0123456789ABCDEF"; // as code points are named

void appendHex(std::string& out, std::uint32_t value, int digits, std::string_view alphabet) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += alphabet[(value >> static_cast<unsigned>(shift)) & 0x0FU];
    }
}

void appendJsonString(std::string& out, std::string_view text) {
    if (isPlainAscii(text)) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    // The library escapes the C0 controls and makes the text UTF-8; what it leaves as it stands
    // but a terminal would act on, or that would reorder a line shown with cat or jq (DEL, the
    // C1 controls, the bidirectional controls, the separators), becomes a \u escape as well:
    // the same string, inert when printed.
    const std::string dumped = Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
    for (std::size_t at = 0; at < dumped.size();) {
        if (static_cast<std::uint8_t>(dumped[at]) < 0x7F) {
            out += dumped[at++];
            continue;
        }
        const Utf8Sequence sequence = decodeUtf8(std::string_view(dumped).substr(at));
        if (isShownAsEscape(sequence.code)) {
            out += "\\u";
            appendHex(out, sequence.code, 4, LOWER_HEX);
        } else {
            out.append(dumped, at, sequence.length);
        }
        at += sequence.length;
    }
}

std::string_view trueFalse(bool value) {
    return value ? "true" : "false";
}

constexpr std::string_view JSON_NULL = "null";

void appendJsonWarnings(std::string& out, std::span<const RecordWarning> warnings) {
    out += '[';
    for (const RecordWarning& warning : warnings) {
        out += out.back() == '[' ? "{\"code\":" : ",{\"code\":";
        appendJsonString(out, warning.code);
        out += ",\"text\":";
        appendJsonString(out, warning.text);
        out += '}';
    }
    out += ']';
}

// The fields of one object in their order, as Json::dump writes them: no spaces. Where the
// null of each column made in input order begins goes to openAt.
void appendJsonFields(std::string& out, bool& first, std::span<const Column> columns,
                      const Source& source, const OutputSettings& settings, std::string& scratch,
                      OpenPlaces& openAt) {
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
                appendJsonFields(out, first, column.fields, object.source, settings, scratch,
                                 openAt);
                continue;
            }
            key(column.name);
            if (object.state == State::Null) {
                out += "null";
                continue;
            }
            out += '{';
            bool firstInside = true;
            appendJsonFields(out, firstInside, column.fields, object.source, settings, scratch,
                             openAt);
            out += '}';
            continue;
        }
        const Value value = column.value(source, scratch);
        if (value.state == State::Absent) {
            continue;
        }
        key(column.name);
        if (value.state == State::Null) {
            if (column.inInputOrder) {
                openAt[placeIndex(*column.inInputOrder)] = out.size();
            }
            out += JSON_NULL;
        } else if (column.type == ColumnType::Warnings) {
            appendJsonWarnings(out, value.warnings);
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

MadeLine jsonLine(const ReplayRecord& record, const OutputSettings& settings) {
    MadeLine made;
    std::string& line = made.text;
    line.reserve(LINE_ROOM);
    line += '{';
    std::string scratch;
    bool first = true;
    appendJsonFields(line, first, recordColumns(), Source{.record = &record}, settings, scratch,
                     made.openAt);
    line += "}\n";
    return made;
}

// U+2400, the picture of a zero byte: what CSV and the table show for U+0000, which many
// readers of CSV take for the end of a text.
constexpr std::string_view NUL_PICTURE = "\u2400";

// ASCII without a comma, a quote, a line break or a zero byte is its own cell, as most texts
// are.
bool isPlainCsv(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char character) {
        return static_cast<std::uint8_t>(character) < 0x80 && character != ',' &&
               character != '"' && character != '\r' && character != '\n' && character != '\0';
    });
}

// Texts are kept exact, controls too (a reader of CSV gets what the name holds), but for U+0000.
void appendCsvField(std::string& line, std::string_view text) {
    if (isPlainCsv(text)) {
        line += text;
        return;
    }
    const std::string valid = validUtf8(text);
    const bool quoted = valid.find_first_of(",\"\r\n") != std::string::npos;
    if (quoted) {
        line += '"';
    }
    for (const char character : valid) {
        if (character == '\0') {
            line += NUL_PICTURE;
            continue;
        }
        line += character;
        if (character == '"') {
            line += '"';
        }
    }
    if (quoted) {
        line += '"';
    }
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
                    const Source* source, const OutputSettings& settings, std::string& scratch,
                    OpenPlaces& openAt) {
    for (const Column& column : columns) {
        if (!inOutput(column, settings)) {
            continue;
        }
        if (column.type == ColumnType::Object) {
            const OpenedObject object = source != nullptr ? column.open(*source) : OpenedObject{};
            appendCsvCells(line, first, column.fields,
                           object.state == State::Given ? &object.source : nullptr, settings,
                           scratch, openAt);
            continue;
        }
        if (!first) {
            line += ',';
        }
        first = false;
        const Value value = source != nullptr ? column.value(*source, scratch) : Value{};
        if (value.state == State::Null && column.inInputOrder) {
            openAt[placeIndex(*column.inInputOrder)] = line.size();
        }
        if (value.state != State::Given) {
            continue;
        }
        if (column.type == ColumnType::Warnings) {
            line += warningCodes(value.warnings, ";"); // plain: a code is lower case and "-"
        } else if (column.type == ColumnType::Boolean) {
            line += trueFalse(value.boolean);
        } else if (column.type == ColumnType::Number) {
            line += std::to_string(value.number);
        } else {
            appendCsvField(line, value.text);
        }
    }
}

MadeLine csvLine(const ReplayRecord& record, const OutputSettings& settings) {
    MadeLine made;
    std::string scratch;
    bool first = true;
    const Source source{.record = &record};
    appendCsvCells(made.text, first, recordColumns(), &source, settings, scratch, made.openAt);
    made.text += '\n';
    return made;
}

// The table: the columns a person reads, each showing a column of the record, laid out by
// table_layout.

constexpr std::string_view SAMPLE = "\u2588\u2588\u2588 ";
constexpr std::size_t SAMPLE_WIDTH = 4; // the three blocks and a space
constexpr std::string_view MISMATCH_MARK = "\u2260";
// Between an archive's path and the path of its member in the table.
constexpr std::string_view MEMBER_MARK = " \u00bb ";
constexpr std::string_view FAILED = "failed";
constexpr std::size_t BOOLEAN_WIDTH = 3; // "yes"
constexpr std::size_t RANK_WIDTH = 4;
constexpr std::size_t RANK_ROOM = RANK_WIDTH + 2; // and the gap to the next column

// A text of the record fit for a terminal, that nothing in it can steer or reorder: U+0000 as
// its picture, the other C0 controls and DEL as their code page 437 glyphs (as the replay's own
// bytes are shown), the C1 controls, the bidirectional controls and the separators named as
// "<U+202E>", and each byte that is no UTF-8 (a path may hold any bytes) as "<0xFF>".
std::string shownText(std::string_view text) {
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
            for (std::size_t i = 0; i < sequence.length; ++i) {
                shown += "<0x";
                appendHex(shown, static_cast<std::uint8_t>(text[i]), 2, UPPER_HEX);
                shown += '>';
            }
        } else if (sequence.code == 0) {
            shown += NUL_PICTURE;
        } else if (sequence.code < 0x20 || sequence.code == 0x7F) {
            shown.append(glyph.data(), encodeGlyphUtf8(byte, glyph.data()));
        } else if (isShownAsEscape(sequence.code)) {
            shown += "<U+";
            appendHex(shown, sequence.code, 4, UPPER_HEX);
            shown += '>';
        } else {
            shown.append(text.substr(0, sequence.length));
        }
        text.remove_prefix(sequence.length);
    }
    return shown;
}

// The same for a post, whose markup escapes what needs it: every character shownText names or
// draws as a space, as a line break or a tab in a name is no part of the name a person reads.
std::string postText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        const Utf8Sequence sequence = decodeUtf8(text);
        if (!sequence.wellFormed) {
            shown += shownText(text.substr(0, sequence.length));
        } else if (isShownAsEscape(sequence.code)) {
            shown += ' ';
        } else {
            shown.append(text.substr(0, sequence.length));
        }
        text.remove_prefix(sequence.length);
    }
    return shown;
}

TableCell colouredCell(std::string text, int paletteNumber, const OutputSettings& settings) {
    const std::size_t length = text.size();
    return {.text = std::move(text),
            .colour = settings.colours ? paletteNumber : NO_COLOUR,
            .colouredFrom = 0,
            .colouredTo = length};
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
            text = cellText(value.text, settings);
        }
    }
    if (column.type != ColumnType::Colour || !settings.colours) {
        return {.text = std::move(text)};
    }
    if (value.state != State::Given) {
        return {.text = std::string(SAMPLE_WIDTH, ' ') + text};
    }
    return {.text = std::string(SAMPLE) + text,
            .colour = static_cast<int>(value.number),
            .colouredFrom = 0,
            .colouredTo = SAMPLE.size() - 1}; // the blocks, not the space
}

struct TableColumn {
    std::string_view name; // as --columns names it
    std::string_view heading;
    std::string_view shows; // the record's column, by its CSV name
    // How the table shows it, when not as the value itself.
    TableCell (*cell)(const ReplayRecord& record, const Value& value,
                      const OutputSettings& settings) = nullptr;
    // The most characters of those cells, when they differ from the value's.
    std::size_t (*widest)() = nullptr;
    bool whole = false; // a longer cell is never cut (TableLayout's LayoutColumn::whole)
};

constexpr std::string_view TRACK_ID_COLUMN = "track-id";

// A track's short id, with a mark when the track is not the one of --track.
TableCell trackIdCell(std::string_view shortId, bool mismatched, const OutputSettings& settings) {
    if (mismatched) {
        return colouredCell(std::string(shortId) + std::string(MISMATCH_MARK), palette::YELLOW,
                            settings);
    }
    return TableCell{.text = std::string(shortId)};
}

constexpr std::array<TableColumn, 10> TABLE_COLUMNS = {{
    {.name = "time",
     .heading = "TIME",
     .shows = "time",
     .cell =
         [](const ReplayRecord& record, const Value& value, const OutputSettings& settings) {
             return record.ok ? TableCell{.text = std::string(value.text)}
                              : colouredCell(std::string(FAILED), palette::LIGHT_RED, settings);
         }},
    {.name = "fin", .heading = "FIN", .shows = "finished"},
    {.name = "track", .heading = "TRACK", .shows = "track"},
    {.name = TRACK_ID_COLUMN, // the id the track has when no track before it shares its digits
     .heading = "TRACK-ID",
     .shows = "track_sha256",
     .cell =
         [](const ReplayRecord& record, const Value& value, const OutputSettings& settings) {
             return trackIdCell(value.text.substr(0, SHORT_TRACK_ID_DIGITS),
                                record.sameTrack == false, settings);
         },
     .widest = [] { return SHORT_TRACK_ID_DIGITS + displayWidth(MISMATCH_MARK); },
     .whole = true},
    {.name = "car", .heading = "CAR", .shows = "player_car"},
    {.name = "gear", .heading = "GEAR", .shows = "player_gear"},
    {.name = "colour", .heading = "COLOUR", .shows = "player_colour"},
    {.name = "opponent", .heading = "OPPONENT", .shows = "opponent_name"},
    {.name = "file", // an archive's member after the archive's path
     .heading = "FILE",
     .shows = "file",
     .cell =
         [](const ReplayRecord& record, const Value& value, const OutputSettings& settings) {
             std::string text = cellText(value.text, settings);
             if (record.member) {
                 text += std::string(MEMBER_MARK) + cellText(*record.member, settings);
             }
             return TableCell{.text = std::move(text)};
         }},
    {.name = "error", // why the replay could not be read whole, or its warnings, after its path
     .heading = "",
     .shows = "error_text",
     .cell =
         [](const ReplayRecord& record, const Value& value, const OutputSettings& settings) {
             if (value.state != State::Given && !record.warnings.empty()) {
                 std::string codes(1, '(');
                 codes += warningCodes(record.warnings, ", ");
                 codes += ')';
                 return colouredCell(std::move(codes), palette::YELLOW, settings);
             }
             if (value.state != State::Given) {
                 return TableCell{};
             }
             return colouredCell("(error " + std::to_string(*record.errorNumber) + ": " +
                                     cellText(value.text, settings) + ")",
                                 palette::LIGHT_RED, settings);
         }},
}};

// Each table column's column of the record, found once.
const std::vector<ColumnPath>& tablePaths() {
    static const std::vector<ColumnPath> paths = [] {
        std::vector<ColumnPath> found;
        found.reserve(TABLE_COLUMNS.size());
        for (const TableColumn& column : TABLE_COLUMNS) {
            found.push_back(findColumn(recordColumns(), column.shows).value());
        }
        return found;
    }();
    return paths;
}

std::optional<std::size_t> tableColumn(std::string_view name) {
    for (std::size_t i = 0; i < TABLE_COLUMNS.size(); ++i) {
        if (TABLE_COLUMNS[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

// The widest value a table column can hold, or 0 for a column without a bound.
std::size_t widestCell(const TableColumn& table, const Column& column,
                       const OutputSettings& settings) {
    std::size_t widest = 0;
    if (table.widest != nullptr) {
        widest = table.widest();
    } else if (column.type == ColumnType::Boolean) {
        widest = BOOLEAN_WIDTH;
    } else if (column.widest != nullptr) {
        widest = column.widest();
    }
    const bool sampled = column.type == ColumnType::Colour && settings.colours;
    return widest == 0 ? 0 : widest + (sampled ? SAMPLE_WIDTH : 0);
}

} // namespace

RecordWriter::RecordWriter(OutputSettings settings) : settings_(std::move(settings)) {
    if (!isTable(settings_.format)) {
        return;
    }
    std::vector<std::string_view> names(settings_.tableColumns.begin(),
                                        settings_.tableColumns.end());
    if (names.empty()) {
        names.reserve(TABLE_COLUMNS.size());
        for (const TableColumn& column : TABLE_COLUMNS) {
            names.push_back(column.name);
        }
    }
    std::vector<std::size_t> chosen;
    std::vector<LayoutColumn> layoutColumns;
    chosen.reserve(names.size());
    layoutColumns.reserve(names.size());
    for (const std::string_view name : names) {
        const std::optional<std::size_t> number = tableColumn(name);
        if (!number) {
            continue; // the rank, which rankedTableRow puts in front
        }
        const TableColumn& table = TABLE_COLUMNS.at(*number);
        chosen.push_back(*number);
        layoutColumns.push_back(
            {.name = table.name,
             .heading = table.heading,
             .widest = widestCell(table, tablePaths().at(*number).column(), settings_),
             .whole = table.whole});
    }
    std::size_t lineWidth = settings_.tableWidth;
    if (lineWidth > 0 && settings_.ranked) {
        lineWidth = lineWidth > RANK_ROOM ? lineWidth - RANK_ROOM : 1;
    }
    layout_.emplace(layoutColumns, TERMINAL_NARROWING, lineWidth, tableStyle(settings_.format));
    shown_.reserve(layout_->kept().size());
    for (const std::size_t i : layout_->kept()) {
        if (TABLE_COLUMNS.at(chosen.at(i)).name == TRACK_ID_COLUMN) {
            trackIdPlace_ = shown_.size();
        }
        shown_.push_back(chosen.at(i));
    }
}

std::string RecordWriter::header() const {
    switch (settings_.format) {
    case OutputFormat::Csv:
        return csvHeader(settings_);
    case OutputFormat::Table:
    case OutputFormat::Markdown:
    case OutputFormat::BBCode: {
        const std::string headings = layout_->header();
        return settings_.ranked ? rankedRow("RANK", headings) : headings;
    }
    default:
        return {};
    }
}

std::string RecordWriter::footer() const {
    return layout_ ? layout_->end() : std::string();
}

std::string RecordWriter::rankedRow(std::string_view rank, std::string_view row) const {
    if (!layout_ || layout_->style() == TableStyle::Terminal) {
        return rankedTableRow(rank, row);
    }
    return layout_->withFirstCell(rank, row);
}

std::string RecordWriter::line(const ReplayRecord& record) const {
    const MadeLine made = openLine(record);
    std::string out;
    appendLine(out, made.text, made.openAt, FilledTexts{}, ShortTrackIds());
    return out;
}

bool RecordWriter::carriesTrack() const {
    return isTable(settings_.format) && trackIdPlace_ != NOT_SHOWN;
}

void RecordWriter::appendLine(std::string& out, std::string_view line, const OpenPlaces& openAt,
                              const FilledTexts& texts, const ShortTrackIds& trackIds) const {
    if (!carriesTrack()) {
        if (std::any_of(texts.begin(), texts.end(), [](const auto& text) { return text; })) {
            appendFilled(out, line, openAt, texts);
        } else {
            out += line;
        }
        return;
    }
    PackedReader reader(line);
    std::string_view digest;
    std::string_view cells;
    if (!reader.text(digest) || !reader.text(cells)) {
        return; // never so for a line of openLine's
    }
    const std::size_t digits = trackIds.digitsOf(digest);
    if (digest.empty() || digits == SHORT_TRACK_ID_DIGITS) {
        out += reader.rest(); // laid out with the id of 8 digits already
        return;
    }
    // A track that shares its first digits with one before it: the row laid out again with
    // the longer id.
    PackedReader packed(cells);
    std::uint8_t mismatched = 0;
    std::size_t count = 0;
    std::vector<TableCell> row;
    if (!packed.byte(mismatched) || !packed.number(count) || count != shown_.size()) {
        return;
    }
    row.resize(count);
    for (TableCell& cell : row) {
        std::string_view text;
        std::size_t colour = 0;
        if (!packed.text(text) || !packed.number(colour) || !packed.number(cell.colouredFrom) ||
            !packed.number(cell.colouredTo)) {
            return;
        }
        cell.text = text;
        cell.colour = colour == 0 ? NO_COLOUR : static_cast<int>(colour - 1);
    }
    row.at(trackIdPlace_) = trackIdCell(digest.substr(0, digits), mismatched != 0, settings_);
    out += layout_->line(row);
}

void RecordWriter::appendFilled(std::string& out, std::string_view line, const OpenPlaces& openAt,
                                const FilledTexts& texts) const {
    std::array<Fill, INPUT_ORDER_COLUMNS> fills;
    const std::size_t count = fillsInOrder(openAt, texts, fills);
    const bool json = settings_.format == OutputFormat::Json;
    const std::size_t nullSize = json ? JSON_NULL.size() : 0; // a CSV line's null is its empty cell
    std::size_t copied = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Fill& fill = fills.at(i);
        if (fill.at < copied || fill.at + nullSize > line.size()) {
            continue; // no place of this line
        }
        out += line.substr(copied, fill.at - copied);
        if (json) {
            appendJsonString(out, fill.text);
        } else {
            appendCsvField(out, fill.text);
        }
        copied = fill.at + nullSize;
    }
    out += line.substr(copied);
}

MadeLine RecordWriter::openLine(const ReplayRecord& record) const {
    switch (settings_.format) {
    case OutputFormat::Json:
        return jsonLine(record, settings_);
    case OutputFormat::Csv:
        return csvLine(record, settings_);
    case OutputFormat::Table:
    case OutputFormat::Markdown:
    case OutputFormat::BBCode:
        break;
    default: // the page and the workbook are made at the end: no lines
        return {};
    }
    std::vector<TableCell> cells;
    cells.reserve(shown_.size());
    std::string scratch;
    const Source source{.record = &record};
    for (const std::size_t number : shown_) {
        const TableColumn& table = TABLE_COLUMNS.at(number);
        const ColumnPath& path = tablePaths().at(number);
        const Value value = valueAt(path, source, scratch);
        cells.push_back(table.cell != nullptr ? table.cell(record, value, settings_)
                                              : valueCell(path.column(), value, settings_));
    }
    if (trackIdPlace_ == NOT_SHOWN) {
        return {.text = layout_->line(cells)};
    }
    // The track's digest, and the cells that the writing thread lays out again when an earlier
    // track shares its first digits; then the row as it is without such a track.
    MadeLine made;
    const std::string_view digest =
        record.trackSha256 ? std::string_view(*record.trackSha256) : std::string_view();
    appendPackedText(made.text, digest);
    std::string packed;
    if (!digest.empty()) {
        appendPackedByte(packed, record.sameTrack == false ? 1 : 0);
        appendPackedNumber(packed, cells.size());
        for (const TableCell& cell : cells) {
            appendPackedText(packed, cell.text);
            appendPackedNumber(
                packed, cell.colour == NO_COLOUR ? 0 : static_cast<std::uint64_t>(cell.colour) + 1);
            appendPackedNumber(packed, cell.colouredFrom);
            appendPackedNumber(packed, cell.colouredTo);
        }
    }
    appendPackedText(made.text, packed);
    made.text += layout_->line(cells);
    return made;
}

std::span<const std::string_view> tableColumnNames() {
    // The rank, then the table's columns in their order.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all{RANK_COLUMN};
        all.reserve(1 + TABLE_COLUMNS.size());
        for (const TableColumn& column : TABLE_COLUMNS) {
            all.push_back(column.name);
        }
        return all;
    }();
    return names;
}

std::string headerLine(const OutputSettings& settings) {
    return RecordWriter(settings).header();
}

std::string recordLine(const ReplayRecord& record, const OutputSettings& settings) {
    return RecordWriter(settings).line(record);
}

void appendJsonText(std::string& out, std::string_view text) {
    appendJsonString(out, text);
}

void appendCsvText(std::string& out, std::string_view text) {
    appendCsvField(out, text);
}

std::string tableText(std::string_view text) {
    return shownText(text);
}

std::string cellText(std::string_view text, const OutputSettings& settings) {
    return settings.format == OutputFormat::Table ? shownText(text) : postText(text);
}

bool isTable(OutputFormat format) {
    return format == OutputFormat::Table || format == OutputFormat::Markdown ||
           format == OutputFormat::BBCode;
}

TableStyle tableStyle(OutputFormat format) {
    return format == OutputFormat::Markdown ? TableStyle::Markdown
           : format == OutputFormat::BBCode ? TableStyle::BBCode
                                            : TableStyle::Terminal;
}

TableCell colourTableCell(std::string_view name, int paletteNumber,
                          const OutputSettings& settings) {
    static const Column COLOUR{.name = "colour", .type = ColumnType::Colour};
    return valueCell(COLOUR,
                     Value{.state = State::Given,
                           .number = static_cast<std::uint64_t>(paletteNumber),
                           .text = name},
                     settings);
}

std::string rankedTableRow(std::string_view rank, std::string_view row) {
    std::string ranked(rank);
    if (row != "\n") {
        // A place of five digits keeps one space of the gap, so that its row still lines up.
        ranked.append(rank.size() < RANK_ROOM ? RANK_ROOM - rank.size() : 1, ' ');
    }
    ranked += row;
    return ranked;
}

} // namespace vrellix::records
