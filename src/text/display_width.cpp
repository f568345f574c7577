// Display widths by ranges of code points. The zero-width ranges are kept to what terminals
// agree on: a character counted as none that a terminal draws on a column would make a row
// wider than it was measured, while a character counted as wide that is drawn narrow only
// leaves a column free.
#include "text/display_width.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "text/utf8.hpp"

namespace vrellix {
namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// In order of their first code point, for a binary search; none overlaps another.
constexpr std::array<Range, 33> ZERO_WIDTH = {{
    {.first = 0x0300, .last = 0x036F},   // combining diacritical marks
    {.first = 0x0483, .last = 0x0489},   // Cyrillic combining marks
    {.first = 0x0591, .last = 0x05BD},   // Hebrew points and accents
    {.first = 0x05BF, .last = 0x05BF},   //
    {.first = 0x05C1, .last = 0x05C2},   //
    {.first = 0x05C4, .last = 0x05C5},   //
    {.first = 0x05C7, .last = 0x05C7},   //
    {.first = 0x0610, .last = 0x061A},   // Arabic marks
    {.first = 0x064B, .last = 0x065F},   //
    {.first = 0x0670, .last = 0x0670},   //
    {.first = 0x06D6, .last = 0x06DC},   //
    {.first = 0x06DF, .last = 0x06E4},   //
    {.first = 0x06E7, .last = 0x06E8},   //
    {.first = 0x06EA, .last = 0x06ED},   //
    {.first = 0x0E31, .last = 0x0E31},   // Thai vowel signs and tone marks
    {.first = 0x0E34, .last = 0x0E3A},   //
    {.first = 0x0E47, .last = 0x0E4E},   //
    {.first = 0x1160, .last = 0x11FF},   // Hangul vowels and final consonants of a syllable
    {.first = 0x1AB0, .last = 0x1AFF},   // combining diacritical marks extended
    {.first = 0x1DC0, .last = 0x1DFF},   // combining diacritical marks supplement
    {.first = 0x200B, .last = 0x200F},   // zero-width space, joiners, directional marks
    {.first = 0x202A, .last = 0x202E},   // bidirectional embeddings and overrides
    {.first = 0x2060, .last = 0x2064},   // word joiner, invisible operators
    {.first = 0x2066, .last = 0x206F},   // bidirectional isolates, deprecated format characters
    {.first = 0x20D0, .last = 0x20FF},   // combining marks for symbols
    {.first = 0x302A, .last = 0x302D},   // ideographic tone marks
    {.first = 0x3099, .last = 0x309A},   // kana voicing marks
    {.first = 0xFE00, .last = 0xFE0F},   // variation selectors
    {.first = 0xFE20, .last = 0xFE2F},   // combining half marks
    {.first = 0xFEFF, .last = 0xFEFF},   // zero-width no-break space
    {.first = 0x1D167, .last = 0x1D169}, // musical combining marks
    {.first = 0xE0001, .last = 0xE007F}, // tags
    {.first = 0xE0100, .last = 0xE01EF}, // variation selectors supplement
}};

constexpr std::array<Range, 22> WIDE = {{
    {.first = 0x1100, .last = 0x115F},   // Hangul leading consonants
    {.first = 0x231A, .last = 0x231B},   // watch, hourglass
    {.first = 0x2329, .last = 0x232A},   // angle brackets
    {.first = 0x2E80, .last = 0x303E},   // CJK radicals, ideographic description, punctuation
    {.first = 0x3041, .last = 0x33FF},   // kana, bopomofo, Hangul compatibility, CJK symbols
    {.first = 0x3400, .last = 0x4DBF},   // CJK extension A
    {.first = 0x4E00, .last = 0x9FFF},   // CJK unified ideographs
    {.first = 0xA000, .last = 0xA4CF},   // Yi
    {.first = 0xA960, .last = 0xA97F},   // Hangul Jamo extended A
    {.first = 0xAC00, .last = 0xD7A3},   // Hangul syllables
    {.first = 0xF900, .last = 0xFAFF},   // CJK compatibility ideographs
    {.first = 0xFE10, .last = 0xFE19},   // vertical forms
    {.first = 0xFE30, .last = 0xFE6F},   // CJK compatibility forms, small form variants
    {.first = 0xFF00, .last = 0xFF60},   // full-width forms
    {.first = 0xFFE0, .last = 0xFFE6},   // full-width signs
    {.first = 0x16FE0, .last = 0x18CFF}, // Tangut, Khitan and their marks
    {.first = 0x1B000, .last = 0x1B2FF}, // kana supplement and extensions, Nushu
    {.first = 0x1F004, .last = 0x1F004}, // mahjong tile
    {.first = 0x1F0CF, .last = 0x1F0CF}, // playing card
    {.first = 0x1F200, .last = 0x1F2FF}, // enclosed ideographic supplement
    {.first = 0x1F300, .last = 0x1FAFF}, // pictographs, emoji, symbols
    {.first = 0x20000, .last = 0x3FFFD}, // CJK extensions B and later
}};

template <std::size_t N>
constexpr bool ordered(const std::array<Range, N>& ranges) {
    for (std::size_t i = 0; i < N; ++i) {
        if (ranges[i].first > ranges[i].last || (i > 0 && ranges[i - 1].last >= ranges[i].first)) {
            return false;
        }
    }
    return true;
}
static_assert(ordered(ZERO_WIDTH) && ordered(WIDE));

template <std::size_t N>
bool inRanges(char32_t code, const std::array<Range, N>& ranges) {
    const auto after =
        std::upper_bound(ranges.begin(), ranges.end(), code,
                         [](char32_t value, const Range& range) { return value < range.first; });
    return after != ranges.begin() && code <= std::prev(after)->last;
}

} // namespace

std::size_t codePointWidth(char32_t code) {
    if (code < 0x0300) {
        return 1;
    }
    if (inRanges(code, ZERO_WIDTH)) {
        return 0;
    }
    return inRanges(code, WIDE) ? 2 : 1;
}

std::size_t displayWidth(std::string_view utf8) {
    std::size_t width = 0;
    while (!utf8.empty()) {
        if (static_cast<std::uint8_t>(utf8.front()) < 0x80) {
            ++width;
            utf8.remove_prefix(1);
            continue;
        }
        const Utf8Sequence sequence = decodeUtf8(utf8);
        width += sequence.wellFormed ? codePointWidth(sequence.code) : 1;
        utf8.remove_prefix(sequence.length);
    }
    return width;
}

} // namespace vrellix
