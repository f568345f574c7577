// The ending lines of a listing's run. See run_end_lines.hpp.
#include "listing/run_end_lines.hpp"

namespace vrellix::listing {

std::string otherFilesLine(std::uint64_t otherFiles) {
    if (otherFiles == 0) {
        return {};
    }
    return "vrellix: " + std::to_string(otherFiles) +
           (otherFiles == 1 ? " other file was" : " other files were") +
           " passed by in the folders (not named .rpl or as an archive)\n";
}

} // namespace vrellix::listing
