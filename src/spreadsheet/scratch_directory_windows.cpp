// The scratch directory on Windows: created new in the user's own temporary folder, whose
// permissions it inherits, so that nobody else can place a link where the library will open a
// file by name. Every name goes through the wide calls, so a folder such as "C:\Users\Jürgen"
// is reached whatever the ANSI code page; the library is handed the same names in UTF-8, which
// the build's libxlsxwriter opens by their UTF-16 form (cmake/patches/).
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "spreadsheet/scratch_directory.hpp"
#include "system/failure_windows.hpp"
#include "system/unique_names_windows.hpp"
#include "text/wide_text_windows.hpp"

namespace vrellix::spreadsheet {
namespace {

constexpr std::wstring_view NAME_PREFIX = L"vrellix-xlsx-";
constexpr int NAME_ATTEMPTS = 100;
constexpr int STANDARD_ERROR = 2;
// Streams a workbook's writing needs besides one a sheet, and those the program may hold: the C
// library cannot say how many are open.
constexpr int STREAMS_BESIDE_SHEETS = 64;
// The most streams the C library takes (_setmaxstdio refuses more).
constexpr int MOST_STREAMS = 8192;

} // namespace

std::optional<Failure> ScratchDirectory::create() {
    std::wstring parent(MAX_PATH + 1, L'\0');
    const DWORD size = ::GetTempPathW(static_cast<DWORD>(parent.size()), parent.data());
    if (size == 0 || size > parent.size()) {
        return failureFromLastError(Operation::Other);
    }
    parent.resize(size); // it ends with "\"
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        const std::wstring path = parent + std::wstring(NAME_PREFIX) + uniqueLetters();
        if (::CreateDirectoryW(path.c_str(), nullptr) != 0) {
            path_ = utf8FromWide(path);
            return std::nullopt;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            return failureFromLastError(Operation::Other);
        }
    }
    return failureFromWindowsError(ERROR_ALREADY_EXISTS, Operation::Other);
}

void ScratchDirectory::remove() {
    if (path_.empty()) {
        return;
    }
    const std::wstring directory = wideFromUtf8(path_);
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((directory + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring_view name = found.cFileName;
            if (name != L"." && name != L"..") {
                ::DeleteFileW((directory + L"\\" + std::wstring(name)).c_str());
            }
        } while (::FindNextFileW(search, &found) != 0);
        ::FindClose(search);
    }
    ::RemoveDirectoryW(directory.c_str());
    path_.clear();
}

ScratchFile::~ScratchFile() {
    if (native_ != -1) {
        ::CloseHandle(reinterpret_cast<HANDLE>(native_));
    }
}

std::optional<Failure> ScratchFile::open(const std::string& path) {
    const HANDLE handle =
        ::CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return failureFromLastError(Operation::Read);
    }
    native_ = reinterpret_cast<std::intptr_t>(handle);
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(handle, &size) == 0) {
        return failureFromLastError(Operation::Read);
    }
    size_ = size.QuadPart > 0 ? static_cast<std::uint64_t>(size.QuadPart) : 0;
    return std::nullopt;
}

std::optional<Failure> ScratchFile::readAt(std::uint64_t offset, std::span<std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        OVERLAPPED at{};
        const std::uint64_t from = offset + done;
        at.Offset = static_cast<DWORD>(from & 0xFFFFFFFFU);
        at.OffsetHigh = static_cast<DWORD>(from >> 32U);
        const auto asked = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, MAXDWORD));
        DWORD got = 0;
        if (::ReadFile(reinterpret_cast<HANDLE>(native_), bytes.data() + done, asked, &got, &at) ==
            0) {
            return failureFromLastError(Operation::Read);
        }
        if (got == 0) {
            return failureFromWindowsError(ERROR_HANDLE_EOF, Operation::Read);
        }
        done += got;
    }
    return std::nullopt;
}

QuietStandardError::QuietStandardError() {
    saved_ = ::_dup(STANDARD_ERROR);
    if (saved_ < 0) {
        return;
    }
    const int nothing = ::_open("NUL", _O_WRONLY | _O_BINARY);
    if (nothing < 0 || ::_dup2(nothing, STANDARD_ERROR) < 0) {
        if (nothing >= 0) {
            ::_close(nothing);
        }
        ::_close(saved_);
        saved_ = -1;
        return;
    }
    ::_close(nothing);
}

QuietStandardError::~QuietStandardError() {
    if (saved_ >= 0) {
        std::fflush(stderr);
        ::_dup2(saved_, STANDARD_ERROR);
        ::_close(saved_);
    }
}

std::optional<InputFile> standardOutputFile() {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    // Only a file on a disk can be where the workbook goes; a console or a pipe has no file's
    // identity to compare with, and asking for it fails.
    if (output == nullptr || output == INVALID_HANDLE_VALUE ||
        ::GetFileType(output) != FILE_TYPE_DISK) {
        return std::nullopt;
    }
    return InputFile{.native = reinterpret_cast<std::intptr_t>(output)};
}

OpenFilesRoom::OpenFilesRoom(std::size_t sheets) {
    const int current = ::_getmaxstdio();
    before_ = static_cast<std::uint64_t>(current);
    const std::size_t needed = sheets + STREAMS_BESIDE_SHEETS;
    if (static_cast<std::size_t>(current) >= needed) {
        met_ = true;
        return;
    }
    const int asked = static_cast<int>(std::min<std::size_t>(needed, MOST_STREAMS));
    raised_ = ::_setmaxstdio(asked) == asked;
    met_ = raised_ && static_cast<std::size_t>(asked) >= needed;
}

OpenFilesRoom::~OpenFilesRoom() {
    if (raised_) {
        ::_setmaxstdio(static_cast<int>(before_));
    }
}

// The build's libxlsxwriter makes its temporary files with its own tmpfileplus, patched to take
// UTF-8 names (cmake/patches/), which says nothing of why one failed.
int temporaryFileError() {
    return 0;
}

void forgetTemporaryFileError() {}

// The C library's errno in Windows' own numbers, as every other failure of this build reports.
int libraryErrorNumber(int errnoValue) {
    DWORD lastError = ERROR_WRITE_FAULT;
    switch (errnoValue) {
    case ENOSPC:
        lastError = ERROR_DISK_FULL;
        break;
    case EACCES:
        lastError = ERROR_ACCESS_DENIED;
        break;
    case ENOENT:
        lastError = ERROR_PATH_NOT_FOUND;
        break;
    case ENOMEM:
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        break;
    case EMFILE:
        lastError = ERROR_TOO_MANY_OPEN_FILES;
        break;
    default:
        break;
    }
    return errorNumberFor(lastError, Operation::Write);
}

} // namespace vrellix::spreadsheet
