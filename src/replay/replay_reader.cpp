// Replay header decoding. The header is read in one call; what the user sees is the same as
// reading it field by field: a file too short for it fails before anything is reported.
#include "replay/replay_reader.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "replay/race_time.hpp"
#include "system/failure.hpp"

namespace vrellix {
namespace {

constexpr std::size_t PLAYER_CAR_AT = 0;
constexpr std::size_t PLAYER_COLOUR_AT = 4;
constexpr std::size_t PLAYER_GEAR_AT = 5;
constexpr std::size_t OPPONENT_AT = 6;
constexpr std::size_t OPPONENT_CAR_AT = 7;
constexpr std::size_t OPPONENT_COLOUR_AT = 11;
constexpr std::size_t OPPONENT_GEAR_AT = 12;
constexpr std::size_t TRACK_NAME_AT = 13;
constexpr std::size_t CAR_ID_SIZE = 4;
constexpr std::size_t TRACK_NAME_SIZE = 8;
constexpr std::size_t SHORT_FRAME_COUNT_AT = 22;
constexpr std::size_t LONG_FRAME_COUNT_AT = 24;
constexpr std::uint8_t LONG_HEADER_MARK = 20;

using Header = std::array<std::uint8_t, 26>;

// Going through at() means an offset beyond the 26 bytes throws instead of reading past the array.
std::uint16_t littleEndian16(const Header& header, std::size_t at) {
    return static_cast<std::uint16_t>(header.at(at) | header.at(at + 1) << 8);
}

std::string textAt(const Header& header, std::size_t at, std::size_t size) {
    return {reinterpret_cast<const char*>(header.data() + at), size};
}

std::string trackNameOf(const Header& header) {
    const std::string field = textAt(header, TRACK_NAME_AT, TRACK_NAME_SIZE);
    return field.substr(0, field.find('\0'));
}

} // namespace

HeaderLayout detectLayout(std::span<const std::uint8_t, 24> header) {
    return header[SHORT_FRAME_COUNT_AT] == LONG_HEADER_MARK && header[SHORT_FRAME_COUNT_AT + 1] == 0
               ? HeaderLayout::Header26
               : HeaderLayout::Header24;
}

// Moves the handle's position when there are 20 frames or more and leaves it alone otherwise, so a
// caller must seek before its next read.
bool isFinished(FileHandle replay, HeaderLayout layout, std::uint16_t frameCount) {
    if (frameCount < FINISH_TAIL_FRAMES) {
        return false;
    }
    std::array<std::uint8_t, FINISH_TAIL_FRAMES> tail{};
    // With a 26-byte header and 50 frames this is 26 + 1802 + 50 - 20 = 1858.
    seekTo(replay, std::uint64_t{frameDataOffset(layout)} + frameCount - FINISH_TAIL_FRAMES);
    const std::size_t bytesRead = readUpTo(replay, tail);
    // Only the bytes that were read are looked at: the rest of the array still holds its initial
    // zeros, which would pass for still frames.
    const auto tailRead = std::span(tail).first(bytesRead);
    if (std::any_of(tailRead.begin(), tailRead.end(),
                    [](std::uint8_t byte) { return byte != 0; })) {
        return false;
    }
    // Comes after the scan on purpose: 12 bytes with a nonzero one among them already mean
    // unfinished, while 12 zero bytes cannot decide and fail here.
    requireBytesRead(bytesRead, tail.size());
    return true;
}

ReplayInfo readReplayInfo(FileHandle replay) {
    Header header{};
    // There is no seek before this read, so the handle must stand at the start of the replay. 26
    // bytes are asked for whatever the layout; under a 24-byte header the last two belong to the
    // track block and go unused.
    const std::size_t bytesRead = readUpTo(replay, header);
    requireBytesRead(bytesRead, headerSize(HeaderLayout::Header24));

    ReplayInfo info;
    info.layout = detectLayout(std::span(header).first<24>());
    // The first check let 24 and 25 bytes through, which is too few once the mark tells of a long
    // header. Only after this one may the frame count at 24 be used.
    requireBytesRead(bytesRead, headerSize(info.layout));

    info.playerCar = textAt(header, PLAYER_CAR_AT, CAR_ID_SIZE);
    info.playerColour = header.at(PLAYER_COLOUR_AT);
    info.playerGear = header.at(PLAYER_GEAR_AT);
    info.trackName = trackNameOf(header);
    info.frameCount = littleEndian16(
        header, info.layout == HeaderLayout::Header26 ? LONG_FRAME_COUNT_AT : SHORT_FRAME_COUNT_AT);
    // This may move the handle away from the header, which does no harm to the fields below, as
    // they come from the array.
    info.finished = isFinished(replay, info.layout, info.frameCount);
    info.raceTime = formatRaceTime(info.frameCount, info.finished);
    info.opponent = header.at(OPPONENT_AT);
    // Without an opponent the fields keep their defaults, whatever bytes the header stores there.
    if (info.opponent != 0) {
        info.opponentCar = textAt(header, OPPONENT_CAR_AT, CAR_ID_SIZE);
        info.opponentColour = header.at(OPPONENT_COLOUR_AT);
        info.opponentGear = header.at(OPPONENT_GEAR_AT);
    }
    return info;
}

} // namespace vrellix
