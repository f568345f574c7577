// What a workbook holds, independent of the file format and of libxlsxwriter: sheets, each a
// header row and rows of typed cells, each row made as it is written. Plain data and the
// functions that make the rows; building it touches no file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vrellix::spreadsheet {

// A whole number: hundredths, frames, sizes, ranks, attempts, error numbers.
struct Integer {
    std::int64_t value = 0;
};

struct Boolean {
    bool value = false;
};

// Text in UTF-8, written as it is: never a formula, never converted to a number or a date.
struct Text {
    std::string value;
};

// A race time, kept in hundredths of a second; written as a number of days shown as [m]:ss.00,
// so that a spreadsheet can sum and sort it.
struct RaceTime {
    std::uint32_t hundredths = 0;
};

// std::monostate is a missing value: an empty cell. Each type is a struct of its own, so that a
// string literal can never become a boolean cell.
using Cell = std::variant<std::monostate, Integer, Boolean, Text, RaceTime>;
using Row = std::vector<Cell>;

// A sheet's rows, each made when the writer comes to it, so that a workbook of many rows never
// holds them all: how many, and the function that makes row N (from 0) of them.
struct RowSource {
    std::size_t count = 0;
    std::function<Row(std::size_t)> make;
};

// The rows as they are, for a sheet of a few (and for tests).
inline RowSource fixedRows(std::vector<Row> rows) {
    const std::size_t count = rows.size();
    return RowSource{.count = count,
                     .make = [rows = std::move(rows)](std::size_t index) { return rows[index]; }};
}

struct Sheet {
    std::string name;       // wished for: made valid and unique when written (see sheet_names.hpp)
    bool keepsName = false; // named before the others, so that no other sheet takes its name
    std::vector<std::string> header;
    RowSource rows; // a row may be shorter than the header: its last cells are empty
};

struct Workbook {
    std::vector<Sheet> sheets; // in the order of their tabs
};

} // namespace vrellix::spreadsheet
