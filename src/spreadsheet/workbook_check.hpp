// Whether an xlsx file that libxlsxwriter reports as written is whole. libxlsxwriter does not
// check its writes to the temporary files it assembles the parts from, so a disk that fills up
// under it can leave a part cut short inside a file it calls good. Reads bytes only, a piece at
// a time: a workbook of a million rows is never held whole, nor any of its parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace vrellix::spreadsheet {

// Fills bytes with the file's bytes from offset on; false when they could not be read (also
// past the file's end).
using ReadAt = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> bytes)>;

// True when the ZIP container of fileSize bytes is readable, every member inflates to its
// recorded size and CRC, every XML member begins with its declaration and is well-formed (its
// tags balanced, ending with its root's end tag), the shared strings are as many as the table
// says, and sheet N (xl/worksheets/sheetN.xml) holds rowsPerSheet[N-1] rows.
bool isWholeWorkbook(std::uint64_t fileSize, const ReadAt& readAt,
                     const std::vector<std::size_t>& rowsPerSheet);

// The same, of a file's bytes in memory.
bool isWholeWorkbook(std::span<const std::uint8_t> file,
                     const std::vector<std::size_t>& rowsPerSheet);

} // namespace vrellix::spreadsheet
