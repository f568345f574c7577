// File access on Windows, on real files in a directory of its own: existence, the exclusive and
// the replacing create, the protected replay, names beyond ASCII, and safe track file names.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "files/file_access.hpp"

namespace vrellix {
namespace {

namespace fs = std::filesystem;

// Checks the file access functions against real files, with each fixture test working inside its
// own temporary directory. SetUp makes that directory current, so tests use bare relative names,
// and TearDown restores the previous one. Handles passed from one call to the next tie creating,
// writing, seeking and reading together, and an open replay handle tells createFile which file it
// must refuse to replace. Failing calls run in death test children that share the parent's
// directory through an environment variable. The track name tests are table-driven and need no
// files, except one that creates a file from a converted name.
class FileAccessTest : public ::testing::Test {
protected:
    // A death test's child runs the test again from the start, in the directory of its parent,
    // which it finds in the environment it inherits.
    void SetUp() override {
        previous = fs::current_path();
        std::wstring inherited(MAX_PATH, L'\0');
        // The call returns the length without the terminator, or 0 when the variable is unset, so
        // the resize leaves either the exact path or an empty string.
        inherited.resize(::GetEnvironmentVariableW(DIRECTORY_VARIABLE, inherited.data(), MAX_PATH));
        if (!inherited.empty()) {
            directory = inherited;
        } else {
            const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
            // The process id keeps parallel runs of the same test apart. A child has another id,
            // so it could not rebuild this name and has to inherit it.
            directory = fs::temp_directory_path() / ("vrellix-" + std::string(test->name()) + "-" +
                                                     std::to_string(::GetCurrentProcessId()));
            ownsDirectory = true;
            ::SetEnvironmentVariableW(DIRECTORY_VARIABLE, directory.c_str());
        }
        fs::create_directories(directory);
        fs::current_path(directory);
    }

    void TearDown() override {
        // Windows does not remove a directory that is a process's current one, so leave it before
        // remove_all.
        fs::current_path(previous);
        if (ownsDirectory) {
            ::SetEnvironmentVariableW(DIRECTORY_VARIABLE, nullptr);
            fs::remove_all(directory);
        }
    }

