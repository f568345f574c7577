// The UTF-8 and UTF-16 forms of names and console text on Windows.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "text/wide_text_windows.hpp"

namespace vrellix {
namespace {

struct TextCase {
    std::string_view name;
    std::string_view utf8;
    std::wstring_view wide;
};

const TextCase ROUND_TRIPS[] = {
    {"ascii", "ROAD1.trk", L"ROAD1.trk"},
    {"two bytes", "\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9"},
    {"three bytes", "\xE2\x96\x88", L"\u2588"},
    {"four bytes, a surrogate pair", "\xF0\x9F\x8F\x81", L"\xD83C\xDFC1"},
    {"unpaired high surrogate", "a\xED\xA0\x80z", L"a\xD800z"},
    {"unpaired low surrogate", "\xED\xB0\x80", L"\xDC00"},
    {"empty", "", L""},
};

TEST(WideText, RoundTripsEveryName) {
    for (const TextCase& row : ROUND_TRIPS) {
        EXPECT_EQ(wideFromUtf8(row.utf8), row.wide) << row.name;
        EXPECT_EQ(utf8FromWide(row.wide), row.utf8) << row.name;
    }
}

TEST(WideText, BytesThatAreNoUtf8BecomeReplacementCharacters) {
    EXPECT_EQ(wideFromUtf8("a\xFFz"), L"a\uFFFDz");
    EXPECT_EQ(wideFromUtf8("\xC3"), L"\uFFFD");           // cut short
    EXPECT_EQ(wideFromUtf8("\xC0\xAF"), L"\uFFFD\uFFFD"); // an overlong "/"
    EXPECT_EQ(wideFromUtf8("\xE2\x41"), L"\uFFFD"
                                        L"A");            // a lead without its tail
    EXPECT_EQ(wideFromUtf8("a\xF0\x9F\x8F"), L"a\uFFFD"); // a sequence cut short is one
}

} // namespace
} // namespace vrellix
