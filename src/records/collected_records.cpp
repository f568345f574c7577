// A record's cells in the packed form of packed_values: for each value column a state
// (absent, null, given) and, when given, what its type holds: a boolean as one byte, a number,
// a text, a race time and a colour as a number and a text. A text that is a SHA-256 in hex (64
// lowercase digits: the file's, its track's, its frames') has a state of its own and is kept as
// its 32 bytes, a quarter of what a record's cells would take otherwise.
#include "records/collected_records.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "records/packed_values.hpp"

namespace vrellix::records {
namespace {

using State = Value::State;

// Packs the cells of records into byte strings, reads them back by column name, and stores them in
// large blocks. No column names go into the cells: CellLayout and appendCells walk the same column
// tree with the same settings, and RecordCells::read relies on that shared order. Nulls of columns
// made in input order are noted as places while packing, so that appendFilledCells can put the
// texts in later without unpacking. Carried records and lines pack such cells, texts and places
// one after another, and are taken off the front in the same order.
constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 20;
// The packed state of a given text that is a digest in hex, kept as its bytes.
constexpr std::uint8_t GIVEN_DIGEST = static_cast<std::uint8_t>(State::Given) + 1;
// Lowercase like the digits hexValue accepts, so that a digest unpacks to exactly the text it was
// packed from.
constexpr std::string_view HEX_DIGITS = "0123456789abcdef";

// Uppercase letters give -1 as well: a digest holding them is packed as plain text, since it would
// come back in lowercase.
int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    return digit >= 'a' && digit <= 'f' ? digit - 'a' + 10 : -1;
}

// Judges the text alone, not its column. Another text of this shape is packed the same way and
// reads back unchanged.
bool isHexDigest(std::string_view text) {
    return text.size() == HEX_DIGEST_DIGITS &&
           std::all_of(text.begin(), text.end(), [](char digit) { return hexValue(digit) >= 0; });
}

// Needs an even number of valid digits, which isHexDigest has checked. "a7" becomes 10 << 4 | 7,
// the byte 167.
void appendDigestBytes(std::string& out, std::string_view hex) {
    for (std::size_t at = 0; at < hex.size(); at += 2) {
        out += static_cast<char>(hexValue(hex[at]) << 4 | hexValue(hex[at + 1]));
    }
}

// Shared with hasText by the packing and the reading, so both agree on what follows a state. A
// race time and a colour are in both, number first.
bool hasNumber(ColumnType type) {
    return type == ColumnType::Number || type == ColumnType::RaceTime || type == ColumnType::Colour;
}

bool hasText(ColumnType type) {
    return type == ColumnType::Text || type == ColumnType::RaceTime || type == ColumnType::Colour ||
           type == ColumnType::Warnings;
}

// An object gets no cell of its own; its fields are added in its place, with its name as their
// prefix. The layout keeps pointers to the columns, so these must outlive it.
void addColumns(std::vector<CellColumn>& layout, std::span<const Column> columns,
                std::string_view prefix, const OutputSettings& settings) {
    for (const Column& column : columns) {
        if (!inOutput(column, settings)) {
            continue;
        }
        std::string name = csvName(prefix, column.name);
        if (column.type == ColumnType::Object) {
            addColumns(layout, column.fields, name, settings);
        } else {
            layout.push_back({.name = std::move(name), .column = &column});
        }
    }
}

// The values of columns; every value of an object that is absent or null is so too.
// Where the null of each column made in input order stands goes to openAt.
void appendCells(std::string& out, std::span<const Column> columns, const Source* source,
                 State missing, const OutputSettings& settings, std::string& scratch,
                 OpenPlaces& openAt) {
    for (const Column& column : columns) {
        if (!inOutput(column, settings)) {
            continue;
        }
        if (column.type == ColumnType::Object) {
            // Without a source the object takes the state of what encloses it, so an absent or
            // null outer object reaches down through every level.
            const OpenedObject object =
                source != nullptr ? column.open(*source) : OpenedObject{.state = missing};
            const bool given = object.state == State::Given;
            appendCells(out, column.fields, given ? &object.source : nullptr, object.state,
                        settings, scratch, openAt);
            continue;
        }
        // The scratch text is shared by all columns, so each value is packed before the next one
        // is asked for.
        const Value value = source != nullptr ? column.value(*source, scratch) : Value{};
        const State state = source != nullptr ? value.state : missing;
        // Noted before the state is written, so the place is that of the null's own state byte.
        // Nulls handed down from an enclosing object count too.
        if (state == State::Null && column.inInputOrder) {
            openAt[placeIndex(*column.inInputOrder)] = out.size();
        }
        // Limited to text columns, because read rejects this state in others. The 32 bytes go in
        // without a length.
        if (state == State::Given && column.type == ColumnType::Text && isHexDigest(value.text)) {
            appendPackedByte(out, GIVEN_DIGEST);
            appendDigestBytes(out, value.text);
            continue;
        }
        appendPackedByte(out, static_cast<std::uint8_t>(state));
        if (state != State::Given) {
            continue;
        }
        if (column.type == ColumnType::Boolean) {
            appendPackedByte(out, value.boolean ? 1 : 0);
        }
        if (hasNumber(column.type)) {
            appendPackedNumber(out, value.number);
        }
        if (column.type == ColumnType::Warnings) {
            appendPackedText(out, warningsText(value.warnings)); // the readable text of them
        } else if (hasText(column.type)) {
            appendPackedText(out, value.text);
        }
    }
}

} // namespace

