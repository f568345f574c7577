// A record's cells as bytes: for each value column a state (absent, null, given) and, when
// given, what its type holds: a boolean as one byte, a number as eight bytes, a text as its
// length in four bytes and its bytes, a race time and a colour as both. Little-endian, read
// back with every length checked against what is left.
#include "records/collected_records.hpp"

#include <algorithm>
#include <cstdint>

namespace vrellix::records {
namespace {

using State = Value::State;

constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 20;
constexpr std::size_t NUMBER_BYTES = 8;
constexpr std::size_t LENGTH_BYTES = 4;

bool hasNumber(ColumnType type) {
    return type == ColumnType::Number || type == ColumnType::RaceTime || type == ColumnType::Colour;
}

bool hasText(ColumnType type) {
    return type == ColumnType::Text || type == ColumnType::RaceTime || type == ColumnType::Colour ||
           type == ColumnType::Warnings;
}

void appendLittleEndian(std::string& out, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFFU);
    }
}

void appendText(std::string& out, std::string_view text) {
    // A path, the longest text, is far below 4 GiB; the length is cut at it all the same.
    const std::size_t size = std::min<std::size_t>(text.size(), UINT32_MAX);
    appendLittleEndian(out, size, LENGTH_BYTES);
    out.append(text.substr(0, size));
}

// Reads from the front of bytes, false when they end too soon.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool number(std::uint64_t& value, std::size_t size) {
        if (bytes_.size() < size) {
            return false;
        }
        value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes_[i])) << (8 * i);
        }
        bytes_.remove_prefix(size);
        return true;
    }

    bool text(std::string_view& value) {
        std::uint64_t size = 0;
        if (!number(size, LENGTH_BYTES) || bytes_.size() < size) {
            return false;
        }
        value = bytes_.substr(0, size);
        bytes_.remove_prefix(size);
        return true;
    }

    std::string_view rest() const { return bytes_; }

private:
    std::string_view bytes_;
};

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
// Where the null of the column made in input order stands goes to openAt.
void appendCells(std::string& out, std::span<const Column> columns, const Source* source,
                 State missing, const OutputSettings& settings, std::string& scratch,
                 std::size_t& openAt) {
    for (const Column& column : columns) {
        if (!inOutput(column, settings)) {
            continue;
        }
        if (column.type == ColumnType::Object) {
            const OpenedObject object =
                source != nullptr ? column.open(*source) : OpenedObject{.state = missing};
            const bool given = object.state == State::Given;
            appendCells(out, column.fields, given ? &object.source : nullptr, object.state,
                        settings, scratch, openAt);
            continue;
        }
        const Value value = source != nullptr ? column.value(*source, scratch) : Value{};
        const State state = source != nullptr ? value.state : missing;
        if (state == State::Null && column.inInputOrder) {
            openAt = out.size();
        }
        out += static_cast<char>(state);
        if (state != State::Given) {
            continue;
        }
        if (column.type == ColumnType::Boolean) {
            out += static_cast<char>(value.boolean ? 1 : 0);
        }
        if (hasNumber(column.type)) {
            appendLittleEndian(out, value.number, NUMBER_BYTES);
        }
        if (column.type == ColumnType::Warnings) {
            appendText(out, warningsText(value.warnings)); // the readable text of them
        } else if (hasText(column.type)) {
            appendText(out, value.text);
        }
    }
}

} // namespace

CellLayout::CellLayout(const OutputSettings& settings) {
    addColumns(columns_, recordColumns(), "", settings);
}

