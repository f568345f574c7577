// Decodes a replay's header, frame count and finish state. Reads through the open handle by
// absolute offsets; never writes and never draws.
#pragma once

#include <cstdint>
#include <span>

#include "files/file_access.hpp"
#include "replay/replay_info.hpp"

namespace vrellix {

// Bytes 0-23 are enough to tell the layout: a frame count of exactly 20 in bytes 22-23 marks
// the 26-byte header.
HeaderLayout detectLayout(std::span<const std::uint8_t, 24> header);

// True when the last 20 frame bytes are all zero. The bytes are examined from the earliest, and
// reading stops at the first nonzero one; a replay of fewer than 20 frames is never finished.
bool isFinished(FileHandle replay, HeaderLayout layout, std::uint16_t frameCount);

// A file too short for its header ends the run with error 100.
ReplayInfo readReplayInfo(FileHandle replay);

} // namespace vrellix
