// Checked file access on Windows, every name through the wide API. Replays are opened for
// reading only; track files are created exclusively unless replacing was asked for, so no race
// can replace a file by surprise.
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

bool isDirectory(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

CreatedFile createNewFile(const std::wstring& path, const std::source_location& site) {
    // The name itself must be new: a link is never followed, whatever it points to.
    const HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        return {.result = CreateResult::Created, .file = handleOf(handle)};
    }
    const DWORD createError = ::GetLastError();
    if (createError == ERROR_FILE_EXISTS || createError == ERROR_ALREADY_EXISTS) {
        // A directory is not a file that could be replaced: creating over it fails as it would
        // with replacing asked for.
        if (isDirectory(path)) {
            failSystemCall(ERROR_ACCESS_DENIED, Operation::Other, site);
        }
        return {.result = CreateResult::NameTaken, .file = {}};
    }
    failSystemCall(createError, Operation::Other, site);
}

// True when path names the file that protected is open on. The name is opened for no access at
// all, so a file the user may not write is recognised too.
bool namesFile(const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& protectedFile) {
    const HANDLE named =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool same = ::GetFileInformationByHandle(named, &information) != 0 &&
                      sameFile(information, protectedFile);
    ::CloseHandle(named);
    return same;
}

CreatedFile replaceFile(const std::wstring& path, FileHandle protectedFile,
                        const std::source_location& site) {
    BY_HANDLE_FILE_INFORMATION guarded{};
    if (::GetFileInformationByHandle(nativeOf(protectedFile), &guarded) == 0) {
        failLastSystemCall(Operation::Other, std::source_location::current());
    }
    // Looked at before opening too: a replay the user may not write must be refused as such,
    // not fail at the open.
    if (namesFile(path, guarded)) {
        return {.result = CreateResult::IsProtected, .file = {}};
    }
    // Opened without truncating: the file is emptied only once it is known not to be the
    // protected one, whatever name or link led to it by now.
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        failLastSystemCall(Operation::Other, site);
    }
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        return {.result = CreateResult::Created, .file = handleOf(handle)}; // nothing to empty
    }
    BY_HANDLE_FILE_INFORMATION created{};
    if (::GetFileInformationByHandle(handle, &created) == 0) {
        failLastSystemCall(Operation::Other, std::source_location::current());
    }
    if (sameFile(created, guarded)) {
        closeFile(handleOf(handle));
        return {.result = CreateResult::IsProtected, .file = {}};
    }
    if (::SetEndOfFile(handle) == 0) { // the position is still 0
        failLastSystemCall(Operation::Write, std::source_location::current());
    }
    return {.result = CreateResult::Created, .file = handleOf(handle)};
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
    const std::wstring path = wideFromUtf8(name);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    // A name Windows takes for a device (con.rpl is the console, whatever its extension) is no
    // file: reading it would wait for the keyboard. A file that cannot be opened here still
    // exists; opening it for the run reports why.
    const HANDLE probe = ::CreateFileW(path.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        return true;
    }
    const bool isDiskFile = ::GetFileType(probe) == FILE_TYPE_DISK;
    ::CloseHandle(probe);
    return isDiskFile;
}

FileHandle openForReading(std::string_view name, const std::source_location& site) {
    // Others may go on writing it; sharing writes also lets createFile recognise the replay.
    const HANDLE handle = ::CreateFileW(wideFromUtf8(name).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        failLastSystemCall(Operation::Other, site);
    }
    return handleOf(handle);
}

CreatedFile createFile(std::string_view name, bool replaceExisting, FileHandle protectedFile,
                       const std::source_location& site) {
    const std::wstring path = wideFromUtf8(name);
    return replaceExisting ? replaceFile(path, protectedFile, site) : createNewFile(path, site);
}

void seekTo(FileHandle file, std::uint64_t offset, const std::source_location& site) {
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (::SetFilePointerEx(nativeOf(file), position, nullptr, FILE_BEGIN) == 0) {
        failLastSystemCall(Operation::Other, site);
    }
}

std::size_t readUpTo(FileHandle file, std::span<std::uint8_t> buffer,
                     const std::source_location& site) {
    std::size_t total = 0;
    while (total < buffer.size()) {
        DWORD got = 0;
        if (::ReadFile(nativeOf(file), buffer.data() + total,
                       static_cast<DWORD>(buffer.size() - total), &got, nullptr) == 0) {
            const DWORD readError = ::GetLastError();
            if (readError == ERROR_HANDLE_EOF || readError == ERROR_BROKEN_PIPE) {
                break;
            }
            failSystemCall(readError, Operation::Read, site);
        }
        if (got == 0) {
            break;
        }
        total += got;
    }
    return total;
}

void writeAll(FileHandle file, std::span<const std::uint8_t> bytes,
              const std::source_location& site) {
    std::size_t total = 0;
    while (total < bytes.size()) {
        DWORD written = 0;
        if (::WriteFile(nativeOf(file), bytes.data() + total,
                        static_cast<DWORD>(bytes.size() - total), &written, nullptr) == 0) {
            failLastSystemCall(Operation::Write, site);
        }
        if (written == 0) {
            failRun(ERROR_SHORT_WRITE, site);
        }
        total += written;
    }
}

void closeFile(FileHandle file, const std::source_location& site) {
    if (::CloseHandle(nativeOf(file)) == 0) {
        failLastSystemCall(Operation::Other, site);
    }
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
