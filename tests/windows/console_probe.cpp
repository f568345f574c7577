// console_probe ATTRIBUTE PROGRAM [ARGUMENT...]: sets the console's text attribute (two hex
// digits), runs PROGRAM in the same console, then draws "attribute after: XX" with the attribute
// it left behind, and exits with its exit code. Lets the end-to-end tests start vrellix on
// colours of their choosing and see what it restores.
#include <cstdio>
#include <cwchar>
#include <string>

#include <windows.h>

namespace {

std::wstring quoted(const wchar_t* word) {
    std::wstring text = L"\"";
    for (; *word != L'\0'; ++word) {
        if (*word == L'"') {
            text += L'\\';
        }
        text += *word;
    }
    return text + L"\"";
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fputs("usage: console_probe ATTRIBUTE PROGRAM [ARGUMENT...]\n", stderr);
        return 125;
    }
    const HANDLE console =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
        std::fputs("console_probe: no console\n", stderr);
        return 125;
    }
    ::SetConsoleTextAttribute(console, static_cast<WORD>(std::wcstoul(argv[1], nullptr, 16)));

    std::wstring commandLine = quoted(argv[2]);
    for (int i = 3; i < argc; ++i) {
        commandLine += L" " + quoted(argv[i]);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                         &startup, &process) == 0) {
        std::fputs("console_probe: cannot start the program\n", stderr);
        return 125;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    ::GetExitCodeProcess(process.hProcess, &exitCode);

    CONSOLE_SCREEN_BUFFER_INFO screen{};
    ::GetConsoleScreenBufferInfo(console, &screen);
    wchar_t line[64];
    const int length = std::swprintf(line, 64, L"attribute after: %02X\r\n",
                                     static_cast<unsigned>(screen.wAttributes));
    DWORD written = 0;
    ::WriteConsoleW(console, line, static_cast<DWORD>(length), &written, nullptr);
    ::SetConsoleTextAttribute(console, 0x07);
    return static_cast<int>(exitCode);
}
