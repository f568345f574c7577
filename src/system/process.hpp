// The process around the run: the standard descriptors it starts with, the interrupts that end
// it early, and the ways the process ends. One implementation per platform.
#pragma once

#include <optional>

#include "system/failure.hpp"

namespace vrellix {

// The exit code of a run ended by an interrupt where the interrupt cannot end the process
// itself (Windows, or a POSIX signal that does not end it).
inline constexpr int EXIT_INTERRUPTED = 255;

// Any of standard input, output and error that is closed is opened on the null device, so that
// no file the run opens takes its number (and records or lines meant for standard output land
// in a track file): output and error read-only, so that writing them fails as on a closed one,
// and input write-only, so that reading it fails too (EBADF). One system call when all three
// are open. The failure, when the null device cannot be opened.
std::optional<Failure> openClosedStandardDescriptors();

// What ends a run as an interrupt: the keyboard's (Ctrl-C; Ctrl-Break on Windows), and with
// EndRequests also a request to end the process (SIGTERM and SIGHUP on POSIX; the console
// window closing, logoff and shutdown on Windows). A request that the process was started to
// ignore (as nohup starts it) stays ignored.
enum class Interrupts { Keyboard, KeyboardAndEndRequests };

// From here on an interrupt is noted rather than killing the process, and a closed console
// pipe is an ordinary write failure rather than a signal.
void installInterruptHandler(Interrupts noted = Interrupts::KeyboardAndEndRequests);
bool interruptRequested();
// True when the interrupt noted is the keyboard's, the one a run answers with "^C".
bool interruptedByKeyboard();

[[noreturn]] void endProcess(int exitCode);

// Ends the process as the interrupt noted ends it (the keyboard's when none was): on POSIX by
// that signal itself, so that a shell running the tool in a loop stops too; on Windows with exit
// code 255.
[[noreturn]] void endProcessByInterrupt();

// The same for a run that has drawn nothing of its own on the console: on POSIX the terminal
// has echoed the "^C"; on Windows, where nothing echoes it, "^C" goes to the console window
// first after a keyboard interrupt.
[[noreturn]] void endByInterrupt();

// Ends the process as a writer whose reader went away: on POSIX by SIGPIPE, as cat ends in
// a pipeline; on Windows, which has no such signal, with exit code 109 (ERROR_BROKEN_PIPE).
[[noreturn]] void endProcessByBrokenPipe();

} // namespace vrellix
