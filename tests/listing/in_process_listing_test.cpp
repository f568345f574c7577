// The listing mode run whole inside the test process, on the in-memory machine
// (fuzz/memory_system): a small tree of replays with each call of the platform layer failing in
// turn, on one thread and on three workers, and failures at chosen files.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/memory_system.hpp"
#include "support/replay_builder.hpp"

namespace vrellix::testing {
namespace {

using memory::Call;
using memory::Node;
using memory::NodeKind;
using memory::Outcome;
using memory::World;

constexpr const char* TRACKS = "tracks";
constexpr const char* LIST_FILE = "list.csv";

ReplayBuilder replayOn(std::uint32_t trackSeed, bool finished, std::uint16_t frames) {
    ReplayBuilder replay;
    replay.trackSeed = trackSeed;
    replay.finished = finished;
    replay.frameCount = frames;
    return replay;
}

// Two replays on one track, two on others, a file that is no replay, an empty directory and a
// replay named on standard input: every replay reads whole.
World treeWorld() {
    World world;
    world.terminal = false; // standard error is the console; standard output a pipe
    world.standardOutput = memory::StandardOutput::Pipe;
    const auto directory = Node{.kind = NodeKind::Directory, .bytes = {}};
    const auto file = [](const ReplayBuilder& replay) {
        return Node{.kind = NodeKind::File, .bytes = replay.bytes()};
    };
    world.entries["tree"] = directory;
    world.entries["tree/sub"] = directory;
    world.entries["tree/empty"] = directory;
    world.entries["tree/a.rpl"] = file(replayOn(0, false, 300));
    world.entries["tree/b.rpl"] = file(replayOn(0, true, 200));
    world.entries["tree/sub/C.RPL"] = file(replayOn(5, true, 100));
    world.entries["tree/sub/notes.txt"] = {.kind = NodeKind::File, .bytes = {'h', 'i'}};
    world.entries["solo.rpl"] = file(replayOn(9, false, 50));
    world.standardInput = "solo.rpl\n";
    return world;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The path a record is of: a JSON line's "file", or a CSV row's first field.
std::string fileOf(const std::string& line) {
    constexpr std::string_view JSON_START = "{\"file\":\"";
    if (line.starts_with(JSON_START)) {
        return line.substr(JSON_START.size(),
                           line.find('"', JSON_START.size()) - JSON_START.size());
    }
    return line.substr(0, line.find(','));
}

bool showsAFailure(const std::string& line) {
    return line.find("\"ok\":false") != std::string::npos ||
           line.find("\"saved_as\":null") != std::string::npos ||
           line.find(",false,") != std::string::npos || line.ends_with(",");
}

struct Setting {
    const char* name;
    std::vector<std::string> words; // --jobs comes first
    bool intoFile;                  // the records go into LIST_FILE
    int exitCode;                   // without a fault: 1 where replays are on other tracks
};

const Setting SETTINGS[] = {
    {"JSON Lines in input order, tracks saved",
     {"--json", "--save-tracks=tracks", "--files-from=-", "tree"},
     false,
     0},
    {"CSV by time into a file",
     {"--csv", "--sort=time", "--output=list.csv", "tree", "solo.rpl"},
     true,
     0},
    {"JSON Lines by name, tracks compared and saved",
     {"--json", "--sort=name", "--track=tree/a.rpl", "--save-tracks=tracks", "tree", "solo.rpl"},
     false,
     1},
};

std::vector<std::string> withJobs(const Setting& setting, unsigned jobs) {
    std::vector<std::string> words = {"--jobs=" + std::to_string(jobs)};
    words.insert(words.end(), setting.words.begin(), setting.words.end());
    return words;
}

std::string recordsOf(const Setting& setting, const Outcome& outcome) {
    if (!setting.intoFile) {
        return outcome.standardOutput;
    }
    const auto file = outcome.entries.find(LIST_FILE);
    return file == outcome.entries.end()
               ? std::string()
               : std::string(file->second.bytes.begin(), file->second.bytes.end());
}

// The console's lines of the tool's own ("vrellix: ..."), without the progress line.
std::vector<std::string> diagnostics(const std::string& console) {
    std::vector<std::string> lines;
    for (const std::string& line : linesOf(console)) {
        if (const std::size_t at = line.find("vrellix: "); at != std::string::npos) {
            lines.push_back(line.substr(at));
        }
    }
    return lines;
}

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// What any run with a fault must keep to, measured against the run without it: the replays
// untouched; nothing new but whole track files in the tracks directory and the list file; no
// temporary file; every record line whole and of a replay (or a directory) of the tree; an exit
// code or signal that fits; and, when the batch went on, every record there but those of what
// could not be read.
void expectKeptPromises(const Setting& setting, const World& world, const Outcome& reference,
                        const Outcome& result) {
    const int errorNumber = world.fault.errorNumber;
    if (result.signal != 0) {
        const bool allowed =
            (result.signal == SIGINT && world.fault.interrupt) ||
            (result.signal == SIGPIPE && errorNumber == EPIPE && result.standardOutputFaulted);
        EXPECT_TRUE(allowed) << "died by signal " << result.signal;
    } else {
        EXPECT_TRUE(result.exitCode >= 0 && result.exitCode <= 3) << result.exitCode;
    }
    if (result.endedByReturn) {
        // The process that ends by its exit takes its threads and files with it; a returned run
        // has joined and closed them.
        EXPECT_EQ(result.openDescriptors, 0);
        EXPECT_FALSE(result.threadsLeftWaiting);
    }

    std::set<std::string> blocks; // of the replays, all with 26-byte headers
    for (const auto& [name, node] : world.entries) {
        if (name.ends_with(".rpl") || name.ends_with(".RPL")) {
            blocks.insert(
                std::string(node.bytes.begin(), node.bytes.end()).substr(26, TRACK_BLOCK_SIZE));
        }
    }
    for (const auto& [name, node] : result.entries) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(name.ends_with(".tmp"));
        if (const auto old = world.entries.find(name); old != world.entries.end()) {
            EXPECT_EQ(node.bytes, old->second.bytes);
        } else if (name.starts_with(std::string(TRACKS) + "/")) {
            EXPECT_TRUE(name.ends_with(".trk") &&
                        blocks.contains(std::string(node.bytes.begin(), node.bytes.end())));
        } else {
            EXPECT_TRUE(name == TRACKS || (setting.intoFile && name == LIST_FILE));
        }
    }

    const std::string records = recordsOf(setting, result);
    EXPECT_TRUE(records.empty() || records.ends_with('\n')) << records;
    const std::vector<std::string> referenceLines = linesOf(recordsOf(setting, reference));
    std::map<std::string, std::string> referenceRecords; // by file
    for (std::size_t i = setting.intoFile ? 1 : 0; i < referenceLines.size(); ++i) {
        referenceRecords[fileOf(referenceLines[i])] = referenceLines[i];
    }
    std::vector<std::string> lines = linesOf(records);
    if (setting.intoFile && !lines.empty()) {
        EXPECT_EQ(lines.front(), referenceLines.front()); // the header row
        lines.erase(lines.begin());
    }
    std::set<std::string> shown;
    std::vector<std::string> unreadDirectories;
    for (const std::string& line : lines) {
        const std::string file = fileOf(line);
        EXPECT_TRUE(shown.insert(file).second) << "twice: " << line;
        const auto same = referenceRecords.find(file);
        if (same == referenceRecords.end()) {
            // Only a directory of the tree, or the tree itself, that could not be searched.
            const auto node = world.entries.find(file);
            EXPECT_TRUE(node != world.entries.end() && node->second.kind == NodeKind::Directory &&
                        showsAFailure(line))
                << line;
            unreadDirectories.push_back(file + "/");
        } else if (line != same->second) {
            EXPECT_TRUE(showsAFailure(line)) << line << "\ninstead of\n" << same->second;
        }
    }

    if (result.signal != 0) {
        return;
    }
    switch (result.exitCode) {
    case 0:
        EXPECT_EQ(records, recordsOf(setting, reference));
        EXPECT_EQ(result.entries.size(), reference.entries.size());
        break;
    case 2:
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_TRUE(contains(result.console, "Try 'vrellix --help'.")) << result.console;
        break;
    default:
        if (contains(result.console, "vrellix: write error: ")) {
            break; // the records written before it are whole, as checked above
        }
        if (setting.intoFile && !result.entries.contains(LIST_FILE)) {
            EXPECT_TRUE(contains(result.console, "'list.csv'")) << result.console;
            break; // written whole or not at all
        }
        // The batch went on: only what lies in a directory that could not be searched, or came
        // from a list that could not be read, is missing.
        for (const auto& [name, line] : referenceRecords) {
            const std::string& file = name; // a lambda cannot take a structured binding
            const bool inUnread = std::any_of(
                unreadDirectories.begin(), unreadDirectories.end(),
                [&](const std::string& directory) { return file.starts_with(directory); });
            const bool listed =
                contains(result.console, "cannot read the list of paths") && file == "solo.rpl";
            EXPECT_TRUE(shown.contains(file) || inUnread || listed) << "missing " << file;
        }
        EXPECT_TRUE(reference.exitCode == 1 || records != recordsOf(setting, reference) ||
                    contains(result.console, "vrellix: "))
            << "exit code 1 with nothing amiss";
    }
}

// Every call of every kind, failing in turn (each of the first 40 of a kind), with EIO and
// with an interrupt: on one thread, where the calls come in a fixed order, and on three workers.
TEST(ListingFaults, EveryCallFailingInTurnKeepsTheListingsPromises) {
    for (const Setting& setting : SETTINGS) {
        for (const unsigned jobs : {1U, 3U}) {
            SCOPED_TRACE(std::string(setting.name) + ", jobs " + std::to_string(jobs));
            const World world = treeWorld();
            const std::vector<std::string> words = withJobs(setting, jobs);
            const Outcome reference = memory::run(world, words);
            ASSERT_EQ(reference.exitCode, setting.exitCode) << reference.console;
            ASSERT_EQ(linesOf(recordsOf(setting, reference)).size(), setting.intoFile ? 5U : 4U);
            for (const auto& [call, count] : reference.callCounts) {
                for (int occurrence = 1; occurrence <= std::min(count, 40); ++occurrence) {
                    for (const bool interrupt : {false, true}) {
                        SCOPED_TRACE("call " + std::to_string(static_cast<int>(call)) + " #" +
                                     std::to_string(occurrence) + (interrupt ? ", interrupt" : ""));
                        World faulted = world;
                        faulted.fault = {.call = call,
                                         .occurrence = occurrence,
                                         .errorNumber = interrupt ? EINTR : EIO,
                                         .interrupt = interrupt,
                                         .path = {}};
                        const Outcome result = memory::run(faulted, words);
                        if (jobs == 1) {
                            ASSERT_TRUE(result.faultHit);
                        }
                        expectKeptPromises(setting, faulted, reference, result);
                        if (::testing::Test::HasFailure()) {
                            return; // the first case that fails says enough
                        }
                    }
                }
            }
        }
    }
}

// A write cut short by a signal the tool does not catch (a stop and a continue) fails with EINTR
// though no interrupt came: it is written again, and the run ends as it would have. Found by
// fuzzing: the console's write once took it for Ctrl-C and ended the run by SIGINT.
TEST(ListingFaults, AWriteCutShortWithoutAnInterruptIsWrittenAgain) {
    for (const Setting& setting : SETTINGS) {
        for (const unsigned jobs : {1U, 3U}) {
            SCOPED_TRACE(std::string(setting.name) + ", jobs " + std::to_string(jobs));
            const std::vector<std::string> words = withJobs(setting, jobs);
            // With a console that is the terminal, showing its progress line from the start,
            // and one that is standard error.
            for (const bool terminal : {true, false}) {
                World world = treeWorld();
                world.terminal = terminal;
                if (terminal) {
                    world.environment["VRELLIX_TEST_TIMING"] = "0,1";
                }
                const Outcome reference = memory::run(world, words);
                const int writes = reference.callCounts.at(Call::Write);
                ASSERT_GT(writes, 0);
                for (int occurrence = 1; occurrence <= writes; ++occurrence) {
                    SCOPED_TRACE("write #" + std::to_string(occurrence) +
                                 (terminal ? " on a terminal" : ""));
                    World faulted = world;
                    faulted.fault = {.call = Call::Write,
                                     .occurrence = occurrence,
                                     .errorNumber = EINTR,
                                     .interrupt = false,
                                     .path = {}};
                    const Outcome result = memory::run(faulted, words);
                    EXPECT_EQ(result.signal, 0);
                    EXPECT_EQ(result.exitCode, reference.exitCode) << result.console;
                    EXPECT_EQ(recordsOf(setting, result), recordsOf(setting, reference));
                    // The same lines on the console (its progress line, drawn at moments of
                    // the clock, aside).
                    EXPECT_EQ(diagnostics(result.console), diagnostics(reference.console));
                    if (::testing::Test::HasFailure()) {
                        return;
                    }
                }
            }
        }
    }
}

// An interrupt that comes while a call writes, syncs or moves into place the FILE of --output
// (the last calls of the run that matter) ends the run by the interrupt all the same: the FILE
// is the old one or the whole new one, never a temporary file. Such an interrupt was once lost,
// and the run ended with exit code 0.
TEST(ListingFaults, AnInterruptWhileTheOutputFileIsPutInPlaceEndsTheRun) {
    const Setting& setting = SETTINGS[1]; // CSV into list.csv
    for (const bool replacing : {false, true}) {
        World world = treeWorld();
        std::vector<std::string> words = withJobs(setting, 1);
        const std::vector<std::uint8_t> old = {'o', 'l', 'd', '\n'};
        if (replacing) {
            world.entries[LIST_FILE] = {.kind = NodeKind::File, .bytes = old};
            words.insert(words.begin() + 1, "--force");
        }
        const Outcome reference = memory::run(world, words);
        ASSERT_EQ(reference.exitCode, 0) << reference.console;
        const std::vector<std::uint8_t>& written = reference.entries.at(LIST_FILE).bytes;
        for (const Call call : {Call::Write, Call::Fsync, Call::Close, Call::Rename}) {
            const int calls =
                reference.callCounts.contains(call) ? reference.callCounts.at(call) : 0;
            for (int occurrence = 1; occurrence <= calls; ++occurrence) {
                SCOPED_TRACE("call " + std::to_string(static_cast<int>(call)) + " #" +
                             std::to_string(occurrence) + (replacing ? ", replacing" : ""));
                World faulted = world;
                faulted.fault = {.call = call,
                                 .occurrence = occurrence,
                                 .errorNumber = 0,
                                 .interrupt = true,
                                 .path = {}};
                const Outcome result = memory::run(faulted, words);
                ASSERT_TRUE(result.faultHit);
                EXPECT_EQ(result.signal, SIGINT) << result.console;
                const auto file = result.entries.find(LIST_FILE);
                if (file != result.entries.end()) {
                    EXPECT_TRUE(file->second.bytes == written ||
                                (replacing && file->second.bytes == old));
                } else {
                    EXPECT_FALSE(replacing);
                }
                for (const auto& [name, node] : result.entries) {
                    EXPECT_FALSE(name.ends_with(".tmp")) << name;
                }
                if (::testing::Test::HasFailure()) {
                    return;
                }
            }
        }
    }
}

// Failures at chosen files, and what each must show.
TEST(ListingFaults, AFailureAtOneFileEndsAsItShould) {
    struct FaultCase {
        const char* name;
        Call call;
        const char* path;
        int errorNumber;
        int exitCode; // -1: the signal
        int signal;
        const char* console; // a line the console shows
        const char* record;  // a part of the record of the file concerned
        std::size_t records; // records written
    };
    const FaultCase rows[] = {
        {"a replay that cannot be read", Call::Read, "tree/b.rpl", EIO, 1, 0, "",
         R"({"file":"tree/b.rpl","member":null,"ok":false,"error":{"number":161,)", 4},
        {"a directory that cannot be searched", Call::Opendir, "tree/sub", EACCES, 1, 0, "",
         R"({"file":"tree/sub","member":null,"ok":false,"error":{"number":13,"text":"Permission denied"})",
         4},
        {"a directory that cannot be read", Call::Readdir, "tree", EIO, 1, 0, "",
         R"({"file":"tree","member":null,"ok":false,"error":{"number":)", 2},
        {"the list of paths", Call::Read, "/dev/stdin", EIO, 1, 0,
         "vrellix: cannot read the list of paths: ", "", 3},
        {"the directory for the tracks", Call::Mkdir, "tracks", EACCES, 2, 0,
         "vrellix: cannot create the directory 'tracks': Permission denied\n", "", 0},
        {"a track file's data", Call::Fsync, "", EIO, 1, 0, "vrellix: cannot save 'tracks/",
         R"("saved_as":null)", 4},
        {"placing a track file", Call::Rename, "tracks/ROAD1-1748a8a2.trk", EACCES, 1, 0,
         "vrellix: cannot save 'tracks/ROAD1-1748a8a2.trk': Permission denied\n",
         R"("saved_as":null)", 4},
        {"standard output full", Call::Write, "/dev/stdout", ENOSPC, 3, 0,
         "vrellix: write error: ", "", 0},
        {"standard output's reader gone", Call::Write, "/dev/stdout", EPIPE, -1, SIGPIPE, "", "",
         0},
    };
    for (const FaultCase& row : rows) {
        for (const unsigned jobs : {1U, 3U}) {
            SCOPED_TRACE(std::string(row.name) + ", jobs " + std::to_string(jobs));
            World world = treeWorld();
            world.fault = {.call = row.call,
                           .occurrence = 1,
                           .errorNumber = row.errorNumber,
                           .interrupt = false,
                           .path = row.path};
            const Outcome result = memory::run(world, withJobs(SETTINGS[0], jobs));
            ASSERT_TRUE(result.faultHit);
            EXPECT_EQ(result.exitCode, row.exitCode) << result.console;
            EXPECT_EQ(result.signal, row.signal);
            EXPECT_TRUE(contains(result.console, row.console)) << result.console;
            EXPECT_TRUE(contains(result.standardOutput, row.record)) << result.standardOutput;
            EXPECT_EQ(linesOf(result.standardOutput).size(), row.records) << result.standardOutput;
            expectKeptPromises(SETTINGS[0], world,
                               memory::run(treeWorld(), withJobs(SETTINGS[0], jobs)), result);
        }
    }
}

// A listing interrupted while its workers save tracks ends with workers asleep for good on the
// saver's lock, as they may in a real process that then takes them with it. Found by fuzzing:
// the machine once let the next run's thread take over the ended main thread's stack, where that
// lock lay, which woke such a worker into the next run's data (the sanitizers saw it).
TEST(ListingFaults, WorkersLeftAsleepByOneRunNeverReachTheNext) {
    const Setting& setting = SETTINGS[0];
    const Outcome reference = memory::run(treeWorld(), withJobs(setting, 3));
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        World world = treeWorld();
        world.fault = {.call = Call::Read,
                       .occurrence = 1 + round % 6,
                       .errorNumber = EINTR,
                       .interrupt = true,
                       .path = {}};
        const Outcome interrupted = memory::run(world, withJobs(setting, 3));
        EXPECT_EQ(interrupted.signal, SIGINT);
        expectKeptPromises(setting, world, reference, interrupted);
        const Outcome next = memory::run(treeWorld(), withJobs(setting, 3));
        EXPECT_EQ(next.exitCode, 0);
        EXPECT_EQ(next.standardOutput, reference.standardOutput);
    }
}

// A wrong command line found once files are open closes them before it returns: with a file in
// the way of --save-tracks's directory, --files-from's list was once left open (found by
// fuzzing).
TEST(ListingInProcess, AWrongCommandLineFoundLateLeavesNoFileOpen) {
    const std::vector<std::vector<std::string>> commandLines = {
        {"--json", "--files-from=list.txt", "--save-tracks=taken", "tree"},
        {"--json", "--files-from=-", "--save-tracks=taken", "tree"},
        {"--json", "--track=tree/sub/notes.txt", "--files-from=list.txt", "tree"},
    };
    for (const std::vector<std::string>& words : commandLines) {
        SCOPED_TRACE(words[1] + " " + words[2]);
        World world = treeWorld();
        world.entries["taken"] = {.kind = NodeKind::File, .bytes = {'x'}};
        world.entries["list.txt"] = {.kind = NodeKind::File, .bytes = {'s', 'o', 'l', 'o'}};
        const Outcome result = memory::run(world, words);
        EXPECT_EQ(result.exitCode, 2) << result.console;
        EXPECT_TRUE(result.endedByReturn);
        EXPECT_EQ(result.openDescriptors, 0);
        EXPECT_EQ(result.standardOutput, "");
    }
}

// The machine's directories as the walk needs them: entries handed out unsorted, "." and ".."
// among them, links never followed (there are none), and the walk's order by name all the same.
TEST(ListingInProcess, TheWalkSortsWhatTheMachineHandsOutUnsorted) {
    const Outcome result = memory::run(treeWorld(), {"--json", "--jobs=1", "tree"});
    EXPECT_EQ(result.exitCode, 0) << result.console;
    std::vector<std::string> files;
    for (const std::string& line : linesOf(result.standardOutput)) {
        files.push_back(fileOf(line));
    }
    const std::vector<std::string> expected = {"tree/a.rpl", "tree/b.rpl", "tree/sub/C.RPL"};
    EXPECT_EQ(files, expected);
}

} // namespace
} // namespace vrellix::testing