std::optional<std::size_t> CellLayout::find(std::string_view name) const {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

std::size_t appendRecordCells(std::string& out, const ReplayRecord& record,
                              const OutputSettings& settings) {
    std::string scratch;
    const Source source{.record = &record};
    std::size_t openAt = NOT_OPEN;
    const std::size_t start = out.size();
    appendCells(out, recordColumns(), &source, State::Absent, settings, scratch, openAt);
    return openAt == NOT_OPEN ? NOT_OPEN : openAt - start;
}

void appendFilledCells(std::string& out, std::string_view cells, std::size_t openAt,
                       std::string_view text) {
    if (openAt == NOT_OPEN || openAt >= cells.size()) {
        out += cells;
        return;
    }
    out += cells.substr(0, openAt);
    out += static_cast<char>(State::Given);
    appendText(out, text);
    out += cells.substr(openAt + 1); // past the null's state
}

bool RecordCells::read(std::string_view cells) {
    values_.clear();
    Reader reader(cells);
    for (const CellColumn& cell : layout_->columns()) {
        Value value;
        std::uint64_t state = 0;
        if (!reader.number(state, 1) || state > static_cast<std::uint64_t>(State::Given)) {
            values_.clear();
            return false;
        }
        value.state = static_cast<State>(state);
        const ColumnType type = cell.column->type;
        bool whole = true;
        if (value.state == State::Given && type == ColumnType::Boolean) {
            std::uint64_t flag = 0;
            whole = reader.number(flag, 1);
            value.boolean = flag != 0;
        }
        if (value.state == State::Given && hasNumber(type)) {
            whole = whole && reader.number(value.number, NUMBER_BYTES);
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
    if (!reader.rest().empty()) {
        values_.clear();
        return false;
    }
    return true;
}

Value RecordCells::operator[](std::string_view name) const {
    const std::optional<std::size_t> place = layout_->find(name);
    return place && *place < values_.size() ? values_[*place] : Value{};
}

namespace {

constexpr std::uint8_t CARRIED_OK = 1;
constexpr std::uint8_t CARRIED_WARNED = 2;
constexpr std::uint64_t NOWHERE = UINT32_MAX; // NOT_OPEN, in four bytes

void appendPlace(std::string& out, std::size_t place) {
    appendLittleEndian(out, place == NOT_OPEN ? NOWHERE : place, LENGTH_BYTES);
}

bool readPlace(Reader& reader, std::size_t& place) {
    std::uint64_t value = 0;
    if (!reader.number(value, LENGTH_BYTES)) {
        return false;
    }
    place = value == NOWHERE ? NOT_OPEN : static_cast<std::size_t>(value);
    return true;
}

} // namespace

void appendCarriedRecord(std::string& out, const CarriedRecord& record) {
    out += static_cast<char>((record.ok ? CARRIED_OK : 0) | (record.warned ? CARRIED_WARNED : 0));
    appendText(out, record.digest);
    appendText(out, record.file);
    appendText(out, record.line);
    appendPlace(out, record.lineOpenAt);
    appendText(out, record.cells);
    appendPlace(out, record.cellsOpenAt);
    appendText(out, record.boardFacts);
}

std::optional<CarriedRecord> takeCarriedRecord(std::string_view& bytes) {
    Reader reader(bytes);
    CarriedRecord record;
    std::uint64_t flags = 0;
    if (!reader.number(flags, 1) || !reader.text(record.digest) || !reader.text(record.file) ||
        !reader.text(record.line) || !readPlace(reader, record.lineOpenAt) ||
        !reader.text(record.cells) || !readPlace(reader, record.cellsOpenAt) ||
        !reader.text(record.boardFacts)) {
        return std::nullopt;
    }
    record.ok = (flags & CARRIED_OK) != 0;
    record.warned = (flags & CARRIED_WARNED) != 0;
    bytes = reader.rest();
    return record;
}

void CollectedRecords::add(std::string_view cells) {
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < cells.size()) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(BLOCK_BYTES, cells.size()));
    }
    std::string& block = blocks_.back();
    const std::size_t start = block.size();
    block.append(cells); // within its capacity: the views into it stay valid
    records_.emplace_back(block.data() + start, cells.size());
}

} // namespace vrellix::records
