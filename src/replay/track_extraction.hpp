// Saves the track a replay was driven on: a verbatim copy of its 1802-byte track block.
#pragma once

#include <string>

#include "app/command_line.hpp"
#include "files/file_access.hpp"
#include "replay/replay_info.hpp"

namespace vrellix {

// The word after "-tn", or the track name made safe for a file name; ".trk" is appended to a
// "-tn" name without a "." and always to a track name.
std::string trackFileName(const ReplayInfo& info, CommandLine words);

// Writes the track file unless that would replace a file without "-o", or the replay itself;
// draws one result line either way.
void extractTrack(const ReplayInfo& info, FileHandle replay, CommandLine words);

} // namespace vrellix
