// Files read by the tool, on Windows, every name through the wide API. Others may go on
// writing a file while it is read; a name Windows takes for a device is no replay. Typed paths
// that --files-from=- reads from the console window come in as text, not in the console's code
// page.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <windows.h>

#include "system/console_text_windows.hpp"
#include "system/failure_windows.hpp"
#include "system/files.hpp"
#include "text/file_names.hpp"
#include "text/file_names_windows.hpp"
#include "text/wide_text_windows.hpp"

namespace vrellix {
namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD LARGEST_READ = 1U << 30;
constexpr char32_t CONSOLE_END_OF_FILE = 0x1A; // Ctrl-Z at the start of a line

HANDLE handleOf(InputFile file) {
    return reinterpret_cast<HANDLE>(file.native);
}

bool isHighSurrogate(wchar_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

// What the console window gave, in UTF-8 with its line ends as "\n".
ReadResult readConsoleText(HANDLE console, std::span<std::uint8_t> buffer) {
    // Three UTF-8 bytes per UTF-16 unit at most, and a pair of units takes four.
    constexpr std::size_t UTF8_PER_UNIT = 3;
    std::array<wchar_t, 4096> units{};
    const std::size_t wanted = std::min(units.size() - 1, buffer.size() / UTF8_PER_UNIT - 1);
    DWORD got = 0;
    if (::ReadConsoleW(console, units.data(), static_cast<DWORD>(wanted), &got, nullptr) == 0) {
        return ReadResult{.size = 0, .error = failureFromLastError(Operation::Read)};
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

} // namespace

OpenResult openInputFile(const std::string& path) {
    // Sharing writes also lets writeWholeFile open the replay to recognise it.
    const HANDLE handle = ::CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ, SHARE_ALL,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return OpenResult{.file = {}, .error = failureFromLastError(Operation::Other)};
    }
    return OpenResult{.file = InputFile{.native = reinterpret_cast<std::intptr_t>(handle),
                                        .standardInput = false},
                      .error = std::nullopt};
}

// Opening a pipe or a device on Windows never waits for its writer.
ProbedInput openInputFileWithoutWaiting(const std::string& path) {
    const OpenResult opened = openInputFile(path);
    if (opened.error) {
        return ProbedInput{.file = {}, .regular = false, .error = opened.error};
    }
    return ProbedInput{
        .file = opened.file, .regular = isRegularInput(opened.file), .error = std::nullopt};
}

ReadResult readInputWhenReady(InputFile file, std::span<std::uint8_t> buffer) {
    return readInput(file, buffer); // a pipe's read waits for its bytes
}

bool isRegularInput(InputFile file) {
    return ::GetFileType(handleOf(file)) == FILE_TYPE_DISK;
}

SeekResult seekInput(InputFile file, std::int64_t offset, int whence) {
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER position{};
    const DWORD method = whence == 0 ? FILE_BEGIN : whence == 1 ? FILE_CURRENT : FILE_END;
    if (::SetFilePointerEx(handleOf(file), distance, &position, method) == 0) {
        return SeekResult{.position = 0, .error = failureFromLastError(Operation::Read)};
    }
    return SeekResult{.position = static_cast<std::uint64_t>(position.QuadPart),
                      .error = std::nullopt};
}

InputFile standardInput() {
    return InputFile{.native = reinterpret_cast<std::intptr_t>(::GetStdHandle(STD_INPUT_HANDLE)),
                     .standardInput = true};
}

ReadResult readInput(InputFile file, std::span<std::uint8_t> buffer) {
    const HANDLE handle = handleOf(file);
    if (file.standardInput && buffer.size() >= 8 && isConsole(handle)) {
        return readConsoleText(handle, buffer);
    }
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), LARGEST_READ));
    if (::ReadFile(handle, buffer.data(), wanted, &got, nullptr) == 0) {
        const DWORD error = ::GetLastError();
        // The end of a file read through a pipe whose writer has gone, or past the end.
        if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) {
            return ReadResult{.size = 0, .error = std::nullopt};
        }
        return ReadResult{.size = 0, .error = failureFromWindowsError(error, Operation::Read)};
    }
    return ReadResult{.size = got, .error = std::nullopt};
}

std::optional<Failure> closeInput(InputFile file) noexcept {
    if (file.standardInput || ::CloseHandle(handleOf(file)) != 0) {
        return std::nullopt;
    }
    return failureFromLastError(Operation::Other);
}

std::optional<Failure> lookUpFile(std::string_view name) {
    const std::source_location site = std::source_location::current();
    const std::wstring path = wideFromUtf8(name);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return failureFromWindowsError(::GetLastError(), Operation::Other, site);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) { // opening one gives access denied
        return failureFromWindowsError(ERROR_ACCESS_DENIED, Operation::Other, site);
    }
    // A name Windows takes for a device (con.rpl is the console, whatever its extension) is no
    // replay file: reading it would wait for the keyboard. A file that cannot be opened here
    // still exists, and opening it for the run reports why; a device that cannot be opened
    // (the console of a process without one) is known by its name.
    const HANDLE probe = ::CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        if (isDeviceName(wideFromUtf8(fileNamePart(name)))) {
            return failureFromWindowsError(ERROR_FILE_NOT_FOUND, Operation::Other, site);
        }
        return std::nullopt;
    }
    const bool isDiskFile = ::GetFileType(probe) == FILE_TYPE_DISK;
    ::CloseHandle(probe);
    if (!isDiskFile) {
        return failureFromWindowsError(ERROR_FILE_NOT_FOUND, Operation::Other, site);
    }
    return std::nullopt;
}

bool fileExists(std::string_view name) {
    return !lookUpFile(name);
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

namespace {

// Where a name leads: an existing file (links followed), or a name in an existing directory.
struct FilePlace {
    DWORD volume = 0;
    std::uint64_t index = 0;
    std::wstring name; // of a file that is not there yet: its name in that directory
};

std::optional<FilePlace> identityOf(const std::wstring& path, std::wstring name) {
    const HANDLE opened = ::CreateFileW(path.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = ::GetFileInformationByHandle(opened, &information) != 0;
    ::CloseHandle(opened);
    if (!known) {
        return std::nullopt;
    }
    return FilePlace{.volume = information.dwVolumeSerialNumber,
                     .index = (std::uint64_t{information.nFileIndexHigh} << 32U) |
                              information.nFileIndexLow,
                     .name = std::move(name)};
}

std::optional<FilePlace> placeOf(std::string_view given) {
    const std::wstring path = wideFromUtf8(given);
    if (std::optional<FilePlace> existing = identityOf(path, {})) {
        return existing;
    }
    const std::size_t separator = path.find_last_of(L"\\/:");
    std::wstring name = separator == std::wstring::npos ? path : path.substr(separator + 1);
    std::wstring directory = separator == std::wstring::npos ? L"." : path.substr(0, separator + 1);
    if (name.empty() || name == L"." || name == L"..") {
        return std::nullopt;
    }
    return identityOf(directory, std::move(name));
}

} // namespace

bool leadToTheSameFile(std::string_view first, std::string_view second) {
    const std::optional<FilePlace> one = placeOf(first);
    const std::optional<FilePlace> other = placeOf(second);
    // Windows names differ in letter case only as they are shown: compared as the file system
    // compares them (and by KERNEL32, as the program loads no other library of the system's).
    return one && other && one->volume == other->volume && one->index == other->index &&
           ::CompareStringOrdinal(one->name.data(), static_cast<int>(one->name.size()),
                                  other->name.data(), static_cast<int>(other->name.size()),
                                  TRUE) == CSTR_EQUAL;
}

} // namespace vrellix
