// What a workbook holds, independent of the file format and of libxlsxwriter: sheets, each a
// header row and rows of typed cells. Plain data; building it touches no file.
#pragma once

#include <cstdint>
#include <string>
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

struct Sheet {
    std::string name;       // wished for: made valid and unique when written (see sheet_names.hpp)
    bool keepsName = false; // named before the others, so that no other sheet takes its name
    std::vector<std::string> header;
    std::vector<Row> rows; // a row may be shorter than the header: its last cells are empty
};

struct Workbook {
    std::vector<Sheet> sheets; // in the order of their tabs
};

} // namespace vrellix::spreadsheet
