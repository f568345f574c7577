// The bytes the console sends: code page 437 glyphs in UTF-8 and the palette's escape sequences;
// how UTF-8 is read, which decides what the records and the table make of any bytes; and the
// columns a text takes on a terminal, which the table is measured by.
#include <string_view>

#include <gtest/gtest.h>

#include "console/terminal_colours.hpp"
#include "text/cp437.hpp"
#include "text/display_width.hpp"
#include "text/utf8.hpp"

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

struct Utf8Case {
    std::string_view name;
    std::string_view bytes;
    bool wellFormed;
    std::size_t length; // of the sequence, or of the part one U+FFFD replaces
    char32_t code;
};

constexpr char32_t NONE = REPLACEMENT_CHARACTER;

constexpr Utf8Case UTF8_CASES[] = {
    {"ASCII", "Az", true, 1, 'A'},
    {"a zero byte", std::string_view("\0z", 2), true, 1, 0},
    {"two bytes", "\xC3\xA9", true, 2, 0xE9},
    {"three bytes", "\xE2\x96\x88", true, 3, 0x2588},
    {"four bytes", "\xF0\x9F\x8F\x81", true, 4, 0x1F3C1},
    {"the last code point", "\xF4\x8F\xBF\xBF", true, 4, 0x10FFFF},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, 1, NONE},
    {"a lead that never starts one", "\xF5\x80\x80\x80", false, 1, NONE},
    {"overlong in two bytes", "\xC0\xAF", false, 1, NONE},
    {"overlong in two bytes, C1", "\xC1\xBF", false, 1, NONE},
    {"overlong in three bytes", "\xE0\x80\xAF", false, 1, NONE},
    {"overlong in four bytes", "\xF0\x80\x80\xAF", false, 1, NONE},
    {"a stray continuation byte", "\x80z", false, 1, NONE},
    {"a surrogate", "\xED\xA0\x80", false, 1, NONE},
    {"cut short after two of three", "\xE2\x96", false, 2, NONE},
    {"cut short after three of four", "\xF0\x9F\x8F", false, 3, NONE},
    {"a lead before ASCII", "\xE2\x41", false, 1, NONE},
    {"two of three before another lead", "\xE2\x96\xC3\xA9", false, 2, NONE},
};

TEST(Utf8, EachSequenceOrThePartThatIsNone) {
    for (const Utf8Case& row : UTF8_CASES) {
        const Utf8Sequence sequence = decodeUtf8(row.bytes);
        EXPECT_EQ(sequence.wellFormed, row.wellFormed) << row.name;
        EXPECT_EQ(sequence.length, row.length) << row.name;
        EXPECT_EQ(sequence.code, row.code) << row.name;
        EXPECT_EQ(isUtf8(row.bytes.substr(0, row.length)), row.wellFormed) << row.name;
    }
}

TEST(Utf8, SurrogatesKeptForWindowsNames) {
    EXPECT_EQ(decodeUtf8("\xED\xA0\x80", Surrogates::Kept).code, 0xD800U);
    EXPECT_EQ(decodeUtf8("\xED\xBF\xBF", Surrogates::Kept).code, 0xDFFFU);
    EXPECT_FALSE(decodeUtf8("\xED\xC0\x80", Surrogates::Kept).wellFormed);
    EXPECT_FALSE(decodeUtf8("\xE0\x80\x80", Surrogates::Kept).wellFormed); // still no overlong
}

TEST(Utf8, EachPartThatIsNoneBecomesOneReplacementCharacter) {
    const struct {
        std::string_view bytes;
        std::string_view valid;
    } rows[] = {
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"caf\xE9", "caf\uFFFD"},
        {"a\xE2\x96z", "a\uFFFDz"},             // one for the sequence cut short
        {"\xF0\x80\x80", "\uFFFD\uFFFD\uFFFD"}, // no sequence starts F0 80
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"}, // nor ED A0, a surrogate
        {std::string_view("\0\x7F", 2), std::string_view("\0\x7F", 2)}, // controls stay
    };
    for (const auto& row : rows) {
        EXPECT_EQ(validUtf8(row.bytes), row.valid) << row.bytes;
    }
}

struct WidthCase {
    std::string_view text;
    std::size_t columns;
};

constexpr WidthCase WIDTH_CASES[] = {
    {"", 0},
    {"Lamborghini Countach", 20},
    {"\u2588\u2588\u2588 \u2260\u2026", 6},  // blocks, the mark of another track, the ellipsis
    {"\u6771\u4EAC/\uB808\uC774\uC2A4", 11}, // CJK and Hangul syllables: two columns each
    {"\uFF21\uFF22", 4},                     // full-width Latin letters
    {"\U0001F3C1 flag", 7},                  // a pictograph outside the BMP
    {"\U00020000", 2},                       // CJK extension B
    {"Ame\u0301lie", 6},                     // a combining acute accent takes none
    {"\u0627\u064E", 1},                     // an Arabic letter and its vowel mark
    {"a\u200Db\u202Ec\uFEFFd", 4},           // joiner, override, zero-width no-break space
    {"\u304B\u3099", 2},                     // kana and its combining voicing mark
    {"\xE2\x96", 1},                         // a cut sequence: one replacement glyph
    {"\xFF\xC0\xAF", 3},                     // stray bytes and an overlong form, one each
};

TEST(DisplayWidth, ColumnsOfTexts) {
    for (const WidthCase& row : WIDTH_CASES) {
        EXPECT_EQ(displayWidth(row.text), row.columns) << row.text;
    }
}

TEST(DisplayWidth, EveryCodePage437GlyphTakesOneColumn) {
    for (int byte = 0; byte < 256; ++byte) {
        const std::string glyph = cp437ToUtf8(std::string(1, static_cast<char>(byte)));
        EXPECT_EQ(displayWidth(glyph), 1U) << "byte " << byte;
    }
}

} // namespace
} // namespace vrellix
