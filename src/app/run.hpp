// The run driver: the listing mode, or one pass of the single-replay run from the banner to the
// exit code.
#pragma once

#include "system/arguments.hpp"

namespace vrellix {

// Returns the exit code of a run that ends normally: 0 after a report or the usage text, or
// the listing mode's 0, 1 or 2. Failures and interrupts end the process from inside, with their
// own codes or signals.
int runVrellix(CommandLine words);

} // namespace vrellix
