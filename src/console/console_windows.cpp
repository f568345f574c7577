// The console on Windows: the console window (CONOUT$), drawn with WriteConsoleW and coloured
// with text attributes, or standard error as plain UTF-8 when the process has no console.
// Output is collected and written in as few calls as possible; the attribute found at start-up
// is restored at the end.
#include <cstddef>
#include <string>

#include <windows.h>

#include "console/console_device.hpp"
#include "system/failure_windows.hpp"
#include "system/tool_errors.hpp"
#include "text/wide_text_windows.hpp"

namespace vrellix::device {
namespace {

constexpr WORD BLINK_BIT = 0x80; // the PC's blink bit; Windows' bright background
constexpr WORD COLOUR_BITS = 0xFF;
constexpr WORD FOREGROUND_BITS = 0x0F;
constexpr std::size_t FLUSH_AT = 4096; // characters for the window, bytes for standard error

struct ConsoleState {
    bool open = false;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool ownsHandle = false; // the window we opened, as opposed to standard error
    bool isWindow = false;   // WriteConsoleW and colours, or plain bytes
    WORD startAttribute = 0; // as found, restored at the end
    WORD attribute = 0;      // in force now
    bool attributeChanged = false;
    bool broken = false;      // a write failed; nothing more is sent
    std::wstring pendingText; // for the window
    std::string pendingBytes; // for standard error
};

ConsoleState console;

// Nothing more is sent; a checked write returns why it failed.
std::optional<Failure> failWrite(DWORD writeError, bool checked) {
    console.broken = true;
    console.pendingText.clear();
    console.pendingBytes.clear();
    if (!checked) {
        return std::nullopt;
    }
    if (writeError == ERROR_SUCCESS) { // nothing written, no error
        return Failure{.errorNumber = ERROR_SHORT_WRITE,
                       .interrupted = false,
                       .site = std::source_location::current()};
    }
    return failureFromWindowsError(writeError, Operation::Write);
}

// Sends all of pending through write, which takes the handle, the text, its length and where
// to put the count written, as WriteConsoleW and WriteFile do.
template <typename Pending, typename Write>
std::optional<Failure> sendPending(Pending& pending, Write write, bool checked) {
    std::size_t sent = 0;
    while (sent < pending.size() && !console.broken) {
        DWORD written = 0;
        const auto count = static_cast<DWORD>(pending.size() - sent);
        if (write(console.handle, pending.data() + sent, count, &written) == 0) {
            return failWrite(::GetLastError(), checked);
        }
        if (written == 0) {
            return failWrite(ERROR_SUCCESS, checked);
        }
        sent += written;
    }
    pending.clear();
    return std::nullopt;
}

// Sends the pending output. Unchecked, as on the way out of a failing run, it gives up quietly
// and returns nothing.
std::optional<Failure> flushConsole(bool checked) {
    if (console.isWindow) {
        return sendPending(
            console.pendingText,
            [](HANDLE handle, const wchar_t* text, DWORD count, DWORD* written) {
                return ::WriteConsoleW(handle, text, count, written, nullptr);
            },
            checked);
    }
    return sendPending(
        console.pendingBytes,
        [](HANDLE handle, const char* bytes, DWORD count, DWORD* written) {
            return ::WriteFile(handle, bytes, count, written, nullptr);
        },
        checked);
}

std::optional<Failure> setAttribute(WORD attribute, bool checked) {
    if (::SetConsoleTextAttribute(console.handle, attribute) == 0 && checked) {
        return failureFromLastError(Operation::Other);
    }
    return std::nullopt;
}

bool openWindow() {
    const HANDLE window =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (window == INVALID_HANDLE_VALUE) {
        return false;
    }
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (::GetConsoleScreenBufferInfo(window, &screen) == 0) {
        ::CloseHandle(window);
        return false;
    }
    console.handle = window;
    console.ownsHandle = true;
    console.isWindow = true;
    console.startAttribute = screen.wAttributes;
    console.attribute = static_cast<WORD>(screen.wAttributes & COLOUR_BITS & ~BLINK_BIT);
    return true;
}

} // namespace

std::optional<Failure> openConsoleDevice() {
    console =
        ConsoleState{}; // each run starts afresh, whatever an earlier one in this process left
    if (!openWindow()) {
        console.handle = ::GetStdHandle(STD_ERROR_HANDLE);
    }
    console.open = true;
    if (console.isWindow && console.attribute != console.startAttribute) {
        console.attributeChanged = true;
        return setAttribute(console.attribute, true);
    }
    return std::nullopt;
}

bool consoleDeviceOpen() {
    return console.open;
}

std::optional<Failure> writeConsoleUtf8(std::string_view utf8) {
    if (console.broken) {
        return std::nullopt;
    }
    if (console.isWindow) {
        console.pendingText += wideFromUtf8(utf8);
    } else {
        console.pendingBytes += utf8;
    }
    if (console.pendingText.size() >= FLUSH_AT || console.pendingBytes.size() >= FLUSH_AT) {
        return flushConsole(true);
    }
    return std::nullopt;
}

std::optional<Failure> setConsoleForeground(int paletteNumber) {
    if (!console.isWindow || console.broken) {
        return std::nullopt;
    }
    if (auto failure = flushConsole(true)) { // what came before keeps its colour
        return failure;
    }
    const auto foreground =
        static_cast<WORD>(static_cast<unsigned>(paletteNumber) & FOREGROUND_BITS);
    console.attribute = static_cast<WORD>((console.attribute & ~FOREGROUND_BITS) | foreground);
    console.attributeChanged = true;
    return setAttribute(console.attribute, true);
}

std::optional<Failure> restoreConsoleForeground() {
    if (!console.isWindow || console.broken) {
        return std::nullopt;
    }
    if (auto failure = flushConsole(true)) { // what came before keeps its colour
        return failure;
    }
    console.attribute = static_cast<WORD>((console.attribute & ~FOREGROUND_BITS) |
                                          (console.startAttribute & FOREGROUND_BITS));
    return setAttribute(console.attribute, true);
}

std::optional<Failure> closeConsoleDevice(bool checked) {
    if (auto failure = flushConsole(checked)) {
        return failure;
    }
    console.open = false;
    if (console.attributeChanged) {
        console.attributeChanged = false;
        if (auto failure = setAttribute(console.startAttribute, checked)) {
            return failure;
        }
    }
    const HANDLE handle = console.handle;
    const bool owned = console.ownsHandle;
    console.handle = INVALID_HANDLE_VALUE;
    console.ownsHandle = false;
    if (owned && ::CloseHandle(handle) == 0 && checked) {
        return failureFromLastError(Operation::Other);
    }
    return std::nullopt;
}

} // namespace vrellix::device
