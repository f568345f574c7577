// The real binary under a pseudo-terminal: the exact bytes of the banner, usage and report, what
// reaches standard output, and the exit codes.
#include <csignal>
#include <fstream>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include "support/console_texts.hpp"
#include "support/replay_builder.hpp"
#include "support/tool_run.hpp"

namespace vrellix::testing {
namespace {

// Takes views, so shared constants and literals mix freely in one expected text. Nothing goes
// between the parts, and the views need to live only until the call returns.
std::string concat(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) {
        text += part;
    }
    return text;
}

// GoogleTest builds a new fixture object for every test, so each one starts with a directory of
// its own. The tool runs inside that directory, which is why the tests pass bare names such as
// "race" rather than paths.
class ReportTest : public ::testing::Test {
protected:
    TemporaryDirectory directory;

    // Works on a copy of the options and overwrites its directory, so a test sets only what
    // differs, such as .unprivileged. Tests that start a ToolRun themselves bypass this and must
    // pass the directory on their own.
    ToolResult run(const std::vector<std::string>& words, const ToolOptions& base = {}) {
        ToolOptions options = base;
        options.directory = directory.path();
        return runTool(words, options);
    }

    // The usage text, then exit code 0 without words, or the failure of the look-up.
    static void expectUsage(const ToolResult& result, int errorNumber) {
        // Equality, not a search: nothing may follow the usage, so the reason for a failure must
        // appear on standard output instead.
        EXPECT_EQ(result.console, concat({BANNER, USAGE}));
        if (errorNumber == 0) {
            EXPECT_EQ(result.standardOutput, "");
        } else {
            EXPECT_TRUE(isFailureLine(result.standardOutput, errorNumber)) << result.standardOutput;
        }
        // The error number doubles as the exit code: a missing replay gives a failure line for 2
        // and exit code 2.
        EXPECT_EQ(result.exitCode, errorNumber);
    }
};

TEST_F(ReportTest, FullReportWithOpponent) {
    // The file has its extension but the command below says "race": ".rpl" is appended to a name
    // without a dot.
    writeFile(directory / "race.rpl", demoRace().bytes());

    const ToolResult result = run({"race"});
    // The console is compared whole, so the order counts: the colour's name, the switch to that
    // colour, the blocks drawn in it, then the reset. Lines end in \r\n.
    EXPECT_EQ(result.console, concat({BANNER,
                                      "Track name        : DEMO\r\n"
                                      "Time              : 03:35.25 (finished)\r\n"
                                      "\r\n----------------------------\r\n\r\n"
                                      "Player`s car      : Ferrari GTO\r\n"
                                      "Gear shifting mode: auto\r\n"
                                      "Car colour        : Ferrari red\x1b[91m",
                                      BLOCKS, DEFAULT_COLOURS,
                                      "\r\n----------------------------\r\n\r\n"
                                      "Opponent          : Helen Wheels\r\n"
                                      "Opponent`s car    : Porsche Carrera 4\r\n"
                                      "Gear shifting mode: manual\r\n"
                                      "Car colour        : dark red\x1b[31m",
                                      BLOCKS, DEFAULT_COLOURS, "\r\n"}));
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.exitCode, 0);
}

