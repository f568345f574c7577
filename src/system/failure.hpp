// A failed call of the platform layer, as every call that can fail returns it: the error number
// a single-replay run ends with for it, whether the keyboard interrupt cut the call short, and
// where the failure was checked. Nothing here acts on a failure: the single-replay run ends on
// it (app/run_end.hpp), the listing records it and reads the next replay.
#pragma once

#include <source_location>

namespace vrellix {

struct Failure {
    int errorNumber = 0;
    bool interrupted = false; // the keyboard interrupt cut the call short
    std::source_location site = std::source_location::current();
};

// The kind of call that failed, where it decides the error number (an I/O error reading is
// not one writing).
enum class Operation { Read, Write, Other };

// A call that was not made, or not finished, because the keyboard interrupt came first: the run
// ends by the interrupt, so no error number goes with it.
inline Failure interruption(const std::source_location& site = std::source_location::current()) {
    return Failure{.errorNumber = 0, .interrupted = true, .site = site};
}

} // namespace vrellix
