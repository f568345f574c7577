// Race-time text. Integer arithmetic only: a frame is exactly 5 hundredths of a second, so the
// text is exact and needs no rounding.
#include "replay/race_time.hpp"

#include "replay/replay_info.hpp"

namespace vrellix {
namespace {

constexpr unsigned HUNDREDTHS_PER_FRAME = 100U / FRAMES_PER_SECOND;
constexpr unsigned HUNDREDTHS_PER_MINUTE = 60U * 100U;

// At least two digits: single digits get a leading zero, larger numbers none.
std::string twoOrMoreDigits(unsigned value) {
    std::string text = std::to_string(value);
    return text.size() == 1 ? "0" + text : text;
}

} // namespace

unsigned raceHundredths(std::uint16_t frameCount, bool finished) {
    // A finished race has at least its 20 still frames; the guard keeps the count from wrapping.
    const unsigned frames =
        finished && frameCount >= FINISH_TAIL_FRAMES ? frameCount - FINISH_TAIL_FRAMES : frameCount;
    return frames * HUNDREDTHS_PER_FRAME;
}

std::string formatHundredths(unsigned hundredths) {
    const unsigned inMinute = hundredths % HUNDREDTHS_PER_MINUTE;
    return twoOrMoreDigits(hundredths / HUNDREDTHS_PER_MINUTE) + ":" +
           twoOrMoreDigits(inMinute / 100) + "." + twoOrMoreDigits(inMinute % 100);
}

std::string formatRaceTime(std::uint16_t frameCount, bool finished) {
    std::string text = formatHundredths(raceHundredths(frameCount, finished));
    if (finished) {
        text += " (finished)";
    }
    return text;
}

} // namespace vrellix
