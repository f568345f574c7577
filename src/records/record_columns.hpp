// A record described once, as a table of columns: every field of the JSON object, every CSV
// column and every value of the table comes from it, so that a new field is one row. Each
// column says its name, what it holds and how to take its value from a record; an object's
// columns are a table of their own. Description only: the writers are record_output's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "records/input_order.hpp"
#include "records/record_output.hpp"
#include "records/replay_record.hpp"

namespace vrellix::records {

// What a column holds: writers that keep types (a spreadsheet, a page) need more than its text.
enum class ColumnType : std::uint8_t {
    Boolean,
    Number,   // a whole number, 0 or more
    Text,     // UTF-8, or bytes that a writer makes UTF-8
    RaceTime, // the text "MM:SS.hh", with the hundredths as its number
    Colour,   // the colour's name, with its palette number as its number
    Object,   // the fields of a table of columns of its own
    Warnings, // a list of warnings: JSON's array of {"code","text"}, CSV's codes joined by ";"
};

// One value of a record, or how it is missing: an absent value is left out of a JSON object
// and an empty CSV cell; a null one is JSON's null, and also an empty CSV cell.
struct Value {
    enum class State : std::uint8_t { Absent, Null, Given };
    State state = State::Absent;
    bool boolean = false;
    std::uint64_t number = 0; // a Number, a RaceTime's hundredths, a Colour's palette number
    std::string_view text{};  // a Text, a RaceTime's text, a Colour's name
    std::span<const RecordWarning> warnings{}; // Warnings
};

// What the columns of one object read: the record, and the part of it that is being written.
struct Source {
    const ReplayRecord* record = nullptr;
    const CarFields* car = nullptr;
    const OpponentFields* opponent = nullptr;
};

// An object column's object in a record: given, with the source its columns read, or not.
struct OpenedObject {
    Value::State state = Value::State::Absent;
    Source source{};
};

struct Column {
    std::string_view name; // "" for an object whose fields stand among its parent's
    ColumnType type = ColumnType::Text;
    // The value in a record; a text made for it is kept in scratch until the next value.
    Value (*value)(const Source& source, std::string& scratch) = nullptr;
    // An object's columns, and its object in a record.
    std::span<const Column> fields{};
    OpenedObject (*open)(const Source& source) = nullptr;
    // The most characters its text can have (the digits of a Number); nullptr: no bound.
    std::size_t (*widest)() = nullptr;
    // Whether the output has this column at all (nullptr: always), for a field of an option.
    bool (*asked)(const OutputSettings& settings) = nullptr;
    // Known only once the records before it are (duplicate_of, same_frames_as): a record is
    // made with its null and the writing thread, which sees the records in input order, fills
    // it in (input_order).
    std::optional<InputOrderColumn> inInputOrder{};
};

// The columns of a record, in the order of its fields.
std::span<const Column> recordColumns();

bool inOutput(const Column& column, const OutputSettings& settings);

// A column's name in CSV, below an object's ("" at the top): "player" and "car" give
// "player_car"; an object without a name of its own adds none.
std::string csvName(std::string_view prefix, std::string_view name);

// A value column by its CSV name ("player_car"), with the objects on the way to it.
struct ColumnPath {
    static constexpr std::size_t MAX_DEPTH = 4;
    std::array<const Column*, MAX_DEPTH> steps{}; // the objects, then the value column
    std::size_t depth = 0;

    const Column& column() const { return *steps.at(depth - 1); }
};

std::optional<ColumnPath> findColumn(std::span<const Column> columns, std::string_view name);

// The column's value in a record: absent or null when an object on the way is.
Value valueAt(const ColumnPath& path, const Source& source, std::string& scratch);

// Warnings as a person reads them: their texts, "; " between them ("" for none).
std::string warningsText(std::span<const RecordWarning> warnings);
// Their codes, joined by separator.
std::string warningCodes(std::span<const RecordWarning> warnings, std::string_view separator);

} // namespace vrellix::records
