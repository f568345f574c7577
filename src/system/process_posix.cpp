// The process on POSIX: SIGINT is noted in a flag and, once the run has ended its console, ends
// the process after all; SIGPIPE is ignored.
#include <csignal>

#include "system/posix_calls.hpp"
#include "system/process.hpp"

namespace vrellix {
namespace {

volatile std::sig_atomic_t interruptFlag = 0;

extern "C" void noteInterrupt(int /*signal*/) {
    interruptFlag = 1;
}

} // namespace

void installInterruptHandler() {
    interruptFlag = 0; // a run starts uninterrupted, whatever an earlier one in this process saw
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked open or read returns EINTR and ends the run
    posix::sigaction(SIGINT, &action, nullptr);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    posix::sigaction(SIGPIPE, &ignore, nullptr);
}

bool interruptRequested() {
    return interruptFlag != 0;
}

void endProcess(int exitCode) {
    posix::exitImmediately(exitCode);
}

namespace {

// The signal's own action again, and the signal: the caller sees the process die by it.
[[noreturn]] void endBySignal(int signal, int exitCodeOtherwise) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    posix::sigaction(signal, &standard, nullptr);
    posix::raise(signal);
    posix::exitImmediately(exitCodeOtherwise); // only if the signal could not end the process
}

} // namespace

void endProcessByInterrupt() {
    endBySignal(SIGINT, EXIT_INTERRUPTED);
}

void endByInterrupt() {
    endProcessByInterrupt();
}

void endProcessByBrokenPipe() {
    constexpr int EXIT_BY_SIGPIPE = 128 + SIGPIPE;
    endBySignal(SIGPIPE, EXIT_BY_SIGPIPE);
}

} // namespace vrellix
