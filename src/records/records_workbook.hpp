// The listing's records as a workbook (spreadsheet/workbook_model): a plain listing is one sheet
// "Replays" of every record, its columns those of the CSV, each cell typed by its column's type
// in the table of columns. Builds the model only, each row as the writer asks for it; the
// spreadsheet writer writes it.
#pragma once

#include "records/collected_records.hpp"
#include "spreadsheet/workbook_model.hpp"

namespace vrellix::records {

inline constexpr std::string_view RECORDS_SHEET = "Replays";

// A value as a typed cell: numbers, booleans and race times as themselves, every text (a
// colour's name too) as a text, and an absent or null value as an empty cell.
spreadsheet::Cell workbookCell(ColumnType type, const Value& value);

// A record's cells as a row, one cell for each value column.
spreadsheet::Row workbookRow(const RecordCells& record, const CellLayout& layout);

// The sheet of every record in the order they were written, under the CSV's header. Its rows
// are made of records and layout as it is written, which must outlive it.
spreadsheet::Sheet recordsSheet(const CollectedRecords& records, const CellLayout& layout);

} // namespace vrellix::records
