// UTF-8 text of code page 437 bytes.
#include "console/cp437.hpp"

#include <array>

namespace vrellix {

// Converts one byte at a time through a single scratch buffer, reserving MAX_GLYPH_UTF8 per input
// byte up front to spare repeated growth.
std::string cp437ToUtf8(std::string_view cp437Text) {
    std::string text;
    text.reserve(cp437Text.size() * MAX_GLYPH_UTF8);
    std::array<char, MAX_GLYPH_UTF8> glyph{};
    for (const char byte : cp437Text) {
        text.append(glyph.data(), encodeGlyphUtf8(static_cast<std::uint8_t>(byte), glyph.data()));
    }
    return text;
}

} // namespace vrellix
