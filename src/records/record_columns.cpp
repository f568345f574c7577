// The columns of a record, one row a field, in the order the JSON object and the CSV row have
// them. A new field is a row here; docs/records.md, docs/record.schema.json and the reference
// reader bench/records.py describe the same fields for readers.
#include "records/record_columns.hpp"

#include <algorithm>
#include <climits>

#include "digest/sha256.hpp"
#include "gamedata/reference_tables.hpp"
#include "replay/race_time.hpp"
#include "system/error_text.hpp"
#include "text/base64.hpp"
#include "text/utf8.hpp"

namespace vrellix::records {
namespace {

using State = Value::State;

// The rows below keep two empty results apart, and which one a row returns is part of what it
// says: without a header "frames" is absent, while a record without a digest of its frames gives
// null for "frames_sha256".
constexpr Value ABSENT{};
constexpr Value NULL_VALUE{.state = State::Null};

constexpr Value boolean(bool value) {
    return {.state = State::Given, .boolean = value};
}
constexpr Value number(std::uint64_t value) {
    return {.state = State::Given, .number = value};
}
constexpr Value text(std::string_view value) {
    return {.state = State::Given, .text = value};
}
// One Value carries both forms, the text to show and the hundredths to count with, so neither has
// to be worked out again from the other.
constexpr Value raceTime(std::string_view value, unsigned hundredths) {
    return {.state = State::Given, .number = hundredths, .text = value};
}
// The palette number travels in the unsigned number field, so it has to be 0 or more: the cast
// would turn -1 into 2^64 - 1.
constexpr Value colour(std::string_view name, int palette) {
    return {.state = State::Given, .number = static_cast<std::uint64_t>(palette), .text = name};
}

constexpr OpenedObject given(const Source& source) {
    return {.state = State::Given, .source = source};
}

// A template rather than a parameter, so that each size gives a function without arguments, which
// a row can name in widest just as it names longestCarName.
template <std::size_t CHARACTERS>
std::size_t characters() {
    return CHARACTERS;
}
// The width comes from the largest value itself: digits<UINT16_MAX> writes 65535 and gives 5,
// digits<UINT8_MAX> writes 255 and gives 3.
template <std::uint64_t LARGEST>
std::size_t digits() {
    return std::to_string(LARGEST).size();
}

// The longest race: the most frames a replay can count, none of them still.
std::size_t longestRaceTime() {
    return formatHundredths(raceHundredths(UINT16_MAX, false)).size();
}
// Counts the digits of the same longest race as longestRaceTime, but as a bare number, for the
// "hundredths" column.
std::size_t mostHundredths() {
    return std::to_string(raceHundredths(UINT16_MAX, false)).size();
}

constexpr std::size_t TRACK_NAME_GLYPHS = 8;
// Two hex digits for each byte of a digest: 32 bytes make 64 characters.
constexpr std::size_t HEX_SHA256 = 2 * SHA256_SIZE;

// Both rows dereference errorNumber without a test. They may, because the "error" row of
// RECORD_COLUMNS opens this object only when the number is set, and valueAt stops at an object
// that is not open.
constexpr std::array<Column, 2> ERROR_COLUMNS = {{
    {.name = "number",
     .type = ColumnType::Number,
     .value =
         [](const Source& source, std::string&) {
             return number(static_cast<std::uint64_t>(*source.record->errorNumber));
         },
     .widest = digits<INT_MAX>},
    {.name = "text",
     .type = ColumnType::Text,
     .value =
         [](const Source& source, std::string& scratch) {
             // The message needs somewhere to live, since a Value holds only a view of its text.
             // The view is good until the caller changes scratch or hands it to another column.
             scratch = errorText(*source.record->errorNumber);
             return text(scratch);
         }},
}};

// A car's columns, of the player's car and of the opponent's.
constexpr std::array<Column, 4> CAR_COLUMNS = {{
    {.name = "car_id",
     .type = ColumnType::Text,
     .value = [](const Source& source, std::string&) { return text(source.car->carId); },
     .widest = characters<CAR_ID_BYTES>},
    {.name = "car",
     .type = ColumnType::Text,
     .value = [](const Source& source, std::string&) { return text(source.car->car); },
     .widest = longestCarName},
    {.name = "gear",
     .type = ColumnType::Text,
     .value = [](const Source& source, std::string&) { return text(source.car->gear); },
     .widest = longestGearName},
    {.name = "colour",
     .type = ColumnType::Colour,
     .value = [](const Source& source,
                 std::string&) { return colour(source.car->colour, source.car->swatch); },
     .widest = longestColourName},
}};

// The last row has an empty name, so that the car's columns join the opponent's prefix directly:
// csvName("opponent", "") is "opponent", and the next level makes "opponent_car_id" of it.
constexpr std::array<Column, 3> OPPONENT_COLUMNS = {{
    {.name = "number",
     .type = ColumnType::Number,
     .value = [](const Source& source, std::string&) { return number(source.opponent->number); },
     .widest = digits<UINT8_MAX>},
    {.name = "name",
     .type = ColumnType::Text,
     .value = [](const Source& source, std::string&) { return text(source.opponent->name); },
     .widest = longestOpponentName},
    {.name = "",
     .type = ColumnType::Object,
     .fields = CAR_COLUMNS,
     .open =
         [](const Source& source) {
             // A changed copy of the source: the car rows read source.car and so serve the player
             // and the opponent alike. The pointer leads into the record, which must outlive the
             // reading.
             Source car = source;
             car.car = &source.opponent->car;
             return given(car);
         }},
}};

// A name's bytes when they are no UTF-8 (the text beside it shows U+FFFD for them), so that a
// reader can get the name back exactly.
Value bytesOfName(std::string_view name, std::string& scratch) {
    // Valid UTF-8 needs no second form, so the column is absent then and scratch stays untouched.
    // Otherwise the returned text is a view of scratch.
    if (isUtf8(name)) {
        return ABSENT;
    }
    scratch = base64(name);
    return text(scratch);
}

// A row guards its own reads: it tests the flag or optional that covers its field before it gives
// the value. Rows without widest set no bound on their length. The array's size must change with
// the rows: too small fails to compile, but too large compiles and leaves blank rows at the end.
constexpr std::array<Column, 24> RECORD_COLUMNS = {{
    {.name = "file",
     .type = ColumnType::Text,
     .value = [](const Source& source, std::string&) { return text(source.record->file); }},
    {.name = "file_bytes",
     .type = ColumnType::Text,
     .value = [](const Source& source,
                 std::string& scratch) { return bytesOfName(source.record->file, scratch); }},
    {.name = "member", // null for a replay that is a file of its own
     .type = ColumnType::Text,
     .value =
         [](const Source& source, std::string&) {
             const auto& member = source.record->member;
             return member ? text(*member) : NULL_VALUE;
         }},
    {.name = "member_bytes",
     .type = ColumnType::Text,
     .value =
         [](const Source& source, std::string& scratch) {
             // A replay without a member has null for "member" but nothing at all for
             // "member_bytes", which is given only for a member whose name is not UTF-8.
             const auto& member = source.record->member;
             return member ? bytesOfName(*member, scratch) : ABSENT;
         }},
    {.name = "ok",
     .type = ColumnType::Boolean,
     .value = [](const Source& source, std::string&) { return boolean(source.record->ok); }},
    {.name = "error",
     .type = ColumnType::Object,
     .fields = ERROR_COLUMNS,
     .open =
         [](const Source& source) {
             return source.record->errorNumber ? given(source) : OpenedObject{};
         }},
    {.name = "size",
     .type = ColumnType::Number,
     .value =
         [](const Source& source, std::string&) {
             const ReplayRecord& record = *source.record;
             // Either flag is enough, so a file whose size is known can show it without having
             // been read; "sha256" below asks for fileRead alone.
             return record.fileRead || record.sizeKnown ? number(record.size) : ABSENT;
         },
     .widest = digits<UINT64_MAX>},
    {.name = "sha256",
     .type = ColumnType::Text,
     .value =
         [](const Source& source, std::string&) {
             return source.record->fileRead ? text(source.record->sha256) : ABSENT;
         },
     .widest = characters<HEX_SHA256>},
    {.name = "layout",
     .type = ColumnType::Number,
     .value =
         [](const Source& source, std::string&) {
             return source.record->headerRead ? number(source.record->layout) : ABSENT;
         },
     .widest = digits<26>}, // 24 or 26
    {.name = "track",
     .type = ColumnType::Text,
     .value =
         [](const Source& source, std::string&) {
             return source.record->headerRead ? text(source.record->track) : ABSENT;
         },
     .widest = characters<TRACK_NAME_GLYPHS>},
    {.name = "track_sha256",
     .type = ColumnType::Text,
     .value =
         [](const Source& source, std::string&) {
             const auto& digest = source.record->trackSha256;
             return digest ? text(*digest) : ABSENT;
         },
     .widest = characters<HEX_SHA256>},
    {.name = "same_track",
     .type = ColumnType::Boolean,
     .value =
         [](const Source& source, std::string&) {
             const auto& same = source.record->sameTrack;
             return same ? boolean(*same) : ABSENT;
         },
     .asked = [](const OutputSettings& settings) { return settings.trackCompared; }},
    {.name = "official", // null when the track is none of --track's
     .type = ColumnType::Text,
     .value =
         [](const Source& source, std::string&) {
             const auto& official = source.record->official;
             return official ? text(*official) : NULL_VALUE;
         },
     .asked = [](const OutputSettings& settings) { return settings.trackCompared; }},
    {.name = "saved_as", // null when the track could not be saved
     .type = ColumnType::Text,
     .value =
         [](const Source& source, std::string&) {
             const ReplayRecord& record = *source.record;
             // Three outcomes: no track digest leaves the column absent, a digest without savedAs
             // gives null, and a digest with savedAs gives its text. Testing savedAs first would
             // lose the difference between the first two.
             if (!record.trackSha256) {
                 return ABSENT;
             }
             return record.savedAs ? text(*record.savedAs) : NULL_VALUE;
         },
     .asked = [](const OutputSettings& settings) { return settings.tracksSaved; }},
    {.name = "frames",
     .type = ColumnType::Number,
     .value =
         [](const Source& source, std::string&) {
             return source.record->headerRead ? number(source.record->frames) : ABSENT;
         },
     .widest = digits<UINT16_MAX>},
    {.name = "finished",
     .type = ColumnType::Boolean,
     .value =
         [](const Source& source, std::string&) {
             const auto& finished = source.record->finished;
             return finished ? boolean(*finished) : ABSENT;
         }},
    {.name = "time",
     .type = ColumnType::RaceTime,
     .value =
         [](const Source& source, std::string&) {
             const ReplayRecord& record = *source.record;
             // This tests whether finished is known, not whether it is true: a record whose
             // finished holds false still gives its time, and its hundredths in the next row.
             return record.finished ? raceTime(record.time, record.hundredths) : ABSENT;
         },
     .widest = longestRaceTime},
    {.name = "hundredths",
     .type = ColumnType::Number,
     .value =
         [](const Source& source, std::string&) {
             const ReplayRecord& record = *source.record;
             return record.finished ? number(record.hundredths) : ABSENT;
         },
     .widest = mostHundredths},
    {.name = "player",
     .type = ColumnType::Object,
     .fields = CAR_COLUMNS,
     .open =
         [](const Source& source) {
             Source car = source;
             car.car = &source.record->player;
             return source.record->headerRead ? given(car) : OpenedObject{};
         }},
    {.name = "opponent", // null when the race had none
     .type = ColumnType::Object,
     .fields = OPPONENT_COLUMNS,
     .open =
         [](const Source& source) {
             const ReplayRecord& record = *source.record;
             if (!record.headerRead) {
                 return OpenedObject{};
             }
             // The header has to be tested first: a missing opponent means a race without one only
             // once the header was read. Before that the object is absent, not null.
             if (!record.opponent) {
                 return OpenedObject{.state = State::Null};
             }
             Source opponent = source;
             opponent.opponent = &*record.opponent;
             return given(opponent);
         }},
    {.name = "duplicate_of", // null for the first replay of its bytes, and one not read whole
     .type = ColumnType::Text,
     .value =
         [](const Source& source, std::string&) {
             // The worker's null is provisional: inInputOrder marks the column as one whose null
             // may be replaced by a text once the earlier records are known.
             const auto& first = source.record->duplicateOf;
             return first ? text(*first) : NULL_VALUE;
         },
     .inInputOrder = InputOrderColumn::DuplicateOf},
    {.name = "warnings",
     .type = ColumnType::Warnings,
     .value =
         [](const Source& source, std::string&) {
             return Value{.state = State::Given, .warnings = source.record->warnings};
         }},
    {.name = "frames_sha256", // null unless every frame byte was read
     .type = ColumnType::Text,
     .value =
         [](const Source& source, std::string& scratch) {
             const auto& digest = source.record->framesSha256;
             if (!digest) {
                 return NULL_VALUE;
             }
             // This digest is kept as bytes, unlike "sha256" and "track_sha256", which are kept as
             // text, so its hex digits are made here and live in scratch.
             scratch = lowerHex(*digest);
             return text(scratch);
         },
     .widest = characters<HEX_SHA256>},
    {.name = "same_frames_as", // null unless the same frames came before under other bytes
     .type = ColumnType::Text,
     .value =
         [](const Source& source, std::string&) {
             const auto& first = source.record->sameFramesAs;
             return first ? text(*first) : NULL_VALUE;
         },
     .inInputOrder = InputOrderColumn::SameFramesAs},
}};

// Every name is plain ASCII, lower case, digits and "_", so that the writers take it as it is:
// its own JSON string, CSV cell and column name.
constexpr bool plainNames(std::span<const Column> columns) {
    return std::all_of(columns.begin(), columns.end(), [](const Column& column) {
        return std::all_of(column.name.begin(), column.name.end(),
                           [](char c) {
                               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
                           }) &&
               plainNames(column.fields);
    });
}
// Checking the top table covers the nested ones too, since plainNames follows fields; a name with
// a capital or a hyphen stops the build.
static_assert(plainNames(RECORD_COLUMNS));

// Looks for the column of that CSV name below prefix; fills path from depth on.
bool findBelow(std::span<const Column> columns, std::string_view prefix, std::string_view wanted,
               ColumnPath& path, std::size_t depth) {
    // Tested before the write to steps, so that a table nested deeper than a path can hold is
    // simply not searched there.
    if (depth == ColumnPath::MAX_DEPTH) {
        return false;
    }
    for (const Column& column : columns) {
        const std::string name = csvName(prefix, column.name);
        // Written before the match is known: a later sibling overwrites it, and steps left behind
        // by a deeper failed search do not count, because depth is set only on a match.
        // "opponent_car" ends with the steps "opponent", "" and "car" and depth 3.
        path.steps.at(depth) = &column;
        // An object's own name never matches, so "player" finds nothing while "player_car" does.
        if (column.type != ColumnType::Object) {
            if (name == wanted) {
                path.depth = depth + 1;
                return true;
            }
        } else if (findBelow(column.fields, name, wanted, path, depth + 1)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::span<const Column> recordColumns() {
    return RECORD_COLUMNS;
}

// Depends on the settings alone, never on a record, so every record of a run gets the same
// columns. A row without asked is in each output.
bool inOutput(const Column& column, const OutputSettings& settings) {
    return column.asked == nullptr || column.asked(settings);
}

std::string csvName(std::string_view prefix, std::string_view name) {
    std::string joined(prefix);
    // The underscore goes only between two parts that are not empty: "player" and "car" give
    // "player_car", while "" and "size" give "size".
    if (!prefix.empty() && !name.empty()) {
        joined += '_';
    }
    joined += name;
    return joined;
}

// The path points at the columns themselves, so their table must outlive it. Settings are not
// consulted: a column is found even when inOutput would leave it out.
std::optional<ColumnPath> findColumn(std::span<const Column> columns, std::string_view name) {
    ColumnPath path;
    if (findBelow(columns, "", name, path, 0)) {
        return path;
    }
    return std::nullopt;
}

// Expects a path as findColumn fills it, with at least one step. The returned text may be a view
// of scratch, so use it before scratch is used again.
Value valueAt(const ColumnPath& path, const Source& source, std::string& scratch) {
    Source inner = source;
    // Opens each step but the last, which is the value column: depth 3 opens steps 0 and 1.
    for (std::size_t i = 0; i + 1 < path.depth; ++i) {
        const OpenedObject opened = path.steps.at(i)->open(inner);
        // The object's state becomes the value's: with no opponent, "opponent_car" is null, and
        // with no header it is absent. Stopping here also keeps the inner rows from following
        // pointers that were never set.
        if (opened.state != State::Given) {
            return Value{.state = opened.state};
        }
        inner = opened.source;
    }
    return path.column().value(inner, scratch);
}

std::string warningsText(std::span<const RecordWarning> warnings) {
    std::string joined;
    for (const RecordWarning& warning : warnings) {
        // The separator depends on what is already joined, so none leads or trails: two warnings
        // give "a; b", and no warnings give an empty text.
        joined += joined.empty() ? "" : "; ";
        joined += warning.text;
    }
    return joined;
}

// Joins like warningsText, but with the short codes and a separator chosen by the caller.
std::string warningCodes(std::span<const RecordWarning> warnings, std::string_view separator) {
    std::string joined;
    for (const RecordWarning& warning : warnings) {
        joined += joined.empty() ? "" : separator;
        joined += warning.code;
    }
    return joined;
}

} // namespace vrellix::records
