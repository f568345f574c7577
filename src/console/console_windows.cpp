// The console on Windows: the console window (CONOUT$), drawn with WriteConsoleW and coloured
// with text attributes, or standard error as plain UTF-8 when the process has no console.
// Output is collected and written in as few calls as possible; the attribute found at start-up
// is restored at the end.
#include <cstddef>
#include <source_location>
#include <string>

#include <windows.h>

#include "console/console_device.hpp"
#include "system/failure.hpp"
#include "system/system_error_windows.hpp"
#include "system/wide_text_windows.hpp"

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

void failWrite(DWORD writeError, bool checked, const std::source_location& site) {
    console.broken = true;
    console.pendingText.clear();
    console.pendingBytes.clear();
    if (checked) {
        if (writeError == ERROR_SUCCESS) {
            failRun(ERROR_SHORT_WRITE, site); // nothing written, no error
        }
        failSystemCall(writeError, Operation::Write, site);
    }
}

// Sends all of pending through write, which takes the handle, the text, its length and where
// to put the count written, as WriteConsoleW and WriteFile do.
template <typename Pending, typename Write>
void sendPending(Pending& pending, Write write, bool checked, const std::source_location& site) {
    std::size_t sent = 0;
    while (sent < pending.size() && !console.broken) {
        DWORD written = 0;
        const auto count = static_cast<DWORD>(pending.size() - sent);
        if (write(console.handle, pending.data() + sent, count, &written) == 0) {
            failWrite(::GetLastError(), checked, site);
            return;
        }
        if (written == 0) {
            failWrite(ERROR_SUCCESS, checked, site);
            return;
        }
        sent += written;
    }
    pending.clear();
}

// Sends the pending output. Unchecked, as on the way out of a failing run, it gives up quietly.
void flushConsole(bool checked, const std::source_location& site) {
    if (console.isWindow) {
        sendPending(
            console.pendingText,
            [](HANDLE handle, const wchar_t* text, DWORD count, DWORD* written) {
                return ::WriteConsoleW(handle, text, count, written, nullptr);
            },
            checked, site);
    } else {
        sendPending(
            console.pendingBytes,
            [](HANDLE handle, const char* bytes, DWORD count, DWORD* written) {
                return ::WriteFile(handle, bytes, count, written, nullptr);
            },
            checked, site);
    }
}

void setAttribute(WORD attribute, bool checked, const std::source_location& site) {
    if (::SetConsoleTextAttribute(console.handle, attribute) == 0 && checked) {
        failLastSystemCall(Operation::Other, site);
    }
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

void openConsoleDevice() {
    console =
        ConsoleState{}; // each run starts afresh, whatever an earlier one in this process left
    if (!openWindow()) {
        console.handle = ::GetStdHandle(STD_ERROR_HANDLE);
    }
    console.open = true;
    if (console.isWindow && console.attribute != console.startAttribute) {
        console.attributeChanged = true;
        setAttribute(console.attribute, true, std::source_location::current());
    }
}

bool consoleDeviceOpen() {
    return console.open;
}

void writeConsoleUtf8(std::string_view utf8) {
    if (console.broken) {
        return;
    }
    if (console.isWindow) {
        console.pendingText += wideFromUtf8(utf8);
    } else {
        console.pendingBytes += utf8;
    }
    if (console.pendingText.size() >= FLUSH_AT || console.pendingBytes.size() >= FLUSH_AT) {
        flushConsole(true, std::source_location::current());
    }
}

void setConsoleForeground(int paletteNumber) {
    if (!console.isWindow || console.broken) {
        return;
    }
    flushConsole(true, std::source_location::current()); // what came before keeps its colour
    const auto foreground =
        static_cast<WORD>(static_cast<unsigned>(paletteNumber) & FOREGROUND_BITS);
    console.attribute = static_cast<WORD>((console.attribute & ~FOREGROUND_BITS) | foreground);
    console.attributeChanged = true;
    setAttribute(console.attribute, true, std::source_location::current());
}

void restoreConsoleForeground() {
    if (!console.isWindow || console.broken) {
        return;
    }
    flushConsole(true, std::source_location::current()); // what came before keeps its colour
    console.attribute = static_cast<WORD>((console.attribute & ~FOREGROUND_BITS) |
                                          (console.startAttribute & FOREGROUND_BITS));
    setAttribute(console.attribute, true, std::source_location::current());
}

void closeConsoleDevice(bool checked) {
    flushConsole(checked, std::source_location::current());
    console.open = false;
    if (console.attributeChanged) {
        console.attributeChanged = false;
        setAttribute(console.startAttribute, checked, std::source_location::current());
    }
    const HANDLE handle = console.handle;
    const bool owned = console.ownsHandle;
    console.handle = INVALID_HANDLE_VALUE;
    console.ownsHandle = false;
    if (owned && ::CloseHandle(handle) == 0 && checked) {
        failLastSystemCall(Operation::Other, std::source_location::current());
    }
}

} // namespace vrellix::device
