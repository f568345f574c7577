// JSON lines with their strings escaped by nlohmann::json (the fields in their order, written
// as its dump writes them), CSV as RFC 4180 quotes it, and a table aligned by display width:
// every glyph takes one column.
#include "listing/record_output.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "console/coloured_text.hpp"
#include "system/error_text.hpp"
#include "text/cp437.hpp"

namespace vrellix::listing {
namespace {

using Json = nlohmann::ordered_json;

constexpr int LIGHT_RED = 12;
constexpr int YELLOW = 14;
constexpr std::string_view SAMPLE = "\u2588\u2588\u2588";
constexpr std::size_t SAMPLE_WIDTH = 4; // the three blocks and a space
constexpr std::string_view MISMATCH_MARK = "\u2260";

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

// One record's object, field by field in the order given, as Json::dump writes it: no spaces.
class JsonObject {
public:
    explicit JsonObject(std::string& out) : out_(out) { out_ += '{'; }
    JsonObject(const JsonObject&) = delete;
    JsonObject& operator=(const JsonObject&) = delete;
    ~JsonObject() { out_ += '}'; }

    void text(std::string_view name, std::string_view value) {
        key(name);
        appendJsonString(out_, value);
    }
    void number(std::string_view name, std::uint64_t value) {
        key(name);
        out_ += std::to_string(value);
    }
    void boolean(std::string_view name, bool value) {
        key(name);
        out_ += value ? "true" : "false";
    }
    void null(std::string_view name) {
        key(name);
        out_ += "null";
    }
    // The key of a nested object, which the caller then writes as a JsonObject of its own.
    std::string& nested(std::string_view name) {
        key(name);
        return out_;
    }

private:
    void key(std::string_view name) {
        if (!first_) {
            out_ += ',';
        }
        first_ = false;
        appendJsonString(out_, name);
        out_ += ':';
    }

