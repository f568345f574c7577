// Checked file access on Windows, every name through the wide API. Replays are opened for
// reading only and never written; a name Windows takes for a device is no replay.
#include <algorithm>
#include <array>
#include <cstdint>

#include <windows.h>

#include "console/cp437.hpp"
#include "files/file_access.hpp"
#include "system/failure.hpp"
#include "system/system_error_windows.hpp"
#include "system/wide_text_windows.hpp"

namespace vrellix {
namespace {

HANDLE nativeOf(FileHandle file) {
    return reinterpret_cast<HANDLE>(file.native);
}

FileHandle handleOf(HANDLE handle) {
    return FileHandle{.native = reinterpret_cast<std::intptr_t>(handle)};
}

Failure lookUpFailure(DWORD lastError, const std::source_location& site) {
    return {.errorNumber = errorNumberFor(lastError, Operation::Other),
            .interrupted = false,
            .site = site};
}

// The names Windows keeps for devices, in any case and with any extension: CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, COM and LPT with a digit or a superscript 1, 2 or 3.
bool isDeviceName(std::wstring_view name) {
    name = name.substr(0, name.find(L'.'));
    while (!name.empty() && name.back() == L' ') {
        name.remove_suffix(1);
    }
    std::wstring upper(name);
    for (wchar_t& character : upper) {
        if (character >= L'a' && character <= L'z') {
            character = static_cast<wchar_t>(character - L'a' + L'A');
        }
    }
    constexpr std::array<std::wstring_view, 6> DEVICES = {L"CON", L"PRN",    L"AUX",
                                                          L"NUL", L"CONIN$", L"CONOUT$"};
    for (const std::wstring_view device : DEVICES) {
        if (upper == device) {
            return true;
        }
    }
    if (upper.size() != 4 ||
        (upper.compare(0, 3, L"COM") != 0 && upper.compare(0, 3, L"LPT") != 0)) {
        return false;
    }
    const wchar_t unit = upper[3];
    return (unit >= L'0' && unit <= L'9') || unit == L'\u00B9' || unit == L'\u00B2' ||
           unit == L'\u00B3';
}

bool isForbiddenInName(wchar_t character) {
    return character < 32 ||
           std::wstring_view(L"<>:\"/\\|?*").find(character) != std::wstring_view::npos;
}

} // namespace

bool fileExists(std::string_view name) {
    return !lookUpFile(name);
}

std::optional<Failure> lookUpFile(std::string_view name) {
    const std::source_location site = std::source_location::current();
    const std::wstring path = wideFromUtf8(name);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return lookUpFailure(::GetLastError(), site);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return lookUpFailure(ERROR_ACCESS_DENIED, site); // what opening a directory gives
    }
    // A name Windows takes for a device (con.rpl is the console, whatever its extension) is no
    // replay file: reading it would wait for the keyboard. A file that cannot be opened here
    // still exists, and opening it for the run reports why; a device that cannot be opened
    // (the console of a process without one) is known by its name.
    const HANDLE probe = ::CreateFileW(path.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        if (isDeviceName(wideFromUtf8(fileNamePart(name)))) {
            return lookUpFailure(ERROR_FILE_NOT_FOUND, site);
        }
        return std::nullopt;
    }
    const bool isDiskFile = ::GetFileType(probe) == FILE_TYPE_DISK;
    ::CloseHandle(probe);
    if (!isDiskFile) {
        return lookUpFailure(ERROR_FILE_NOT_FOUND, site);
    }
    return std::nullopt;
}

FileHandle openForReading(std::string_view name, const std::source_location& site) {
    // Others may go on writing it; sharing writes also lets writeWholeFile open the replay to
    // recognise it.
    const HANDLE handle = ::CreateFileW(wideFromUtf8(name).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        failLastSystemCall(Operation::Other, site);
    }
    return handleOf(handle);
}

std::size_t readSome(FileHandle file, std::span<std::uint8_t> buffer,
                     const std::source_location& site) {
    DWORD got = 0;
    const auto asked = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
    if (::ReadFile(nativeOf(file), buffer.data(), asked, &got, nullptr) == 0) {
        const DWORD readError = ::GetLastError();
        // The end of a file read through a pipe whose writer has gone, or past the end.
        if (readError == ERROR_HANDLE_EOF || readError == ERROR_BROKEN_PIPE) {
            return 0;
        }
        failSystemCall(readError, Operation::Read, site);
    }
    return got;
}

void closeFile(FileHandle file, const std::source_location& site) {
    if (::CloseHandle(nativeOf(file)) == 0) {
        failLastSystemCall(Operation::Other, site);
    }
}

std::string_view fileNamePart(std::string_view path) {
    std::size_t start = path.find_last_of("\\/");
    start = start == std::string_view::npos ? 0 : start + 1;
    // "C:race" is race in the current directory of drive C.
    const bool driveLetter =
        path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (start == 0 && driveLetter) {
        start = 2;
    }
    return path.substr(start);
}

bool endsInDirectorySeparator(std::string_view path) {
    return path.ends_with('\\') || path.ends_with('/');
}

std::string fileNameFromText(std::string_view text) {
    std::wstring name = wideFromUtf8(cp437ToUtf8(text));
    for (wchar_t& character : name) {
        if (isForbiddenInName(character)) {
            character = L'_';
        }
    }
    if (isDeviceName(name)) {
        name.insert(0, 1, L'_');
    }
    return utf8FromWide(name);
}

} // namespace vrellix
