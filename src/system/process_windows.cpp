// The process on Windows: Ctrl-C and Ctrl-Break are noted in a flag by the console's control
// handler, which Windows calls on a thread of its own.
#include <atomic>

#include <windows.h>

#include "system/failure.hpp"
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

void endProcess(int exitCode) {
    ::ExitProcess(static_cast<UINT>(exitCode));
}

void endProcessByInterrupt() {
    endProcess(EXIT_INTERRUPTED);
}

void endProcessByBrokenPipe() {
    endProcess(ERROR_BROKEN_PIPE);
}

} // namespace vrellix
