// The standard streams on POSIX. SIGPIPE is ignored while the tool runs (see
// installInterruptHandler), so a reader gone is EPIPE here and the listing can stop its workers
// before it ends the way a pipe writer ends (endProcessByBrokenPipe). The interrupts' handler
// does not restart a call, so a wait for a reader returns EINTR when one comes; one that came
// just before the wait began is seen at the wait's next look (waitUntilReady). Output that can
// keep a writer waiting is written only once it takes bytes, so that no write blocks past an
// interrupt; a failed wait leaves the error to the write.
#include <cerrno>
#include <climits>

#include <poll.h>

#include "system/failure_posix.hpp"
#include "system/posix_calls.hpp"
#include "system/process.hpp"
#include "system/ready_wait_posix.hpp"
#include "system/streams.hpp"

namespace vrellix {
namespace {

// What standard output is. Looked at for each write, not once for the process: the in-memory
// machine runs many processes in one.
struct OutputKind {
    bool pipe = false;    // a pipe or a socket, which a reader can keep waiting
    bool mayWait = false; // that, or a device such as a terminal (one stopped by Ctrl-S)
};

OutputKind outputKind() {
    struct stat status {};
    if (posix::fstat(STDOUT_FILENO, &status) != 0) {
        return OutputKind{};
    }
    const bool pipe = S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
    return OutputKind{.pipe = pipe, .mayWait = pipe || S_ISCHR(status.st_mode)};
}

// How many of bytes the next write takes: all of them, except on a pipe, where it is the whole
// lines that fit in PIPE_BUF (or one longer line), so that an interrupt never cuts a line there.
std::size_t nextPiece(std::string_view bytes, const OutputKind& output) {
    if (bytes.size() <= PIPE_BUF || !output.pipe) {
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
    const OutputKind output = outputKind();
    while (!bytes.empty()) {
        if (interruptRequested() ||
            (output.mayWait && waitUntilReady(STDOUT_FILENO, POLLOUT) == Readiness::Interrupted)) {
            return OutputResult{.status = OutputStatus::Interrupted, .error = {}};
        }
        const ssize_t written = posix::write(STDOUT_FILENO, bytes.data(), nextPiece(bytes, output));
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
