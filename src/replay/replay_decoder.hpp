// Decodes a replay from its bytes: the header, the frame count, the finish test and the race
// time. Knows nothing of files, consoles or failures: it returns what the bytes hold, or where
// they fell short, and each caller decides what a shortfall means for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "replay/replay_info.hpp"

namespace vrellix {

// The most bytes decoding ever looks at: the long header, the track block and the frame data of
// the largest frame count.
inline constexpr std::size_t MAX_REPLAY_BYTES_DECODED = 26 + TRACK_BLOCK_SIZE + 65535;

// The first part of the replay the bytes end inside, in the order the report needs them.
enum class Shortfall {
    None,       // everything decoding looks at is there
    Header,     // the header is cut: nothing is decoded
    FinishTest, // the last 20 frame bytes end early and all of them so far are zero
    TrackBlock, // all else is there, but the track block is cut (only with fewer than 20 frames)
};

struct ReplayDecoding {
    Shortfall shortfall = Shortfall::None;
    // The header's fields unless the header is cut; the finish state and the race time only
    // when the finish test could decide (shortfall None or TrackBlock).
    ReplayInfo info;
    // What the bytes hold of the track block: all of it unless the replay ends inside it. A view
    // into the bytes given to decodeReplay.
    std::span<const std::uint8_t> trackBlock;
    // What they hold of the frames after a whole track block: the frame count's bytes, fewer
    // when the replay ends early, never the bytes after them. A view into the same bytes.
    std::span<const std::uint8_t> frameBytes;
};

// Bytes 0-23 are enough to tell the layout: a frame count of exactly 20 in bytes 22-23 marks
// the 26-byte header.
HeaderLayout detectLayout(std::span<const std::uint8_t, 24> header);

// The finish test examines the last 20 frame bytes from the earliest on and stops at the first
// nonzero one, so a replay that ends inside them is unfinished when a moving frame comes first.
ReplayDecoding decodeReplay(std::span<const std::uint8_t> bytes);

} // namespace vrellix
