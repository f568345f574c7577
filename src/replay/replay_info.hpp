// What the tool knows of a replay file: its two header layouts and the values decoded from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vrellix {

inline constexpr std::size_t TRACK_BLOCK_SIZE = 1802;
inline constexpr std::uint16_t FINISH_TAIL_FRAMES = 20;
inline constexpr std::uint16_t FRAMES_PER_SECOND = 20;

// The header is 24 bytes, or 26 when bytes 22-23 hold the 16-bit value 20 and the frame count
// follows at 24; the track block and the frame data begin right after the header.
enum class HeaderLayout { Header24, Header26 };

constexpr std::uint32_t headerSize(HeaderLayout layout) {
    return layout == HeaderLayout::Header24 ? 24 : 26;
}
constexpr std::uint32_t trackBlockOffset(HeaderLayout layout) {
    return headerSize(layout);
}
constexpr std::uint32_t frameDataOffset(HeaderLayout layout) {
    return trackBlockOffset(layout) + TRACK_BLOCK_SIZE;
}

// Raw values as stored in the replay; names and colours come from the reference tables.
struct ReplayInfo {
    HeaderLayout layout = HeaderLayout::Header24;
    std::string playerCar; // exactly 4 bytes, zero bytes included
    std::uint8_t playerColour = 0;
    std::uint8_t playerGear = 0;
    std::uint8_t opponent = 0; // 0: no opponent; the opponent's fields are then left empty
    std::string opponentCar;
    std::uint8_t opponentColour = 0;
    std::uint8_t opponentGear = 0;
    std::string trackName; // at most 8 bytes, cut before the first zero byte
    std::uint16_t frameCount = 0;
    bool finished = false;
    std::string raceTime;
};

} // namespace vrellix
