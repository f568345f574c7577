// The process on POSIX: SIGINT is noted in a flag, SIGPIPE is ignored.
#include <csignal>

#include <unistd.h>

#include "fileio/process.hpp"

namespace vrellix {
namespace {

volatile std::sig_atomic_t interruptFlag = 0;

extern "C" void noteInterrupt(int /*signal*/) {
    interruptFlag = 1;
}

} // namespace

void installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked open or read returns EINTR and ends the run
    sigaction(SIGINT, &action, nullptr);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

bool interruptRequested() {
    return interruptFlag != 0;
}

void writeStandardOutput(std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void endProcess(int exitCode) {
    ::_exit(exitCode);
}

} // namespace vrellix
