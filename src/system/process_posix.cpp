// The process on POSIX: SIGINT is noted in a flag and, once the run has ended its console, ends
// the process after all; SIGPIPE is ignored.
#include <atomic>
#include <csignal>

#include "system/posix_calls.hpp"
#include "system/process.hpp"

namespace vrellix {
namespace {

// Set by the signal handler and read by the listing's worker threads too: a volatile
// sig_atomic_t is safe only within the thread the handler interrupts, a lock-free atomic in both.
std::atomic<bool> interruptFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may touch no lock");

extern "C" void noteInterrupt(int /*signal*/) {
    interruptFlag.store(true);
}

} // namespace

void installInterruptHandler() {
    // A run starts uninterrupted, whatever an earlier one in this process saw.
    interruptFlag.store(false);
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
    return interruptFlag.load();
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
