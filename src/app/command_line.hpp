// The command-line words, read once into what the single-replay run was asked to do, and the
// names that follow from it. Word 1 is always the replay name; the options may stand anywhere
// and are matched exactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "replay/replay_info.hpp"
#include "system/arguments.hpp"

namespace vrellix {

// Position 1..n of the first word equal to word (same bytes, case matters), or 0.
int findArgument(CommandLine words, std::string_view word);

// name with extension appended when the file name it ends in (its last component) has no ".";
// a name that ends in a directory separator names a directory and is left as it is.
std::string withDefaultExtension(std::string_view name, std::string_view extension);

struct SingleRunRequest {
    std::string replayName;    // word 1 with ".rpl" by the rule above; empty without words
    bool extractTrack = false; // "-t"
    // "-tn": the word after it ("" when it is the last), with ".trk" by the rule above.
    std::optional<std::string> trackFileName;
    bool replaceExisting = false; // "-o"
};

SingleRunRequest readSingleRunRequest(CommandLine words);

// The track file's name: the "-tn" name, or the track name made safe for a file name with
// ".trk" appended.
std::string trackFileName(const ReplayInfo& info, const SingleRunRequest& request);

} // namespace vrellix