    std::string& out_;
    bool first_ = true;
};

void appendCarFields(JsonObject& object, const CarFields& car) {
    object.text("car_id", car.carId);
    object.text("car", car.car);
    object.text("gear", car.gear);
    object.text("colour", car.colour);
}

std::string jsonLine(const ReplayRecord& record, const OutputSettings& settings) {
    std::string line;
    {
        JsonObject json(line);
        json.text("file", record.file);
        json.boolean("ok", record.ok);
        if (record.errorNumber) {
            JsonObject error(json.nested("error"));
            error.number("number", static_cast<std::uint64_t>(*record.errorNumber));
            error.text("text", errorText(*record.errorNumber));
        }
        if (record.fileRead) {
            json.number("size", record.size);
            json.text("sha256", record.sha256);
        }
        if (record.headerRead) {
            json.number("layout", static_cast<std::uint64_t>(record.layout));
            json.text("track", record.track);
            if (record.trackSha256) {
                json.text("track_sha256", *record.trackSha256);
            }
        }
        if (settings.trackCompared && record.sameTrack) {
            json.boolean("same_track", *record.sameTrack);
        }
        if (settings.tracksSaved && record.trackSha256) {
            if (record.savedAs) {
                json.text("saved_as", *record.savedAs);
            } else {
                json.null("saved_as");
            }
        }
        if (record.headerRead) {
            json.number("frames", record.frames);
            if (record.finished) {
                json.boolean("finished", *record.finished);
                json.text("time", record.time);
                json.number("hundredths", record.hundredths);
            }
            {
                JsonObject player(json.nested("player"));
                appendCarFields(player, record.player);
            }
            if (record.opponent) {
                JsonObject opponent(json.nested("opponent"));
                opponent.number("number", record.opponent->number);
                opponent.text("name", record.opponent->name);
                appendCarFields(opponent, record.opponent->car);
            } else {
                json.null("opponent");
            }
        }
    }
    return line + "\n";
}

// Valid UTF-8 as it stands, anything else as U+FFFD, as the JSON records have it.
std::string validUtf8(std::string_view text) {
    if (std::all_of(text.begin(), text.end(),
                    [](char character) { return static_cast<std::uint8_t>(character) < 0x80; })) {
        return std::string(text);
    }
    return Json::parse(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace))
        .get<std::string>();
}

std::string csvField(std::string_view text) {
    std::string valid = validUtf8(text);
    if (valid.find_first_of(",\"\r\n") == std::string::npos) {
        return valid;
    }
    std::string quoted = "\"";
    for (const char character : valid) {
        quoted += character;
        if (character == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

std::string_view yesNo(bool value) {
    return value ? "true" : "false";
}

constexpr std::array<std::string_view, 4> CAR_COLUMNS = {"car_id", "car", "gear", "colour"};

std::string csvHeader(const OutputSettings& settings) {
    std::string header = "file,ok,error_number,error_text,size,sha256,layout,track,track_sha256";
    if (settings.trackCompared) {
        header += ",same_track";
    }
    if (settings.tracksSaved) {
        header += ",saved_as";
    }
    header += ",frames,finished,time,hundredths";
    for (const std::string_view column : CAR_COLUMNS) {
        header += ",player_" + std::string(column);
    }
    header += ",opponent_number,opponent_name";
    for (const std::string_view column : CAR_COLUMNS) {
        header += ",opponent_" + std::string(column);
    }
    return header + "\n";
}

// A car's four columns, empty without a car.
void appendCar(std::string& line, const CarFields* car) {
    if (car == nullptr) {
        line += ",,,,";
        return;
    }
    for (const std::string* field : {&car->carId, &car->car, &car->gear, &car->colour}) {
        line += ',';
        line += csvField(*field);
    }
}

std::string csvLine(const ReplayRecord& record, const OutputSettings& settings) {
    std::string line = csvField(record.file);
    line += ',';
    line += yesNo(record.ok);
    line += ',';
    if (record.errorNumber) {
        line +=
            std::to_string(*record.errorNumber) + "," + csvField(errorText(*record.errorNumber));
    } else {
        line += ',';
    }
    line += ',';
    if (record.fileRead) {
        line += std::to_string(record.size) + "," + record.sha256;
    } else {
        line += ',';
    }
    line += ',';
    if (record.headerRead) {
        line += std::to_string(record.layout) + "," + csvField(record.track);
    } else {
        line += ',';
    }
    line += ',';
    if (record.trackSha256) {
        line += *record.trackSha256;
    }
    if (settings.trackCompared) {
        line += ",";
        if (record.sameTrack) {
            line += yesNo(*record.sameTrack);
        }
    }
    if (settings.tracksSaved) {
        line += ',';
        if (record.savedAs) {
            line += csvField(*record.savedAs);
        }
    }
    line += ',';
    if (record.headerRead) {
        line += std::to_string(record.frames);
    }
    line += ',';
    if (record.finished) {
        line += std::string(yesNo(*record.finished)) + "," + record.time + "," +
                std::to_string(record.hundredths);
    } else {
        line += ",,";
    }
    appendCar(line, record.headerRead ? &record.player : nullptr);
    line += ',';
    if (record.opponent) {
        line += std::to_string(record.opponent->number) + "," + csvField(record.opponent->name);
    } else {
        line += ',';
    }
    appendCar(line, record.opponent ? &record.opponent->car : nullptr);
    return line + "\n";
}

// Columns of the table: their widths hold every value the tables and the formats can give.
constexpr std::size_t TIME_WIDTH = 8;      // "MM:SS.hh", and "failed"
constexpr std::size_t FINISHED_WIDTH = 3;  // "yes"
constexpr std::size_t TRACK_WIDTH = 8;     // eight glyphs
constexpr std::size_t TRACK_ID_WIDTH = 9;  // eight hex digits and the mismatch mark
constexpr std::size_t CAR_WIDTH = 18;      // "Unknown car (XXXX)"
constexpr std::size_t GEAR_WIDTH = 13;     // "Unknown (255)"
constexpr std::size_t COLOUR_WIDTH = 13;   // "Unknown (255)"
constexpr std::size_t OPPONENT_WIDTH = 22; // the longest opponent's name
constexpr std::size_t RANK_WIDTH = 4;
constexpr std::string_view GAP = "  ";

std::size_t displayWidth(std::string_view utf8) {
    std::size_t width = 0;
    for (const char character : utf8) {
        width += (static_cast<std::uint8_t>(character) & 0xC0U) != 0x80U ? 1 : 0;
    }
    return width;
}

void appendCell(std::string& row, std::string_view text, std::size_t width,
                std::optional<int> colour = std::nullopt) {
    row += colour ? colouredText(text, *colour) : std::string(text);
    const std::size_t used = displayWidth(text);
    row.append(used < width ? width - used : 0, ' ');
    row += GAP;
}

// The length of the well-formed UTF-8 sequence that starts at text[at], or 0 when none does
// (a stray continuation byte, an overlong form, a surrogate, a cut sequence).
std::size_t utf8SequenceAt(std::string_view text, std::size_t at) {
    const auto byteAt = [&](std::size_t i) {
        return i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{0};
    };
    const std::uint8_t lead = byteAt(at);
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    const std::uint8_t second = byteAt(at + 1);
    if (second < low || second > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if ((byteAt(at + i) & 0xC0U) != 0x80U) {
            return 0;
        }
    }
    return length;
}

// A text of the record fit for a terminal: U+0000 and the other C0 controls and DEL as their
// glyphs, and C1 controls and bytes that are no UTF-8 (a path may hold any bytes) as "?", so
// that nothing in it can steer the terminal.
std::string tableText(std::string_view text) {
    std::string shown;
    std::array<char, MAX_GLYPH_UTF8> glyph{};
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F) {
                shown.append(glyph.data(), encodeGlyphUtf8(byte, glyph.data()));
            } else {
                shown += text[i];
            }
            ++i;
            continue;
        }
        const std::size_t length = utf8SequenceAt(text, i);
        const bool c1 =
            length == 2 && byte == 0xC2 && static_cast<std::uint8_t>(text[i + 1]) < 0xA0;
        if (length == 0 || c1) {
            shown += '?';
            i += length == 0 ? 1 : length;
            continue;
        }
        shown.append(text.substr(i, length));
        i += length;
    }
    return shown;
}

std::string tableHeader(const OutputSettings& settings) {
    std::string row;
    appendCell(row, "TIME", TIME_WIDTH);
    appendCell(row, "FIN", FINISHED_WIDTH);
    appendCell(row, "TRACK", TRACK_WIDTH);
    appendCell(row, "TRACK-ID", TRACK_ID_WIDTH);
    appendCell(row, "CAR", CAR_WIDTH);
    appendCell(row, "GEAR", GEAR_WIDTH);
    appendCell(row, "COLOUR", COLOUR_WIDTH + (settings.colours ? SAMPLE_WIDTH : 0));
    appendCell(row, "OPPONENT", OPPONENT_WIDTH);
    row += "FILE\n";
    return settings.ranked ? rankedTableRow("RANK", row) : row;
}

std::string tableLine(const ReplayRecord& record, const OutputSettings& settings) {
    std::string row;
    const std::optional<int> failedColour =
        settings.colours ? std::optional<int>(LIGHT_RED) : std::nullopt;
    if (!record.ok) {
        appendCell(row, "failed", TIME_WIDTH, failedColour);
    } else {
        appendCell(row, record.time, TIME_WIDTH);
    }
    appendCell(row, record.finished ? (*record.finished ? "yes" : "no") : "", FINISHED_WIDTH);
    appendCell(row, tableText(record.track), TRACK_WIDTH);
    std::string trackId = record.trackSha256 ? record.trackSha256->substr(0, 8) : "";
    const bool mismatch = record.sameTrack && !*record.sameTrack;
    if (mismatch) {
        trackId += MISMATCH_MARK;
    }
    appendCell(row, trackId, TRACK_ID_WIDTH,
               mismatch && settings.colours ? std::optional<int>(YELLOW) : std::nullopt);
    const bool header = record.headerRead;
    appendCell(row, header ? tableText(record.player.car) : "", CAR_WIDTH);
    appendCell(row, header ? record.player.gear : "", GEAR_WIDTH);
    if (settings.colours) {
        row += header ? colouredText(SAMPLE, record.player.swatch) + " "
                      : std::string(SAMPLE_WIDTH, ' ');
    }
    appendCell(row, header ? record.player.colour : "", COLOUR_WIDTH);
    appendCell(row, record.opponent ? record.opponent->name : (header ? "-" : ""), OPPONENT_WIDTH);
    row += tableText(record.file);
    if (record.errorNumber) {
        const std::string problem = "(error " + std::to_string(*record.errorNumber) + ": " +
                                    errorText(*record.errorNumber) + ")";
        row += std::string(GAP) + (settings.colours ? colouredText(problem, LIGHT_RED) : problem);
    }
    return row + "\n";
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
    default:
        return tableLine(record, settings);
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
