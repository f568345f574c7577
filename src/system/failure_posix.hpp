// How a failed POSIX call becomes a Failure: the one place that reads errno's numbers.
#pragma once

#include <source_location>

#include "system/failure.hpp"

namespace vrellix {

// errno, except: a full disk on a write is 101, and the device-level failures take the tool's
// own numbers (read-only file system 150, no medium 152, I/O error 161 reading, 160 writing,
// 162 otherwise).
int errorNumberFor(int errnoValue, Operation operation);

// The Failure of a call that failed with errnoValue; EINTR is an interrupt (SIGINT, SIGTERM,
// SIGHUP) that the run ends by once its handler has noted one. EINTR without a signal noted (a
// stop and a continue can cause it) is no interrupt: the calls that can meet it retry them, and
// one that reaches here is an error of its own number, never read as an interrupt.
Failure failureFromErrno(int errnoValue, Operation operation,
                         const std::source_location& site = std::source_location::current());

} // namespace vrellix
