// Records to rows: one cell for each value column, in the order of the CSV header.
#include "records/records_workbook.hpp"

#include <cstdint>
#include <string>

namespace vrellix::records {

spreadsheet::Cell workbookCell(ColumnType type, const Value& value) {
    if (value.state != Value::State::Given) {
        return std::monostate{};
    }
    switch (type) {
    case ColumnType::Boolean:
        return spreadsheet::Boolean{value.boolean};
    case ColumnType::Number:
        return spreadsheet::Integer{static_cast<std::int64_t>(value.number)};
    case ColumnType::RaceTime:
        return spreadsheet::RaceTime{static_cast<std::uint32_t>(value.number)};
    default:
        return spreadsheet::Text{std::string(value.text)};
    }
}

spreadsheet::Sheet recordsSheet(const CollectedRecords& records, const CellLayout& layout) {
    spreadsheet::Sheet sheet{
        .name = std::string(RECORDS_SHEET), .keepsName = true, .header = {}, .rows = {}};
    for (const CellColumn& column : layout.columns()) {
        sheet.header.push_back(column.name);
    }
    sheet.rows.reserve(records.size());
    RecordCells record(layout);
    for (std::size_t i = 0; i < records.size(); ++i) {
        record.read(records[i]);
        spreadsheet::Row row;
        row.reserve(layout.columns().size());
        for (std::size_t column = 0; column < record.values().size(); ++column) {
            row.push_back(
                workbookCell(layout.columns()[column].column->type, record.values()[column]));
        }
        sheet.rows.push_back(std::move(row));
    }
    return sheet;
}

} // namespace vrellix::records