// The expected texts are literals joined on purpose.
// NOLINTBEGIN(bugprone-suspicious-missing-comma)
TEST_F(ReportTest, NoOpponentAndTheShortHeader) {
    ReplayBuilder replay;
    replay.layout = HeaderLayout::Header24;
    replay.playerCar = "LM02";
    replay.playerColour = 3;
    replay.trackName = "ABCDEFGH";
    // 12345 frames at 1200 a minute, or 20 a second: 12000 make the 10 minutes, and 345 / 20 =
    // 17.25 seconds, hence 10:17.25 below.
    replay.frameCount = 10 * 1200 + 345;
    writeFile(directory / "race.dat", replay.bytes());

    const ToolResult result = run({"race.dat", "-T"}); // -T is not -t: nothing extracted
    EXPECT_EQ(result.console, concat({BANNER,
                                      "Track name        : ABCDEFGH\r\n"
                                      "Time              : 10:17.25\r\n"
                                      "\r\n----------------------------\r\n\r\n"
                                      "Player`s car      : Lamborghini LM-002\r\n"
                                      "Gear shifting mode: manual\r\n"
                                      "Car colour        : blue\x1b[34m",
                                      BLOCKS, DEFAULT_COLOURS,
                                      "\r\n----------------------------\r\n\r\n"
                                      "No opponent!\r\n"
                                      "\r\n"}));
    EXPECT_EQ(result.exitCode, 0);
    // Dereferencing the first entry needs a directory that is not empty, which the replay written
    // above ensures.
    EXPECT_EQ(std::filesystem::directory_iterator(directory.path())->path().filename(), "race.dat");
}

// NOLINTEND(bugprone-suspicious-missing-comma)

TEST_F(ReportTest, ValuesOutsideTheTablesAndHostileBytes) {
    ReplayBuilder replay;
    // Split in two because a hex escape swallows every hex digit after it: "\x1b2" would be the
    // single value 0x1b2, too large for a char.
    replay.playerCar = "XY\x1b"
                       "2";
    replay.playerColour = 5;
    replay.playerGear = 7;
    replay.opponent = 9;
    // A known car beside an unknown opponent: one bad value must not spoil the fields around it.
    replay.opponentCar = "FGTO";
    replay.opponentColour = 200;
    // Sent raw, these bytes would clear the screen, ring the bell and open a control sequence with
    // the one-byte CSI. The expected glyphs are the ones code page 437 has for 0x1B, 0x07 and
    // 0x9B.
    replay.trackName = "\x1b[2J\a\x9b";
    writeFile(directory / "odd.rpl", replay.bytes());

    const ToolResult result = run({"odd.rpl"});
    // ESC, BEL and CSI are drawn as glyphs.
    EXPECT_NE(result.console.find("Track name        : \u2190[2J\u2022\u00A2\r\n"),
              std::string::npos);
    // An unknown value is shown with its raw content in brackets, and an unknown colour falls back
    // to sequence 37 for its blocks.
    EXPECT_NE(result.console.find("Player`s car      : Unknown car (XY\u21902)\r\n"
                                  "Gear shifting mode: Unknown (7)\r\n"
                                  "Car colour        : Unknown (5)\x1b[37m"),
              std::string::npos);
    EXPECT_NE(result.console.find("Opponent          : Unknown (9)\r\n"
                                  "Opponent`s car    : Ferrari GTO\r\n"),
              std::string::npos);
    EXPECT_NE(result.console.find("Car colour        : Unknown (200)\x1b[37m"), std::string::npos);
    // The only escape sequences are the tool's own colours.
    const std::string withoutColours =
        std::regex_replace(result.console, std::regex("\x1b\\[(3[0-9]|9[0-7])m"), "");
    // With the colour sequences 30 to 39 and 90 to 97 removed, an ESC still present would have
    // come from the replay. The pattern has to cover the reset in DEFAULT_COLOURS too.
    EXPECT_EQ(withoutColours.find('\x1b'), std::string::npos);
    EXPECT_EQ(result.exitCode, 0);
}

