// The process on Windows: Ctrl-C and Ctrl-Break are noted in a flag by the console's control
// handler, which Windows calls on a thread of its own.
#include <atomic>

#include <windows.h>

#include "system/console_text_windows.hpp"
#include "system/process.hpp"

namespace vrellix {
namespace {

std::atomic<bool> interruptFlag{false};

BOOL WINAPI noteInterrupt(DWORD controlEvent) {
    if (controlEvent == CTRL_C_EVENT || controlEvent == CTRL_BREAK_EVENT) {
        interruptFlag.store(true);
        return TRUE;
    }
    return FALSE; // closing the window or logging off ends the process as usual
}

} // namespace

void installInterruptHandler() {
    // A drive without its disk must fail the call, never ask the user in a dialog.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    ::SetConsoleCtrlHandler(noteInterrupt, TRUE);
}

bool interruptRequested() {
    return interruptFlag.load();
}

void endProcess(int exitCode) {
    ::ExitProcess(static_cast<UINT>(exitCode));
}

void endProcessByInterrupt() {
    endProcess(EXIT_INTERRUPTED);
}

void endByInterrupt() {
    // Nothing echoes the key on Windows, so the run shows it, as the single-replay run does.
    const HANDLE window =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (window != INVALID_HANDLE_VALUE) {
        DWORD ignored = ERROR_SUCCESS;
        writeConsoleText(window, "^C\r\n", ignored);
        ::CloseHandle(window);
    }
    endProcessByInterrupt();
}

void endProcessByBrokenPipe() {
    endProcess(ERROR_BROKEN_PIPE);
}

} // namespace vrellix
