// How a failed Windows call becomes a Failure: the one place that reads GetLastError's numbers.
#pragma once

#include <cstdint>
#include <source_location>

#include "system/failure.hpp"

namespace vrellix {

// GetLastError's number, except: the device-level errors 19-31 (write-protected through general
// failure) take the tool's own 150-162, and a full disk on a write is 101.
int errorNumberFor(std::uint32_t lastError, Operation operation);

// The Failure of a call that failed with lastError. Windows cuts no call short for Ctrl-C, so
// none is interrupted.
Failure failureFromWindowsError(std::uint32_t lastError, Operation operation,
                                const std::source_location& site = std::source_location::current());

// The same for the call that just failed, with GetLastError's number.
Failure failureFromLastError(Operation operation,
                             const std::source_location& site = std::source_location::current());

} // namespace vrellix
