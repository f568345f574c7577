// Race-time text: digits, leading zeros and the finish mark.
#include <string_view>

#include <gtest/gtest.h>

#include "replay/race_time.hpp"

namespace vrellix {
namespace {

struct TimeCase {
    std::uint16_t frames;
    bool finished;
    std::string_view text;
};

constexpr TimeCase TIME_CASES[] = {
    {0, false, "00:00.00"},
    {1, false, "00:00.05"}, // a frame is five hundredths
    {34, false, "00:01.70"},
    {105, false, "00:05.25"}, // seconds below 10 get a leading zero
    {1200 + 34, false, "01:01.70"},
    {1199, false, "00:59.95"},
    {10 * 1200 + 345, false, "10:17.25"}, // ten minutes and more: no leading zero
    {20 * 1200, false, "20:00.00"},
    {1200 + 54, true, "01:01.70 (finished)"}, // the 20 still frames are not counted
    {20, true, "00:00.00 (finished)"},
    {65535, false, "54:36.75"}, // the largest count, no sign anywhere
    {65535, true, "54:35.75 (finished)"},
    {5, true, "00:00.25 (finished)"}, // never below zero, even if called so
};

TEST(RaceTime, FormatsEveryCase) {
    for (const TimeCase& row : TIME_CASES) {
        EXPECT_EQ(formatRaceTime(row.frames, row.finished), row.text)
            << row.frames << " frames, finished " << row.finished;
    }
}

} // namespace
} // namespace vrellix
