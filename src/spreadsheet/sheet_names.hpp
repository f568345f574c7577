// The names of a workbook's sheets as spreadsheet programs accept them: at most 31 characters
// (UTF-16 units), none of [ ] : * ? / \ or a control character, no apostrophe at either end,
// not "History", and unique when compared without regard to case. Pure; knows no file format.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vrellix::spreadsheet {

inline constexpr std::size_t MAX_SHEET_NAME_UNITS = 31;

// The wish made valid: each forbidden character and each apostrophe at an end becomes "_",
// text that is no UTF-8 becomes U+FFFD, and the name is cut to 31 units without splitting a
// character. An empty name becomes "(no name)".
std::string validSheetName(std::string_view wish);

// The names of sheets in their order. Each is validSheetName of its wish; a name that an
// earlier one took (or "History") gets " (2)", " (3)", ... with the wish cut so that the whole
// still fits. The sheets whose keepsName is set are named first, so the others are numbered
// around them. keepsName may be shorter than wishes: missing entries are false.
std::vector<std::string> uniqueSheetNames(const std::vector<std::string>& wishes,
                                          const std::vector<bool>& keepsName);

} // namespace vrellix::spreadsheet
