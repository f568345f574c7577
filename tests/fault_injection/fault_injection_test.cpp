// Fault injection into the real binary: every call that a report run and an extraction run make
// fails in turn, with each of a few errnos, through the preloaded fault shim. Each failure must
// end the run with its error number as the exit code and the runtime-error line alone on
// standard output, after the console output drawn before it; the replay stays as it was, the
// track file is the old one until the new one is moved into place whole, and no temporary file
// is ever left.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "support/console_texts.hpp"
#include "support/replay_builder.hpp"
#include "support/tool_run.hpp"

namespace vrellix::testing {
namespace {

const std::vector<std::uint8_t> OLD_CONTENT = {'o', 'l', 'd'};

// One line of the shim's log: the call, its occurrence, the descriptor, the path of an open.
struct LoggedCall {
    std::string function;
    int occurrence = 0;
    int descriptor = -1;
    std::string path;
};

std::vector<LoggedCall> readLog(const std::filesystem::path& path) {
    std::vector<LoggedCall> calls;
    std::ifstream log(path);
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream fields(line);
        LoggedCall call;
        fields >> call.function >> call.occurrence >> call.descriptor;
        fields >> call.path;
        calls.push_back(call);
    }
    return calls;
}

enum class Kind { Read, Write, Other };

struct ErrnoCase {
    const char* name;
    int errnoValue;
    bool interrupt;                           // SIGINT is raised as the call fails
    int readNumber, writeNumber, otherNumber; // the error number for each kind of call
};

constexpr ErrnoCase ERRNO_CASES[] = {
    {"ENOENT", ENOENT, false, 2, 2, 2},     {"EACCES", EACCES, false, 13, 13, 13},
    {"EIO", EIO, false, 161, 160, 162},     {"ENOSPC", ENOSPC, false, 28, 101, 28},
    {"EROFS", EROFS, false, 150, 150, 150}, {"EINTR with SIGINT", EINTR, true, 255, 255, 255},
};

struct Scenario {
    const char* name;
    std::vector<std::string> words;
    bool trackExists; // ROAD1.trk holds OLD_CONTENT before the run
};

const Scenario SCENARIOS[] = {
    {"report", {"race"}, false},
    {"extraction", {"race", "-t"}, false},
    {"extraction replacing a file", {"race", "-t", "-o"}, true},
};

class FaultInjection : public ::testing::Test {
protected:
    TemporaryDirectory directory;
    std::vector<std::uint8_t> replay;

    void SetUp() override {
        ReplayBuilder builder; // coloured samples for both cars, and a finish test to read
        builder.opponent = 2;
        builder.finished = true;
        replay = builder.bytes();
    }

    ToolResult run(const Scenario& scenario, std::vector<std::pair<std::string, std::string>> env) {
        std::filesystem::remove(directory / "ROAD1.trk");
        std::filesystem::remove(directory / "calls.log");
        writeFile(directory / "race.rpl", replay);
        if (scenario.trackExists) {
            writeFile(directory / "ROAD1.trk", OLD_CONTENT);
        }
        env.emplace_back("LD_PRELOAD", VRELLIX_FAULT_SHIM);
        env.emplace_back("ASAN_OPTIONS", "verify_asan_link_order=0"); // for sanitizer builds
        return runTool(scenario.words, {.directory = directory.path(), .environment = env});
    }
};

// No temporary file is ever left beside the track file, whatever failed.
void expectNoTemporaryFiles(const std::filesystem::path& directory) {
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp"))
            << "left behind: " << entry.path().filename();
    }
}

