// The bytes the console sends: code page 437 glyphs in UTF-8 and the palette's escape sequences.
#include <string_view>

#include <gtest/gtest.h>

#include "console/terminal_colours.hpp"
#include "text/cp437.hpp"

namespace vrellix {
namespace {

struct GlyphCase {
    std::uint8_t byte;
    std::string_view utf8;
};

constexpr GlyphCase GLYPH_CASES[] = {
    {0x00, " "},                        // a blank cell
    {0x01, "\u263A"}, {0x07, "\u2022"}, // the glyph; acting as a bell is the console's business
    {0x1B, "\u2190"},                   // ESC never reaches a terminal raw
    {0x41, "A"},      {0x60, "`"},      {0x7F, "\u2302"}, {0x80, "\u00C7"}, // two UTF-8 bytes
    {0xDB, "\u2588"}, // the full block of the samples
    {0xE1, "\u03B2"}, // beta, which also serves as sharp s
    {0xFF, "\u00A0"},
};

TEST(Cp437, GlyphsInUtf8) {
    for (const GlyphCase& row : GLYPH_CASES) {
        EXPECT_EQ(cp437ToUtf8(std::string(1, static_cast<char>(row.byte))), row.utf8)
            << "byte " << +row.byte;
    }
    EXPECT_EQ(cp437ToUtf8("a\xDB\x1B"), "a\u2588\u2190");
}

TEST(Cp437, EveryGlyphIsPrintable) {
    // No byte maps to a control character, so nothing from a replay can steer a terminal.
    for (int byte = 0; byte < 256; ++byte) {
        const char16_t glyph = cp437Glyph(static_cast<std::uint8_t>(byte));
        EXPECT_TRUE(glyph >= 0x20 && !(glyph >= 0x7F && glyph < 0xA0)) << "byte " << byte;
    }
}

TEST(TerminalColours, PcPaletteInTerminalOrder) {
    constexpr std::string_view EXPECTED[16] = {
        "\x1b[30m", "\x1b[34m", "\x1b[32m", "\x1b[36m", "\x1b[31m", "\x1b[35m",
        "\x1b[33m", "\x1b[37m", "\x1b[90m", "\x1b[94m", "\x1b[92m", "\x1b[96m",
        "\x1b[91m", "\x1b[95m", "\x1b[93m", "\x1b[97m",
    };
    for (int palette = 0; palette < 16; ++palette) {
        EXPECT_EQ(terminalForeground(palette), EXPECTED[palette]) << palette;
    }
    EXPECT_EQ(TERMINAL_DEFAULT_FOREGROUND, "\x1b[39m");
}

} // namespace
} // namespace vrellix
