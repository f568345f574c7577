// Replay decoding over bytes, both layouts: fields, layout test, finish test, and where a replay
// cut short falls short.
#include <gtest/gtest.h>

#include "replay/replay_decoder.hpp"
#include "support/replay_builder.hpp"

namespace vrellix {
namespace {

using testing::ReplayBuilder;

ReplayInfo decode(const std::vector<std::uint8_t>& bytes) {
    const ReplayDecoding decoding = decodeReplay(bytes);
    EXPECT_EQ(decoding.shortfall, Shortfall::None) << bytes.size() << " bytes";
    return decoding.info;
}

TEST(ReplayDecoder, ReadsEveryFieldOfBothLayouts) {
    for (const HeaderLayout layout : {HeaderLayout::Header24, HeaderLayout::Header26}) {
        ReplayBuilder builder;
        builder.layout = layout;
        builder.playerCar = "JAGU";
        builder.playerColour = 3;
        builder.playerGear = 1;
        builder.opponent = 4;
        builder.opponentCar = "AUDI";
        builder.opponentColour = 0xFE; // bytes of 0x80 and above are unsigned
        builder.opponentGear = 0x80;
        builder.trackName = "\xE9T\x01M";
        builder.frameCount = 0x1FF; // both count bytes matter
        const ReplayInfo info = decode(builder.bytes());
        EXPECT_EQ(info.layout, layout);
        EXPECT_EQ(info.playerCar, "JAGU");
        EXPECT_EQ(info.playerColour, 3);
        EXPECT_EQ(info.playerGear, 1);
        EXPECT_EQ(info.opponent, 4);
        EXPECT_EQ(info.opponentCar, "AUDI");
        EXPECT_EQ(info.opponentColour, 0xFE);
        EXPECT_EQ(info.opponentGear, 0x80);
        EXPECT_EQ(info.trackName, "\xE9T\x01M");
        EXPECT_EQ(info.frameCount, 0x1FF);
        EXPECT_FALSE(info.finished);
        EXPECT_EQ(info.raceTime, "00:25.55");
    }
}

TEST(ReplayDecoder, LeavesTheOpponentEmptyWithoutOne) {
    ReplayBuilder builder;
    builder.opponent = 0;
    builder.opponentCar = "AUDI";
    builder.opponentColour = 3;
    const ReplayInfo info = decode(builder.bytes());
    EXPECT_EQ(info.opponent, 0);
    EXPECT_EQ(info.opponentCar, "");
    EXPECT_EQ(info.opponentColour, 0);
    EXPECT_EQ(info.opponentGear, 0);
}

TEST(ReplayDecoder, TakesTextFieldsAsStored) {
    struct NameCase {
        std::string stored;
        std::string shown;
    };
    const NameCase rows[] = {
        {"ABCDEFGH", "ABCDEFGH"},          // eight bytes, no zero: whole
        {std::string("\0BCD", 4), ""},     // first byte zero: empty
        {std::string("AB\0DEF", 6), "AB"}, // cut before the first zero
    };
    for (const NameCase& row : rows) {
        ReplayBuilder builder;
        builder.trackName = row.stored;
        EXPECT_EQ(decode(builder.bytes()).trackName, row.shown);
    }
    ReplayBuilder builder;
    builder.playerCar = std::string("FG\0O", 4); // identifiers keep their zero bytes
    EXPECT_EQ(decode(builder.bytes()).playerCar, std::string("FG\0O", 4));
}

TEST(ReplayDecoder, TellsTheLayoutsApart) {
    struct LayoutCase {
        std::uint8_t byte22;
        std::uint8_t byte23;
        HeaderLayout layout;
    };
    constexpr LayoutCase rows[] = {
        {20, 0, HeaderLayout::Header26},   {20, 1, HeaderLayout::Header24},
        {21, 0, HeaderLayout::Header24},   {0, 20, HeaderLayout::Header24},
        {0x94, 0, HeaderLayout::Header24}, // 20 with the top bit set is not 20
    };
    for (const LayoutCase& row : rows) {
        std::array<std::uint8_t, 24> header{};
        header[22] = row.byte22;
        header[23] = row.byte23;
        EXPECT_EQ(detectLayout(header), row.layout) << +row.byte22 << " " << +row.byte23;
    }
    // A 24-byte header whose count is exactly 20 is read as the other layout.
    ReplayBuilder builder;
    builder.layout = HeaderLayout::Header24;
    builder.frameCount = 20;
    auto bytes = builder.bytes();
    const std::uint16_t countFromBlock = static_cast<std::uint16_t>(bytes[24] | bytes[25] << 8);
    bytes.resize(frameDataOffset(HeaderLayout::Header26) + countFromBlock, 1);
    const ReplayInfo info = decode(bytes);
    EXPECT_EQ(info.layout, HeaderLayout::Header26);
    EXPECT_EQ(info.frameCount, countFromBlock); // the first two bytes of the track block
}

TEST(ReplayDecoder, FinishTestLooksAtTheLastTwentyFrames) {
    for (const HeaderLayout layout : {HeaderLayout::Header24, HeaderLayout::Header26}) {
        ReplayBuilder builder;
        builder.layout = layout;
        builder.frameCount = 1254;
        builder.finished = true;
        const auto finished = builder.bytes();
        EXPECT_TRUE(decode(finished).finished);
        EXPECT_EQ(decode(finished).raceTime, "01:01.70 (finished)");

        // One moving frame anywhere in the tail, first or last, means not finished.
        for (const std::size_t fromEnd : {std::size_t{1}, std::size_t{20}}) {
            auto moving = finished;
            moving[moving.size() - fromEnd] = 1;
            EXPECT_FALSE(decode(moving).finished) << fromEnd;
        }
        // The frame just before the tail does not count.
        auto before = finished;
        before[before.size() - 21] = 1;
        EXPECT_TRUE(decode(before).finished);
    }
}

TEST(ReplayDecoder, FewerThanTwentyFramesAreNeverFinished) {
    ReplayBuilder builder;
    builder.frameCount = 5;
    auto bytes = builder.bytes();
    bytes.resize(26 + 100); // the finish test reads nothing, so the file may end in the block
    const ReplayDecoding decoding = decodeReplay(bytes);
    EXPECT_EQ(decoding.shortfall, Shortfall::TrackBlock);
    EXPECT_FALSE(decoding.info.finished);
    EXPECT_EQ(decoding.info.raceTime, "00:00.25");
    EXPECT_EQ(decoding.trackBlock.size(), 100U);
}

TEST(ReplayDecoder, LargeCountsReachFarIntoTheFile) {
    ReplayBuilder builder;
    builder.frameCount = 40000; // frame data ending past offset 32767
    builder.finished = true;
    EXPECT_TRUE(decode(builder.bytes()).finished);
}

TEST(ReplayDecoder, TellsWhereTheBytesFallShort) {
    ReplayBuilder finished;
    finished.finished = true;
    const auto full = finished.bytes();
    ReplayBuilder shortLayout;
    shortLayout.layout = HeaderLayout::Header24;
    const auto fullShort = shortLayout.bytes();
    const auto prefix = [](const std::vector<std::uint8_t>& bytes, std::size_t size) {
        return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(size));
    };
    struct CutCase {
        std::vector<std::uint8_t> bytes;
        Shortfall shortfall;
        std::size_t blockBytes;
    };
    const CutCase rows[] = {
        {{}, Shortfall::Header, 0},
        {prefix(full, 22), Shortfall::Header, 0}, // inside the layout test
        {prefix(full, 25), Shortfall::Header, 0}, // inside a 26-byte header
        {prefix(fullShort, 23), Shortfall::Header, 0},
        {prefix(fullShort, 24), Shortfall::FinishTest, 0}, // a whole header, nothing after it
        {prefix(full, full.size() - 1), Shortfall::FinishTest, TRACK_BLOCK_SIZE}, // all-zero tail
        {prefix(full, 1000), Shortfall::FinishTest, 1000 - 26}, // inside the track block
        {full, Shortfall::None, TRACK_BLOCK_SIZE},
    };
    for (const CutCase& row : rows) {
        const ReplayDecoding decoding = decodeReplay(row.bytes);
        EXPECT_EQ(decoding.shortfall, row.shortfall) << row.bytes.size();
        EXPECT_EQ(decoding.trackBlock.size(), row.blockBytes) << row.bytes.size();
    }
    // What a cut finish test leaves is the header's: the fields, but no finish state yet.
    const ReplayDecoding cutTail = decodeReplay(prefix(full, full.size() - 1));
    EXPECT_EQ(cutTail.info.trackName, "ROAD1");
    EXPECT_EQ(cutTail.info.frameCount, 1234);
    EXPECT_EQ(cutTail.info.raceTime, "");
    // The block is a view of the bytes at the layout's offset.
    const ReplayDecoding whole = decodeReplay(full);
    EXPECT_EQ(whole.trackBlock.data(), full.data() + 26);
}

TEST(ReplayDecoder, TailCutAfterAMovingFrameStillPasses) {
    ReplayBuilder builder;
    builder.finished = true;
    auto bytes = builder.bytes();
    bytes[bytes.size() - 20] = 9; // the first tail byte moves
    bytes.resize(bytes.size() - 10);
    EXPECT_FALSE(decode(bytes).finished);
}

} // namespace
} // namespace vrellix
