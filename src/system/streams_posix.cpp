// The standard streams on POSIX. SIGPIPE is ignored while the tool runs (see
// installInterruptHandler), so a reader gone is EPIPE here and the listing can stop its workers
// before it ends the way a pipe writer ends (endProcessByBrokenPipe). The interrupts' handler
// does not restart a call, so a write that a reader keeps waiting returns EINTR when one comes.
#include <cerrno>
#include <climits>

#include "system/failure_posix.hpp"
#include "system/posix_calls.hpp"
#include "system/process.hpp"
#include "system/streams.hpp"

namespace vrellix {
namespace {

// A pipe or a socket, which a reader can keep waiting; looked at once, as it stays what it is.
bool outputIsPipe() {
    static const bool pipe = [] {
        struct stat status {};
        return posix::fstat(STDOUT_FILENO, &status) == 0 &&
               (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
    }();
    return pipe;
}

// How many of bytes the next write takes: all of them, except on a pipe, where it is the whole
// lines that fit in PIPE_BUF (or one longer line), so that an interrupt never cuts a line there.
std::size_t nextPiece(std::string_view bytes) {
    if (bytes.size() <= PIPE_BUF || !outputIsPipe()) {
        return bytes.size();
    }
    if (const std::size_t lastEnd = bytes.rfind('\n', PIPE_BUF - 1);
        lastEnd != std::string_view::npos) {
        return lastEnd + 1;
    }
    const std::size_t lineEnd = bytes.find('\n');
    return lineEnd == std::string_view::npos ? bytes.size() : lineEnd + 1;
}

} // namespace

OutputResult writeOutput(std::string_view bytes) {
    while (!bytes.empty()) {
        if (interruptRequested()) {
            return OutputResult{.status = OutputStatus::Interrupted, .error = {}};
        }
        const ssize_t written = posix::write(STDOUT_FILENO, bytes.data(), nextPiece(bytes));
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
        if (written < 0 && errno == EINTR && !interruptRequested()) {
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
