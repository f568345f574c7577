// The race time as the report shows it: minutes, seconds and hundredths from the frame count.
#pragma once

#include <cstdint>
#include <string>

namespace vrellix {

// "MM:SS.HH", plus " (finished)" for a finished race, whose 20 trailing still frames do not count.
std::string formatRaceTime(std::uint16_t frameCount, bool finished);

} // namespace vrellix
