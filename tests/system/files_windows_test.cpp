// File access on Windows, on real files in a directory of its own: the replay's look-up and
// reads, whole-or-nothing track files (new, taken, replaced, protected, failed), names beyond
// ASCII, the last component of a path, and safe track file names.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "app/checked_calls.hpp"
#include "app/command_line.hpp"
#include "system/files.hpp"
#include "system/whole_file.hpp"
#include "text/file_names.hpp"

namespace vrellix {
namespace {

namespace fs = std::filesystem;

class FileAccessTest : public ::testing::Test {
protected:
    // A death test's child runs the test again from the start, in the directory of its parent,
    // which it finds in the environment it inherits.
    void SetUp() override {
        previous = fs::current_path();
        std::wstring inherited(MAX_PATH, L'\0');
        inherited.resize(::GetEnvironmentVariableW(DIRECTORY_VARIABLE, inherited.data(), MAX_PATH));
        if (!inherited.empty()) {
            directory = inherited;
        } else {
            const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
            directory = fs::temp_directory_path() / ("vrellix-" + std::string(test->name()) + "-" +
                                                     std::to_string(::GetCurrentProcessId()));
            ownsDirectory = true;
            ::SetEnvironmentVariableW(DIRECTORY_VARIABLE, directory.c_str());
        }
        fs::create_directories(directory);
        fs::current_path(directory);
    }

    void TearDown() override {
        // Whatever a test did, no temporary file is ever left behind.
        for (const auto& entry : fs::recursive_directory_iterator(directory)) {
            EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
        }
        fs::current_path(previous);
        if (ownsDirectory) {
            ::SetEnvironmentVariableW(DIRECTORY_VARIABLE, nullptr);
            fs::remove_all(directory);
        }
    }

    static void writeBytes(const fs::path& path, std::string_view bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    static std::string readBytes(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    static std::size_t entryCount() {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator("."), fs::directory_iterator()));
    }