    // Binary mode keeps 0x0A from becoming CR LF. The temporary stream closes at the end of the
    // statement, so the bytes are in the file on return.
    static void writeBytes(const fs::path& path, std::string_view bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // A file that cannot be opened reads as an empty string, just as an empty file does.
    static std::string readBytes(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    static constexpr const wchar_t* DIRECTORY_VARIABLE = L"VRELLIX_TEST_DIRECTORY";
    fs::path directory;
    fs::path previous;
    // Stays false in a death test's child, so the child never deletes the directory its parent is
    // still using.
    bool ownsDirectory = false;
};

TEST_F(FileAccessTest, ExistsMeansAnEntryThatIsNoDirectory) {
    writeBytes("race.rpl", "x");
    fs::create_directory("folder.rpl");
    writeBytes("hidden.rpl", "x");
    ::SetFileAttributesW(L"hidden.rpl", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(fileExists("race.rpl"));
    EXPECT_TRUE(fileExists("RACE.RPL")); // names are compared as Windows compares them
    EXPECT_TRUE(fileExists("hidden.rpl"));
    EXPECT_FALSE(fileExists("folder.rpl"));
    EXPECT_FALSE(fileExists("missing.rpl"));
    // A missing parent directory is an answer of false here, not a failure that ends the run.
    EXPECT_FALSE(fileExists("nowhere\\race.rpl"));
    EXPECT_FALSE(fileExists("*.rpl")); // no wildcard expansion
    EXPECT_FALSE(fileExists("nul"));   // devices are no files, whatever their extension
    EXPECT_FALSE(fileExists("NUL.rpl"));
    ::SetFileAttributesW(L"hidden.rpl", FILE_ATTRIBUTE_NORMAL);
}

TEST_F(FileAccessTest, NamesBeyondAsciiReachTheSystemWhole) {
    const std::string name = "Z\xC3\xBCrich \xE2\x96\x88.trk"; // "Zürich █.trk" in UTF-8
    const CreatedFile created = createFile(name, false, FileHandle{});
    ASSERT_EQ(created.result, CreateResult::Created);
    // Bytes that careless handling would change: a terminator, two values beyond ASCII and a line
    // feed that text mode would expand.
    const std::vector<std::uint8_t> bytes = {0x00, 0x80, 0xFF, 0x0A};
    writeAll(created.file, bytes);
    closeFile(created.file);

    // The wide literal names the file independently of the UTF-8 conversion being tested. The
    // length 4 is needed because the bytes begin with a null.
    EXPECT_EQ(readBytes(fs::path(L"Z\u00FCrich \u2588.trk")), std::string("\x00\x80\xFF\x0A", 4));
    EXPECT_TRUE(fileExists(name));
    const FileHandle file = openForReading(name);
    std::vector<std::uint8_t> back(8);
    // Skipping 1 of the 4 bytes leaves 80 FF 0A, so the 8-byte buffer gets 3 and back[2] is the
    // last byte of the file.
    seekTo(file, 1);
    EXPECT_EQ(readUpTo(file, back), 3U); // up to the end of the file
    EXPECT_EQ(back[0], 0x80);
    EXPECT_EQ(back[2], 0x0A);
    closeFile(file);
}

TEST_F(FileAccessTest, ExclusiveCreateLeavesAnExistingFileAlone) {
    writeBytes("ROAD1.trk", "old");
    const CreatedFile created = createFile("ROAD1.trk", false, FileHandle{});
    EXPECT_EQ(created.result, CreateResult::NameTaken);
    EXPECT_EQ(readBytes("ROAD1.trk"), "old");
}

TEST_F(FileAccessTest, ReplacingEmptiesAnotherFileButNeverTheReplay) {
    writeBytes("race.rpl", "replay bytes");
    writeBytes("ROAD1.trk", "an older track");
    const FileHandle replay = openForReading("race.rpl");

    // Nothing is written after the create, so the 14 old bytes must be gone through the replacing
    // alone.
    const CreatedFile other = createFile("ROAD1.trk", true, replay);
    ASSERT_EQ(other.result, CreateResult::Created);
    closeFile(other.file);
    EXPECT_EQ(readBytes("ROAD1.trk"), "");

    // The replay by another spelling of its name is recognised by the file it opens.
    for (const std::string_view name : {"race.rpl", "RACE.RPL", ".\\race.rpl"}) {
        EXPECT_EQ(createFile(name, true, replay).result, CreateResult::IsProtected) << name;
    }
    closeFile(replay);
    // The content shows that a refused create had not already emptied the replay.
    EXPECT_EQ(readBytes("race.rpl"), "replay bytes");
}

using FileAccessDeathTest = FileAccessTest;

TEST_F(FileAccessDeathTest, FailuresEndTheRunWithTheSystemNumber) {
    writeBytes("race.rpl", "replay bytes");
    // A child repeats this line in the same directory. create_directory reports an existing
    // directory by returning false rather than throwing, so the child gets past it.
    fs::create_directory("folder.trk");
    const FileHandle replay = openForReading("race.rpl");

    // The empty pattern accepts whatever the child prints; only the exit code counts: 2 for a
    // missing file, 3 for a missing path, 5 for access denied.
    EXPECT_EXIT(openForReading("missing.rpl"), ::testing::ExitedWithCode(2), "");
    EXPECT_EXIT(openForReading("nowhere\\race.rpl"), ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(createFile("nowhere\\ROAD1.trk", false, replay), ::testing::ExitedWithCode(3), "");
    // A directory holding the name is a failure even for the exclusive create, not NameTaken.
    EXPECT_EXIT(createFile("folder.trk", false, replay), ::testing::ExitedWithCode(5), "");
    EXPECT_EXIT(createFile("folder.trk", true, replay), ::testing::ExitedWithCode(5), "");
    closeFile(replay);
}

struct NameCase {
    std::string_view text; // code page 437, as in the replay
    std::string_view name; // UTF-8
};

// Forbidden characters become one underscore each, while a device name gets an underscore in
// front. The device check ignores case, an extension and spaces before the dot, so "AUX .T" is
// caught, but it needs the whole stem: "COM10" and "XNUL" pass unchanged.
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
    // The extension is added after the conversion, since Windows can take CON.trk for the console
    // despite its extension.
    const std::string name = fileNameFromText("CON") + ".trk";
    const CreatedFile created = createFile(name, false, FileHandle{});
    ASSERT_EQ(created.result, CreateResult::Created);
    closeFile(created.file);
    EXPECT_TRUE(fs::is_regular_file("_CON.trk"));
}

} // namespace
} // namespace vrellix
