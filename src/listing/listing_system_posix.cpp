// The listing mode's platform calls on POSIX. SIGPIPE stays ignored while the batch runs (see
// installInterruptHandler), so a reader gone is EPIPE here and the run can stop its workers
// before it ends the way a pipe writer ends.
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "listing/listing_system.hpp"
#include "system/posix_calls.hpp"
#include "system/process.hpp"
#include "system/system_error_posix.hpp"

namespace vrellix::listing {
namespace {

constexpr int EXIT_BY_SIGPIPE = 128 + SIGPIPE;

SystemError errorOf(int errnoValue, Operation operation) {
    return SystemError{.number = errorNumberFor(errnoValue, operation),
                       .interrupted = errnoValue == EINTR};
}

int descriptorOf(InputFile file) {
    return static_cast<int>(file.native);
}

} // namespace

OpenResult openInputFile(const std::string& path) {
    const int descriptor = posix::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return OpenResult{.file = {}, .error = errorOf(errno, Operation::Other)};
    }
    return OpenResult{.file = InputFile{.native = descriptor}, .error = std::nullopt};
}

InputFile standardInput() {
    return InputFile{.native = STDIN_FILENO};
}

ReadResult readInput(InputFile file, std::span<std::uint8_t> buffer) {
    while (true) {
        const ssize_t got = posix::read(descriptorOf(file), buffer.data(), buffer.size());
        if (got >= 0) {
            return ReadResult{.size = static_cast<std::size_t>(got), .error = std::nullopt};
        }
        if (errno != EINTR || interruptRequested()) {
            return ReadResult{.size = 0, .error = errorOf(errno, Operation::Read)};
        }
    }
}

void closeInput(InputFile file) noexcept {
    if (descriptorOf(file) != STDIN_FILENO) {
        posix::close(descriptorOf(file));
    }
}

OutputResult writeOutput(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = posix::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EPIPE) {
            return OutputResult{.status = OutputStatus::ReaderGone, .error = {}};
        } else if (written < 0 && errno != EINTR) {
            return OutputResult{.status = OutputStatus::Failed,
                                .error = errorOf(errno, Operation::Write)};
        } else if (written == 0) {
            return OutputResult{.status = OutputStatus::Failed,
                                .error = errorOf(ENOSPC, Operation::Write)};
        }
    }
    return OutputResult{};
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

std::optional<std::string> environmentVariable(const char* name) {
    const char* value = posix::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

int errorNumberForCode(const std::error_code& code) {
    return errorNumberFor(code.value(), Operation::Other);
}

std::string systemErrorText(int number) {
    // The GNU strerror_r returns its text, which need not be the buffer.
    std::array<char, 256> buffer{};
    return strerror_r(number, buffer.data(), buffer.size());
}

void endAsReaderGone() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    posix::sigaction(SIGPIPE, &standard, nullptr);
    posix::raise(SIGPIPE);
    posix::exitImmediately(EXIT_BY_SIGPIPE); // only if SIGPIPE could not end the process
}

} // namespace vrellix::listing
