// Replay decoding over bytes. Every offset is checked against the bytes there are: a file cut
// short is a shortfall, never a read past the end.
#include "replay/replay_decoder.hpp"

#include <algorithm>
#include <string>

#include "replay/race_time.hpp"

namespace vrellix {
namespace {

// Every offset here but one lies inside the 24 bytes both layouts share. LONG_FRAME_COUNT_AT is
// past them, so it is read only once a 26-byte header is known to be there.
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

using Bytes = std::span<const std::uint8_t>;

// Low byte first: 0x2C then 0x01 gives 44 + 256 = 300. The caller must have checked that at + 1 is
// inside the bytes.
std::uint16_t littleEndian16(Bytes bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Copies by size and does not stop at a zero byte, so a car id keeps its 4 bytes whatever they
// hold.
std::string textAt(Bytes bytes, std::size_t at, std::size_t size) {
    return {reinterpret_cast<const char*>(bytes.data() + at), size};
}

// A name that fills all 8 bytes has no zero byte; find then gives npos and substr keeps the whole
// field.
std::string trackNameOf(Bytes header) {
    const std::string field = textAt(header, TRACK_NAME_AT, TRACK_NAME_SIZE);
    return field.substr(0, field.find('\0'));
}

enum class FinishState { Finished, Unfinished, Undecided };

// With a 24-byte header and 100 frames the tail starts at 24 + 1802 + 100 - 20 = 1906. Of a
// 1916-byte replay 10 tail bytes are present: one nonzero byte among them settles it as
// Unfinished, while ten zeros leave it Undecided.
FinishState finishState(Bytes bytes, HeaderLayout layout, std::uint16_t frameCount) {
    if (frameCount < FINISH_TAIL_FRAMES) {
        return FinishState::Unfinished;
    }
    const std::size_t tailAt =
        std::size_t{frameDataOffset(layout)} + frameCount - FINISH_TAIL_FRAMES;
    const std::size_t present =
        bytes.size() > tailAt ? std::min<std::size_t>(FINISH_TAIL_FRAMES, bytes.size() - tailAt)
                              : 0;
    // The start is clamped as well as the length, since subspan must not begin past the end even
    // for an empty view.
    const Bytes tail = bytes.subspan(std::min(tailAt, bytes.size()), present);
    if (std::any_of(tail.begin(), tail.end(), [](std::uint8_t byte) { return byte != 0; })) {
        return FinishState::Unfinished;
    }
    return tail.size() == FINISH_TAIL_FRAMES ? FinishState::Finished : FinishState::Undecided;
}

} // namespace

HeaderLayout detectLayout(std::span<const std::uint8_t, 24> header) {
    return header[SHORT_FRAME_COUNT_AT] == LONG_HEADER_MARK && header[SHORT_FRAME_COUNT_AT + 1] == 0
               ? HeaderLayout::Header26
               : HeaderLayout::Header24;
}

ReplayDecoding decodeReplay(Bytes bytes) {
    ReplayDecoding decoding;
    if (bytes.size() < headerSize(HeaderLayout::Header24)) {
        decoding.shortfall = Shortfall::Header;
        return decoding;
    }
    ReplayInfo& info = decoding.info;
    info.layout = detectLayout(bytes.first<24>());
    if (bytes.size() < headerSize(info.layout)) {
        decoding.shortfall = Shortfall::Header;
        return decoding;
    }
    info.playerCar = textAt(bytes, PLAYER_CAR_AT, CAR_ID_SIZE);
    info.playerColour = bytes[PLAYER_COLOUR_AT];
    info.playerGear = bytes[PLAYER_GEAR_AT];
    info.trackName = trackNameOf(bytes);
    info.frameCount = littleEndian16(
        bytes, info.layout == HeaderLayout::Header26 ? LONG_FRAME_COUNT_AT : SHORT_FRAME_COUNT_AT);
    info.opponent = bytes[OPPONENT_AT];
    if (info.opponent != 0) {
        info.opponentCar = textAt(bytes, OPPONENT_CAR_AT, CAR_ID_SIZE);
        info.opponentColour = bytes[OPPONENT_COLOUR_AT];
        info.opponentGear = bytes[OPPONENT_GEAR_AT];
    }
    // A 1000-byte replay with a 24-byte header gives a view of 976 bytes. The subtraction cannot
    // wrap, because the header's size was checked above.
    decoding.trackBlock =
        bytes.subspan(trackBlockOffset(info.layout))
            .first(std::min(TRACK_BLOCK_SIZE, bytes.size() - trackBlockOffset(info.layout)));
    if (decoding.trackBlock.size() == TRACK_BLOCK_SIZE) {
        const Bytes afterBlock = bytes.subspan(frameDataOffset(info.layout));
        decoding.frameBytes =
            afterBlock.first(std::min<std::size_t>(info.frameCount, afterBlock.size()));
    }

    // The views are set before this test, so they are filled even when it returns early.
    const FinishState finish = finishState(bytes, info.layout, info.frameCount);
    if (finish == FinishState::Undecided) {
        decoding.shortfall = Shortfall::FinishTest;
        return decoding;
    }
    info.finished = finish == FinishState::Finished;
    info.raceTime = formatRaceTime(info.frameCount, info.finished);
    // Only a count under 20 gets here with a cut block: with more frames the tail would be missing
    // too, and the test above would have returned FinishTest.
    if (decoding.trackBlock.size() < TRACK_BLOCK_SIZE) {
        decoding.shortfall = Shortfall::TrackBlock;
    }
    return decoding;
}

} // namespace vrellix
