// The one way the single-replay run ends early. A failed operation of the run comes here
// (through app/checked_calls.hpp, or with the Failure an operation returned): the console is
// completed and closed, the numbered line goes to standard output, and the process exits with
// the error number; a keyboard interrupt ends it by the interrupt. Nothing else in the single
// run ends it early; the listing ends its own run (its reader gone, standard output failed, the
// keyboard interrupt) through system/process.hpp.
#pragma once

#include <cstddef>
#include <source_location>
#include <string>

#include "system/failure.hpp"

namespace vrellix {

// "Runtime error NNN at SSSS:OOOO." and CR LF. SSSS names the source file of the check site and
// OOOO its line, both in upper-case hex, so a location stays the same from build to build.
std::string failureLine(int errorNumber, const std::source_location& site);

[[noreturn]] void failRun(int errorNumber,
                          const std::source_location& site = std::source_location::current());

// Ends the run after a keyboard interrupt: "^C" and a line end on the console, then the process
// ends by the interrupt (exit code 255 where there is no such signal).
[[noreturn]] void endRunByInterrupt();

// Ends the run for a failure: as a keyboard interrupt, or with the failure line and its number,
// at the failure's site.
[[noreturn]] void failWith(const Failure& failure);

// A read that returned fewer bytes than the caller needs fails with error 100.
void requireBytesRead(std::size_t bytesRead, std::size_t bytesNeeded,
                      const std::source_location& site = std::source_location::current());

} // namespace vrellix
