// The process around the run: the keyboard interrupt, standard output and the exit code.
// One implementation per platform.
#pragma once

#include <string_view>

namespace vrellix {

// From here on a keyboard interrupt is noted rather than killing the process, and a closed
// console pipe is an ordinary write failure rather than a signal.
void installInterruptHandler();
bool interruptRequested();

// Standard output carries nothing but the runtime-error line; failures here are ignored, since
// the run is already ending.
void writeStandardOutput(std::string_view bytes) noexcept;

[[noreturn]] void endProcess(int exitCode);

// Ends the process as the keyboard interrupt ends it: on POSIX by SIGINT itself, so that a shell
// running the tool in a loop stops too; on Windows with exit code 255.
[[noreturn]] void endProcessByInterrupt();

// Ends the process as a writer whose reader went away: on POSIX by SIGPIPE, as cat ends in
// a pipeline; on Windows, which has no such signal, with exit code 109 (ERROR_BROKEN_PIPE).
[[noreturn]] void endProcessByBrokenPipe();

} // namespace vrellix
