// Short track ids worked out by hand: 8 digits, one more than a track before shares, a track
// noted again keeping its id, and --track's tracks coming first.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/short_track_ids.hpp"

namespace vrellix::records {
namespace {

// A digest of 64 digits: start, then zeros, then end.
std::string digest(const std::string& start, char end = '0') {
    std::string text = start + std::string(64 - start.size(), '0');
    text.back() = end;
    return text;
}

struct IdCase {
    const char* name;
    std::vector<std::string> first;  // --track's
    std::vector<std::string> noted;  // the records' tracks, in input order
    std::vector<std::size_t> digits; // of each noted one, once all are noted
};

const std::vector<IdCase> ID_CASES = {
    {"alone", {}, {digest("1234abcd")}, {8}},
    {"a different 8th digit", {}, {digest("1234abcd"), digest("1234abce")}, {8, 8}},
    {"the same 8, then the 9th differs", {}, {digest("1234abcd1"), digest("1234abcd2")}, {8, 9}},
    {"three of one start: the third past both",
     {},
     {digest("1234abcd1"), digest("1234abcd2"), digest("1234abcd1f")},
     {8, 9, 10}},
    {"noted again, the first keeps its 8",
     {},
     {digest("1234abcd1"), digest("1234abcd2"), digest("1234abcd1")},
     {8, 9, 8}},
    {"--track's comes first", {digest("1234abcd2")}, {digest("1234abcd1")}, {9}},
    {"all but the last digit", {}, {digest("", '1'), digest("", '2')}, {8, 64}},
    {"no digest at all", {}, {"not a digest", digest("1234abcd")}, {8, 8}},
};

TEST(ShortTrackIds, AsManyDigitsAsTellATrackFromThoseBefore) {
    for (const IdCase& row : ID_CASES) {
        ShortTrackIds ids(row.first);
        for (const std::string& track : row.noted) {
            ids.note(track);
        }
        for (std::size_t i = 0; i < row.noted.size(); ++i) {
            EXPECT_EQ(ids.digitsOf(row.noted[i]), row.digits[i]) << row.name << " #" << i;
        }
        EXPECT_EQ(ids.shortId(row.noted.back()), row.noted.back().substr(0, row.digits.back()))
            << row.name;
    }
}

} // namespace
} // namespace vrellix::records
