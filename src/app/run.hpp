// The run driver: one pass from the banner to the exit code.
#pragma once

#include "app/command_line.hpp"

namespace vrellix {

// Returns the exit code of a run that ends normally: 0 after a report or the usage text.
// Failures and interrupts end the process from inside, with their own codes.
int runVrellix(CommandLine words);

} // namespace vrellix