CellLayout::CellLayout(const OutputSettings& settings) {
    addColumns(columns_, recordColumns(), "", settings);
}

// The index found is also the index of the value in RecordCells, which holds one value for each
// column.
std::optional<std::size_t> CellLayout::find(std::string_view name) const {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

OpenPlaces appendRecordCells(std::string& out, const ReplayRecord& record,
                             const OutputSettings& settings) {
    std::string scratch;
    const Source source{.record = &record};
    OpenPlaces openAt = NONE_OPEN;
    const std::size_t start = out.size();
    appendCells(out, recordColumns(), &source, State::Absent, settings, scratch, openAt);
    // Makes the places relative to this record's cells, as out may already hold others: with 300
    // bytes before, a null at 340 becomes 40. NOT_OPEN is left alone, since a subtraction would
    // make it look like a real place.
    for (std::size_t& place : openAt) {
        place = place == NOT_OPEN ? NOT_OPEN : place - start;
    }
    return openAt;
}

// Replaces the one state byte of each null by a given state and a text. With 50 bytes of cells and
// a null at 40, bytes 0 to 39 are copied, the text is put in, and copying goes on from 41. No
// number is written, so the column must be one whose value is text alone.
void appendFilledCells(std::string& out, std::string_view cells, const OpenPlaces& openAt,
                       const FilledTexts& texts) {
    std::array<Fill, INPUT_ORDER_COLUMNS> fills;
    const std::size_t count = fillsInOrder(openAt, texts, fills);
    std::size_t copied = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Fill& fill = fills.at(i);
        // Also keeps the unsigned difference below from wrapping when a place lies before what is
        // already copied.
        if (fill.at < copied || fill.at >= cells.size()) {
            continue; // no place of these cells
        }
        out += cells.substr(copied, fill.at - copied);
        appendPackedByte(out, static_cast<std::uint8_t>(State::Given));
        appendPackedText(out, fill.text);
        copied = fill.at + 1; // past the null's state
    }
    out += cells.substr(copied);
}

// Each column gets room for 64 digits up front, so the digits never move while values point at
// them. The layout is held by pointer and must outlive this object.
RecordCells::RecordCells(const CellLayout& layout)
    : layout_(&layout), digits_(HEX_DIGEST_DIGITS * layout.columns().size()) {}

// Takes over the layout but no values, because their digest texts point into the other object's
// digits_. A copy has to read cells itself.
RecordCells::RecordCells(const RecordCells& other) : RecordCells(*other.layout_) {}

// Assigning likewise drops whatever was read here. The line inside relies on move assignment;
// without one it would call this operator again without end.
RecordCells& RecordCells::operator=(const RecordCells& other) {
    if (this != &other) {
        *this = RecordCells(*other.layout_);
    }
    return *this;
}

// Accepts only cells that fit the layout exactly, from the first byte to the last. On failure no
// values remain, so a partly read record is never seen. Each call reuses digits_, which changes
// digest texts obtained from an earlier one.
bool RecordCells::read(std::string_view cells) {
    values_.clear();
    PackedReader reader(cells);
    for (const CellColumn& cell : layout_->columns()) {
        Value value;
        std::uint8_t state = 0;
        const ColumnType type = cell.column->type;
        if (!reader.byte(state) || state > GIVEN_DIGEST ||
            (state == GIVEN_DIGEST && type != ColumnType::Text)) {
            values_.clear();
            return false;
        }
        if (state == GIVEN_DIGEST) { // its digits, in this column's room of digits_
            std::string_view bytes;
            // Checked first because substr would quietly return fewer bytes, leaving old digits in
            // the column's room.
            if (reader.rest().size() < HEX_DIGEST_DIGITS / 2) {
                values_.clear();
                return false;
            }
            bytes = reader.rest().substr(0, HEX_DIGEST_DIGITS / 2);
            reader = PackedReader(reader.rest().substr(bytes.size()));
            // The number of values read so far is this column's index, as each column adds exactly
            // one; the third column starts at 64 * 2 = 128.
            char* digits = digits_.data() + HEX_DIGEST_DIGITS * values_.size();
            for (std::size_t at = 0; at < bytes.size(); ++at) {
                const auto byte = static_cast<std::uint8_t>(bytes[at]);
                digits[2 * at] = HEX_DIGITS[byte >> 4U];
                digits[2 * at + 1] = HEX_DIGITS[byte & 0x0FU];
            }
            value.state = State::Given;
            value.text = std::string_view(digits, HEX_DIGEST_DIGITS);
            values_.push_back(value);
            continue;
        }
        value.state = static_cast<State>(state);
        // Stays false after the first part that cannot be read. The parts must be read in the
        // order appendCells writes them.
        bool whole = true;
        if (value.state == State::Given && type == ColumnType::Boolean) {
            std::uint8_t flag = 0;
            whole = reader.byte(flag);
            value.boolean = flag != 0;
        }
        if (value.state == State::Given && hasNumber(type)) {
            whole = whole && reader.number(value.number);
        }
        if (value.state == State::Given && hasText(type)) {
            whole = whole && reader.text(value.text);
        }
        if (!whole) {
            values_.clear();
            return false;
        }
        values_.push_back(value);
    }
    // Bytes left over mean that the cells were not packed with this layout.
    if (!reader.rest().empty()) {
        values_.clear();
        return false;
    }
    return true;
}

