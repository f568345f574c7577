// The columns a text takes on a terminal in a fixed-width font: what the listing's tables are
// aligned and shortened by, and the workbook's column widths. Pure text, by a small table of
// ranges of code points; no locale is asked.
#pragma once

#include <cstddef>
#include <string_view>

namespace vrellix {

// 2 for the wide and full-width characters of East Asian scripts and for pictographs, 0 for
// combining marks and other characters drawn on no column of their own (zero-width spaces and
// joiners, bidirectional marks, variation selectors), 1 for any other: the code page 437
// glyphs, the box-drawing and block characters and "…" among them.
std::size_t codePointWidth(char32_t code);

// The columns of a UTF-8 text; a piece that is no UTF-8 takes one, as the replacement glyph a
// terminal draws for it.
std::size_t displayWidth(std::string_view utf8);

} // namespace vrellix
