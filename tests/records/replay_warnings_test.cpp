// A record's warnings: each thing a replay written by the game would not have, judged as the
// report shows the replay, in the order of their codes; none for a replay not read whole. And
// the digests: the first copy of each file's bytes and of each drive's frames, told by them, and
// a track block's digest, kept for the blocks that come again.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/first_copies.hpp"
#include "records/replay_record.hpp"
#include "replay/replay_decoder.hpp"
#include "support/replay_builder.hpp"

namespace vrellix::records {
namespace {

ReplayRecord recordOf(const std::vector<std::uint8_t>& bytes, std::size_t kept) {
    ReplayRecord record;
    record.fileRead = true;
    record.size = bytes.size();
    fillDecodedFields(record, decodeReplay(std::span(bytes).first(kept)));
    return record;
}

std::vector<std::string> shown(const ReplayRecord& record) {
    std::vector<std::string> lines;
    for (const RecordWarning& warning : record.warnings) {
        lines.push_back(std::string(warning.code) + ": " + warning.text);
    }
    return lines;
}

TEST(ReplayWarnings, EachOddityOfAReplayReadWholeInTheOrderOfTheCodes) {
    using Change = void (*)(testing::ReplayBuilder&);
    const struct {
        std::string_view what;
        Change change;
        std::size_t bytesAfter; // bytes after the last frame
        std::vector<std::string> warnings;
    } rows[] = {
        {"the demo, as the game writes it", [](auto&) {}, 0, {}},
        {"one byte after the last frame",
         [](auto&) {},
         1,
         {"size: the file holds 1 byte more than its header, its track block and its 4325 "
          "frames"}},
        {"a video's worth after it",
         [](auto&) {},
         200000,
         {"size: the file holds 200000 bytes more than its header, its track block and its "
          "4325 frames"}},
        {"the player's car unknown: its colour is too, as the report shows it",
         [](auto& race) { race.playerCar = "XY12"; },
         0,
         {"unknown-car: the player's car (XY12) is unknown",
          "unknown-colour: the player's colour (byte 0) is unknown"}},
        {"both cars unknown, named in one warning each",
         [](auto& race) {
             race.playerCar = "XY12";
             race.opponentCar = "ZZ99";
         },
         0,
         {"unknown-car: the player's car (XY12) and the opponent's car (ZZ99) are unknown",
          "unknown-colour: the player's colour (byte 0) and the opponent's colour (byte 6) are "
          "unknown"}},
        {"a colour byte beyond the car's seven",
         [](auto& race) { race.opponentColour = 7; },
         0,
         {"unknown-colour: the opponent's colour (byte 7) is unknown"}},
        {"a gear byte of neither mode",
         [](auto& race) { race.playerGear = 2; },
         0,
         {"unknown-gear: the player's gear mode (byte 2) is unknown"}},
        {"an opponent beyond the table, and everything else wrong too",
         [](auto& race) {
             race.opponent = 7;
             race.opponentGear = 255;
             race.playerColour = 9;
             race.frameCount = 19;
             race.finished = false;
         },
         1,
         {"size: the file holds 1 byte more than its header, its track block and its 19 frames",
          "unknown-colour: the player's colour (byte 9) is unknown",
          "unknown-gear: the opponent's gear mode (byte 255) is unknown",
          "unknown-opponent: the opponent (byte 7) is unknown",
          "few-frames: 19 frames, fewer than the 20 frames the finish test reads"}},
        {"no opponent: its bytes are not looked at",
         [](auto& race) {
             race.opponent = 0;
             race.opponentCar = "ZZ99";
             race.opponentGear = 9;
         },
         0,
         {}},
        {"exactly 20 frames is enough", [](auto& race) { race.frameCount = 20; }, 0, {}},
        {"a count of 32768 and more is negative as the report reads it",
         [](auto& race) {
             race.frameCount = 40000;
             race.finished = false;
         },
         0,
         {"few-frames: a frame count of 40000 (-25536 as the report reads it), fewer than the "
          "20 frames the finish test reads"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        testing::ReplayBuilder race = testing::demoRace();
        row.change(race);
        std::vector<std::uint8_t> bytes = race.bytes();
        bytes.resize(bytes.size() + row.bytesAfter, 0x55);
        const ReplayRecord record =
            recordOf(bytes, std::min(bytes.size(), MAX_REPLAY_BYTES_DECODED));
        ASSERT_TRUE(record.ok);
        EXPECT_EQ(shown(record), row.warnings);
    }
}

TEST(ReplayWarnings, AReplayNotReadWholeHasNone) {
    testing::ReplayBuilder race = testing::demoRace();
    race.playerCar = "XY12";
    race.frameCount = 5;
    std::vector<std::uint8_t> bytes = race.bytes();
    bytes.resize(1000); // inside the track block
    const ReplayRecord record = recordOf(bytes, bytes.size());
    EXPECT_FALSE(record.ok);
    EXPECT_TRUE(record.warnings.empty());
}

TEST(FirstCopies, TheFirstPathOfEachDigestAndNothingForTheFirst) {
    FirstCopies copies;
    const auto digest = [](std::string_view hex) { return digestFromHex(hex).value(); };
    const auto firstOf = [&copies](const FileDigest& bytes, std::string_view file) {
        return copies.firstsOf(bytes, std::nullopt, file).ofBytes;
    };
    const std::string a(64, 'a');
    const std::string b(64, 'b');
    EXPECT_FALSE(firstOf(digest(a), "a.rpl"));
    EXPECT_FALSE(firstOf(digest(b), "b.rpl"));
    // Many other files between them, digests alike in their first bytes among them: the table
    // grows and the first paths stay as they were.
    for (int i = 0; i < 5000; ++i) {
        std::string other = std::to_string(i);
        other.insert(0, 64 - other.size(), i % 2 == 0 ? 'c' : '0');
        EXPECT_FALSE(firstOf(digest(other), "other " + std::to_string(i)));
    }
    EXPECT_EQ(firstOf(digest(a), "a (1).rpl"), "a.rpl");
    EXPECT_EQ(firstOf(digest(a), "Copy of a.rpl"), "a.rpl");
    EXPECT_EQ(firstOf(digest(b), "b.rpl"), "b.rpl"); // the same path given twice
    EXPECT_EQ(firstOf(digest(std::string(60, 'c') + "4998"), "again"), "other 4998");
    EXPECT_EQ(firstOf(digest(std::string(60, '0') + "4999"), "again"), "other 4999");
    const std::string upperCase(64, 'A');
    const std::string notHex(64, 'g');
    for (const std::string& bad : {std::string("ab"), upperCase, notHex}) {
        EXPECT_FALSE(digestFromHex(bad)) << bad;
    }
}

// A drive under other bytes names, of the replays before it, the first with its frames and
// other bytes, worked out here from that rule alone by looking back over every replay before
// it: drives sent again and again, recoloured, copied byte for byte and under the same path,
// among enough others that the tables grow; with the paths copied and with views of them.
TEST(FirstCopies, TheFirstReplayOfTheSameFramesUnderOtherBytes) {
    struct Fed {
        FileDigest frames;
        FileDigest bytes;
        bool framesWhole;
        std::string file;
    };
    const auto digestOf = [](unsigned kind, unsigned number) {
        FileDigest digest{};
        digest.fill(static_cast<std::uint8_t>(kind));
        for (std::size_t i = 0; i < 4; ++i) {
            digest.at(i) = static_cast<std::uint8_t>(number >> (8 * i));
        }
        digest.at(31) = static_cast<std::uint8_t>(number % 7); // alike first bytes too
        return digest;
    };
    std::vector<Fed> fed;
    std::uint32_t state = 12345; // the same sequence in every run
    const auto next = [&state](std::uint32_t below) {
        state = state * 1103515245U + 12345U;
        return (state >> 8U) % below;
    };
    for (unsigned i = 0; i < 6000; ++i) {
        // A few drives sent often, each under a few sets of bytes; many sent once.
        const bool often = next(3) != 0;
        const unsigned drive = often ? next(12) : 1000 + i;
        const unsigned variant = often ? next(4) : 0;
        fed.push_back(
            {.frames = digestOf(1, drive),
             .bytes = digestOf(2, drive * 8 + variant),
             .framesWhole = next(50) != 0,
             .file = next(40) == 0 ? std::string("same name.rpl") : std::to_string(i) + ".rpl"});
    }
    for (const bool pathsStay : {false, true}) {
        FirstCopies copies(pathsStay);
        std::size_t named = 0;
        for (std::size_t i = 0; i < fed.size(); ++i) {
            std::optional<std::string> bytesFirst;
            std::optional<std::string> framesFirst;
            for (std::size_t before = 0; before < i; ++before) {
                const Fed& earlier = fed[before];
                if (!bytesFirst && earlier.bytes == fed[i].bytes) {
                    bytesFirst = earlier.file;
                }
                if (!framesFirst && fed[i].framesWhole && earlier.frames == fed[i].frames &&
                    earlier.bytes != fed[i].bytes) {
                    framesFirst = earlier.file;
                }
            }
            const std::optional<FileDigest> frames =
                fed[i].framesWhole ? std::optional(fed[i].frames) : std::nullopt;
            const FirstCopies::Firsts got = copies.firstsOf(fed[i].bytes, frames, fed[i].file);
            ASSERT_EQ(got.ofBytes, bytesFirst) << i << " " << pathsStay;
            ASSERT_EQ(got.ofFrames, framesFirst) << i << " " << pathsStay;
            named += framesFirst ? 1 : 0;
        }
        EXPECT_GT(named, fed.size() / 3); // the case is common in the sequence, not rare
    }
}

// Blocks that differ in their last byte alone, each coming back after others and after more
// blocks than are kept: every digest is the block's own.
TEST(TrackDigests, EachBlockGetsItsOwnDigestWhateverCameBefore) {
    std::vector<std::vector<std::uint8_t>> blocks;
    for (unsigned i = 0; i < 12; ++i) {
        std::vector<std::uint8_t> block(TRACK_BLOCK_SIZE, 0x5A);
        block.back() = static_cast<std::uint8_t>(i);
        blocks.push_back(std::move(block));
    }
    const unsigned order[] = {0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 11, 1, 0};
    TrackDigests digests;
    for (const unsigned i : order) {
        Sha256 hash;
        hash.update(blocks[i]);
        const Sha256Result wanted = hash.finish();
        const Sha256Result got = digests.digestOf(blocks[i]);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(got.digest, wanted.digest) << i;
    }
}

} // namespace
} // namespace vrellix::records
