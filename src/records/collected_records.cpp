// A record's cells in the packed form of packed_values: for each value column a state
// (absent, null, given) and, when given, what its type holds: a boolean as one byte, a number,
// a text, a race time and a colour as a number and a text.
#include "records/collected_records.hpp"

#include <algorithm>
#include <cstdint>

#include "records/packed_values.hpp"

namespace vrellix::records {
namespace {

using State = Value::State;

constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 20;

bool hasNumber(ColumnType type) {
    return type == ColumnType::Number || type == ColumnType::RaceTime || type == ColumnType::Colour;
}

bool hasText(ColumnType type) {
    return type == ColumnType::Text || type == ColumnType::RaceTime || type == ColumnType::Colour ||
           type == ColumnType::Warnings;
}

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
    appendPackedByte(out, static_cast<std::uint8_t>(State::Given));
    appendPackedText(out, text);
    out += cells.substr(openAt + 1); // past the null's state
}

bool RecordCells::read(std::string_view cells) {
    values_.clear();
    PackedReader reader(cells);
    for (const CellColumn& cell : layout_->columns()) {
        Value value;
        std::uint8_t state = 0;
        if (!reader.byte(state) || state > static_cast<std::uint8_t>(State::Given)) {
            values_.clear();
            return false;
        }
        value.state = static_cast<State>(state);
        const ColumnType type = cell.column->type;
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

// A place as its number and one, 0 for NOT_OPEN.
void appendPlace(std::string& out, std::size_t place) {
    appendPackedNumber(out, place == NOT_OPEN ? 0 : std::uint64_t{place} + 1);
}

bool readPlace(PackedReader& reader, std::size_t& place) {
    std::size_t value = 0;
    if (!reader.number(value)) {
        return false;
    }
    place = value == 0 ? NOT_OPEN : value - 1;
    return true;
}

} // namespace

void appendCarriedRecord(std::string& out, const CarriedRecord& record) {
    appendPackedByte(out, static_cast<std::uint8_t>((record.ok ? CARRIED_OK : 0) |
                                                    (record.warned ? CARRIED_WARNED : 0)));
    appendPackedText(out, record.digest);
    appendPackedText(out, record.file);
    appendPackedText(out, record.line);
    appendPlace(out, record.lineOpenAt);
    appendPackedText(out, record.cells);
    appendPlace(out, record.cellsOpenAt);
    appendPackedText(out, record.boardFacts);
}

std::optional<CarriedRecord> takeCarriedRecord(std::string_view& bytes) {
    PackedReader reader(bytes);
    CarriedRecord record;
    std::uint8_t flags = 0;
    if (!reader.byte(flags) || !reader.text(record.digest) || !reader.text(record.file) ||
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
