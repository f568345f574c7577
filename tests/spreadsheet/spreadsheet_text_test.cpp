// The spreadsheet writer's text rules: sheet names as spreadsheet programs accept them, and
// cell texts that read back as they were written.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "spreadsheet/cell_text.hpp"
#include "spreadsheet/sheet_names.hpp"

namespace vrellix::spreadsheet {
namespace {

using namespace std::string_literals;

// wish is the name asked for, name the one that the sheet must get.
struct NameCase {
    std::string_view proves;
    std::string wish;
    std::string name;
};

// The limit of 31 counts UTF-16 units, not bytes: the accented word and its space are 9, which
// leaves 22 for the x's. Thirty x's and a character of two units would make 32, so that character
// goes as a whole and 30 remain. The row with "'yz" fixes an order: the cut comes before the look
// at the ends, because only the cut makes the apostrophe the last character. The literal after
// \xFF is split because a following b would be read as part of the hex escape.
const NameCase NAME_CASES[] = {
    {"a plain name is kept", "OVAL", "OVAL"},
    {"spaces and digits are kept", "Road 1 (night)", "Road 1 (night)"},
    {"every forbidden character becomes _", "a/b\\c:d*e?f[g]h", "a_b_c_d_e_f_g_h"},
    {"control characters and U+0000 become _", "a\x01\x1f\x7f"s + '\0' + "b", "a____b"},
    {"an apostrophe at either end becomes _", "'quoted'", "_quoted_"},
    {"an apostrophe inside is kept", "it's", "it's"},
    {"31 characters are kept", std::string(31, 'x'), std::string(31, 'x')},
    {"a longer name is cut to 31", std::string(40, 'x'), std::string(31, 'x')},
    {"two-byte characters count once", "\u00C5ngstr\u00F6m " + std::string(30, 'x'),
     "\u00C5ngstr\u00F6m " + std::string(22, 'x')},
    {"a character beyond U+FFFF counts twice and is never split",
     std::string(30, 'x') + "\xF0\x9F\x8F\x81", std::string(30, 'x')},
    {"an apostrophe that the cut leaves at the end becomes _", std::string(30, 'x') + "'yz",
     std::string(30, 'x') + "_"},
    {"bytes that are no UTF-8 become U+FFFD",
     "a\xFF"
     "b",
     "a\uFFFD"
     "b"},
    {"an empty name gets one", "", "(no name)"},
};

TEST(SheetNameTest, IsMadeValid) {
    for (const NameCase& row : NAME_CASES) {
        EXPECT_EQ(validSheetName(row.wish), row.name) << row.proves;
    }
}

// keepsName runs parallel to wishes, by index; left empty, it means that no sheet has a prior
// claim to its name.
struct UniqueCase {
    std::string_view proves;
    std::vector<std::string> wishes;
    std::vector<bool> keepsName;
    std::vector<std::string> names;
};

// The suffix counts towards the 31 characters: " (2)" takes 4, so 27 x's are left. For "A (2)",
// "A", "A" the third wish finds both "A" and "A (2)" taken and gets "A (3)". In the last row the
// second sheet is served first, yet the results stay in the order of the wishes.
const UniqueCase UNIQUE_CASES[] = {
    {"distinct names are kept", {"OVAL", "HILLS"}, {}, {"OVAL", "HILLS"}},
    {"a clash is numbered", {"OVAL", "OVAL", "OVAL"}, {}, {"OVAL", "OVAL (2)", "OVAL (3)"}},
    {"names differing in case clash", {"Oval", "OVAL"}, {}, {"Oval", "OVAL (2)"}},
    {"so do accented letters", {"\u00C5SA", "\u00E5sa"}, {}, {"\u00C5SA", "\u00E5sa (2)"}},
    {"and Greek and Cyrillic ones",
     {"\u0394\u0416", "\u03B4\u0436"},
     {},
     {"\u0394\u0416", "\u03B4\u0436 (2)"}},
    {"History is never a sheet's name", {"history"}, {}, {"history (2)"}},
    {"a numbered name is cut to fit",
     {std::string(31, 'x'), std::string(35, 'x')},
     {},
     {std::string(31, 'x'), std::string(27, 'x') + " (2)"}},
    {"names equal once cleaned clash", {"a/b", "a:b"}, {}, {"a_b", "a_b (2)"}},
    {"a number already taken is skipped", {"A (2)", "A", "A"}, {}, {"A (2)", "A", "A (3)"}},
    {"a sheet that keeps its name is named first",
     {"Replays", "Replays"},
     {false, true},
     {"Replays (2)", "Replays"}},
};

TEST(SheetNameTest, IsUnique) {
    for (const UniqueCase& row : UNIQUE_CASES) {
        EXPECT_EQ(uniqueSheetNames(row.wishes, row.keepsName), row.names) << row.proves;
    }
}

struct TextCase {
    std::string_view proves;
    std::string text;
    std::string cell;
};

// Readers of the file format take _x0041_ as an escape for one character, so a literal one has its
// first underscore written as _x005F_ and reads back unchanged. Broken UTF-8 is replaced byte by
// byte: the three bytes of an encoded surrogate give three U+FFFD, while the "(" after a lone \xC3
// is kept. The s suffix is needed where a text holds zero bytes, which would otherwise end it.
const TextCase TEXT_CASES[] = {
    {"plain text is kept", "Felix \u00C5ngstr\u00F6m", "Felix \u00C5ngstr\u00F6m"},
    {"what looks like a formula or a number is kept", "=1+1 007 1E3", "=1+1 007 1E3"},
    {"U+0000 becomes U+2400", "\0\0AB"s, "\u2400\u2400AB"},
    {"other control characters are left to libxlsxwriter", "a\x01\t\n\rb", "a\x01\t\n\rb"},
    {"a literal escape form keeps its underscore", "_x0041_", "_x005F_x0041_"},
    {"in either case of x and hex", "_X00e9_ and _x00E9_", "_x005F_X00e9_ and _x005F_x00E9_"},
    {"text that only resembles it is kept", "_x004_ _x00G1_ x0041_ _x0041",
     "_x004_ _x00G1_ x0041_ _x0041"},
    {"U+FFFE and U+FFFF are escaped", "a\uFFFE\uFFFFb", "a_xFFFE__xFFFF_b"},
    {"bytes that are no UTF-8 become U+FFFD", "a\xFF\xC3(\xED\xA0\x80",
     "a\uFFFD\uFFFD(\uFFFD\uFFFD\uFFFD"},
    {"an overlong form is no UTF-8", "\xC0\xAF", "\uFFFD\uFFFD"},
};

TEST(CellTextTest, HoldsWhatWasWritten) {
    // One string serves all rows on purpose: cellText has to replace what it holds, and text left
    // over from the row before would show up as a mismatch.
    std::string cell;
    for (const TextCase& row : TEXT_CASES) {
        cellText(row.text, cell);
        EXPECT_EQ(cell, row.cell) << row.proves;
    }
}

// std::string's own repeat constructor takes a single char, and an emoji is four bytes in UTF-8.
std::string repeated(std::string_view text, std::size_t times) {
    std::string all;
    for (std::size_t i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

TEST(CellTextTest, IsCutToWhatACellHolds) {
    const std::string ellipsis = "\u2026";
    struct LengthCase {
        std::string_view proves;
        std::string text;
        std::string cell;
    };
    const std::string full(MAX_CELL_UNITS, 'x');
    // A cut text gives up room for the ellipsis, which is one unit itself. 16,383 emoji take
    // 32,766 units and the ellipsis makes 32,767; another emoji would not fit. In the last row
    // three units are free before the ellipsis, too few for the escape, so the cell ends up
    // shorter than the limit rather than with half an escape.
    const LengthCase cases[] = {
        {"a text that fills a cell is kept", full, full},
        {"one character more is cut, with an ellipsis", full + "y",
         full.substr(0, MAX_CELL_UNITS - 1) + ellipsis},
        {"characters are counted, not bytes", std::string(MAX_CELL_UNITS - 1, 'x') + "\u00E9",
         std::string(MAX_CELL_UNITS - 1, 'x') + "\u00E9"},
        {"a character past U+FFFF takes two units",
         std::string(MAX_CELL_UNITS - 2, 'x') + "\U0001F3CE",
         std::string(MAX_CELL_UNITS - 2, 'x') + "\U0001F3CE"},
        {"and is cut whole", std::string(MAX_CELL_UNITS - 1, 'x') + "\U0001F3CE",
         std::string(MAX_CELL_UNITS - 1, 'x') + ellipsis},
        {"emoji alone: 16,383 of them and the ellipsis", repeated("\U0001F3CE", 16400),
         repeated("\U0001F3CE", 16383) + ellipsis},
        {"an escape is never split by the cut", std::string(MAX_CELL_UNITS - 4, 'x') + "_x0041_",
         std::string(MAX_CELL_UNITS - 4, 'x') + ellipsis},
    };
    std::string cell;
    for (const LengthCase& row : cases) {
        cellText(row.text, cell);
        EXPECT_EQ(cell, row.cell) << row.proves;
    }
}

} // namespace
} // namespace vrellix::spreadsheet
