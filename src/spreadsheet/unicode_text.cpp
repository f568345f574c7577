// UTF-8 decoding as the standard defines it (no overlong forms, no surrogates, nothing above
// U+10FFFF), display widths as text/display_width counts them, and case folding by ranges
// of code points.
#include "spreadsheet/unicode_text.hpp"

#include <array>
#include <cstdint>

#include "text/display_width.hpp"
#include "text/utf8.hpp"

namespace vrellix::spreadsheet {
namespace {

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
        width += codePointWidth(point.code);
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