    static constexpr const wchar_t* DIRECTORY_VARIABLE = L"VRELLIX_TEST_DIRECTORY";
    fs::path directory;
    fs::path previous;
    bool ownsDirectory = false;
};

constexpr std::array<std::uint8_t, 4> TRACK = {0x00, 0x80, 0xFF, 0x0A};
const std::string TRACK_BYTES("\x00\x80\xFF\x0A", 4);

int lookUpError(std::string_view name) {
    const std::optional<Failure> failure = lookUpFile(name);
    return failure ? failure->errorNumber : 0;
}

TEST_F(FileAccessTest, LookUpTellsWhyANameIsNoReplay) {
    writeBytes("race.rpl", "x");
    fs::create_directory("folder.rpl");
    writeBytes("hidden.rpl", "x");
    ::SetFileAttributesW(L"hidden.rpl", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    struct LookUpCase {
        std::string_view name;
        int errorNumber;
    };
    const LookUpCase rows[] = {
        {"race.rpl", 0},    {"RACE.RPL", 0},   // names are compared as Windows compares them
        {"hidden.rpl", 0},  {"folder.rpl", 5}, // what opening a directory gives
        {"missing.rpl", 2}, {"nowhere\\race.rpl", 3},
        {"nul", 2}, // a device is no replay file, whatever its extension
        {"NUL.rpl", 2},     {"con", 2},
    };
    for (const LookUpCase& row : rows) {
        EXPECT_EQ(lookUpError(row.name), row.errorNumber) << row.name;
        EXPECT_EQ(fileExists(row.name), row.errorNumber == 0) << row.name;
    }
    EXPECT_NE(lookUpError("*.rpl"), 0); // no wildcard expansion
    ::SetFileAttributesW(L"hidden.rpl", FILE_ATTRIBUTE_NORMAL);
}

TEST_F(FileAccessTest, NamesBeyondAsciiReachTheSystemWhole) {
    const std::string name = "Z\xC3\xBCrich \xE2\x96\x88.trk"; // "Zürich █.trk" in UTF-8
    EXPECT_EQ(writeWholeFile(name, TRACK, false, std::nullopt).result, WholeFileResult::Written);
    EXPECT_EQ(readBytes(fs::path(L"Z\u00FCrich \u2588.trk")), TRACK_BYTES);
    EXPECT_EQ(lookUpError(name), 0);

    // Each read is one call: what the buffer takes, the rest, then the end.
    const InputFile file = openForReading(name);
    std::array<std::uint8_t, 3> buffer{};
    EXPECT_EQ(readSome(file, buffer), 3U);
    EXPECT_EQ(buffer[1], 0x80);
    EXPECT_EQ(readSome(file, buffer), 1U);
    EXPECT_EQ(buffer[0], 0x0A);
    EXPECT_EQ(readSome(file, buffer), 0U);
    closeFile(file);
}

TEST_F(FileAccessTest, ANewNameGetsTheWholeFileAndNothingElse) {
    EXPECT_EQ(writeWholeFile("ROAD1.trk", TRACK, false, std::nullopt).result,
              WholeFileResult::Written);
    EXPECT_EQ(readBytes("ROAD1.trk"), TRACK_BYTES);
    EXPECT_EQ(entryCount(), 1U);
    // A long name beyond ASCII: the temporary name is cut from it without breaking a character.
    const std::string longName = std::string(31, 'a') + "\xC3\xBC\xC3\xBC" + std::string(40, 'b');
    EXPECT_EQ(writeWholeFile(longName, TRACK, false, std::nullopt).result,
              WholeFileResult::Written);
    EXPECT_EQ(
        readBytes(fs::path(std::wstring(31, L'a') + L"\u00FC\u00FC" + std::wstring(40, L'b'))),
        TRACK_BYTES);
    EXPECT_EQ(entryCount(), 2U);
}

TEST_F(FileAccessTest, WithoutReplacingAnExistingFileIsLeftAlone) {
    writeBytes("ROAD1.trk", "old");
    EXPECT_EQ(writeWholeFile("ROAD1.trk", TRACK, false, std::nullopt).result,
              WholeFileResult::NameTaken);
    EXPECT_EQ(readBytes("ROAD1.trk"), "old");
    EXPECT_EQ(entryCount(), 1U);
}

TEST_F(FileAccessTest, ReplacingKeepsTheFilesAttributesAndItsProtection) {
    writeBytes("race.rpl", "replay bytes");
    writeBytes("ROAD1.trk", "an older track");
    writeBytes("ROAD2.trk", "a hidden track");
    ::SetFileAttributesW(L"ROAD2.trk", FILE_ATTRIBUTE_HIDDEN);
    writeBytes("ROAD3.trk", "a read-only track");
    ::SetFileAttributesW(L"ROAD3.trk", FILE_ATTRIBUTE_READONLY);
    const InputFile replay = openForReading("race.rpl");

    EXPECT_EQ(writeWholeFile("ROAD1.trk", TRACK, true, replay).result, WholeFileResult::Written);
    EXPECT_EQ(readBytes("ROAD1.trk"), TRACK_BYTES);
    EXPECT_EQ(writeWholeFile("ROAD2.trk", TRACK, true, replay).result, WholeFileResult::Written);
    EXPECT_EQ(readBytes("ROAD2.trk"), TRACK_BYTES);
    EXPECT_NE(::GetFileAttributesW(L"ROAD2.trk") & FILE_ATTRIBUTE_HIDDEN, 0U);
    const WholeFileOutcome readOnly = writeWholeFile("ROAD3.trk", TRACK, true, replay);
    EXPECT_EQ(readOnly.result, WholeFileResult::Failed);
    EXPECT_EQ(readOnly.failure.errorNumber, 5);
    EXPECT_EQ(readBytes("ROAD3.trk"), "a read-only track");
    // A name that is free is simply written.
    EXPECT_EQ(writeWholeFile("ROAD4.trk", TRACK, true, replay).result, WholeFileResult::Written);
    EXPECT_EQ(readBytes("ROAD4.trk"), TRACK_BYTES);
    // A device is written in place: nothing appears in the directory.
    EXPECT_EQ(writeWholeFile("nul", TRACK, true, replay).result, WholeFileResult::Written);
    EXPECT_EQ(entryCount(), 5U);
    closeFile(replay);
    ::SetFileAttributesW(L"ROAD2.trk", FILE_ATTRIBUTE_NORMAL);
    ::SetFileAttributesW(L"ROAD3.trk", FILE_ATTRIBUTE_NORMAL);
}

TEST_F(FileAccessTest, TheReplayIsNeverReplacedByAnyNameForIt) {
    writeBytes("race.rpl", "replay bytes");
    writeBytes("locked.rpl", "read-only replay bytes");
    ::SetFileAttributesW(L"locked.rpl", FILE_ATTRIBUTE_READONLY);
    const bool linked = ::CreateHardLinkW(L"other.trk", L"race.rpl", nullptr) != 0;
    const InputFile replay = openForReading("race.rpl");
    const InputFile locked = openForReading("locked.rpl");

    // Recognised by the file a name opens, however it is spelt.
    for (const std::string_view name : {"race.rpl", "RACE.RPL", ".\\race.rpl", "./race.rpl"}) {
        EXPECT_EQ(writeWholeFile(name, TRACK, true, replay).result, WholeFileResult::IsProtected)
            << name;
    }
    if (linked) {
        EXPECT_EQ(writeWholeFile("other.trk", TRACK, true, replay).result,
                  WholeFileResult::IsProtected);
    }
    // A replay that may not be written is refused as the replay, not as a failed open.
    EXPECT_EQ(writeWholeFile("locked.rpl", TRACK, true, locked).result,
              WholeFileResult::IsProtected);
    closeFile(replay);
    closeFile(locked);
    EXPECT_EQ(readBytes("race.rpl"), "replay bytes");
    EXPECT_EQ(readBytes("locked.rpl"), "read-only replay bytes");
    ::SetFileAttributesW(L"locked.rpl", FILE_ATTRIBUTE_NORMAL);
}

TEST_F(FileAccessTest, AFollowedLinkHasItsTargetReplaced) {
    fs::create_directory("tracks");
    writeBytes("tracks\\ROAD1.trk", "an older track");
    // Some systems refuse links to users without the right; some report success and make none.
    if (::CreateSymbolicLinkW(L"link.trk", L"tracks\\ROAD1.trk", 0) == 0 ||
        !fs::is_symlink("link.trk")) {
        GTEST_SKIP() << "no symbolic links here";
    }
    EXPECT_EQ(writeWholeFile("link.trk", TRACK, false, std::nullopt).result,
              WholeFileResult::NameTaken);
    EXPECT_EQ(writeWholeFile("link.trk", TRACK, true, std::nullopt).result,
              WholeFileResult::Written);
    EXPECT_EQ(readBytes("tracks\\ROAD1.trk"), TRACK_BYTES);
    EXPECT_TRUE(fs::is_symlink("link.trk"));
}

TEST_F(FileAccessTest, AFailedWriteLeavesNothingBehind) {
    fs::create_directory("folder.trk");
    struct FailureCase {
        std::string_view name;
        int errorNumber; // the same with and without replacing
    };
    const FailureCase rows[] = {
        {"nowhere\\ROAD1.trk", 3},
        {"folder.trk", 5}, // a directory is no file to write or replace
        {"folder.trk\\", 5},
        {"sub\\", 5}, // a name that ends in a separator names a directory, existing or not
        {"sub/", 5},
    };
    for (const FailureCase& row : rows) {
        for (const bool replace : {false, true}) {
            const WholeFileOutcome written = writeWholeFile(row.name, TRACK, replace, std::nullopt);
            EXPECT_EQ(written.result, WholeFileResult::Failed) << row.name << replace;
            EXPECT_EQ(written.failure.errorNumber, row.errorNumber) << row.name << replace;
        }
    }
    EXPECT_EQ(entryCount(), 1U);
    EXPECT_TRUE(fs::is_empty("folder.trk"));
}

using FileAccessDeathTest = FileAccessTest;

TEST_F(FileAccessDeathTest, AFailedOpenEndsTheRunWithTheSystemNumber) {
    EXPECT_EXIT(openForReading("missing.rpl"), ::testing::ExitedWithCode(2), "");
    EXPECT_EXIT(openForReading("nowhere\\race.rpl"), ::testing::ExitedWithCode(3), "");
}

TEST(FileNamePart, TheLastComponentAfterAnySeparatorOrADrive) {
    struct PathCase {
        std::string_view path;
        std::string_view fileName;
        std::string_view replayName; // with the default extension
    };
    constexpr PathCase rows[] = {
        {"race", "race", "race.rpl"},
        {"..\\race", "race", "..\\race.rpl"},
        {"C:\\comp\\entry1", "entry1", "C:\\comp\\entry1.rpl"},
        {"comp.d\\entry1", "entry1", "comp.d\\entry1.rpl"},
        {"comp\\entry.1", "entry.1", "comp\\entry.1"},
        {"a/b\\c", "c", "a/b\\c.rpl"},
        {"a\\b/c.d", "c.d", "a\\b/c.d"},
        {"C:race", "race", "C:race.rpl"}, // race in the current directory of drive C
        {"C:.\\race", "race", "C:.\\race.rpl"},
        {"sub\\", "", "sub\\"}, // a directory stays one
        {"sub/", "", "sub/"},
        {"1:race", "1:race", "1:race.rpl"}, // no drive: the ':' is no separator
    };
    for (const PathCase& row : rows) {
        EXPECT_EQ(fileNamePart(row.path), row.fileName) << row.path;
        EXPECT_EQ(withDefaultExtension(row.path, ".rpl"), row.replayName) << row.path;
    }
}

struct NameCase {
    std::string_view text; // code page 437, as in the replay
    std::string_view name; // UTF-8
};

constexpr NameCase TRACK_NAMES[] = {
    {"ROAD1", "ROAD1"},
    {"A/B\\C:D", "A_B_C_D"},
    {"<>\"|?*", "______"},
    {"\x01\x7F\xE9", "\xE2\x98\xBA\xE2\x8C\x82\xCE\x98"}, // glyphs, nothing forbidden left
    {"\x07\x0A\x0D", "\xE2\x80\xA2\xE2\x97\x99\xE2\x99\xAA"},
    {"", ""},
    {"CON", "_CON"},
    {"con", "_con"},
    {"Nul.x", "_Nul.x"},
    {"AUX .T", "_AUX .T"},
    {"PRN", "_PRN"},
    {"COM1", "_COM1"},
    {"lpt9", "_lpt9"},
    {"COM\xFD", "_COM\xC2\xB2"}, // COM with a superscript two
    {"CONOUT$", "_CONOUT$"},
    {"COM10", "COM10"},
    {"CONSOLE", "CONSOLE"},
    {"XNUL", "XNUL"},
    {"NUL_", "NUL_"},
};

TEST(TrackFileName, NothingCanNameADirectoryOrADevice) {
    for (const NameCase& row : TRACK_NAMES) {
        EXPECT_EQ(fileNameFromText(row.text), row.name) << row.text;
    }
}

TEST_F(FileAccessTest, ATrackNamedLikeADeviceMakesAFile) {
    const std::string name = fileNameFromText("CON") + ".trk";
    EXPECT_EQ(writeWholeFile(name, TRACK, false, std::nullopt).result, WholeFileResult::Written);
    EXPECT_EQ(readBytes("_CON.trk"), TRACK_BYTES);
}

} // namespace
} // namespace vrellix