TEST_F(ReportTest, UsageWhenThereIsNoReplayToRead) {
    // A directory that bears a replay's full name, so the word "race" finds something that exists
    // but cannot be read as a file.
    std::filesystem::create_directory(directory / "race.rpl");
    writeFile(directory / "demo.rpl", ReplayBuilder().bytes());
    struct UsageCase {
        std::vector<std::string> words;
        int exitCode; // what a script sees: only the bare command is not a failure
    };
    // The codes are Linux errno values: 2 no such file, 20 not a directory, 21 is a directory, 36
    // name too long. The usual limit for one name is 255 bytes, so 300 characters exceed it.
    const UsageCase rows[] = {
        {{}, 0},
        {{"missing"}, 2},
        {{"race"}, 21},                // a directory
        {{"race.rpl/"}, 21},           // named as a directory
        {{"demo.rpl/race"}, 20},       // a file on the way
        {{"-t", "demo.rpl"}, 2},       // word 1 is the replay: -t.rpl
        {{std::string(300, 'x')}, 36}, // a name too long to look up
    };
    for (const UsageCase& row : rows) {
        // front() on an empty vector is undefined, so the row without words is handled first. The
        // cut to 20 characters keeps the long name out of the trace.
        SCOPED_TRACE(row.words.empty() ? "no words" : row.words.front().substr(0, 20));
        expectUsage(run(row.words), row.exitCode);
    }
}

TEST_F(ReportTest, AFolderThatMayNotBeSearchedFailsWithItsNumber) {
    std::filesystem::create_directory(directory / "locked");
    writeFile(directory / "locked" / "race.rpl", ReplayBuilder().bytes());
    // Read permission without execute lets the owner list the folder but not reach a file in it,
    // so the look-up itself fails with 13, permission denied.
    std::filesystem::permissions(directory / "locked", std::filesystem::perms::owner_read);
    if (const auto why = whyPermissionsCannotBeTested(directory / "locked", X_OK)) {
        GTEST_SKIP() << *why;
    }
    // Root passes over permission bits, so the tool has to run without privileges for the folder
    // to count as locked.
    expectUsage(run({"locked/race"}, {.unprivileged = true}), 13);
    // Without search permission an ordinary user could not delete the replay inside, so it is
    // given back before the directory goes.
    std::filesystem::permissions(directory / "locked", std::filesystem::perms::owner_all);
}

TEST_F(ReportTest, ConsoleIsStandardErrorWithoutATerminal) {
    writeFile(directory / "race.rpl", ReplayBuilder().bytes());
    const ToolResult result = run({"race"}, {.console = Console::StandardError});
    EXPECT_EQ(result.console.substr(0, BANNER.size()), BANNER);
    // The blocks follow the colour's name directly, with no sequence between them or before the
    // line end.
    EXPECT_NE(result.console.find("Car colour        : Ferrari red \u2588\u2588\u2588\r\n"),
              std::string::npos);
    EXPECT_EQ(result.console.find('\x1b'), std::string::npos); // plain text, no colours
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.exitCode, 0);
}

TEST_F(ReportTest, ReplayCutShortFailsBeforeTheReport) {
    auto bytes = ReplayBuilder().bytes();
    // An empty file, one a single byte short of the 26-byte header, and one that has its header
    // but lacks its last 1000 bytes. The last case shows that the report waits until the whole
    // replay has been read.
    for (const std::size_t size : {std::size_t{0}, std::size_t{25}, bytes.size() - 1000}) {
        writeFile(
            directory / "cut.rpl",
            std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(size)));
        const ToolResult result = run({"cut.rpl"});
        // The banner is out before the replay is read, so it stays, but no line of the report may
        // follow it.
        EXPECT_EQ(result.console, BANNER) << size;
        EXPECT_TRUE(isFailureLine(result.standardOutput, 100)) << result.standardOutput;
        EXPECT_EQ(result.exitCode, 100);
    }
}

