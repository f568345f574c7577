// The words of the replays accounted for. See left_off.hpp.
#include "boards/left_off.hpp"

namespace vrellix::boards {

// Gives each reason for leaving a replay off the boards its code, tallies replays by reason, and
// words the tally as one line. count is called once for a replay, with None for one that is on the
// boards, and accountedText reads the counters afterwards. None has no code and gives an empty
// text.
std::string_view leftOffCode(LeftOff reason) {
    switch (reason) {
    case LeftOff::NotReadWhole:
        return "not-read-whole";
    case LeftOff::NoOfficialTrack:
        return "no-official-track";
    case LeftOff::Unfinished:
        return "unfinished";
    case LeftOff::Excluded:
        return "excluded";
    case LeftOff::None:
        break;
    }
    return {};
}

// Raises the total and one counter with each reason, so the five counters keep adding up to
// replays.
void ReplaysAccounted::count(LeftOff reason) {
    ++replays;
    switch (reason) {
    case LeftOff::None:
        ++onBoards;
        break;
    case LeftOff::NotReadWhole:
        ++notReadWhole;
        break;
    case LeftOff::NoOfficialTrack:
        ++noOfficialTrack;
        break;
    case LeftOff::Unfinished:
        ++unfinished;
        break;
    case LeftOff::Excluded:
        ++excluded;
        break;
    }
}

std::string accountedText(const ReplaysAccounted& accounted, std::string_view more) {
    std::string text = std::to_string(accounted.replays) +
                       (accounted.replays == 1 ? " replay: " : " replays: ") +
                       std::to_string(accounted.onBoards) + " on the boards";
    std::string parts;
    // Reasons with a count of zero are left out; the words bring their own leading space.
    const auto part = [&parts](std::uint64_t count, std::string_view words) {
        if (count > 0) {
            parts += parts.empty() ? "" : ", ";
            parts += std::to_string(count);
            parts += words;
        }
    };
    part(accounted.notReadWhole, " could not be read whole");
    part(accounted.noOfficialTrack, " on no official track");
    part(accounted.unfinished, " unfinished");
    part(accounted.excluded, " excluded");
    if (!more.empty()) {
        parts += parts.empty() ? "" : ", ";
        parts += more;
    }
    // The semicolon appears only when something follows: "1 replay: 1 on the boards", but "3
    // replays: 2 on the boards; 1 unfinished".
    if (!parts.empty()) {
        text += "; ";
        text += parts;
    }
    return text;
}

} // namespace vrellix::boards
