// How a failed Windows call becomes an error number of the failure convention.
#pragma once

#include <cstdint>
#include <source_location>

namespace vrellix {

enum class Operation { Read, Write, Other };

// GetLastError's number, except: the device-level errors 19-31 (write-protected through general
// failure) take the 150 range, and a full disk on a write is 101.
int errorNumberFor(std::uint32_t lastError, Operation operation);

// Ends the run for a call that failed with lastError.
[[noreturn]] void failSystemCall(std::uint32_t lastError, Operation operation,
                                 const std::source_location& site);

// Ends the run for the call that just failed, with GetLastError's number.
[[noreturn]] void failLastSystemCall(Operation operation, const std::source_location& site);

} // namespace vrellix
