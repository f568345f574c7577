// The standard streams on Windows. A console window is written as text (writeConsoleText), a
// file or a pipe as bytes. Windows has no SIGPIPE: a write to a pipe whose reader has gone
// fails with ERROR_NO_DATA, ERROR_BROKEN_PIPE or (a pipe of the host under wine, a named pipe
// disconnected) ERROR_PIPE_NOT_CONNECTED, and the listing then ends with exit code 109
// (endProcessByBrokenPipe), as quietly as the POSIX build ends by the signal.
#include <algorithm>
#include <string>

#include <windows.h>

#include "system/console_text_windows.hpp"
#include "system/failure_windows.hpp"
#include "system/streams.hpp"
#include "text/wide_text_windows.hpp"

namespace vrellix {
namespace {

constexpr DWORD LARGEST_WRITE = 1U << 30;
// Older consoles refuse a single WriteConsoleW much beyond 64 KiB.
constexpr std::size_t CONSOLE_CHUNK = 8192;

bool isHighSurrogate(wchar_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

} // namespace

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           ::GetConsoleMode(handle, &mode) != 0;
}

// A pair of surrogates is never split between two calls.
bool writeConsoleText(HANDLE console, std::string_view utf8, DWORD& lastError) {
    const std::wstring text = wideFromUtf8(utf8);
    std::size_t sent = 0;
    while (sent < text.size()) {
        std::size_t count = std::min(CONSOLE_CHUNK, text.size() - sent);
        if (sent + count < text.size() && isHighSurrogate(text[sent + count - 1])) {
            --count;
        }
        DWORD written = 0;
        if (::WriteConsoleW(console, text.data() + sent, static_cast<DWORD>(count), &written,
                            nullptr) == 0) {
            lastError = ::GetLastError();
            return false;
        }
        if (written == 0) {
            lastError = ERROR_WRITE_FAULT;
            return false;
        }
        sent += written;
    }
    return true;
}

OutputResult writeOutput(std::string_view bytes) {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (isConsole(output)) {
        DWORD error = ERROR_SUCCESS;
        if (!writeConsoleText(output, bytes, error)) {
            return OutputResult{.status = OutputStatus::Failed,
                                .error = failureFromWindowsError(error, Operation::Write)};
        }
        return OutputResult{};
    }
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), LARGEST_WRITE));
        if (::WriteFile(output, bytes.data(), count, &written, nullptr) == 0) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
                error == ERROR_PIPE_NOT_CONNECTED) {
                return OutputResult{.status = OutputStatus::ReaderGone, .error = {}};
            }
            return OutputResult{.status = OutputStatus::Failed,
                                .error = failureFromWindowsError(error, Operation::Write)};
        }
        if (written == 0) {
            return OutputResult{.status = OutputStatus::Failed,
                                .error =
                                    failureFromWindowsError(ERROR_DISK_FULL, Operation::Write)};
        }
        bytes.remove_prefix(written);
    }
    return OutputResult{};
}

void writeStandardOutput(std::string_view bytes) noexcept {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        return;
    }
    while (!bytes.empty()) {
        DWORD written = 0;
        if (::WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                        nullptr) == 0 ||
            written == 0) {
            return;
        }
        bytes.remove_prefix(written);
    }
}

void writeDiagnostic(std::string_view bytes) noexcept {
    const HANDLE diagnostics = ::GetStdHandle(STD_ERROR_HANDLE);
    if (isConsole(diagnostics)) {
        DWORD ignored = ERROR_SUCCESS;
        writeConsoleText(diagnostics, bytes, ignored);
        return;
    }
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), LARGEST_WRITE));
        if (::WriteFile(diagnostics, bytes.data(), count, &written, nullptr) == 0 || written == 0) {
            return;
        }
        bytes.remove_prefix(written);
    }
}

bool outputIsTerminal() {
    return isConsole(::GetStdHandle(STD_OUTPUT_HANDLE));
}

bool diagnosticsAreTerminal() {
    return isConsole(::GetStdHandle(STD_ERROR_HANDLE));
}

// A process has one console, which both show when both are console handles.
bool outputSharesDiagnosticsTerminal() {
    return outputIsTerminal() && diagnosticsAreTerminal();
}

std::optional<std::size_t> outputTerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &screen) == 0) {
        return std::nullopt;
    }
    const int columns = screen.srWindow.Right - screen.srWindow.Left + 1;
    // The console moves to the next line as soon as the last column of one is written, so a
    // line as wide as the window would be followed by an empty one: one column is kept free.
    if (columns < 2) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(columns - 1);
}

} // namespace vrellix
