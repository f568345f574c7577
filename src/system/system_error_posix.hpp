// How a failed POSIX call becomes an error number of the failure convention.
#pragma once

#include <source_location>

namespace vrellix {

enum class Operation { Read, Write, Other };

// errno, except: a full disk on a write is 101, and the device-level failures take the 150
// range (read-only file system 150, no medium 152, I/O error 161 reading, 160 writing, 162
// otherwise).
int errorNumberFor(int errnoValue, Operation operation);

// Ends the run for a call that failed with errnoValue; EINTR is the keyboard interrupt.
[[noreturn]] void failSystemCall(int errnoValue, Operation operation,
                                 const std::source_location& site);

} // namespace vrellix