TEST_F(FaultInjection, EveryCallFailsInTurnWithEachErrno) {
    for (const Scenario& scenario : SCENARIOS) {
        SCOPED_TRACE(scenario.name);
        const ToolResult reference = run(scenario, {{"VRELLIX_FAULT_LOG", "calls.log"}});
        ASSERT_EQ(reference.exitCode, 0);
        const std::vector<LoggedCall> calls = readLog(directory / "calls.log");

        // The descriptors of the terminal and the replay, and the landmarks of the run: the first
        // call of the extraction, the move that puts the track file in place, and the close of
        // the replay.
        int terminal = -1;
        int replayFile = -1;
        // Each landmark starts as "not in this run".
        // cppcheck-suppress duplicateAssignExpression
        std::size_t extractionStart = calls.size();
        std::size_t trackPlaced = calls.size();
        std::size_t replayClosed = calls.size();
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const LoggedCall& call = calls[i];
            if (call.function == "open" && call.path == "/dev/tty") {
                terminal = call.descriptor;
            } else if (call.function == "open" && call.path == "race.rpl") {
                replayFile = call.descriptor;
            } else if ((call.function == "open" || call.function == "fstat") &&
                       extractionStart == calls.size() && replayFile >= 0 &&
                       (call.function == "open" || call.descriptor == replayFile)) {
                extractionStart = i; // the track file's first open, or a look at the replay
            } else if (call.function == "renameat2" || call.function == "rename" ||
                       call.function == "link") {
                trackPlaced = i;
            } else if (call.function == "close" && call.descriptor == replayFile) {
                replayClosed = i;
            }
        }
        ASSERT_GE(terminal, 0) << "the shim saw no open of the terminal";
        ASSERT_GE(replayFile, 0) << "the shim saw no open of the replay";
        ASSERT_LT(replayClosed, calls.size()) << "the shim saw no close of the replay";
        const bool extracts = scenario.words.size() > 1;
        if (extracts) {
            ASSERT_LT(extractionStart, trackPlaced);
            ASSERT_LT(trackPlaced, replayClosed) << "the shim saw no move of the track file";
        } else {
            extractionStart = replayClosed;
        }
        const std::optional<std::vector<std::uint8_t>> finalTrack =
            extracts ? std::optional(ReplayBuilder::trackBlock()) : std::nullopt;
        const std::string& body = reference.console;
        const std::string report =
            body.ends_with(CREATED) ? body.substr(0, body.size() - CREATED.size()) : body;

        for (std::size_t i = 0; i < calls.size(); ++i) {
            const LoggedCall& call = calls[i];
            const bool console = call.descriptor == terminal && call.function != "open";
            const bool terminalOpen = call.function == "open" && call.path == "/dev/tty";
            const Kind kind = call.function == "read"                                ? Kind::Read
                              : call.function == "write" || call.function == "fsync" ? Kind::Write
                                                                                     : Kind::Other;
            // What the console shows before the failure: the banner while the replay is read,
            // the report during the extraction, everything at the close of the replay and later.
            const std::string drawn = i < extractionStart ? std::string(BANNER)
                                      : i < replayClosed  ? report
                                                          : body;
            // The track file: as before until it is moved into place, then the block.
            std::optional<std::vector<std::uint8_t>> track;
            if (i >= trackPlaced + 1) {
                track = ReplayBuilder::trackBlock();
            } else if (scenario.trackExists) {
                track = OLD_CONTENT;
            }

            for (const ErrnoCase& error : ERRNO_CASES) {
                SCOPED_TRACE(call.function + " #" + std::to_string(call.occurrence) + " (fd " +
                             std::to_string(call.descriptor) + ") failing with " + error.name);
                const ToolResult result =
                    run(scenario, {{"VRELLIX_FAULT_CALL", call.function},
                                   {"VRELLIX_FAULT_AT", std::to_string(call.occurrence)},
                                   {"VRELLIX_FAULT_ERRNO", std::to_string(error.errnoValue)},
                                   {"VRELLIX_FAULT_SIGINT", error.interrupt ? "1" : "0"}});
                EXPECT_EQ(readFile(directory / "race.rpl"), replay) << "the replay changed";
                expectNoTemporaryFiles(directory.path());
                const auto trackNow = std::filesystem::exists(directory / "ROAD1.trk")
                                          ? std::optional(readFile(directory / "ROAD1.trk"))
                                          : std::nullopt;

                if (terminalOpen && !error.interrupt) {
                    // Without a terminal to open, standard error (the same terminal) serves.
                    EXPECT_EQ(result.exitCode, 0);
                    EXPECT_EQ(result.console, reference.console);
                    EXPECT_EQ(result.standardOutput, "");
                    continue;
                }
                if (error.interrupt) {
                    const bool lastCall = console && call.function == "close";
                    std::string expected;
                    if (lastCall) {
                        expected = reference.console; // after the last write: the run is done
                    } else if (console) {
                        expected = reference.console + std::string(INTERRUPTED);
                    } else if (terminalOpen) {
                        expected = INTERRUPTED;
                    } else {
                        expected = drawn + std::string(INTERRUPTED);
                    }
                    if (lastCall) {
                        EXPECT_EQ(result.exitCode, 0);
                    } else {
                        EXPECT_EQ(result.signal, SIGINT) << "exit code " << result.exitCode;
                    }
                    EXPECT_EQ(result.console, expected);
                    EXPECT_EQ(result.standardOutput, "");
                    EXPECT_EQ(trackNow, lastCall ? finalTrack : track);
                    continue;
                }
                const int number = kind == Kind::Read    ? error.readNumber
                                   : kind == Kind::Write ? error.writeNumber
                                                         : error.otherNumber;
                EXPECT_EQ(result.exitCode, number);
                EXPECT_TRUE(isFailureLine(result.standardOutput, number)) << result.standardOutput;
                if (console) {
                    // A console that cannot be written shows nothing; closing it comes last.
                    EXPECT_EQ(result.console,
                              call.function == "close" ? reference.console : std::string());
                    EXPECT_EQ(trackNow, finalTrack);
                } else {
                    EXPECT_EQ(result.console, drawn);
                    EXPECT_EQ(trackNow, track);
                }
            }
        }
    }
}

TEST_F(FaultInjection, ANameTakenJustBeforeTheMoveIsLeftAlone) {
    const Scenario extraction = {"extraction", {"race", "-t"}, false};
    const ToolResult result = run(extraction, {{"VRELLIX_TAKE_NAME", "1"}});
    EXPECT_TRUE(result.console.ends_with(EXISTS)) << result.console;
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, "");
    const std::vector<std::uint8_t> taken = {'t', 'a', 'k', 'e', 'n', '\n'};
    EXPECT_EQ(readFile(directory / "ROAD1.trk"), taken);
    expectNoTemporaryFiles(directory.path());
}

} // namespace
} // namespace vrellix::testing
