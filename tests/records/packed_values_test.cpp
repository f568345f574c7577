// The packed form of a record's parts: numbers at the edges of each byte count and texts come back
// as they went in, and bytes that end too soon, run past 64 bits or past the type asked for are
// refused without being taken.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "records/packed_values.hpp"

namespace vrellix::records {
namespace {

struct NumberCase {
    std::uint64_t value;
    std::size_t bytes; // as packed
};

constexpr NumberCase NUMBER_CASES[] = {
    {0, 1},
    {127, 1},
    {128, 2},
    {16'383, 2},
    {16'384, 3},
    {std::uint64_t{UINT32_MAX}, 5},
    {std::numeric_limits<std::uint64_t>::max(), 10},
};

TEST(PackedValues, NumbersAndTextsComeBackAsTheyWentIn) {
    for (const NumberCase& row : NUMBER_CASES) {
        std::string packed;
        appendPackedNumber(packed, row.value);
        EXPECT_EQ(packed.size(), row.bytes) << row.value;
        PackedReader reader(packed);
        std::uint64_t read = 1;
        EXPECT_TRUE(reader.number(read));
        EXPECT_EQ(read, row.value);
        EXPECT_TRUE(reader.rest().empty());
    }
    std::string packed;
    const std::string long_text(300, '\xff');
    appendPackedByte(packed, 0x80);
    appendPackedText(packed, "");
    appendPackedText(packed, long_text);
    appendPackedText(packed, std::string_view("\0a", 2));
    PackedReader reader(packed);
    std::uint8_t byte = 0;
    std::string_view empty = "x";
    std::string_view long_read;
    std::string_view with_nul;
    ASSERT_TRUE(reader.byte(byte) && reader.text(empty) && reader.text(long_read) &&
                reader.text(with_nul));
    EXPECT_EQ(byte, 0x80);
    EXPECT_EQ(empty, "");
    EXPECT_EQ(long_read, long_text);
    EXPECT_EQ(with_nul, std::string_view("\0a", 2));
    EXPECT_TRUE(reader.rest().empty());
}

struct BrokenCase {
    std::string_view bytes;
    std::string_view why;
};

constexpr BrokenCase BROKEN_NUMBERS[] = {
    {"", "no byte"},
    {"\x80", "ends after a byte that says more follow"},
    {"\xff\xff\xff\xff\xff\xff\xff\xff\xff\x02", "holds a 65th bit"},
    {"\xff\xff\xff\xff\xff\xff\xff\xff\xff\x80\x01", "runs past ten bytes"},
};

TEST(PackedValues, BrokenBytesAreRefusedAndLeftAsTheyWere) {
    for (const BrokenCase& row : BROKEN_NUMBERS) {
        PackedReader reader(row.bytes);
        std::uint64_t value = 0;
        EXPECT_FALSE(reader.number(value)) << row.why;
        EXPECT_EQ(reader.rest(), row.bytes) << row.why;
    }
    std::string past_uint32;
    appendPackedNumber(past_uint32, std::uint64_t{UINT32_MAX} + 1);
    PackedReader narrow(past_uint32);
    std::uint32_t small = 0;
    EXPECT_FALSE(narrow.number(small)) << "a number past what its type holds";
    EXPECT_EQ(narrow.rest(), past_uint32);

    std::string text;
    appendPackedText(text, "four");
    text.pop_back(); // one byte short of the length it says
    PackedReader reader(text);
    std::string_view read;
    EXPECT_FALSE(reader.text(read));
    EXPECT_EQ(reader.rest(), text);
    std::uint8_t byte = 0;
    PackedReader empty("");
    EXPECT_FALSE(empty.byte(byte));
}

} // namespace
} // namespace vrellix::records