TEST_F(ReportTest, ReadOnlyReplayIsShownButAnUnreadableOneFails) {
    const auto bytes = ReplayBuilder().bytes();
    writeFile(directory / "readonly.rpl", bytes);
    writeFile(directory / "secret.rpl", bytes);
    std::filesystem::permissions(directory / "readonly.rpl", std::filesystem::perms(0444));
    // Write permission alone: the look-up finds the file, since that needs no right to read it,
    // and the failure comes at the open.
    std::filesystem::permissions(directory / "secret.rpl", std::filesystem::perms(0200));
    if (const auto why = whyPermissionsCannotBeTested(directory / "secret.rpl", R_OK)) {
        GTEST_SKIP() << *why;
    }

    const ToolResult shown = run({"readonly"}, {.unprivileged = true});
    EXPECT_NE(shown.console.find("Track name        : ROAD1\r\n"), std::string::npos);
    EXPECT_EQ(shown.exitCode, 0);

    const ToolResult denied = run({"secret"}, {.unprivileged = true});
    // The banner without the usage: the usage belongs to replays whose look-up fails, and this one
    // was found.
    EXPECT_EQ(denied.console, BANNER);
    EXPECT_TRUE(isFailureLine(denied.standardOutput, 13)) << denied.standardOutput;
    EXPECT_EQ(denied.exitCode, 13);
    EXPECT_EQ(readFile(directory / "readonly.rpl"), bytes);
}

TEST_F(ReportTest, InterruptWhileBlockedAtTheOpen) {
    long ownCall = -1;
    // Probes with the test's own process: if no number can be read even here, waiting for the tool
    // to block could not work either.
    if (!(std::ifstream("/proc/self/syscall") >> ownCall)) {
        GTEST_SKIP() << "/proc/PID/syscall cannot be read here, so the blocked open cannot be seen";
    }
    // A FIFO without a writer blocks the open until the interrupt arrives.
    ASSERT_EQ(::mkfifo((directory / "pipe.rpl").c_str(), 0666), 0);
    // Unlike run(), this returns while the tool is still going, so the test can act on it before
    // finish() collects the output and the exit status.
    ToolRun tool({"pipe.rpl"}, {.directory = directory.path()});
    // The signal must wait for this: sent earlier, it could arrive before the banner is out or
    // before the open is reached, and the expected text would depend on timing.
    ASSERT_TRUE(tool.waitUntilBlockedIn(SYS_openat)) << "the tool never blocked in its open";
    ::kill(tool.pid(), SIGINT);
    const ToolResult result = tool.finish();
    EXPECT_EQ(result.console, concat({BANNER, INTERRUPTED}));
    EXPECT_EQ(result.standardOutput, "");
    // The tool has to die by the signal and not exit with a code after printing its message,
    // because a calling shell tells the two apart.
    EXPECT_EQ(result.signal, SIGINT) << "exit code " << result.exitCode;
}

TEST_F(ReportTest, AShellLoopStopsAtTheFirstInterrupt) {
    long ownCall = -1;
    if (!(std::ifstream("/proc/self/syscall") >> ownCall)) {
        GTEST_SKIP() << "/proc/PID/syscall cannot be read here, so the blocked open cannot be seen";
    }
    // All three are FIFOs without a writer, so whichever replay the loop reaches, the tool blocks
    // in its open.
    for (const char* name : {"a.rpl", "b.rpl", "c.rpl"}) {
        ASSERT_EQ(::mkfifo((directory / name).c_str(), 0666), 0);
    }
    // bash, like an interactive shell, goes on with a loop when the command it waits for
    // handles Ctrl-C and exits, and stops when the command dies by it. (dash dies by the
    // interrupt itself, whatever the command does, so it could not tell the two apart.)
    ToolRun shell({"-c", "for f in a b c; do \"$0\" \"$f\"; done", toolBinary().string()},
                  {.directory = directory.path(), .program = "/bin/bash"});
    // In bash -c the word after the script becomes $0, here the path of the tool. The tool is
    // therefore a child of the shell, and its own pid is needed to see when it blocks.
    const pid_t tool = firstChildOf(shell.pid());
    ASSERT_GT(tool, 0) << "the shell started no command";
    // Both processes must be in place before the signal. Its negative pid addresses the process
    // group led by the shell, so bash and the tool receive it together.
    ASSERT_TRUE(waitUntilBlockedIn(tool, SYS_openat)) << "the tool never blocked in its open";
    ::kill(-shell.pid(), SIGINT); // as Ctrl-C does: the whole foreground process group
    const ToolResult result = shell.finish();
    EXPECT_EQ(result.signal, SIGINT) << "the shell went on: exit code " << result.exitCode;
    EXPECT_EQ(result.console, concat({BANNER, INTERRUPTED})) << "one replay only";
}

