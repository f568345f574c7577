// Saves the track a replay was driven on: a verbatim copy of its 1802-byte track block, written
// whole or not at all. Returns what happened and draws nothing: the single-replay run draws its
// result line (app/), and a failure is the run's to end on.
#pragma once

#include <string_view>

#include "replay/replay_decoder.hpp"
#include "system/failure.hpp"
#include "system/files.hpp"

namespace vrellix {

enum class TrackResult {
    Created,
    Exists,             // a file of that name is there, and replacing it was not asked for
    WouldReplaceReplay, // the name leads to the replay itself; nothing was changed
    Failed,
};

struct TrackOutcome {
    TrackResult result = TrackResult::Failed;
    Failure failure; // when Failed
};

// Writes the track file unless that would replace a file without replaceExisting, or the replay
// itself. A replay that ends inside its track block fails with error 100, and no track file is
// made.
TrackOutcome extractTrack(const ReplayDecoding& decoding, InputFile replay,
                          std::string_view fileName, bool replaceExisting);

} // namespace vrellix
