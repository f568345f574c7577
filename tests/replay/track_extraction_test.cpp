// Track extraction's outcomes on real files, without a console: the name is looked at before the
// block, so an existing file wins over a replay cut inside its track; the replay is never
// replaced; a cut block makes no file.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "replay/track_extraction.hpp"
#include "system/files.hpp"

namespace vrellix {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

TEST(TrackExtraction, TellsWhatHappenedAndWritesOnlyAWholeBlock) {
    const fs::path directory = fs::temp_directory_path() /
                               ("vrellix-extraction-" + std::to_string(std::random_device()()));
    fs::create_directories(directory);
    const fs::path replayPath = directory / "race.rpl";
    const std::vector<std::uint8_t> replayBytes = {'r', 'e', 'p', 'l', 'a', 'y'};
    writeBytes(replayPath, replayBytes);
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    std::vector<std::uint8_t> block(TRACK_BLOCK_SIZE);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(i * 7); // bytes of 0x80 and up among them
    }

    struct ExtractionCase {
        const char* name;
        const char* fileName;
        bool exists;      // the file holds old before the extraction
        bool replace;     // -o
        std::size_t kept; // bytes of the block in the replay
        TrackResult result;
        int errorNumber;                        // when Failed
        const std::vector<std::uint8_t>* after; // the file's bytes afterwards, or none
    };
    const ExtractionCase rows[] = {
        {"a new name", "new.trk", false, false, TRACK_BLOCK_SIZE, TrackResult::Created, 0, &block},
        {"an existing name", "old.trk", true, false, TRACK_BLOCK_SIZE, TrackResult::Exists, 0,
         &old},
        {"an existing name before a cut block", "old.trk", true, false, 1000, TrackResult::Exists,
         0, &old},
        {"a cut block", "cut.trk", false, false, 1000, TrackResult::Failed, 100, nullptr},
        {"a cut block with -o", "old.trk", true, true, 1000, TrackResult::Failed, 100, &old},
        {"replacing", "old.trk", true, true, TRACK_BLOCK_SIZE, TrackResult::Created, 0, &block},
    };
    for (const ExtractionCase& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path target = directory / row.fileName;
        fs::remove(target);
        if (row.exists) {
            writeBytes(target, old);
        }
        ReplayDecoding decoding;
        decoding.trackBlock = std::span(block).first(row.kept);
        const OpenResult replay = openInputFile(replayPath.string());
        ASSERT_FALSE(replay.error);
        const TrackOutcome outcome =
            extractTrack(decoding, replay.file, target.string(), row.replace);
        (void)closeInput(replay.file);
        EXPECT_EQ(outcome.result, row.result);
        if (row.result == TrackResult::Failed) {
            EXPECT_EQ(outcome.failure.errorNumber, row.errorNumber);
        }
        EXPECT_EQ(fs::exists(target), row.after != nullptr);
        if (row.after != nullptr) {
            EXPECT_EQ(readBytes(target), *row.after);
        }
    }

    // The replay itself, by its own name, is refused and left as it is.
    ReplayDecoding decoding;
    decoding.trackBlock = block;
    const OpenResult replay = openInputFile(replayPath.string());
    ASSERT_FALSE(replay.error);
    EXPECT_EQ(extractTrack(decoding, replay.file, replayPath.string(), true).result,
              TrackResult::WouldReplaceReplay);
    (void)closeInput(replay.file);
    EXPECT_EQ(readBytes(replayPath), replayBytes);

    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(directory)) {
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
        ++entries;
    }
    EXPECT_EQ(entries, 3U); // the replay, new.trk and old.trk
    fs::remove_all(directory);
}

} // namespace
} // namespace vrellix
