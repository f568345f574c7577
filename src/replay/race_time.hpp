// The race time as the report shows it: minutes, seconds and hundredths from the frame count.
#pragma once

#include <cstdint>
#include <string>

namespace vrellix {

// The time raced in hundredths of a second: a frame is five, and a finished race does not count
// its 20 trailing still frames.
unsigned raceHundredths(std::uint16_t frameCount, bool finished);

// "MM:SS.HH", minutes with two or more digits.
std::string formatHundredths(unsigned hundredths);

// "MM:SS.HH", plus " (finished)" for a finished race.
std::string formatRaceTime(std::uint16_t frameCount, bool finished);

} // namespace vrellix
