// --track's official tracks: each PATH a track file, a replay (its track block) or a directory
// of them, each reference named by its file name without the extension. Read once, before any
// replay of the batch; a PATH that gives no usable track is a problem for the command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrellix::tracks {

struct OfficialTrack {
    std::string name;        // "ALPS" of "official/ALPS.trk"
    std::string trackSha256; // of its block, as records hold it
    std::string file;        // where it was read
};

struct OfficialTracks {
    std::vector<OfficialTrack> tracks; // one per distinct block, its first name
    std::string problem;               // why the paths give no such list, or ""
};

// Reads the paths in their order, a directory's files by the byte order of their names. Of two
// references with the same block the first name is kept; two of one name with different
// blocks are a problem.
OfficialTracks readOfficialTracks(const std::vector<std::string>& paths);

// The name of the official track with this block digest, or nothing.
std::optional<std::string_view> officialName(const std::vector<OfficialTrack>& tracks,
                                             std::string_view trackSha256);

} // namespace vrellix::tracks
