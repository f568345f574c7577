// The process on POSIX: closed standard descriptors are opened on /dev/null; SIGINT (and, when
// asked, SIGTERM and SIGHUP) is noted in a flag and, once the run has ended its console and its
// files, ends the process after all; SIGPIPE is ignored.
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

#include <poll.h>

#include "system/failure_posix.hpp"
#include "system/posix_calls.hpp"
#include "system/process.hpp"

namespace vrellix {
namespace {

// The first signal that came, 0 before one. Set by the signal handler and read by the listing's
// worker threads too: a volatile sig_atomic_t is safe only within the thread the handler
// interrupts, a lock-free atomic in both.
std::atomic<int> caughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may touch no lock");

extern "C" void noteInterrupt(int signal) {
    int none = 0;
    caughtSignal.compare_exchange_strong(none, signal);
}

// The handler for signal; a request to end that was ignored when the process started (nohup)
// is ignored again.
void noteSignal(int signal, bool keepIgnored) {
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked open, read or write returns EINTR
    struct sigaction previous {};
    posix::sigaction(signal, &action, &previous);
    if (keepIgnored && previous.sa_handler == SIG_IGN) {
        posix::sigaction(signal, &previous, nullptr);
    }
}

} // namespace

std::optional<Failure> openClosedStandardDescriptors() {
    std::array<struct pollfd, 3> standard = {{
        {.fd = STDIN_FILENO, .events = 0, .revents = 0},
        {.fd = STDOUT_FILENO, .events = 0, .revents = 0},
        {.fd = STDERR_FILENO, .events = 0, .revents = 0},
    }};
    if (posix::poll(standard.data(), standard.size(), 0) <= 0) {
        return std::nullopt; // all open, with nothing to report on them
    }
    for (const struct pollfd& descriptor : standard) {
        if ((descriptor.revents & POLLNVAL) == 0) {
            continue;
        }
        // The lowest free number, which is this one: those below it are open by now.
        const int access = descriptor.fd == STDIN_FILENO ? O_WRONLY : O_RDONLY;
        const int opened = posix::open("/dev/null", access | O_NOCTTY);
        if (opened != descriptor.fd) {
            const int openError = opened < 0 ? errno : EBADF;
            if (opened >= 0) {
                posix::close(opened);
            }
            return failureFromErrno(openError, Operation::Other);
        }
    }
    return std::nullopt;
}

void installInterruptHandler(Interrupts noted) {
    // A run starts uninterrupted, whatever an earlier one in this process saw.
    caughtSignal.store(0);
    noteSignal(SIGINT, false);
    if (noted == Interrupts::KeyboardAndEndRequests) {
        noteSignal(SIGTERM, true);
        noteSignal(SIGHUP, true);
    }

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    posix::sigaction(SIGPIPE, &ignore, nullptr);
}

bool interruptRequested() {
    return caughtSignal.load() != 0;
}

bool interruptedByKeyboard() {
    const int signal = caughtSignal.load();
    return signal == 0 || signal == SIGINT;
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
    const int signal = caughtSignal.load();
    endBySignal(signal == 0 ? SIGINT : signal, EXIT_INTERRUPTED);
}

void endByInterrupt() {
    endProcessByInterrupt();
}

void endProcessByBrokenPipe() {
    constexpr int EXIT_BY_SIGPIPE = 128 + SIGPIPE;
    endBySignal(SIGPIPE, EXIT_BY_SIGPIPE);
}

} // namespace vrellix
