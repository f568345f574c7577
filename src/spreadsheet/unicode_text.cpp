// UTF-8 decoding as the standard defines it (no overlong forms, no surrogates, nothing above
// U+10FFFF), display widths and case folding by ranges of code points.
#include "spreadsheet/unicode_text.hpp"

#include <array>
#include <cstdint>

#include "text/utf8.hpp"

namespace vrellix::spreadsheet {
namespace {

struct Range {
    char32_t first;
    char32_t last;
};

constexpr std::array<Range, 12> WIDE_RANGES = {{
    {.first = 0x1100, .last = 0x115F},   // Hangul leading consonants
    {.first = 0x2E80, .last = 0x303E},   // CJK radicals, punctuation
    {.first = 0x3041, .last = 0x33FF},   // kana, CJK symbols
    {.first = 0x3400, .last = 0x4DBF},   // CJK extension A
    {.first = 0x4E00, .last = 0x9FFF},   // CJK ideographs
    {.first = 0xA000, .last = 0xA4CF},   // Yi
    {.first = 0xAC00, .last = 0xD7A3},   // Hangul syllables
    {.first = 0xF900, .last = 0xFAFF},   // CJK compatibility ideographs
    {.first = 0xFE30, .last = 0xFE4F},   // CJK compatibility forms
    {.first = 0xFF00, .last = 0xFF60},   // full-width forms
    {.first = 0x1F300, .last = 0x1FAFF}, // pictographs and emoji
    {.first = 0x20000, .last = 0x3FFFD}, // CJK extensions B and later
}};

constexpr std::array<Range, 4> COMBINING_RANGES = {{
    {.first = 0x0300, .last = 0x036F},
    {.first = 0x1AB0, .last = 0x1AFF},
    {.first = 0x1DC0, .last = 0x1DFF},
    {.first = 0x20D0, .last = 0x20FF},
}};

template <std::size_t N>
bool inRanges(char32_t code, const std::array<Range, N>& ranges) {
    for (const Range& range : ranges) {
        if (code >= range.first && code <= range.last) {
            return true;
        }
    }
    return false;
}

bool isContinuation(std::uint8_t byte) {
    return (byte & 0xC0U) == 0x80U;
}

} // namespace

CodePoint decodeUtf8(std::string_view text) {
    const auto lead = static_cast<std::uint8_t>(text.front());
    if (lead < 0x80) {
        return {.code = lead, .bytes = 1, .valid = true};
    }
    std::size_t length = 0;
    char32_t code = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0U) == 0xC0U) {
        length = 2;
        code = lead & 0x1FU;
        smallest = 0x80;
    } else if ((lead & 0xF0U) == 0xE0U) {
        length = 3;
        code = lead & 0x0FU;
        smallest = 0x800;
    } else if ((lead & 0xF8U) == 0xF0U) {
        length = 4;
        code = lead & 0x07U;
        smallest = 0x10000;
    } else {
        return {.code = REPLACEMENT_CHARACTER, .bytes = 1, .valid = false};
    }
    if (text.size() < length) {
        return {.code = REPLACEMENT_CHARACTER, .bytes = 1, .valid = false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if (!isContinuation(byte)) {
            return {.code = REPLACEMENT_CHARACTER, .bytes = 1, .valid = false};
        }
        code = (code << 6) | (byte & 0x3FU);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return {.code = REPLACEMENT_CHARACTER, .bytes = 1, .valid = false};
    }
    return {.code = code, .bytes = length, .valid = true};
}

void appendUtf8(std::string& out, char32_t code) {
    std::array<char, MAX_UTF8_BYTES> bytes{};
    out.append(bytes.data(), encodeUtf8(code, bytes.data()));
}

std::size_t displayWidth(std::string_view text) {
    std::size_t width = 0;
    while (!text.empty()) {
        const CodePoint point = decodeUtf8(text);
        text.remove_prefix(point.bytes);
        if (inRanges(point.code, WIDE_RANGES)) {
            width += 2;
        } else if (!inRanges(point.code, COMBINING_RANGES)) {
            width += 1;
        }
    }
    return width;
}

char32_t foldCase(char32_t code) {
    const bool even = code % 2 == 0;
    if ((code >= 'A' && code <= 'Z') || (code >= 0xC0 && code <= 0xDE && code != 0xD7)) {
        return code + 0x20; // ASCII and Latin-1 (not the multiplication sign)
    }
    if ((code >= 0x100 && code <= 0x137) || (code >= 0x14A && code <= 0x177)) {
        return even ? code + 1 : code; // Latin Extended-A: upper case on even code points
    }
    if ((code >= 0x139 && code <= 0x148) || (code >= 0x179 && code <= 0x17E)) {
        return even ? code : code + 1; // ... and on odd ones here
    }
    if (code == 0x178) {
        return 0xFF; // Y with diaeresis
    }
    if (code >= 0x391 && code <= 0x3A9 && code != 0x3A2) {
        return code + 0x20; // Greek
    }
    if (code >= 0x410 && code <= 0x42F) {
        return code + 0x20; // Cyrillic
    }
    if (code >= 0x400 && code <= 0x40F) {
        return code + 0x50;
    }
    return code;
}

} // namespace vrellix::spreadsheet
