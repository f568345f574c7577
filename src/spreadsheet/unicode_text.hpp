// UTF-8 read code point by code point, for the texts the workbook writer checks and cleans.
// Pure functions of their text; nothing here knows the file format.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vrellix::spreadsheet {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

struct CodePoint {
    char32_t code = 0;
    std::size_t bytes = 0; // taken from the text; a malformed sequence takes one byte
    bool valid = false;    // false: a malformed, overlong or surrogate sequence
};

// The code point at the start of text, which must not be empty.
CodePoint decodeUtf8(std::string_view text);

void appendUtf8(std::string& out, char32_t code);

// The columns the text takes in a fixed-width font, by text/display_width's codePointWidth: 2
// for the wide characters of East Asian scripts, 0 for combining marks, 1 for any other; a
// malformed byte takes one.
std::size_t displayWidth(std::string_view text);

// The code point as a case-insensitive comparison sees it: upper-case letters of the Latin,
// Greek and Cyrillic alphabets become their lower-case ones.
char32_t foldCase(char32_t code);

} // namespace vrellix::spreadsheet
