// libFuzzer target for the replay decoder alone: any bytes, and the promises a caller relies on.
// A decoding that found everything is final: more bytes after it change nothing. A shortfall
// names the first part cut, and the track block is a view of the bytes at the layout's offset.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "replay/replay_decoder.hpp"

namespace {

[[noreturn]] void broken(const char* promise) {
    (void)std::fprintf(stderr, "promise broken: %s\n", promise);
    std::abort();
}

bool sameInfo(const vrellix::ReplayInfo& a, const vrellix::ReplayInfo& b) {
    return a.layout == b.layout && a.playerCar == b.playerCar && a.playerColour == b.playerColour &&
           a.playerGear == b.playerGear && a.opponent == b.opponent &&
           a.opponentCar == b.opponentCar && a.opponentColour == b.opponentColour &&
           a.opponentGear == b.opponentGear && a.trackName == b.trackName &&
           a.frameCount == b.frameCount && a.finished == b.finished && a.raceTime == b.raceTime;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vrellix;
    const std::span<const std::uint8_t> bytes(data, size);
    const ReplayDecoding decoding = decodeReplay(bytes);
    if (decoding.shortfall == Shortfall::Header) {
        if (size >= 26) {
            broken("a header of 26 bytes was called cut");
        }
        return 0;
    }
    const std::size_t blockAt = headerSize(decoding.info.layout);
    if (decoding.trackBlock.data() != data + blockAt ||
        decoding.trackBlock.size() != std::min(TRACK_BLOCK_SIZE, size - blockAt)) {
        broken("the track block is not the bytes after the header");
    }
    if (decoding.info.trackName.size() > 8 || decoding.info.playerCar.size() != 4) {
        broken("a text field has the wrong size");
    }
    if (decoding.shortfall == Shortfall::None || decoding.shortfall == Shortfall::TrackBlock) {
        if (decoding.info.raceTime.empty()) {
            broken("a decided finish test has no race time");
        }
        if (decoding.info.finished && decoding.info.frameCount < FINISH_TAIL_FRAMES) {
            broken("fewer than 20 frames were called finished");
        }
    }
    if (decoding.shortfall == Shortfall::None) {
        if (decoding.trackBlock.size() != TRACK_BLOCK_SIZE) {
            broken("a whole decoding has a cut track block");
        }
        std::vector<std::uint8_t> longer(bytes.begin(), bytes.end());
        longer.resize(size + 64, 0xA5);
        if (!sameInfo(decodeReplay(longer).info, decoding.info)) {
            broken("bytes after a whole decoding changed what it found");
        }
    }
    return 0;
}
