// The process on Windows: Ctrl-C and Ctrl-Break (and, when asked, the console window closing,
// logoff and shutdown) are noted in a flag by the console's control handler, which Windows
// calls on a thread of its own.
#include <atomic>

#include <windows.h>

#include "system/console_text_windows.hpp"
#include "system/process.hpp"

namespace vrellix {
namespace {

constexpr int NO_INTERRUPT = 0;
constexpr int KEYBOARD_INTERRUPT = 1;
constexpr int END_REQUEST = 2;

std::atomic<int> caughtInterrupt{NO_INTERRUPT};
std::atomic<bool> endRequestsNoted{false};

void note(int interrupt) {
    int none = NO_INTERRUPT;
    caughtInterrupt.compare_exchange_strong(none, interrupt);
}

BOOL WINAPI noteInterrupt(DWORD controlEvent) {
    switch (controlEvent) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        note(KEYBOARD_INTERRUPT);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        if (!endRequestsNoted.load()) {
            return FALSE; // the process ends as usual
        }
        note(END_REQUEST);
        // Windows ends the process as soon as this returns; the run ends it itself meanwhile,
        // its temporary files removed, within the seconds Windows gives a handler.
        ::Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

std::optional<Failure> openClosedStandardDescriptors() {
    return std::nullopt; // a file Windows opens never becomes a standard handle
}

void installInterruptHandler(Interrupts noted) {
    // A run starts uninterrupted, whatever an earlier one in this process saw.
    caughtInterrupt.store(NO_INTERRUPT);
    endRequestsNoted.store(noted == Interrupts::KeyboardAndEndRequests);
    // A drive without its disk must fail the call, never ask the user in a dialog.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    ::SetConsoleCtrlHandler(noteInterrupt, TRUE);
}

bool interruptRequested() {
    return caughtInterrupt.load() != NO_INTERRUPT;
}

bool interruptedByKeyboard() {
    return caughtInterrupt.load() != END_REQUEST;
}

void endProcess(int exitCode) {
    ::ExitProcess(static_cast<UINT>(exitCode));
}

void endProcessByInterrupt() {
    endProcess(EXIT_INTERRUPTED);
}

void endByInterrupt() {
    // Nothing echoes the key on Windows, so the run shows it, as the single-replay run does.
    if (interruptedByKeyboard()) {
        const HANDLE window =
            ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (window != INVALID_HANDLE_VALUE) {
            DWORD ignored = ERROR_SUCCESS;
            writeConsoleText(window, "^C\r\n", ignored);
            ::CloseHandle(window);
        }
    }
    endProcessByInterrupt();
}

void endProcessByBrokenPipe() {
    endProcess(ERROR_BROKEN_PIPE);
}

} // namespace vrellix
