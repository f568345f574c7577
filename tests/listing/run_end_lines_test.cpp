// The lines a listing's run ends with, for each count that changes their words.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "listing/run_end_lines.hpp"

namespace vrellix::listing {
namespace {

TEST(RunEndLines, OtherFilesPassedBy) {
    const struct {
        std::uint64_t files;
        std::string line;
    } rows[] = {
        {0, ""},
        {1, "vrellix: 1 other file was passed by in the folders (not named .rpl or as an "
            "archive)\n"},
        {2, "vrellix: 2 other files were passed by in the folders (not named .rpl or as an "
            "archive)\n"},
        {12345, "vrellix: 12345 other files were passed by in the folders (not named .rpl or as "
                "an archive)\n"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(otherFilesLine(row.files), row.line) << row.files;
    }
}

} // namespace
} // namespace vrellix::listing
