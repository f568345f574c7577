// The listing mode's platform calls on Windows, every name through the wide API (UTF-8 inside
// the program). Windows has no SIGPIPE: a write to a pipe whose reader has gone fails with
// ERROR_NO_DATA, ERROR_BROKEN_PIPE or (a pipe of the host under wine, a named pipe
// disconnected) ERROR_PIPE_NOT_CONNECTED, and the run then ends with exit code 109
// (endProcessByBrokenPipe), as quietly as the POSIX build ends by the signal.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <windows.h>

#include "listing/listing_system.hpp"
#include "system/process.hpp"
#include "system/system_error_windows.hpp"
#include "system/wide_text_windows.hpp"

namespace vrellix::listing {
namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD LARGEST_READ = 1U << 30;
// Older consoles refuse a single WriteConsoleW much beyond 64 KiB.
constexpr std::size_t CONSOLE_CHUNK = 8192;
constexpr char32_t CONSOLE_END_OF_FILE = 0x1A; // Ctrl-Z at the start of a line

SystemError errorOf(DWORD lastError, Operation operation) {
    return SystemError{.number = errorNumberFor(lastError, operation), .interrupted = false};
}

HANDLE handleOf(InputFile file) {
    return reinterpret_cast<HANDLE>(file.native);
}

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           ::GetConsoleMode(handle, &mode) != 0;
}

bool isSeparator(char character) {
    return character == '\\' || character == '/';
}

bool isHighSurrogate(wchar_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

// The console's text through WriteConsoleW, so that it shows as glyphs whatever the console's
// code page; a pair of surrogates is never split between two calls.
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

// What the console window gave, in UTF-8 with its line ends as "\n": paths typed for
// --files-from=- come in as text, not in the console's code page.
ReadResult readConsoleText(HANDLE console, std::span<std::uint8_t> buffer) {
    // Three UTF-8 bytes per UTF-16 unit at most, and a pair of units takes four.
    constexpr std::size_t UTF8_PER_UNIT = 3;
    std::array<wchar_t, 4096> units{};
    const std::size_t wanted = std::min(units.size() - 1, buffer.size() / UTF8_PER_UNIT - 1);
    DWORD got = 0;
    if (::ReadConsoleW(console, units.data(), static_cast<DWORD>(wanted), &got, nullptr) == 0) {
        return ReadResult{.size = 0, .error = errorOf(::GetLastError(), Operation::Read)};
    }
    if (got > 0 && isHighSurrogate(units[got - 1])) {
        DWORD more = 0;
        if (::ReadConsoleW(console, units.data() + got, 1, &more, nullptr) != 0) {
            got += more;
        }
    }
    std::wstring_view text(units.data(), got);
    if (!text.empty() && static_cast<char32_t>(text.front()) == CONSOLE_END_OF_FILE) {
        return ReadResult{.size = 0, .error = std::nullopt};
    }
    std::string utf8 = utf8FromWide(text);
    std::erase(utf8, '\r');
    std::copy(utf8.begin(), utf8.end(), buffer.begin());
    return ReadResult{.size = utf8.size(), .error = std::nullopt};
}

std::optional<std::wstring> messageText(DWORD error, DWORD language) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
        nullptr, error, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        return std::nullopt;
    }
    std::wstring message(text, length);
    ::LocalFree(text);
    return message;
}

// The length of the root that a path's levels start after: "C:\", "C:", "\\server\share\",
// "\\?\C:\" or "\".
std::size_t rootLength(const std::string& path) {
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        std::size_t at = 2;
        if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && isSeparator(path[3])) {
            at = 4; // "\\?\C:\..." or "\\?\UNC\server\share\..."
            if (path.compare(at, 4, "UNC\\") != 0) {
                return at + rootLength(path.substr(at));
            }
            at += 4;
        }
        for (int part = 0; part < 2 && at < path.size(); ++part) {
            while (at < path.size() && !isSeparator(path[at])) {
                ++at;
            }
            if (at < path.size()) {
                ++at;
            }
        }
        return at;
    }
    if (path.size() >= 2 && path[1] == ':') {
        return path.size() >= 3 && isSeparator(path[2]) ? 3 : 2;
    }
    return !path.empty() && isSeparator(path[0]) ? 1 : 0;
}

// For an entry found by a directory search: a regular file, or a link whose target is one.
EntryKind kindOf(const WIN32_FIND_DATAW& found, const std::string& path) {
    const DWORD attributes = found.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // A junction or a directory link is never followed, so that a walk always ends.
        return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? EntryKind::Other
                                                                : EntryKind::Directory;
    }
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        return EntryKind::Other;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return EntryKind::RegularFile;
    }
    // A file link: what its target is, which only opening it (and so following it) tells.
    const HANDLE target = ::CreateFileW(wideFromUtf8(path).c_str(), 0, SHARE_ALL, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE) {
        return EntryKind::Other;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool regular = ::GetFileInformationByHandle(target, &information) != 0 &&
                         ::GetFileType(target) == FILE_TYPE_DISK &&
                         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    ::CloseHandle(target);
    return regular ? EntryKind::RegularFile : EntryKind::Other;
}

} // namespace

OpenResult openInputFile(const std::string& path) {
    const HANDLE handle = ::CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ, SHARE_ALL,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return OpenResult{.file = {}, .error = errorOf(::GetLastError(), Operation::Other)};
    }
    return OpenResult{.file = InputFile{.native = reinterpret_cast<std::intptr_t>(handle)},
                      .error = std::nullopt};
}