// An unknown name, or cells that were not read successfully, give an empty Value.
Value RecordCells::operator[](std::string_view name) const {
    const std::optional<std::size_t> place = layout_->find(name);
    return place && *place < values_.size() ? values_[*place] : Value{};
}

namespace {

// Bits of one byte: a record both ok and warned has 3.
constexpr std::uint8_t CARRIED_OK = 1;
constexpr std::uint8_t CARRIED_WARNED = 2;

// A place as its number and one, 0 for NOT_OPEN.
std::uint64_t placeNumber(std::size_t place) {
    // Place 0 is a real place, so it is written as 1, and a place of 40 as 41.
    return place == NOT_OPEN ? 0 : std::uint64_t{place} + 1;
}

// A failure may leave some places already changed, so callers discard the whole record or line.
bool readPlaces(PackedReader& reader, OpenPlaces& places) {
    for (std::size_t& place : places) {
        std::size_t value = 0;
        if (!reader.number(value)) {
            return false;
        }
        place = value == 0 ? NOT_OPEN : value - 1;
    }
    return true;
}

} // namespace

// The fields carry no names, so their order must stay the same as in takeCarriedRecord. The places
// count from the start of the cells and remain right wherever these are carried.
void appendCarriedRecord(std::string& out, const CarriedRecord& record) {
    appendPackedByte(out, static_cast<std::uint8_t>((record.ok ? CARRIED_OK : 0) |
                                                    (record.warned ? CARRIED_WARNED : 0)));
    appendPackedText(out, record.digest);
    appendPackedText(out, record.framesDigest);
    appendPackedText(out, record.file);
    appendPackedText(out, record.track);
    appendPackedText(out, record.lines);
    appendPackedText(out, record.cells);
    for (const std::size_t place : record.cellsOpenAt) {
        appendPackedNumber(out, placeNumber(place));
    }
    appendPackedText(out, record.boardFacts);
}

// Moves bytes past the record only on success, so records packed back to back can be taken in
// turn; after a failure the caller's view is unchanged.
std::optional<CarriedRecord> takeCarriedRecord(std::string_view& bytes) {
    PackedReader reader(bytes);
    CarriedRecord record;
    std::uint8_t flags = 0;
    if (!reader.byte(flags) || !reader.text(record.digest) || !reader.text(record.framesDigest) ||
        !reader.text(record.file) || !reader.text(record.track) || !reader.text(record.lines) ||
        !reader.text(record.cells) || !readPlaces(reader, record.cellsOpenAt) ||
        !reader.text(record.boardFacts)) {
        return std::nullopt;
    }
    record.ok = (flags & CARRIED_OK) != 0;
    record.warned = (flags & CARRIED_WARNED) != 0;
    bytes = reader.rest();
    return record;
}

// Writes a number for every place, open or not, since readPlaces expects the full set.
void appendCarriedLine(std::string& lines, std::string_view text, const OpenPlaces& openAt) {
    appendPackedText(lines, text);
    for (const std::size_t place : openAt) {
        appendPackedNumber(lines, placeNumber(place));
    }
}

std::optional<CarriedLine> takeCarriedLine(std::string_view& lines) {
    PackedReader reader(lines);
    CarriedLine line;
    if (!reader.text(line.text) || !readPlaces(reader, line.openAt)) {
        return std::nullopt;
    }
    // As with a carried record, the view moves on only once the whole line has been read.
    lines = reader.rest();
    return line;
}

// Starts a new block when the last lacks room, and never lets one grow, since that would move the
// bytes that earlier views point to. With 100 bytes left and 150 to add, the 100 stay unused.
void CollectedRecords::add(std::string_view cells) {
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < cells.size()) {
        blocks_.emplace_back();
        // Cells larger than BLOCK_BYTES get a block of their own size.
        blocks_.back().reserve(std::max(BLOCK_BYTES, cells.size()));
    }
    std::string& block = blocks_.back();
    const std::size_t start = block.size();
    block.append(cells); // within its capacity: the views into it stay valid
    records_.emplace_back(block.data() + start, cells.size());
}

} // namespace vrellix::records