TEST_F(ReportTest, PipesAndFifosAreReadLikeFiles) {
    const auto replay = demoRace().bytes();
    writeFile(directory / "race.rpl", replay);
    const std::string expected = run({"race.rpl"}).console;
    // Guards the baseline: if the plain run had failed, later runs failing in the same way would
    // still compare equal.
    ASSERT_NE(expected.find("Opponent          : Helen Wheels"), std::string::npos);

    // A pipe, named through a link whose file name has a "." (so that ".rpl" is not appended):
    // the tool cannot seek in it, nor ask how long it is.
    std::filesystem::create_symlink("/dev/stdin", directory / "in.rpl");
    // The pipe from cat is the tool's standard input, which the link in.rpl reaches through
    // /dev/stdin.
    const ToolResult piped = run({"-c", "cat race.rpl | \"$0\" in.rpl", toolBinary().string()},
                                 {.program = "/bin/bash"});
    EXPECT_EQ(piped.console, expected);
    EXPECT_EQ(piped.exitCode, 0);

    // A FIFO whose writer sends the replay in pieces, with pauses between them.
    ASSERT_EQ(::mkfifo((directory / "live.rpl").c_str(), 0666), 0);
    // The reader starts first because opening a FIFO for writing blocks until some process opens
    // it for reading.
    ToolRun tool({"live.rpl"}, {.directory = directory.path()});
    std::FILE* writer = std::fopen((directory / "live.rpl").c_str(), "wb");
    ASSERT_NE(writer, nullptr);
    for (std::size_t at = 0; at < replay.size(); at += 1000) {
        // The last piece is what remains: 2500 bytes would go out as 1000, 1000 and 500.
        const std::size_t part = std::min<std::size_t>(1000, replay.size() - at);
        ASSERT_EQ(std::fwrite(replay.data() + at, 1, part, writer), part);
        // Without the flush, stdio could gather several pieces in its buffer and the tool would
        // not meet the short reads this case is about.
        ASSERT_EQ(std::fflush(writer), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A reader gets end of file once the last writer has closed, so this comes before finish().
    ASSERT_EQ(std::fclose(writer), 0);
    const ToolResult fromFifo = tool.finish();
    EXPECT_EQ(fromFifo.console, expected);
    EXPECT_EQ(fromFifo.exitCode, 0);
}

TEST_F(ReportTest, ColoursOnlyWhereTheTerminalWantsThem) {
    writeFile(directory / "race.rpl", demoRace().bytes());
    struct ColourCase {
        const char* name;
        std::vector<std::pair<std::string, std::string>> environment;
        bool coloured;
    };
    // NO_COLOR counts only when it has a value; set but empty, it leaves the colours on.
    const ColourCase rows[] = {
        {"NO_COLOR set", {{"NO_COLOR", "1"}}, false},
        {"NO_COLOR empty", {{"NO_COLOR", ""}}, true},
        {"TERM=dumb", {{"TERM", "dumb"}}, false},
        {"TERM=xterm", {{"TERM", "xterm"}}, true},
    };
    for (const ColourCase& row : rows) {
        SCOPED_TRACE(row.name);
        const ToolResult result = run({"race"}, {.environment = row.environment});
        // Compares two booleans, so a missing colour fails the row just as an unwanted one does.
        EXPECT_EQ(result.console.find('\x1b') != std::string::npos, row.coloured);
        EXPECT_NE(result.console.find("Car colour        : dark red"), std::string::npos);
        EXPECT_EQ(result.exitCode, 0);
    }
}

} // namespace
} // namespace vrellix::testing
