// UTF-8 text of code page 437 bytes.
#include "text/cp437.hpp"

#include <array>

namespace vrellix {

std::string cp437ToUtf8(std::string_view cp437Text) {
    std::string text;
    // Reserves the longest glyph for every byte, so no append has to reallocate.
    text.reserve(cp437Text.size() * MAX_GLYPH_UTF8);
    std::array<char, MAX_GLYPH_UTF8> glyph{};
    for (const char byte : cp437Text) {
        text.append(glyph.data(), encodeGlyphUtf8(static_cast<std::uint8_t>(byte), glyph.data()));
    }
    return text;
}

// Differs from cp437ToUtf8 in one byte: zero stays a NUL character instead of going through
// encodeGlyphUtf8, so the result can hold NULs and only its size tells where it ends.
std::string recordText(std::string_view cp437Text) {
    std::string text;
    text.reserve(cp437Text.size());
    std::array<char, MAX_GLYPH_UTF8> glyph{};
    for (const char character : cp437Text) {
        const auto byte = static_cast<std::uint8_t>(character);
        if (byte == 0) {
            text.push_back('\0');
        } else {
            text.append(glyph.data(), encodeGlyphUtf8(byte, glyph.data()));
        }
    }
    return text;
}

} // namespace vrellix
