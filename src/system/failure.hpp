// The one way a run fails. Every checked operation either returns its result or ends the run
// here: the console is completed and closed, the numbered line goes to standard output, and the
// process exits with the error number. Nothing else in the program ends a run early.
#pragma once

#include <cstddef>
#include <source_location>
#include <string>

namespace vrellix {

inline constexpr int ERROR_SHORT_READ = 100;
inline constexpr int ERROR_SHORT_WRITE = 101;
inline constexpr int EXIT_INTERRUPTED = 255;

// "Runtime error NNN at SSSS:OOOO." and CR LF. SSSS names the source file of the check site and
// OOOO its line, both in upper-case hex, so a location stays the same from build to build.
std::string failureLine(int errorNumber, const std::source_location& site);

[[noreturn]] void failRun(int errorNumber,
                          const std::source_location& site = std::source_location::current());

// Ends the run after a keyboard interrupt: "^C" and a line end on the console, then the process
// ends by the interrupt (exit code 255 where there is no such signal).
[[noreturn]] void endRunByInterrupt();

// A failed operation, for callers that go on after it (a listing records it and reads the
// next replay): the error number a run would end with and where the failure was checked.
struct Failure {
    int errorNumber = 0;
    bool interrupted = false; // the keyboard interrupt cut the call short
    std::source_location site = std::source_location::current();
};

// Ends the run for a failure: as a keyboard interrupt, or with the failure line and its number.
[[noreturn]] void failWith(const Failure& failure);

// A read that returned fewer bytes than the caller needs fails with error 100.
void requireBytesRead(std::size_t bytesRead, std::size_t bytesNeeded,
                      const std::source_location& site = std::source_location::current());

} // namespace vrellix
