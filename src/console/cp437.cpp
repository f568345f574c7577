// UTF-8 encoding of code page 437 glyphs.
#include "console/cp437.hpp"

namespace vrellix {

void appendGlyphUtf8(std::string& text, std::uint8_t byte) {
    const char16_t glyph = cp437Glyph(byte);
    if (glyph < 0x80) {
        text += static_cast<char>(glyph);
    } else if (glyph < 0x800) {
        text += static_cast<char>(0xC0 | (glyph >> 6));
        text += static_cast<char>(0x80 | (glyph & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | (glyph >> 12));
        text += static_cast<char>(0x80 | ((glyph >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (glyph & 0x3F));
    }
}

std::string cp437ToUtf8(std::string_view cp437Text) {
    std::string text;
    text.reserve(cp437Text.size() * 3);
    for (const char byte : cp437Text) {
        appendGlyphUtf8(text, static_cast<std::uint8_t>(byte));
    }
    return text;
}

} // namespace vrellix
