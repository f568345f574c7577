// console_probe ATTRIBUTE PROGRAM [ARGUMENT...]: sets the console's text attribute (two hex
// digits), runs PROGRAM in the same console, then draws "attribute after: XX" with the attribute
// it left behind, and exits with its exit code. Lets the end-to-end tests start vrellix on
// colours of their choosing and see what it restores.
//
// It also reads back the attributes of the cells vrellix drew, from the screen buffer, where the
// terminal's rendering cannot blur them. For each colour sample (the space and three full blocks
// that end a "Car colour        : NAME" line) it draws "NAME sample: XX XX XX XX", the attributes
// of its four cells, and once, "text after the first sample: XX ...", each attribute that the
// text drawn after the first sample stands in (the other samples' cells left out), in the order
// they first appear.
#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

constexpr std::wstring_view SAMPLE_LABEL = L"Car colour        : ";
constexpr std::wstring_view SAMPLE = L" \u2588\u2588\u2588";

struct Row {
    std::wstring text; // trailing spaces dropped: cells that were never drawn
    std::vector<WORD> attributes;
    // The first cell of the colour sample, when the row ends in one.
    std::size_t sampleAt = std::wstring::npos;
};

// The rows of the screen buffer from the top to the cursor's row.
std::vector<Row> readRows(HANDLE console, const CONSOLE_SCREEN_BUFFER_INFO& screen) {
    std::vector<Row> rows;
    const auto width = static_cast<DWORD>(screen.dwSize.X);
    for (SHORT y = 0; y <= screen.dwCursorPosition.Y; ++y) {
        Row row;
        row.text.resize(width);
        row.attributes.resize(width);
        DWORD read = 0;
        ::ReadConsoleOutputCharacterW(console, row.text.data(), width, COORD{0, y}, &read);
        row.text.resize(read);
        ::ReadConsoleOutputAttribute(console, row.attributes.data(), width, COORD{0, y}, &read);
        row.attributes.resize(read);
        row.text.erase(row.text.find_last_not_of(L' ') + 1);
        if (row.text.starts_with(SAMPLE_LABEL) && row.text.ends_with(SAMPLE) &&
            row.text.size() <= row.attributes.size()) {
            row.sampleAt = row.text.size() - SAMPLE.size();
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::wstring hex(WORD attribute) {
    wchar_t digits[8];
    std::swprintf(digits, 8, L" %02X", static_cast<unsigned>(attribute));
    return digits;
}

// The lines described at the top, none when the screen holds no sample.
std::wstring describeSamples(const std::vector<Row>& rows) {
    std::wstring lines;
    std::vector<WORD> after;
    bool sampleSeen = false;
    for (const Row& row : rows) {
        const std::size_t textEnd = std::min(row.text.size(), row.attributes.size());
        const std::size_t sampleAt = row.sampleAt;
        for (std::size_t x = 0; x < textEnd; ++x) {
            if (sampleSeen && (sampleAt == std::wstring::npos || x < sampleAt) &&
                std::find(after.begin(), after.end(), row.attributes[x]) == after.end()) {
                after.push_back(row.attributes[x]);
            }
        }
        if (sampleAt != std::wstring::npos) {
            lines += row.text.substr(SAMPLE_LABEL.size(), sampleAt - SAMPLE_LABEL.size());
            lines += L" sample:";
            for (std::size_t x = sampleAt; x < textEnd; ++x) {
                lines += hex(row.attributes[x]);
            }
            lines += L"\r\n";
            sampleSeen = true;
        }
    }
    if (sampleSeen) {
        lines += L"text after the first sample:";
        for (const WORD attribute : after) {
            lines += hex(attribute);
        }
        lines += L"\r\n";
    }
    return lines;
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
    const std::wstring lines = L"attribute after:" + hex(screen.wAttributes) + L"\r\n" +
                               describeSamples(readRows(console, screen));
    DWORD written = 0;
    ::WriteConsoleW(console, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
    ::SetConsoleTextAttribute(console, 0x07);
    return static_cast<int>(exitCode);
}
