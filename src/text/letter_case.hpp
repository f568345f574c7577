// Letter case of ASCII names, for the endings that are taken in any letter case (".rpl",
// ".TRK", ".Tar.Gz"). Bytes beyond ASCII are compared as they are. Pure text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace vrellix {

constexpr char lowerAscii(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                : character;
}

// Whether text ends in lowerSuffix (written in lower case) in any letter case.
constexpr bool endsWithInAnyCase(std::string_view text, std::string_view lowerSuffix) {
    return text.size() >= lowerSuffix.size() &&
           std::equal(lowerSuffix.begin(), lowerSuffix.end(),
                      text.end() - static_cast<std::ptrdiff_t>(lowerSuffix.size()),
                      [](char lower, char given) { return lower == lowerAscii(given); });
}

} // namespace vrellix
