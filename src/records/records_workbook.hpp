// The listing's records as a workbook (spreadsheet/workbook_model): a plain listing is one sheet
// "Replays" of every record, its columns those of the CSV (or those --columns names), each cell
// typed by its column's type in the table of columns, each header in words. Builds the model
// only, each row as the writer asks for it; the spreadsheet writer writes it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/collected_records.hpp"
#include "spreadsheet/workbook_model.hpp"

namespace vrellix::records {

inline constexpr std::string_view RECORDS_SHEET = "Replays";

// A header as people read it: "Player's car" for player_car, "Rank" for a board's rank; the
// name itself for a name of no field or column (which a test keeps from happening).
std::string_view headerWords(std::string_view name);

// A value as a typed cell: numbers, booleans and race times as themselves, every text (a
// colour's name too) as a text, and an absent or null value as an empty cell.
spreadsheet::Cell workbookCell(ColumnType type, const Value& value);

// A record's cells as a row, one cell for each value column, in CSV order.
spreadsheet::Row workbookRow(const RecordCells& record, const CellLayout& layout);

// The record's fields that a table column (--columns' name) shows in a workbook, as places in
// layout, in record order: "file" shows file and member, "error" ok, error_number, error_text
// and warnings; a name of no record field (a board's rank, gap) shows none.
std::vector<std::size_t> fieldsOfColumn(std::string_view name, const CellLayout& layout);

// Whether the field is a SHA-256 in hex, whose column a sheet keeps narrow.
bool isDigestField(std::string_view name);

// The driver of each record by its place among them, for a sheet that shows drivers.
using DriverOf = std::function<std::optional<std::string_view>(std::size_t)>;

// The sheet of every record in the order they were written: every field in record order, or
// with columns (--columns' names) those they show, in their order; with driverOf a "Driver"
// column after "File" (where "driver" stands in columns). Its rows are made of records and
// layout as it is written, which must outlive it.
spreadsheet::Sheet recordsSheet(const CollectedRecords& records, const CellLayout& layout,
                                std::span<const std::string> columns = {}, DriverOf driverOf = {});

} // namespace vrellix::records
