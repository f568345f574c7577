// Records to rows: one cell for each value column, in the order of the CSV header.
#include "records/records_workbook.hpp"

#include <cstdint>
#include <string>

namespace vrellix::records {

spreadsheet::Cell workbookCell(ColumnType type, const Value& value) {
    // Checked before the type, so that a missing number or race time becomes an empty cell and not
    // a 0.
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
    // Any type without a case of its own ends up here as text, so a new numeric type needs a case
    // above.
    default:
        return spreadsheet::Text{std::string(value.text)};
    }
}

spreadsheet::Row workbookRow(const RecordCells& record, const CellLayout& layout) {
    spreadsheet::Row row;
    row.reserve(layout.columns().size());
    // Values and columns are matched by position alone: record must have been made with this same
    // layout.
    for (std::size_t column = 0; column < record.values().size(); ++column) {
        row.push_back(workbookCell(layout.columns()[column].column->type, record.values()[column]));
    }
    return row;
}

spreadsheet::Sheet recordsSheet(const CollectedRecords& records, const CellLayout& layout) {
    spreadsheet::Sheet sheet{
        .name = std::string(RECORDS_SHEET), .keepsName = true, .header = {}, .rows = {}};
    // Header and rows both follow the order of layout.columns(), which keeps each name above its
    // values.
    for (const CellColumn& column : layout.columns()) {
        sheet.header.push_back(column.name);
    }
    sheet.rows = spreadsheet::RowSource{
        .count = records.size(),
        .make = [&records, &layout, record = RecordCells(layout)](std::size_t index) mutable {
            // The lambda's one RecordCells is read anew for each row, so rows are made one at a
            // time.
            record.read(records[index]);
            return workbookRow(record, layout);
        }};
    return sheet;
}

} // namespace vrellix::records
