// The listing mode: many replays, one record each, in every output asked for.
#pragma once

#include "system/arguments.hpp"

namespace vrellix::listing {

// Returns the exit code: 0 when every replay was read whole (and matched --track's track), 1
// otherwise, 2 for a wrong command line, 3 when an output (a FILE, standard output) could not
// be written. A keyboard interrupt and a reader gone end the process by their signals, and a
// write error of standard output with exit code 3, at once when standard output is the only
// output: a worker may still wait in a read that is never to return. With FILEs to make, the
// run goes on for them, and ends so once they are made.
int runListing(CommandLine words);

} // namespace vrellix::listing
