// The texts of a record's error: the tool's own numbers read the same on every system, where a
// system's text for the same number would say something else (Linux's 101 is a network error).
#include <string>

#include <gtest/gtest.h>

#include "system/error_text.hpp"

namespace vrellix {
namespace {

TEST(ErrorText, TheToolsOwnNumbersAreNotTheSystems) {
    struct TextCase {
        int number;
        const char* start;
    };
    constexpr TextCase rows[] = {
        {100, "Replay is cut short"}, {101, "Disk full"},       {150, "Write-protected"},
        {161, "Read fault"},          {162, "General failure"},
    };
    for (const TextCase& row : rows) {
        EXPECT_TRUE(errorText(row.number).starts_with(row.start))
            << row.number << ": " << errorText(row.number);
    }
    // Any other number is the system's own, never one of the tool's texts.
    const std::string missing = errorText(2);
    EXPECT_FALSE(missing.empty());
    EXPECT_EQ(missing.find("fault"), std::string::npos) << missing;
}

} // namespace
} // namespace vrellix
