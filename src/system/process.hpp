// The process around the run: the keyboard interrupt, and the ways the process ends. One
// implementation per platform.
#pragma once

namespace vrellix {

// The exit code of a run ended by the keyboard interrupt where the interrupt cannot end the
// process itself (Windows, or a POSIX signal that does not end it).
inline constexpr int EXIT_INTERRUPTED = 255;

// From here on a keyboard interrupt is noted rather than killing the process, and a closed
// console pipe is an ordinary write failure rather than a signal.
void installInterruptHandler();
bool interruptRequested();

[[noreturn]] void endProcess(int exitCode);

// Ends the process as the keyboard interrupt ends it: on POSIX by SIGINT itself, so that a shell
// running the tool in a loop stops too; on Windows with exit code 255.
[[noreturn]] void endProcessByInterrupt();

// The same for a run that has drawn nothing of its own on the console: on POSIX the terminal
// has echoed the "^C"; on Windows, where nothing echoes it, "^C" goes to the console window
// first.
[[noreturn]] void endByInterrupt();

// Ends the process as a writer whose reader went away: on POSIX by SIGPIPE, as cat ends in
// a pipeline; on Windows, which has no such signal, with exit code 109 (ERROR_BROKEN_PIPE).
[[noreturn]] void endProcessByBrokenPipe();

} // namespace vrellix
