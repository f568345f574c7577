// Cell texts in one pass over their code points.
#include "spreadsheet/cell_text.hpp"

#include "spreadsheet/unicode_text.hpp"

namespace vrellix::spreadsheet {
namespace {

constexpr char32_t SYMBOL_FOR_NULL = 0x2400;
constexpr char32_t ELLIPSIS = 0x2026;
constexpr std::string_view ESCAPED_UNDERSCORE = "_x005F_";
constexpr std::size_t ESCAPE_LENGTH = 7; // "_xHHHH_"
constexpr char32_t LAST_OF_ONE_UNIT = 0xFFFF;

bool isHexDigit(char character) {
    return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f') ||
           (character >= 'A' && character <= 'F');
}

// Whether text starts with "_xHHHH_", which a reader would take for one escaped character.
bool startsWithEscapeForm(std::string_view text) {
    // The size is tested first, which makes the fixed indexes here and in the loop valid. The four
    // digits are at 2 to 5.
    if (text.size() < ESCAPE_LENGTH || text[0] != '_' || (text[1] != 'x' && text[1] != 'X') ||
        text[ESCAPE_LENGTH - 1] != '_') {
        return false;
    }
    for (std::size_t i = 2; i < ESCAPE_LENGTH - 1; ++i) {
        if (!isHexDigit(text[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

void cellText(std::string_view text, std::string& out) {
    out.clear();
    std::size_t units = 0;
    // Each piece is appended whole or not at all, so that the ellipsis still fits.
    const auto fits = [&units](std::size_t more) { return units + more <= MAX_CELL_UNITS - 1; };
    while (!text.empty()) {
        const CodePoint point = decodeUtf8(text);
        std::string_view piece;
        std::string spelled;
        // A character past U+FFFF is two units of UTF-16, as spreadsheet programs count.
        std::size_t pieceUnits = point.code > LAST_OF_ONE_UNIT ? 2 : 1;
        if (point.code == '_' && startsWithEscapeForm(text)) {
            piece = ESCAPED_UNDERSCORE;
            pieceUnits = ESCAPE_LENGTH;
        } else if (point.code == 0xFFFE || point.code == 0xFFFF) {
            spelled = point.code == 0xFFFE ? "_xFFFE_" : "_xFFFF_";
            pieceUnits = ESCAPE_LENGTH;
        } else if (point.code == 0) {
            appendUtf8(spelled, SYMBOL_FOR_NULL);
        } else if (!point.valid) {
            appendUtf8(spelled, REPLACEMENT_CHARACTER);
        } else {
            piece = text.substr(0, point.bytes);
        }
        if (!spelled.empty()) {
            piece = spelled;
        }
        const bool last = point.bytes == text.size();
        if (!fits(pieceUnits) && !(last && units + pieceUnits <= MAX_CELL_UNITS)) {
            appendUtf8(out, ELLIPSIS);
            return;
        }
        out += piece;
        units += pieceUnits;
        text.remove_prefix(point.bytes);
    }
}

} // namespace vrellix::spreadsheet
