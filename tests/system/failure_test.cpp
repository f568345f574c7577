// The failure convention: the numbered line and the exit.
#include <regex>
#include <string_view>

#include <gtest/gtest.h>

#include "app/run_end.hpp"

namespace vrellix {
namespace {

TEST(Failure, LineHasThreeDigitsAndAStableLocation) {
    const auto here = std::source_location::current();
    const std::string line = failureLine(2, here);
    EXPECT_TRUE(
        std::regex_match(line, std::regex("Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
        << line;
    EXPECT_EQ(failureLine(161, here).substr(0, 18), "Runtime error 161 ");
    // Three digits at least; a platform number of four digits is not cut to three.
    EXPECT_EQ(failureLine(1392, here).substr(0, 19), "Runtime error 1392 ");

    // The offset is the line in hex; the segment depends on the file name, not its folder.
    char expectedOffset[8];
    (void)std::snprintf(expectedOffset, sizeof expectedOffset, ":%04X.", here.line());
    EXPECT_NE(line.find(expectedOffset), std::string::npos) << line;
    const auto next = std::source_location::current();
    EXPECT_NE(failureLine(2, next), line); // another check site, another location
}

using FailureDeathTest = ::testing::Test;

TEST(FailureDeathTest, EndsWithTheErrorNumberAsExitCode) {
    EXPECT_EXIT(failRun(2), ::testing::ExitedWithCode(2), "");
    EXPECT_EXIT(failRun(150), ::testing::ExitedWithCode(150), "");
    EXPECT_EXIT(requireBytesRead(3, 4), ::testing::ExitedWithCode(100), "");
}

TEST(Failure, EnoughBytesIsNotAFailure) {
    requireBytesRead(4, 4);
    requireBytesRead(5, 4);
    SUCCEED();
}

} // namespace
} // namespace vrellix
