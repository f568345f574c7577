// Records as the batch carries them from the job function to the one writer, and records kept
// for the outputs that are made once every record is in (the page, the workbook): a record's
// cells are its values, one for each value column of the table of columns in CSV order, packed
// into bytes by the job function. The batch carries them beside the record's line for standard
// output, the one writer keeps them in the order it writes, and a renderer reads them back at
// the end. What a record holds comes from record_columns alone, so that a new
// field reaches every output. Bytes and views only: nothing here writes or reads a file.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_columns.hpp"

namespace vrellix::records {

// A value column of the output, by its CSV name.
struct CellColumn {
    std::string name; // "player_car"
    const Column* column = nullptr;
};

// The value columns of an output in CSV order, their names those of the CSV header.
class CellLayout {
public:
    explicit CellLayout(const OutputSettings& settings);

    std::span<const CellColumn> columns() const { return columns_; }
    // A column's place by its CSV name; nothing when the output has no such column.
    std::optional<std::size_t> find(std::string_view name) const;

private:
    std::vector<CellColumn> columns_;
};

// Appends the record's cells for the columns of settings; returns where in them the null of
// each column made in input order stands.
OpenPlaces appendRecordCells(std::string& out, const ReplayRecord& record,
                             const OutputSettings& settings);

// Appends cells of appendRecordCells with each text given in place of its column's null.
void appendFilledCells(std::string& out, std::string_view cells, const OpenPlaces& openAt,
                       const FilledTexts& texts);

// The digits of a SHA-256 in hex.
inline constexpr std::size_t HEX_DIGEST_DIGITS = 64;

// One record's cells read back; each text is a view into the bytes read, or into this object's
// own room for the digits of the digests that the cells keep as their bytes. The views hold
// until the next read.
class RecordCells {
public:
    explicit RecordCells(const CellLayout& layout);
    // A copy reads with the same layout; it holds no values until it reads.
    RecordCells(const RecordCells& other);
    RecordCells& operator=(const RecordCells& other);
    RecordCells(RecordCells&&) = default;
    RecordCells& operator=(RecordCells&&) = default;
    ~RecordCells() = default;

    // False for bytes that are not one record's cells of this layout (then nothing is given).
    bool read(std::string_view cells);

    // The value of the column of that CSV name: absent when the output has no such column.
    Value operator[](std::string_view name) const;
    std::span<const Value> values() const { return values_; }

private:
    const CellLayout* layout_;
    std::vector<Value> values_;
    std::vector<char> digits_; // HEX_DIGEST_DIGITS for each column
};

// A record as the batch carries it to the writing thread: what that thread settles in input
// order (whether the file's bytes, or its frames under other bytes, came before), its lines for
// the streams of lines (none when nothing is streamed) and its cells (empty unless they are
// collected), each with where it holds the nulls of the columns made in input order.
struct CarriedRecord {
    bool ok = false;         // read whole
    bool warned = false;     // with a warning
    std::string_view digest; // the file's SHA-256, its 32 bytes, of a record read whole; else ""
    std::string_view framesDigest; // the SHA-256 of its frames, its 32 bytes, when known; else ""
    std::string_view file;
    // Its track's SHA-256 in hex, when an output shows the tracks' short ids (a table's column,
    // the page); else "".
    std::string_view track;
    std::string_view lines; // each line of appendCarriedLine, in the order of their writers
    std::string_view cells;
    OpenPlaces cellsOpenAt = NONE_OPEN;
    std::string_view boardFacts; // with --leaderboard, the record's facts for the boards
};

void appendCarriedRecord(std::string& out, const CarriedRecord& record);

// The record at the start of bytes, which are left with what follows it; nothing when they do
// not begin with a whole one.
std::optional<CarriedRecord> takeCarriedRecord(std::string_view& bytes);

// A line of a carried record, with where it holds its nulls.
struct CarriedLine {
    std::string_view text;
    OpenPlaces openAt = NONE_OPEN;
};

void appendCarriedLine(std::string& lines, std::string_view text, const OpenPlaces& openAt);
// The line at the start of lines, which are left with what follows it; nothing at their end.
std::optional<CarriedLine> takeCarriedLine(std::string_view& lines);

// Every record's cells in the order they were added, packed into large blocks: no room spare in
// each, and few blocks to free.
class CollectedRecords {
public:
    void add(std::string_view cells);

    std::size_t size() const { return records_.size(); }
    std::string_view operator[](std::size_t index) const { return records_[index]; }

private:
    std::vector<std::string> blocks_; // never grown past their first capacity
    std::vector<std::string_view> records_;
};

} // namespace vrellix::records
