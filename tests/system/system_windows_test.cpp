// The listing mode's platform calls on Windows that a whole run cannot pin down: paths joined as
// the user gave them, directories made level by level, error texts of the tool's own numbers,
// environment values of any length, and what a directory search calls each entry.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <windows.h>

#include "system/directories.hpp"
#include "system/environment.hpp"
#include "system/error_text.hpp"
#include "system/files.hpp"
#include "text/file_names.hpp"
#include "text/wide_text_windows.hpp"

namespace vrellix::listing {
namespace {

namespace fs = std::filesystem;

// A directory as the user typed it, and the path expected once "a.rpl" is joined to it.
struct JoinCase {
    std::string_view directory;
    std::string_view joined;
};

// A backslash is added only where one is needed: "C:\comp" gains one, while "dir/" keeps its own
// slash. After "C:" or an empty directory a separator would change the meaning, from the current
// directory to a root.
constexpr JoinCase JOIN_CASES[] = {
    {"C:\\comp", "C:\\comp\\a.rpl"},
    {"C:\\comp\\", "C:\\comp\\a.rpl"},
    {"dir/", "dir/a.rpl"},
    {"C:\\", "C:\\a.rpl"},
    {"C:", "C:a.rpl"}, // the current directory of drive C
    {"\\\\server\\share", "\\\\server\\share\\a.rpl"},
    {"", "a.rpl"},
};

TEST(ListingSystemWindows, JoinsPathsKeepingWhatTheUserGave) {
    for (const JoinCase& row : JOIN_CASES) {
        EXPECT_EQ(joinPath(std::string(row.directory), "a.rpl"), row.joined) << row.directory;
    }
}

std::string windowsText(DWORD error) {
    return systemErrorText(static_cast<int>(error));
}

TEST(ListingSystemWindows, ErrorTextsAreWindowsOwnTrimmed) {
    // The wording depends on the system's language, so only the form is checked: some text, with
    // no full stop or line end left at its tail.
    for (const DWORD error : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED}}) {
        const std::string text = windowsText(error);
        EXPECT_FALSE(text.empty());
        EXPECT_FALSE(text.ends_with('.') || text.ends_with('\n') || text.ends_with('\r')) << text;
    }
    // A number without a system message still gives a usable text, built from the number.
    EXPECT_EQ(systemErrorText(99999), "error 99999");
}

// Unset and empty must stay apart: the first gives nullopt, the second an optional holding an
// empty string.
TEST(ListingSystemWindows, EnvironmentValuesUnsetEmptyAndLong) {
    // The value is far longer than MAX_PATH, and its tail makes the two encodings differ in
    // length: 1007 UTF-16 units but 1011 UTF-8 bytes. A size taken in the wrong unit would show up
    // here.
    const std::string longValue = std::string(1000, 'x') + "Ünïcødé";
    const struct {
        const char* name;
        const wchar_t* wideName;
        std::optional<std::string> value;
    } rows[] = {
        {"VRELLIX_TEST_UNSET", L"VRELLIX_TEST_UNSET", std::nullopt},
        {"VRELLIX_TEST_EMPTY", L"VRELLIX_TEST_EMPTY", ""},
        {"VRELLIX_TEST_LONG", L"VRELLIX_TEST_LONG", longValue},
    };
    for (const auto& row : rows) {
        const std::wstring wide = row.value ? wideFromUtf8(*row.value) : std::wstring();
        // A null value removes the variable, while a pointer to an empty string sets it to empty.
        // The assertion stops the test if the setup fails, since the comparison after it would
        // then mean nothing.
        ASSERT_NE(::SetEnvironmentVariableW(row.wideName, row.value ? wide.c_str() : nullptr), 0);
        EXPECT_EQ(environmentVariable(row.name), row.value) << row.name;
        ::SetEnvironmentVariableW(row.wideName, nullptr);
    }
}

// Gives each test a fresh directory under the system's temporary one. The test name and process id
// in its name keep tests that run side by side apart.
class ListingSystemFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        directory = fs::temp_directory_path() / ("vrellix-listing-" + std::string(test->name()) +
                                                 "-" + std::to_string(::GetCurrentProcessId()));
        // Process ids are reused, so a directory left by an aborted run could have this very name.
        // Its entries would upset tests that count what they find.
        fs::remove_all(directory);
        fs::create_directories(directory);
    }
    void TearDown() override { fs::remove_all(directory); }

    // The UTF-8 name of a path below the test's directory, with "\" as Windows writes it.
    std::string below(std::wstring_view relative) const {
        // An empty relative path leaves a separator at the end, so below(L"") names the test
        // directory as "...\".
        return utf8FromWide((directory / relative).wstring());
    }

    fs::path directory;
};

