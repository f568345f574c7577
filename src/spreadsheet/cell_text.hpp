// A cell's text as the workbook file must hold it so that spreadsheet programs read back what
// was written. Pure; the writer hands the result to libxlsxwriter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vrellix::spreadsheet {

// The most a cell may hold, in UTF-16 units as spreadsheet programs count them: a character
// past U+FFFF (an emoji) takes two.
inline constexpr std::size_t MAX_CELL_UNITS = 32767;

// The text with what no cell can hold replaced, into out (cleared first):
// - U+0000, which libxlsxwriter's C strings would end at, becomes U+2400 ("␀"), as in the
//   listing's CSV and table;
// - a literal "_xHHHH_" gets its underscore written as "_x005F_", since readers take that form
//   for an escaped character (libxlsxwriter itself writes U+0001-U+001F so, except tab and line
//   feed);
// - U+FFFE and U+FFFF, which XML cannot hold, become that form too;
// - bytes that are no UTF-8 become U+FFFD;
// - a text longer than a cell can hold is cut between characters, and ends in "…" (U+2026).
void cellText(std::string_view text, std::string& out);

} // namespace vrellix::spreadsheet
