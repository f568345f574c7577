// Whole runs of the tool inside the test process, on the in-memory machine (fuzz/memory_system):
// every prefix of a replay, and failures at calls a pseudo-terminal run cannot reach.
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/memory_system.hpp"
#include "support/console_texts.hpp"
#include "support/replay_builder.hpp"

namespace vrellix::testing {
namespace {

using memory::Call;
using memory::Outcome;
using memory::World;

World worldWith(const std::vector<std::uint8_t>& replay) {
    World world;
    world.entries["race.rpl"] = {.kind = memory::NodeKind::File, .bytes = replay};
    return world;
}

struct SweepCase {
    const char* name;
    ReplayBuilder replay;
    std::size_t shortestShown; // the shortest prefix whose report is shown
};

ReplayBuilder builder(HeaderLayout layout, bool finished, std::uint16_t frames) {
    ReplayBuilder replay;
    replay.layout = layout;
    replay.finished = finished;
    replay.frameCount = frames;
    replay.opponent = 2;
    return replay;
}

// A finished race needs all of its last 20 frame bytes; an unfinished one only the first of
// them, which is not zero. A replay of fewer than 20 frames needs its header alone.
const SweepCase SWEEP_CASES[] = {
    {"unfinished, 24-byte header", builder(HeaderLayout::Header24, false, 1234), 1826 + 1214 + 1},
    {"unfinished, 26-byte header", builder(HeaderLayout::Header26, false, 1234), 1828 + 1214 + 1},
    {"finished, 24-byte header", builder(HeaderLayout::Header24, true, 1234), 1826 + 1234},
    {"finished, 26-byte header", builder(HeaderLayout::Header26, true, 1234), 1828 + 1234},
    {"3 frames, 26-byte header", builder(HeaderLayout::Header26, false, 3), 26},
};

// Every prefix of the replay, with and without -t: either the report of the whole replay, or
// error 100 after the banner with nothing of the report drawn and no track file. A prefix that
// ends inside the track block of a replay too short for the finish test shows the report, then
// fails with -t before any file is made: a track file is whole or not there.
TEST(TruncationSweep, EveryPrefixShowsTheWholeReportOrFailsBeforeIt) {
    for (const SweepCase& row : SWEEP_CASES) {
        SCOPED_TRACE(row.name);
        const std::vector<std::uint8_t> full = row.replay.bytes();
        const std::size_t blockAt = headerSize(row.replay.layout);
        for (const bool extract : {false, true}) {
            std::vector<std::string> words = {"race"};
            if (extract) {
                words.emplace_back("-t");
            }
            const Outcome whole = memory::run(worldWith(full), words);
            ASSERT_EQ(whole.exitCode, 0);
            ASSERT_TRUE(whole.console.starts_with(BANNER));
            ASSERT_EQ(whole.console.find(CREATED) != std::string::npos, extract);

            int mismatches = 0;
            for (std::size_t size = 0; size < full.size() && mismatches < 3; ++size) {
                const std::vector<std::uint8_t> prefix(full.begin(),
                                                       full.begin() + static_cast<long>(size));
                const Outcome cut = memory::run(worldWith(prefix), words);
                const auto track = cut.entries.find("ROAD1.trk");
                const bool blockCut = size < blockAt + TRACK_BLOCK_SIZE;
                bool expected = false;
                if (size < row.shortestShown) {
                    expected = cut.exitCode == 100 && cut.console == BANNER &&
                               isFailureLine(cut.standardOutput, 100) && track == cut.entries.end();
                } else if (extract && blockCut) {
                    // The report is shown, then the extraction fails before it makes a file.
                    expected = cut.exitCode == 100 && isFailureLine(cut.standardOutput, 100) &&
                               cut.console + std::string(CREATED) == whole.console &&
                               cut.entries.size() == 1;
                } else {
                    expected = cut.exitCode == 0 && cut.console == whole.console &&
                               cut.standardOutput.empty() &&
                               (!extract || (track != cut.entries.end() &&
                                             track->second.bytes.size() == TRACK_BLOCK_SIZE));
                }
                if (cut.entries.at("race.rpl").bytes != prefix) {
                    expected = false;
                }
                if (!expected) {
                    ++mismatches;
                    ADD_FAILURE() << "prefix of " << size << " bytes" << (extract ? " with -t" : "")
                                  << ": exit code " << cut.exitCode << ", standard output \""
                                  << cut.standardOutput << "\"";
                }
            }
        }
    }
}

TEST(InProcessFaults, InterruptDuringTheConsoleCloseEndsTheRunAsItWas) {
    // The terminal's close is the run's last call; an interrupt there comes after the last
    // console write, so nothing can show its "^C" and the run ends as it would have.
    World world = worldWith(ReplayBuilder().bytes());
    const Outcome reference = memory::run(world, {"race"});
    world.fault = {
        .call = Call::Close, .occurrence = 2, .errorNumber = EINTR, .interrupt = true, .path = {}};
    const Outcome interrupted = memory::run(world, {"race"});
    ASSERT_TRUE(interrupted.faultHit);
    EXPECT_EQ(interrupted.exitCode, 0);
    EXPECT_EQ(interrupted.console, reference.console);
    EXPECT_EQ(interrupted.standardOutput, "");
}

TEST(InProcessFaults, AnInterruptedLookUpOfTheReplayStillEndsWithItsCaret) {
    // Found by fuzzing: the console was closed before the interrupt ended the run, so its "^C"
    // could not follow.
    World world = worldWith(ReplayBuilder().bytes());
    world.fault = {
        .call = Call::Stat, .occurrence = 1, .errorNumber = EINTR, .interrupt = true, .path = {}};
    const Outcome result = memory::run(world, {"race"});
    ASSERT_TRUE(result.faultHit);
    EXPECT_EQ(result.signal, SIGINT);
    EXPECT_EQ(result.console, std::string(BANNER) + std::string(INTERRUPTED));
    EXPECT_EQ(result.standardOutput, "");
    // The same EINTR without an interrupt (a stop and a continue) is no Ctrl-C: the look-up is
    // made again and the run goes on as if nothing had happened.
    const Outcome reference = memory::run(worldWith(ReplayBuilder().bytes()), {"race"});
    world.fault.interrupt = false;
    const Outcome stray = memory::run(world, {"race"});
    ASSERT_TRUE(stray.faultHit);
    EXPECT_EQ(stray.signal, 0);
    EXPECT_EQ(stray.exitCode, reference.exitCode);
    EXPECT_EQ(stray.console, reference.console);
}

TEST(InProcessFaults, AFailingTrackFileLeavesNothingNewAndNothingChanged) {
    // The calls of the extraction: the terminal and the replay are opened first, so the third
    // open makes the temporary file; its write, sync and close, then the rename that places it.
    struct FaultCase {
        const char* name;
        Call call;
        int occurrence;
        int errorNumber;
        int exitCode;
    };
    const FaultCase rows[] = {
        {"creating the temporary file", Call::Open, 3, EROFS, 150},
        {"a full disk", Call::Write, 1, ENOSPC, 101},
        {"an I/O error at the sync", Call::Fsync, 1, EIO, 160},
        {"closing the temporary file", Call::Close, 1, EIO, 162},
        {"moving it into place", Call::Rename, 1, EACCES, 13},
    };
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    for (const FaultCase& row : rows) {
        for (const bool replacing : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (replacing ? ", replacing" : ""));
            World world = worldWith(ReplayBuilder().bytes());
            std::vector<std::string> words = {"race", "-t"};
            int occurrence = row.occurrence;
            if (replacing) {
                world.entries["ROAD1.trk"] = {.kind = memory::NodeKind::File, .bytes = old};
                words.emplace_back("-o");
                // Replacing opens the old file first, to see that it may be written.
                occurrence += row.call == Call::Open || row.call == Call::Close ? 1 : 0;
            }
            world.fault = {.call = row.call,
                           .occurrence = occurrence,
                           .errorNumber = row.errorNumber,
                           .interrupt = false,
                           .path = {}};
            const Outcome result = memory::run(world, words);
            ASSERT_TRUE(result.faultHit);
            EXPECT_EQ(result.exitCode, row.exitCode);
            EXPECT_TRUE(isFailureLine(result.standardOutput, row.exitCode))
                << result.standardOutput;
            std::vector<std::string> names;
            for (const auto& [name, node] : result.entries) {
                names.push_back(name);
            }
            const std::vector<std::string> expected =
                replacing ? std::vector<std::string>{"ROAD1.trk", "race.rpl"}
                          : std::vector<std::string>{"race.rpl"};
            EXPECT_EQ(names, expected);
            if (replacing) {
                EXPECT_EQ(result.entries.at("ROAD1.trk").bytes, old);
            }
        }
    }
}

TEST(InProcessMachine, FilesKeepTheirIdentityWhileOthersAreCreated) {
    // Replacing compares the replay with the named file before and after creating it; the
    // in-memory machine must not let a new name take over the replay's inode number, neither
    // an existing name nor one created by the run ("rac%.rpl" once shared the replay's).
    const auto replay = ReplayBuilder().bytes();
    const struct {
        std::vector<std::string> words;
        std::string trackFile;
    } cases[] = {
        {{"race", "-t", "-o"}, "ROAD1.trk"},
        {{"race", "-t", "-tn", "rac%.rpl", "-o"}, "rac%.rpl"},
    };
    for (const auto& [words, trackFile] : cases) {
        SCOPED_TRACE(trackFile);
        const Outcome result = memory::run(worldWith(replay), words);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.console.ends_with(CREATED)) << result.console;
        ASSERT_TRUE(result.entries.contains(trackFile));
        EXPECT_EQ(result.entries.at(trackFile).bytes, ReplayBuilder::trackBlock());
        EXPECT_EQ(result.entries.at("race.rpl").bytes, replay);
    }
}

} // namespace
} // namespace vrellix::testing
