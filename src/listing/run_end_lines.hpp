// The lines a listing's run ends with on standard error, made from what the run counted. Texts
// only: the run's end decides whether and where a line is written.
#pragma once

#include <cstdint>
#include <string>

namespace vrellix::listing {

// The line for the regular files that a walk passed by in the folders, named neither as a replay
// nor as an archive (a replay sent as "alps.rpl.txt" or in a "runs.rar"), or "" for none.
std::string otherFilesLine(std::uint64_t otherFiles);

} // namespace vrellix::listing
