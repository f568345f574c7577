// Saves the track a replay was driven on: a verbatim copy of its 1802-byte track block, written
// whole or not at all.
#pragma once

#include <string>

#include "app/command_line.hpp"
#include "files/file_access.hpp"
#include "replay/replay_decoder.hpp"

namespace vrellix {

// The "-tn" name, or the track name made safe for a file name with ".trk" appended.
std::string trackFileName(const ReplayInfo& info, const SingleRunRequest& request);

// Writes the track file unless that would replace a file without "-o", or the replay itself;
// draws one result line either way. A replay that ends inside its track block fails with
// error 100, and no track file is made.
void extractTrack(const ReplayDecoding& decoding, FileHandle replay,
                  const SingleRunRequest& request);

} // namespace vrellix
