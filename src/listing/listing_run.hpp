// The listing mode: many replays, one record each on standard output.
#pragma once

#include "system/arguments.hpp"

namespace vrellix::listing {

// Returns the exit code: 0 when every replay was read whole (and matched --track's track), 1
// otherwise, 2 for a wrong command line. A keyboard interrupt and a reader gone end the
// process by their signals, and a write error with exit code 1, at once: a worker may still
// wait in a read that is never to return.
int runListing(CommandLine words);

} // namespace vrellix::listing
