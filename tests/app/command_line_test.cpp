// Command-line lookups and the names they give: the replay name and the track file name.
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_line.hpp"

namespace vrellix {
namespace {

using Words = std::vector<std::string_view>;

TEST(CommandLine, FindArgumentMatchesWholeWordsExactly) {
    const Words words = {"-t", "race", "-T", "-tn", "-o", "-t"};
    EXPECT_EQ(findArgument(words, "-t"), 1); // the first one, word 1 included
    EXPECT_EQ(findArgument(words, "-tn"), 4);
    EXPECT_EQ(findArgument(words, "-o"), 5);
    EXPECT_EQ(findArgument(words, "-"), 0);
    EXPECT_EQ(findArgument(words, "-x"), 0);
    EXPECT_EQ(findArgument(Words{"-T"}, "-t"), 0); // case matters
    EXPECT_EQ(findArgument(Words{}, "-t"), 0);
}

TEST(CommandLine, ReplayNameGetsRplWhenItsFileNameHasNoDot) {
    struct NameCase {
        Words words;
        std::string_view name;
    };
    const NameCase rows[] = {
        {{}, ""},
        {{"race"}, "race.rpl"},
        {{"race.dat"}, "race.dat"},
        {{"../race"}, "../race.rpl"}, // only the last component counts
        {{"./comp/entry1"}, "./comp/entry1.rpl"},
        {{"comp.d/entry1"}, "comp.d/entry1.rpl"},
        {{"comp/entry.1"}, "comp/entry.1"},
        {{"comp/"}, "comp/"}, // a directory stays one
        {{""}, ".rpl"},
        {{"-t", "race.rpl"}, "-t.rpl"},
        {{"race", "-t"}, "race.rpl"},
    };
    for (const NameCase& row : rows) {
        EXPECT_EQ(readSingleRunRequest(row.words).replayName, row.name);
    }
    const std::string longWord(200, 'r'); // never cut to a fixed length
    EXPECT_EQ(readSingleRunRequest(Words{longWord}).replayName, longWord + ".rpl");
}

TEST(CommandLine, OptionsAreReadOnce) {
    const SingleRunRequest plain = readSingleRunRequest(Words{"race"});
    EXPECT_FALSE(plain.extractTrack);
    EXPECT_FALSE(plain.trackFileName);
    EXPECT_FALSE(plain.replaceExisting);
    // The word after -tn is the name whatever it is, and counts as an option all the same.
    const SingleRunRequest all = readSingleRunRequest(Words{"race", "-tn", "-o", "-t"});
    EXPECT_TRUE(all.extractTrack);
    EXPECT_EQ(all.trackFileName, "-o.trk");
    EXPECT_TRUE(all.replaceExisting);
}

TEST(CommandLine, TrackFileNames) {
    struct TrackNameCase {
        std::string trackName;
        Words words;
        std::string_view fileName;
    };
    const TrackNameCase rows[] = {
        {"ROAD1", {"r", "-t"}, "ROAD1.trk"},
        {"ROAD.1", {"r", "-t"}, "ROAD.1.trk"}, // a dot in the track name changes nothing
        {"", {"r", "-t"}, ".trk"},
        {"a/b", {"r", "-t"}, "a_b.trk"}, // the replay cannot choose a directory
        {"..", {"r", "-t"}, "...trk"},
        {"\x1B\a\r\n", {"r", "-t"}, "\u2190\u2022\u266A\u25D9.trk"}, // glyphs, no control bytes
        {"\xDB\x80", {"r", "-t"}, "\u2588\u00C7.trk"},
        {"ROAD1", {"r", "-t", "-tn", "new"}, "new.trk"},
        {"ROAD1", {"r", "-t", "-tn", "my.track"}, "my.track"},
        {"ROAD1", {"r", "-t", "-tn", "../tracks/new"}, "../tracks/new.trk"}, // the user's own path
        {"ROAD1", {"r", "-t", "-tn", "dir.d/new"}, "dir.d/new.trk"},
        {"ROAD1", {"r", "-t", "-tn", "sub/"}, "sub/"}, // a directory: the write fails
        {"ROAD1", {"r", "-t", "-tn", "/dev/./full"}, "/dev/./full.trk"},
        {"ROAD1", {"r", "-t", "-tn"}, ".trk"}, // -tn as the last word
        {"ROAD1", {"r", "-t", "-tn", "-o"}, "-o.trk"},
    };
    for (const TrackNameCase& row : rows) {
        ReplayInfo info;
        info.trackName = row.trackName;
        EXPECT_EQ(trackFileName(info, readSingleRunRequest(row.words)), row.fileName)
            << row.trackName;
    }
}

} // namespace
} // namespace vrellix
