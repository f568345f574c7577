// Hostile input through the real binary: every byte value in the names a replay carries, a
// console that cannot be written, and replays cut at the edge of what the report needs.
#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "support/console_texts.hpp"
#include "support/replay_builder.hpp"
#include "support/tool_run.hpp"

namespace vrellix::testing {
namespace {

std::string utf8(char32_t codePoint) {
    std::string text;
    if (codePoint < 0x80) {
        text += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        text += static_cast<char>(0xC0 | (codePoint >> 6));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | (codePoint >> 12));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return text;
}

// The glyphs each byte may be drawn as, from the code page 437 table in tests/data (the first
// is the usual one; a few bytes have equally right alternatives).
std::vector<std::vector<std::string>> glyphTable() {
    std::vector<std::vector<std::string>> glyphs(256);
    std::ifstream table(VRELLIX_TEST_DATA "/cp437-glyphs.tsv");
    std::string line;
    while (std::getline(table, line)) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string byte;
        std::string codePoint;
        fields >> byte;
        const auto index = std::stoul(byte, nullptr, 16);
        while (fields >> codePoint) {
            glyphs.at(index).push_back(
                utf8(static_cast<char32_t>(std::stoul(codePoint.substr(2), nullptr, 16))));
        }
    }
    return glyphs;
}

// Bytes that steer a terminal: C0 controls but the tool's own line ends (CR LF), DEL, C1
// controls in UTF-8, and escape sequences other than the tool's foreground colours.
void expectNothingSteers(const std::string& console) {
    const std::string withoutColours =
        std::regex_replace(console, std::regex("\x1b\\[(3[0-79]|9[0-7])m|\r\n"), "");
    for (std::size_t i = 0; i < withoutColours.size(); ++i) {
        const auto byte = static_cast<unsigned char>(withoutColours[i]);
        const bool control = byte < 0x20 || byte == 0x7F;
        const bool c1 = byte == 0xC2 && i + 1 < withoutColours.size() &&
                        static_cast<unsigned char>(withoutColours[i + 1]) < 0xA0;
        EXPECT_FALSE(control || c1) << "byte " << +byte << " at " << i;
    }
}

TEST(HostileNames, EveryByteIsDrawnAsItsGlyphAndNamesTheTrackFileSafely) {
    const auto glyphs = glyphTable();
    ASSERT_EQ(glyphs[0xDB].front(), "\u2588") << "the glyph table did not load";
    for (int value = 1; value < 256; ++value) {
        const char byte = static_cast<char>(value);
        SCOPED_TRACE("byte " + std::to_string(value));
        TemporaryDirectory directory;
        ReplayBuilder builder;
        builder.trackName = std::string{byte, 'x', byte};
        builder.playerCar = std::string(4, byte);
        builder.opponent = 1;
        builder.opponentCar = std::string{'Z', byte, '0', '4'}; // no car's identifier begins with Z
        const auto replay = builder.bytes();
        writeFile(directory / "race.rpl", replay);

        const ToolResult result = runTool({"race", "-t"}, {.directory = directory.path()});
        EXPECT_EQ(result.exitCode, 0);
        expectNothingSteers(result.console);

        // Every byte is drawn as its glyph, bell, backspace, line feed and carriage return too.
        std::string glyph;
        for (const std::string& candidate : glyphs.at(static_cast<std::size_t>(value))) {
            if (result.console.find("Track name        : " + candidate + "x" + candidate +
                                    "\r\n") != std::string::npos) {
                glyph = candidate;
            }
        }
        ASSERT_FALSE(glyph.empty()) << "the track name is not drawn in glyphs";
        const std::string& drawn = glyph;
        EXPECT_NE(result.console.find("Player`s car      : Unknown car (" + drawn + drawn + drawn +
                                      drawn + ")\r\n"),
                  std::string::npos);
        EXPECT_NE(result.console.find("Opponent`s car    : Unknown car (Z" + drawn + "04)\r\n"),
                  std::string::npos);

        // In the file name every byte is its glyph, and "/" cannot reach another directory.
        const std::string part = value == '/' ? "_" : glyph;
        const std::string trackName = part + "x" + part + ".trk";
        EXPECT_EQ(readFile(directory / trackName), ReplayBuilder::trackBlock());
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = {trackName, "race.rpl"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        EXPECT_EQ(readFile(directory / "race.rpl"), replay);
    }
}

TEST(ConsoleFaults, AConsoleThatCannotBeWrittenEndsTheRunWithItsErrorNumber) {
    struct ConsoleCase {
        const char* name;
        Console console;
        int errorNumber;
    };
    const ConsoleCase rows[] = {
        {"no terminal, standard error closed", Console::StandardErrorClosed, 9},
        {"no terminal, standard error a pipe nobody reads", Console::StandardErrorReaderGone, 32},
        {"no terminal, standard error on /dev/full", Console::StandardErrorFull, 101},
    };
    TemporaryDirectory directory;
    const auto replay = ReplayBuilder().bytes();
    writeFile(directory / "race.rpl", replay);
    for (const ConsoleCase& row : rows) {
        SCOPED_TRACE(row.name);
        for (const std::vector<std::string>& words :
             {std::vector<std::string>{"race"}, std::vector<std::string>{"missing"}}) {
            const ToolResult result =
                runTool(words, {.directory = directory.path(), .console = row.console});
            EXPECT_TRUE(isFailureLine(result.standardOutput, row.errorNumber))
                << words.front() << ": " << result.standardOutput;
            EXPECT_EQ(result.exitCode, row.errorNumber) << words.front();
            EXPECT_EQ(result.signal, 0) << words.front();
        }
    }
    EXPECT_EQ(readFile(directory / "race.rpl"), replay);
}

TEST(CutReplays, TheBinaryAtTheEdgeOfWhatTheReportNeeds) {
    // The in-process sweep covers every prefix; here the real binary at the two sizes around the
    // edge: one byte short fails before the report, the edge itself shows all of it.
    struct EdgeCase {
        HeaderLayout layout;
        bool finished;
        std::size_t shortestShown;
    };
    const EdgeCase rows[] = {
        {HeaderLayout::Header24, false, 1826 + 1214 + 1},
        {HeaderLayout::Header26, true, 1828 + 1234},
    };
    TemporaryDirectory directory;
    for (const EdgeCase& row : rows) {
        ReplayBuilder builder;
        builder.layout = row.layout;
        builder.finished = row.finished;
        const auto full = builder.bytes();
        writeFile(directory / "race.rpl", full);
        const ToolResult whole = runTool({"race"}, {.directory = directory.path()});
        ASSERT_EQ(whole.exitCode, 0);

        const auto cutTo = [&](std::size_t size) {
            writeFile(
                directory / "race.rpl",
                std::vector<std::uint8_t>(full.begin(), full.begin() + static_cast<long>(size)));
            return runTool({"race"}, {.directory = directory.path()});
        };
        const ToolResult shortByOne = cutTo(row.shortestShown - 1);
        EXPECT_EQ(shortByOne.exitCode, 100) << row.shortestShown;
        EXPECT_EQ(shortByOne.console, BANNER);
        const ToolResult atTheEdge = cutTo(row.shortestShown);
        EXPECT_EQ(atTheEdge.exitCode, 0) << row.shortestShown;
        EXPECT_EQ(atTheEdge.console, whole.console);
        EXPECT_EQ(atTheEdge.standardOutput, "");
    }
}

} // namespace
} // namespace vrellix::testing