InputFile standardInput() {
    return InputFile{.native = reinterpret_cast<std::intptr_t>(::GetStdHandle(STD_INPUT_HANDLE))};
}

ReadResult readInput(InputFile file, std::span<std::uint8_t> buffer) {
    const HANDLE handle = handleOf(file);
    if (buffer.size() >= 8 && handle == ::GetStdHandle(STD_INPUT_HANDLE) && isConsole(handle)) {
        return readConsoleText(handle, buffer);
    }
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), LARGEST_READ));
    if (::ReadFile(handle, buffer.data(), wanted, &got, nullptr) == 0) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) {
            return ReadResult{.size = 0, .error = std::nullopt};
        }
        return ReadResult{.size = 0, .error = errorOf(error, Operation::Read)};
    }
    return ReadResult{.size = got, .error = std::nullopt};
}

void closeInput(InputFile file) noexcept {
    if (handleOf(file) != ::GetStdHandle(STD_INPUT_HANDLE)) {
        ::CloseHandle(handleOf(file));
    }
}

OutputResult writeOutput(std::string_view bytes) {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (isConsole(output)) {
        DWORD error = ERROR_SUCCESS;
        if (!writeConsoleText(output, bytes, error)) {
            return OutputResult{.status = OutputStatus::Failed,
                                .error = errorOf(error, Operation::Write)};
        }
        return OutputResult{};
    }
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), LARGEST_READ));
        if (::WriteFile(output, bytes.data(), count, &written, nullptr) == 0) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
                error == ERROR_PIPE_NOT_CONNECTED) {
                return OutputResult{.status = OutputStatus::ReaderGone, .error = {}};
            }
            return OutputResult{.status = OutputStatus::Failed,
                                .error = errorOf(error, Operation::Write)};
        }
        if (written == 0) {
            return OutputResult{.status = OutputStatus::Failed,
                                .error = errorOf(ERROR_DISK_FULL, Operation::Write)};
        }
        bytes.remove_prefix(written);
    }
    return OutputResult{};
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
        const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), LARGEST_READ));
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

std::optional<std::string> environmentVariable(const char* name) {
    const std::wstring wideName = wideFromUtf8(name);
    std::vector<wchar_t> value(256);
    while (true) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(),
                                                       static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::string();
        }
        if (length < value.size()) {
            return utf8FromWide(std::wstring_view(value.data(), length));
        }
        value.resize(length); // the size it needs, its terminating zero included
    }
}

DirectoryListing listDirectory(const std::string& path) {
    DirectoryListing listing;
    const std::string pattern = joinPath(path, "*");
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        ::FindFirstFileExW(wideFromUtf8(pattern).c_str(), FindExInfoBasic, &found,
                           FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) { // an empty drive root has no "." to find
            listing.error = errorOf(error, Operation::Other);
        }
        return listing;
    }
    do {
        const std::string name = utf8FromWide(found.cFileName);
        if (name == "." || name == "..") {
            continue;
        }
        listing.entries.push_back(
            DirectoryEntry{.name = name, .kind = kindOf(found, joinPath(path, name))});
    } while (::FindNextFileW(search, &found) != 0);
    const DWORD error = ::GetLastError();
    if (error != ERROR_NO_MORE_FILES) {
        listing.error = errorOf(error, Operation::Read);
    }
    ::FindClose(search);
    return listing;
}

bool isDirectory(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(wideFromUtf8(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isRegularFileOfSize(const std::string& path, std::uint64_t size) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (::GetFileAttributesExW(wideFromUtf8(path).c_str(), GetFileExInfoStandard, &data) == 0) {
        return false;
    }
    const DWORD notAFile =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    const std::uint64_t fileSize =
        (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return (data.dwFileAttributes & notAFile) == 0 && fileSize == size;
}

std::string joinPath(const std::string& directory, const std::string& name) {
    // "C:" is the current directory of drive C, so "C:" and "a.rpl" make "C:a.rpl".
    const bool driveOnly = directory.size() == 2 && directory[1] == ':';
    if (directory.empty() || isSeparator(directory.back()) || driveOnly) {
        return directory + name;
    }
    return directory + "\\" + name;
}

std::optional<SystemError> makeDirectories(const std::string& path) {
    const std::size_t root = rootLength(path);
    for (std::size_t end = root; end < path.size();) {
        end = std::min(path.find_first_of("\\/", end + 1), path.size());
        const std::string level = path.substr(0, end);
        if (isSeparator(level.back()) || level.size() <= root) {
            continue; // a doubled separator
        }
        if (::CreateDirectoryW(wideFromUtf8(level).c_str(), nullptr) == 0) {
            const DWORD error = ::GetLastError();
            // An existing level may also answer "access denied" where it cannot be made.
            if (!isDirectory(level)) {
                return errorOf(error == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : error,
                               Operation::Other);
            }
        }
    }
    if (!isDirectory(path)) {
        return errorOf(ERROR_DIRECTORY, Operation::Other);
    }
    return std::nullopt;
}

std::string systemErrorText(int number) {
    const auto error = static_cast<DWORD>(number);
    std::optional<std::wstring> text =
        messageText(error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (!text) {
        text = messageText(error, 0); // the user's language when English is not installed
    }
    if (!text) {
        return "error " + std::to_string(number);
    }
    while (!text->empty() &&
           (text->back() == L'\r' || text->back() == L'\n' || text->back() == L' ')) {
        text->pop_back();
    }
    if (!text->empty() && text->back() == L'.') {
        text->pop_back();
    }
    return utf8FromWide(*text);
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

} // namespace vrellix::listing
