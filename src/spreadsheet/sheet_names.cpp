// Sheet names by the rules spreadsheet programs check when they open a file; a file that
// breaks one is refused or "repaired" by them.
#include "spreadsheet/sheet_names.hpp"

#include <set>

#include "spreadsheet/unicode_text.hpp"

namespace vrellix::spreadsheet {
namespace {

// Turns wished-for names into valid ones and then makes them distinct. Each wish is cleaned and
// cut by validSheetName, then passed to claimName, which compares case-folded forms in a set
// shared by all sheets of one call. Folded text serves only for comparing; the returned names keep
// their case.
constexpr std::string_view FORBIDDEN = "[]:*?/\\";
constexpr std::string_view EMPTY_NAME = "(no name)";
constexpr std::string_view RESERVED_NAME = "History";

std::size_t utf16Units(char32_t code) {
    return code > 0xFFFF ? 2 : 1;
}

bool isForbidden(char32_t code) {
    // The test for ASCII must come before the cast: U+013A narrowed to a char would become 0x3A, a
    // colon, and be refused wrongly.
    return code < 0x20 || code == 0x7F || code == 0xFFFE || code == 0xFFFF ||
           (code < 0x80 && FORBIDDEN.find(static_cast<char>(code)) != std::string_view::npos);
}

// The name cut to at most units UTF-16 units, at a character's end.
std::string cutToUnits(std::string_view name, std::size_t units) {
    std::string cut;
    std::size_t used = 0;
    while (!name.empty()) {
        const CodePoint point = decodeUtf8(name);
        used += utf16Units(point.code);
        // Units are added before the character is appended, so with 30 of 31 used a two-unit
        // character is left out whole and the cut ends at 30.
        if (used > units) {
            break;
        }
        cut.append(name.substr(0, point.bytes));
        name.remove_prefix(point.bytes);
    }
    return cut;
}

std::u32string foldedName(std::string_view name) {
    std::u32string folded;
    while (!name.empty()) {
        const CodePoint point = decodeUtf8(name);
        folded += foldCase(point.code);
        name.remove_prefix(point.bytes);
    }
    return folded;
}

// The valid name, or the first of "NAME (2)", "NAME (3)", ... that nothing has taken.
std::string claimName(const std::string& valid, std::set<std::u32string>& taken) {
    // The insert both tests and reserves the name.
    if (taken.insert(foldedName(valid)).second) {
        return valid;
    }
    for (unsigned number = 2;; ++number) {
        const std::string suffix = " (" + std::to_string(number) + ")";
        // The suffix is ASCII, so its bytes equal its units: " (2)" leaves 27 units for the name,
        // " (10)" leaves 26.
        std::string candidate = cutToUnits(valid, MAX_SHEET_NAME_UNITS - suffix.size()) + suffix;
        if (taken.insert(foldedName(candidate)).second) {
            return candidate;
        }
    }
}

} // namespace

std::string validSheetName(std::string_view wish) {
    std::string clean;
    while (!wish.empty()) {
        const CodePoint point = decodeUtf8(wish);
        wish.remove_prefix(point.bytes);
        if (isForbidden(point.code)) {
            clean += '_';
        } else {
            appendUtf8(clean, point.code);
        }
    }
    // Cutting comes before the apostrophe checks because it can expose a new last character. Those
    // replacements are one for one, so the length still holds.
    clean = cutToUnits(clean, MAX_SHEET_NAME_UNITS);
    if (clean.empty()) {
        return std::string(EMPTY_NAME);
    }
    if (clean.front() == '\'') {
        clean.front() = '_';
    }
    if (clean.back() == '\'') {
        clean.back() = '_';
    }
    return clean;
}

std::vector<std::string> uniqueSheetNames(const std::vector<std::string>& wishes,
                                          const std::vector<bool>& keepsName) {
    std::set<std::u32string> taken{foldedName(RESERVED_NAME)};
    std::vector<std::string> names(wishes.size());
    const auto keeps = [&keepsName](std::size_t index) {
        return index < keepsName.size() && keepsName[index];
    };
    // With wishes "A" and "a" where only the second keeps its name, the first pass gives "a" and
    // the second gives "A (2)".
    for (const bool firstPass : {true, false}) {
        for (std::size_t index = 0; index < wishes.size(); ++index) {
            if (keeps(index) == firstPass) {
                names[index] = claimName(validSheetName(wishes[index]), taken);
            }
        }
    }
    return names;
}

} // namespace vrellix::spreadsheet
