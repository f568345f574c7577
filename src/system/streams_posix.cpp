// The standard streams on POSIX. SIGPIPE is ignored while the tool runs (see
// installInterruptHandler), so a reader gone is EPIPE here and the listing can stop its workers
// before it ends the way a pipe writer ends (endProcessByBrokenPipe).
#include <cerrno>

#include "system/failure_posix.hpp"
#include "system/posix_calls.hpp"
#include "system/streams.hpp"

namespace vrellix {

OutputResult writeOutput(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = posix::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EPIPE) {
            return OutputResult{.status = OutputStatus::ReaderGone, .error = {}};
        } else if (written < 0 && errno != EINTR) {
            return OutputResult{.status = OutputStatus::Failed,
                                .error = failureFromErrno(errno, Operation::Write)};
        } else if (written == 0) {
            return OutputResult{.status = OutputStatus::Failed,
                                .error = failureFromErrno(ENOSPC, Operation::Write)};
        }
    }
    return OutputResult{};
}

void writeStandardOutput(std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = posix::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void writeDiagnostic(std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = posix::write(STDERR_FILENO, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

bool outputIsTerminal() {
    return posix::isatty(STDOUT_FILENO) == 1;
}

bool diagnosticsAreTerminal() {
    return posix::isatty(STDERR_FILENO) == 1;
}

bool outputSharesDiagnosticsTerminal() {
    struct stat output {};
    struct stat diagnostics {};
    return outputIsTerminal() && diagnosticsAreTerminal() &&
           posix::fstat(STDOUT_FILENO, &output) == 0 &&
           posix::fstat(STDERR_FILENO, &diagnostics) == 0 && output.st_rdev == diagnostics.st_rdev;
}

std::optional<std::size_t> outputTerminalColumns() {
    struct winsize size {};
    if (posix::terminalSize(STDOUT_FILENO, &size) != 0 || size.ws_col == 0) {
        return std::nullopt; // a pseudo-terminal whose size was never set says 0
    }
    return size.ws_col;
}

} // namespace vrellix
