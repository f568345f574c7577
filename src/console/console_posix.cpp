// The console on POSIX: the controlling terminal, or standard error when the process has none.
// Output is collected and written in as few calls as possible; colours are escape sequences,
// sent only to a terminal that wants them (not with NO_COLOR set, nor to TERM=dumb), and the
// terminal's own foreground follows every sample and is restored on every way out.
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "console/console_device.hpp"
#include "console/terminal_colours.hpp"
#include "system/failure_posix.hpp"
#include "system/posix_calls.hpp"
#include "system/process.hpp"

namespace vrellix::device {
namespace {

struct ConsoleState {
    int descriptor = -1;
    bool ownsDescriptor = false; // the terminal we opened, as opposed to standard error
    bool drawsColours = false;
    bool foregroundChanged = false;
    bool broken = false;  // a write failed; nothing more is sent
    bool sentAny = false; // some output has reached the terminal
    std::size_t pending = 0;
    std::array<char, 4096> buffer{};
};

ConsoleState console;

// Sends the pending output. Unchecked, as on the way out of a failing run, it gives up quietly
// and returns nothing.
std::optional<Failure> flushConsole(bool checked) {
    std::size_t sent = 0;
    while (sent < console.pending && !console.broken) {
        const ssize_t written =
            posix::write(console.descriptor, console.buffer.data() + sent, console.pending - sent);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
            console.sentAny = true;
            continue;
        }
        const int writeError = written < 0 ? errno : ENOSPC; // nothing written: a short write
        if (writeError == EINTR && !interruptRequested()) {
            continue; // cut short by a signal that asks nothing of the run (a stop, a continue)
        }
        if (writeError == EINTR) {
            if (checked) {
                // The interrupt is to end the run, and its "^C" follows what is still unsent.
                std::memmove(console.buffer.data(), console.buffer.data() + sent,
                             console.pending - sent);
                console.pending -= sent;
                return failureFromErrno(EINTR, Operation::Write);
            }
            // The run is ending already, and a terminal that blocks the write (stopped output)
            // must not keep it from ending: what is unsent is given up.
        }
        console.broken = true;
        console.pending = 0;
        if (checked) {
            return failureFromErrno(writeError, Operation::Write);
        }
    }
    console.pending = 0;
    return std::nullopt;
}

// NO_COLOR set to anything but the empty text, or a terminal that declares itself dumb.
bool coloursRefused() {
    const char* noColour = posix::getenv("NO_COLOR");
    const char* terminalType = posix::getenv("TERM");
    return (noColour != nullptr && noColour[0] != '\0') ||
           (terminalType != nullptr && std::strcmp(terminalType, "dumb") == 0);
}

} // namespace

std::optional<Failure> openConsoleDevice() {
    console =
        ConsoleState{}; // each run starts afresh, whatever an earlier one in this process left
    const int terminal = posix::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (terminal >= 0) {
        console.descriptor = terminal;
        console.ownsDescriptor = true;
        console.drawsColours = !coloursRefused();
    } else {
        console.descriptor = STDERR_FILENO;
        console.drawsColours = posix::isatty(STDERR_FILENO) == 1 && !coloursRefused();
    }
    return std::nullopt;
}

void discardConsoleDevice() noexcept {
    console.pending = 0;
    if (console.sentAny && console.drawsColours && !console.broken) {
        // Whatever the last sample sent, the terminal's own foreground is back.
        (void)writeConsoleUtf8(TERMINAL_DEFAULT_FOREGROUND);
        console.foregroundChanged = false;
    }
    (void)closeConsoleDevice(false);
}

bool consoleDeviceOpen() {
    return console.descriptor >= 0;
}

// Collects the bytes, and writes what is collected once the buffer is full.
std::optional<Failure> writeConsoleUtf8(std::string_view utf8) {
    while (!utf8.empty() && !console.broken) {
        if (console.pending == console.buffer.size()) {
            if (auto failure = flushConsole(true)) {
                return failure;
            }
        }
        const std::size_t room = console.buffer.size() - console.pending;
        const std::size_t part = utf8.size() < room ? utf8.size() : room;
        std::memcpy(console.buffer.data() + console.pending, utf8.data(), part);
        console.pending += part;
        utf8.remove_prefix(part);
    }
    return std::nullopt;
}

std::optional<Failure> setConsoleForeground(int paletteNumber) {
    if (!console.drawsColours) {
        return std::nullopt;
    }
    if (auto failure = writeConsoleUtf8(terminalForeground(paletteNumber))) {
        return failure;
    }
    console.foregroundChanged = true;
    return std::nullopt;
}

std::optional<Failure> restoreConsoleForeground() {
    if (!console.foregroundChanged) {
        return std::nullopt;
    }
    console.foregroundChanged = false;
    return writeConsoleUtf8(TERMINAL_DEFAULT_FOREGROUND);
}

std::optional<Failure> closeConsoleDevice(bool checked) {
    std::optional<Failure> failure = restoreConsoleForeground();
    if (failure && checked) {
        return failure;
    }
    failure = flushConsole(checked);
    if (failure) {
        return failure;
    }
    const int descriptor = console.descriptor;
    const bool owned = console.ownsDescriptor;
    console.descriptor = -1;
    // An interrupted close has released the descriptor all the same: the output is complete and
    // no "^C" could follow it, so the interrupt came after the run's last console write.
    if (owned && posix::close(descriptor) != 0 && checked && errno != EINTR) {
        return failureFromErrno(errno, Operation::Other);
    }
    return std::nullopt;
}

} // namespace vrellix::device
