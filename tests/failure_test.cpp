// The failure convention: the numbered line, the error numbers of failed calls, and the exit.
#include <cerrno>
#include <regex>
#include <string_view>

#include <gtest/gtest.h>

#include "fileio/failure.hpp"
#include "fileio/system_error_posix.hpp"

namespace vrellix {
namespace {

TEST(Failure, LineHasThreeDigitsAndAStableLocation) {
    const auto here = std::source_location::current();
    const std::string line = failureLine(2, here);
    EXPECT_TRUE(
        std::regex_match(line, std::regex("Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
        << line;
    EXPECT_EQ(failureLine(161, here).substr(0, 18), "Runtime error 161 ");

    // The offset is the line in hex; the segment depends on the file name, not its folder.
    char expectedOffset[8];
    std::snprintf(expectedOffset, sizeof expectedOffset, ":%04X.", here.line());
    EXPECT_NE(line.find(expectedOffset), std::string::npos) << line;
    const auto next = std::source_location::current();
    EXPECT_NE(failureLine(2, next), line); // another check site, another location
}

struct ErrnoCase {
    int errnoValue;
    Operation operation;
    int errorNumber;
};

constexpr ErrnoCase ERRNO_CASES[] = {
    {ENOENT, Operation::Other, 2},     {EACCES, Operation::Other, 13},
    {EISDIR, Operation::Other, 21},    {EMFILE, Operation::Other, 24},
    {EBADF, Operation::Write, 9},      {EPIPE, Operation::Write, 32},
    {ENOSPC, Operation::Write, 101},   {EDQUOT, Operation::Write, 101},
    {ENOSPC, Operation::Other, 28}, // a full disk is 101 only for a write
    {EROFS, Operation::Other, 150},    {EROFS, Operation::Write, 150},
    {ENOMEDIUM, Operation::Read, 152}, {EIO, Operation::Write, 160},
    {EIO, Operation::Read, 161},       {EIO, Operation::Other, 162},
};

TEST(Failure, ErrorNumbersOfFailedCalls) {
    for (const ErrnoCase& row : ERRNO_CASES) {
        EXPECT_EQ(errorNumberFor(row.errnoValue, row.operation), row.errorNumber)
            << "errno " << row.errnoValue;
    }
}

using FailureDeathTest = ::testing::Test;

TEST(FailureDeathTest, EndsWithTheErrorNumberAsExitCode) {
    EXPECT_EXIT(failRun(2), ::testing::ExitedWithCode(2), "");
    EXPECT_EXIT(failRun(150), ::testing::ExitedWithCode(150), "");
    EXPECT_EXIT(failSystemCall(EIO, Operation::Read, std::source_location::current()),
                ::testing::ExitedWithCode(161), "");
    EXPECT_EXIT(requireBytesRead(3, 4), ::testing::ExitedWithCode(100), "");
    EXPECT_EXIT(endRunByInterrupt(), ::testing::ExitedWithCode(255), "");
}

TEST(Failure, EnoughBytesIsNotAFailure) {
    requireBytesRead(4, 4);
    requireBytesRead(5, 4);
    SUCCEED();
}

} // namespace
} // namespace vrellix