TEST_F(ListingSystemFiles, MakesEveryMissingLevelAndAcceptsOneThatExists) {
    const std::string nested = below(L"a\\b\\c");
    EXPECT_FALSE(makeDirectories(nested).has_value());
    EXPECT_TRUE(fs::is_directory(directory / L"a\\b\\c"));
    // The whole path exists by now and ends in a separator, and neither may count as an error.
    EXPECT_FALSE(makeDirectories(nested + "\\").has_value());
    // Level "a" exists, "d" and "e" do not. Both kinds of slash must split levels, and the doubled
    // one must not produce an empty level.
    EXPECT_FALSE(makeDirectories(below(L"a") + "/d//e").has_value());
    EXPECT_TRUE(fs::is_directory(directory / L"a\\d\\e"));
    const std::string root = utf8FromWide(directory.root_path().wstring()); // "C:\"
    // A drive's root cannot be created, only found, so it must pass as a level that exists.
    EXPECT_FALSE(makeDirectories(root).has_value());
}

TEST_F(ListingSystemFiles, AFileInTheWayOfADirectoryIsAnError) {
    std::ofstream(directory / L"file").put('x');
    // The file blocks the path once as the last component and once as a parent, and both must give
    // the same error number.
    for (const std::wstring_view wanted : {L"file", L"file\\sub"}) {
        const std::optional<Failure> error = makeDirectories(below(wanted));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->errorNumber, ERROR_DIRECTORY);
    }
    EXPECT_TRUE(fs::is_regular_file(directory / L"file"));
}

TEST_F(ListingSystemFiles, ListsNamesBeyondAsciiWithTheirKinds) {
    fs::create_directory(directory / L"Földer");
    std::ofstream(directory / L"Ünïcødé.rpl").put('x');
    DirectoryListing listing = listDirectory(below(L""));
    ASSERT_FALSE(listing.error.has_value());
    // The checks below go by index, so they need a fixed order. Names compare by bytes, which puts
    // "F" (0x46) before the lead byte of "Ü" (0xC3).
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    // Exactly two entries also shows that "." and ".." are left out.
    ASSERT_EQ(listing.entries.size(), 2U);
    EXPECT_EQ(listing.entries[0].name, "Földer");
    EXPECT_EQ(listing.entries[0].kind, EntryKind::Directory);
    EXPECT_EQ(listing.entries[1].name, "Ünïcødé.rpl");
    EXPECT_EQ(listing.entries[1].kind, EntryKind::RegularFile);
    EXPECT_TRUE(isDirectory(below(L"Földer")));
    EXPECT_FALSE(isDirectory(below(L"Ünïcødé.rpl")));

    const DirectoryListing missing = listDirectory(below(L"no-such"));
    ASSERT_TRUE(missing.error.has_value());
    EXPECT_EQ(missing.error->errorNumber, ERROR_PATH_NOT_FOUND);
}

TEST_F(ListingSystemFiles, AFileIsReadToItsEnd) {
    // 70000 bytes do not fit the 4096-byte buffer: 17 full reads take 69632 and leave 368, so the
    // loop must also cope with a partly filled buffer.
    std::ofstream(directory / L"Ünïcødé.rpl", std::ios::binary) << std::string(70000, '\x80');
    const OpenResult opened = openInputFile(below(L"Ünïcødé.rpl"));
    ASSERT_FALSE(opened.error.has_value());
    std::vector<std::uint8_t> buffer(4096);
    std::size_t total = 0;
    while (true) {
        const ReadResult got = readInput(opened.file, buffer);
        ASSERT_FALSE(got.error.has_value());
        // A size of zero without an error marks the end of the file, which is why the error is
        // checked first.
        if (got.size == 0) {
            break;
        }
        // Only the first got.size bytes belong to this read; the rest of the buffer can still hold
        // bytes of the one before.
        EXPECT_TRUE(std::all_of(buffer.begin(),
                                buffer.begin() + static_cast<std::ptrdiff_t>(got.size),
                                [](std::uint8_t byte) { return byte == 0x80; }));
        total += got.size;
    }
    // Closed before TearDown, because Windows can refuse to delete a file that is still open.
    closeInput(opened.file);
    EXPECT_EQ(total, 70000U);
}

} // namespace
} // namespace vrellix::listing
