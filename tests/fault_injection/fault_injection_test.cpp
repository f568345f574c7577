// Fault injection into the real binary: every call that a report run and an extraction run make
// fails in turn, with each of a few errnos, through the preloaded fault shim. Each failure must
// end the run with its error number as the exit code and the runtime-error line alone on
// standard output, after the console output drawn before it and with the colours restored; the
// replay stays as it was and the track file holds exactly the bytes copied before the failure.
#include <algorithm>
#include <cerrno>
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

TEST_F(FaultInjection, EveryCallFailsInTurnWithEachErrno) {
    for (const Scenario& scenario : SCENARIOS) {
        SCOPED_TRACE(scenario.name);
        const ToolResult reference = run(scenario, {{"VRELLIX_FAULT_LOG", "calls.log"}});
        ASSERT_EQ(reference.exitCode, 0);
        ASSERT_TRUE(reference.console.ends_with(DEFAULT_COLOURS));
        const std::vector<LoggedCall> calls = readLog(directory / "calls.log");

        // The descriptors of the terminal, the replay and the track file, and the landmarks of
        // the run: the first call of the extraction, the truncation or creation of the track
        // file, its write, and the close of the replay.
        int terminal = -1;
        int replayFile = -1;
        int trackFile = -1;
        // Each landmark starts as "not in this run".
        // cppcheck-suppress duplicateAssignExpression
        std::size_t extractionStart = calls.size();
        std::size_t trackEmptied = calls.size();
        std::size_t trackWritten = calls.size();
        std::size_t replayClosed = calls.size();
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const LoggedCall& call = calls[i];
            if (call.function == "open") {
                if (call.path == "/dev/tty") {
                    terminal = call.descriptor;
                } else if (call.path == "race.rpl") {
                    replayFile = call.descriptor;
                } else if (call.path == "ROAD1.trk") {
                    trackFile = call.descriptor;
                    extractionStart = std::min(extractionStart, i);
                    if (!scenario.trackExists) {
                        trackEmptied = i; // created empty; an existing file is emptied later
                    }
                }
            } else if (call.function == "fstat" && call.descriptor == replayFile &&
                       extractionStart == calls.size()) {
                extractionStart = i; // replacing looks at the replay before the track file
            } else if (call.function == "ftruncate" && call.descriptor == trackFile) {
                trackEmptied = i;
            } else if (call.function == "write" && call.descriptor == trackFile) {
                trackWritten = i;
            } else if (call.function == "close" && call.descriptor == replayFile) {
                replayClosed = i;
            }
        }
        ASSERT_GE(terminal, 0) << "the shim saw no open of the terminal";
        ASSERT_GE(replayFile, 0) << "the shim saw no open of the replay";
        ASSERT_LT(replayClosed, calls.size()) << "the shim saw no close of the replay";
        const bool extracts = scenario.words.size() > 1;
        if (extracts) {
            ASSERT_GE(trackFile, 0) << "the shim saw no creation of the track file";
            ASSERT_LT(trackEmptied, trackWritten);
            ASSERT_LT(trackWritten, replayClosed);
        } else {
            extractionStart = replayClosed;
        }
        const std::optional<std::vector<std::uint8_t>> finalTrack =
            extracts ? std::optional(ReplayBuilder::trackBlock()) : std::nullopt;
        const std::string body =
            reference.console.substr(0, reference.console.size() - DEFAULT_COLOURS.size());
        const std::string report =
            body.ends_with(CREATED) ? body.substr(0, body.size() - CREATED.size()) : body;

        for (std::size_t i = 0; i < calls.size(); ++i) {
            const LoggedCall& call = calls[i];
            const bool console = call.descriptor == terminal && call.function != "open";
            const bool terminalOpen = call.function == "open" && call.path == "/dev/tty";
            const Kind kind = call.function == "read" ? Kind::Read
                              : call.function == "write" || call.function == "ftruncate"
                                  ? Kind::Write
                                  : Kind::Other;
            // What the console shows before the failure: the banner while the replay is decoded,
            // the report during the extraction, everything at the close of the replay and later.
            const std::string drawn = i < extractionStart ? std::string(BANNER)
                                      : i < replayClosed  ? report
                                                          : body;
            // The colour reset that ends a run after what it drew, if that was coloured.
            const std::string reset =
                drawn.find('\x1b') != std::string::npos ? std::string(DEFAULT_COLOURS) : "";
            // The track file: as before until it is emptied, empty until written, then the block.
            std::optional<std::vector<std::uint8_t>> track;
            if (i > trackWritten) {
                track = ReplayBuilder::trackBlock();
            } else if (i > trackEmptied) {
                track = std::vector<std::uint8_t>{};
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
                        expected = drawn + std::string(INTERRUPTED) + reset;
                    }
                    EXPECT_EQ(result.exitCode, lastCall ? 0 : 255);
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
                    EXPECT_EQ(result.console, drawn + reset);
                    EXPECT_EQ(trackNow, track);
                }
            }
        }
    }
}

} // namespace
} // namespace vrellix::testing
