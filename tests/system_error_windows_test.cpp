// Error numbers of failed Windows calls, the exit they lead to, and the UTF-8/UTF-16 forms of
// names.
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <windows.h>

#include "fileio/system_error_windows.hpp"

namespace vrellix {
namespace {

// Checks how Windows error codes become the tool's own numbers and exit codes, and how names
// convert between UTF-8 and UTF-16. Tables of cases drive the mapping and the conversions, while
// the calls that end the process run in death tests, where a child process exits and its code is
// compared. Valid names are converted in both directions, malformed bytes only towards UTF-16.
struct LastErrorCase {
    DWORD lastError;
    Operation operation;
    int errorNumber;
};

// The codes of the device errors move up by 131: ERROR_WRITE_PROTECT is 19 and becomes 150,
// ERROR_GEN_FAILURE is 31 and becomes 162. ERROR_SHARING_VIOLATION, 32, is the first one after
// them and stays as it is.
constexpr LastErrorCase LAST_ERROR_CASES[] = {
    {ERROR_FILE_NOT_FOUND, Operation::Other, 2},
    {ERROR_PATH_NOT_FOUND, Operation::Other, 3},
    {ERROR_TOO_MANY_OPEN_FILES, Operation::Other, 4},
    {ERROR_ACCESS_DENIED, Operation::Other, 5},
    {ERROR_INVALID_HANDLE, Operation::Write, 6},
    {ERROR_SHARING_VIOLATION, Operation::Other, 32},
    {ERROR_WRITE_PROTECT, Operation::Other, 150},
    {ERROR_BAD_UNIT, Operation::Read, 151},
    {ERROR_NOT_READY, Operation::Read, 152},
    {ERROR_CRC, Operation::Read, 154},
    {ERROR_SECTOR_NOT_FOUND, Operation::Read, 158},
    {ERROR_WRITE_FAULT, Operation::Write, 160},
    {ERROR_READ_FAULT, Operation::Read, 161},
    {ERROR_GEN_FAILURE, Operation::Other, 162},
    {ERROR_HANDLE_DISK_FULL, Operation::Write, 101},
    {ERROR_DISK_FULL, Operation::Write, 101},
    {ERROR_DISK_FULL, Operation::Other, 112},              // a full disk is 101 only for a write
    {ERROR_SHARING_BUFFER_EXCEEDED, Operation::Other, 36}, // just past the device errors
};

TEST(SystemError, ErrorNumbersOfFailedCalls) {
    for (const LastErrorCase& row : LAST_ERROR_CASES) {
        EXPECT_EQ(errorNumberFor(row.lastError, row.operation), row.errorNumber)
            << "GetLastError " << row.lastError;
    }
}

using SystemErrorDeathTest = ::testing::Test;

TEST(SystemErrorDeathTest, EndsWithTheMappedNumber) {
    EXPECT_EXIT(failSystemCall(ERROR_READ_FAULT, Operation::Read, std::source_location::current()),
                ::testing::ExitedWithCode(161), "");
    // The last error is set inside the statement because that part runs in the child, directly
    // before the call that reads it.
    EXPECT_EXIT(
        {
            ::SetLastError(ERROR_PATH_NOT_FOUND);
            failLastSystemCall(Operation::Other, std::source_location::current());
        },
        ::testing::ExitedWithCode(3), "");
}

struct TextCase {
    std::string_view name;
    std::string_view utf8;
    std::wstring_view wide;
};

// Windows file names may hold unpaired surrogates, so these too must survive both directions: D800
// alone becomes the three bytes ED A0 80 and comes back unchanged.
const TextCase ROUND_TRIPS[] = {
    {"ascii", "ROAD1.trk", L"ROAD1.trk"},
    {"two bytes", "\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9"},
    {"three bytes", "\xE2\x96\x88", L"\u2588"},
    {"four bytes, a surrogate pair", "\xF0\x9F\x8F\x81", L"\xD83C\xDFC1"},
    {"unpaired high surrogate", "a\xED\xA0\x80z", L"a\xD800z"},
    {"unpaired low surrogate", "\xED\xB0\x80", L"\xDC00"},
    {"empty", "", L""},
};

TEST(WideText, RoundTripsEveryName) {
    for (const TextCase& row : ROUND_TRIPS) {
        EXPECT_EQ(wideFromUtf8(row.utf8), row.wide) << row.name;
        EXPECT_EQ(utf8FromWide(row.wide), row.utf8) << row.name;
    }
}

TEST(WideText, BytesThatAreNoUtf8BecomeReplacementCharacters) {
    EXPECT_EQ(wideFromUtf8("a\xFFz"), L"a\uFFFDz");
    EXPECT_EQ(wideFromUtf8("\xC3"), L"\uFFFD");           // cut short
    // Each byte of a rejected sequence gives a replacement character of its own, so two bytes make
    // two.
    EXPECT_EQ(wideFromUtf8("\xC0\xAF"), L"\uFFFD\uFFFD"); // an overlong "/"
    EXPECT_EQ(wideFromUtf8("\xE2\x41"), L"\uFFFD"
                                        L"A"); // a lead without its tail
}

} // namespace
} // namespace vrellix
