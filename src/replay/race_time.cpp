// Race-time text. Integer arithmetic only: a frame is exactly 5 hundredths of a second, so the
// text is exact and needs no rounding.
#include "replay/race_time.hpp"

#include "replay/replay_info.hpp"

namespace vrellix {
namespace {

constexpr unsigned FRAMES_PER_MINUTE = 60U * FRAMES_PER_SECOND;
constexpr unsigned HUNDREDTHS_PER_FRAME = 100U / FRAMES_PER_SECOND;

// At least two digits: single digits get a leading zero, larger numbers none.
std::string twoOrMoreDigits(unsigned value) {
    std::string text = std::to_string(value);
    return text.size() == 1 ? "0" + text : text;
}

} // namespace

std::string formatRaceTime(std::uint16_t frameCount, bool finished) {
    // A finished race has at least its 20 still frames; the guard keeps the count from wrapping.
    const unsigned frames =
        finished && frameCount >= FINISH_TAIL_FRAMES ? frameCount - FINISH_TAIL_FRAMES : frameCount;
    const unsigned minutes = frames / FRAMES_PER_MINUTE;
    const unsigned hundredths = (frames % FRAMES_PER_MINUTE) * HUNDREDTHS_PER_FRAME;
    std::string text = twoOrMoreDigits(minutes) + ":" + twoOrMoreDigits(hundredths / 100) + "." +
                       twoOrMoreDigits(hundredths % 100);
    if (finished) {
        text += " (finished)";
    }
    return text;
}

} // namespace vrellix
