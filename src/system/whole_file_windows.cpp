// Whole-or-nothing files on Windows: a temporary file created new beside the target (never
// through a link), written, flushed and closed, then moved into place: MoveFileExW without
// replacing for a new name, ReplaceFileW to replace, so the replaced file keeps its attributes
// and security. Every failure deletes the temporary file before it is returned.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <windows.h>

#include "system/failure_windows.hpp"
#include "system/tool_errors.hpp"
#include "system/unique_names_windows.hpp"
#include "system/whole_file.hpp"
#include "text/file_names.hpp"
#include "text/wide_text_windows.hpp"

namespace vrellix {
namespace {

constexpr int TEMPORARY_NAME_ATTEMPTS = 100;
constexpr std::size_t TEMPORARY_STEM_BYTES = 32; // of the target's name, so the name stays short
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

using Site = std::source_location;

WholeFileOutcome failed(const Failure& failure) {
    return {.result = WholeFileResult::Failed, .failure = failure};
}

WholeFileOutcome outcome(WholeFileResult result) {
    return {.result = result, .failure = {}};
}

// What tells one file from another: its volume and its identifier there.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::array<std::uint8_t, 16> id{};
};

// A volume of 0 is one that could not be told (wine gives it for a handle the process was
// started with, standard output into a file): then the identifiers alone decide.
bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return (a.volume == b.volume || a.volume == 0 || b.volume == 0) && a.id == b.id;
}

// The identity of the file a handle is open on. The file identifier is asked for first: a
// handle that the process was started with (standard output into a file) answers that where
// the older question fails, under wine; the older one serves where the newer one is missing.
std::optional<FileIdentity> identityOf(HANDLE handle) {
    FileIdentity identity;
    FILE_ID_INFO newer{};
    if (::GetFileInformationByHandleEx(handle, FileIdInfo, &newer, sizeof newer) != 0) {
        identity.volume = newer.VolumeSerialNumber;
        std::memcpy(identity.id.data(), newer.FileId.Identifier, identity.id.size());
        return identity;
    }
    BY_HANDLE_FILE_INFORMATION older{};
    if (::GetFileInformationByHandle(handle, &older) == 0) {
        return std::nullopt;
    }
    identity.volume = older.dwVolumeSerialNumber;
    const std::uint64_t index = (std::uint64_t{older.nFileIndexHigh} << 32U) | older.nFileIndexLow;
    std::memcpy(identity.id.data(), &index, sizeof index); // as a 128-bit identifier holds it
    return identity;
}

// Where the file name of a path starts: after its last separator or a leading drive's ":".
std::size_t fileNameStart(std::wstring_view path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator != std::wstring_view::npos) {
        return separator + 1;
    }
    return path.size() >= 2 && path[1] == L':' ? 2 : 0;
}

// The start of a file name, at most TEMPORARY_STEM_BYTES of its UTF-8, cut where no UTF-8
// sequence is split.
std::wstring stemOf(std::wstring_view fileName) {
    const std::string utf8 = utf8FromWide(fileName);
    if (utf8.size() <= TEMPORARY_STEM_BYTES) {
        return std::wstring(fileName);
    }
    std::size_t size = TEMPORARY_STEM_BYTES;
    while (size > 0 && (static_cast<unsigned char>(utf8[size]) & 0xC0U) == 0x80U) {
        --size;
    }
    return wideFromUtf8(std::string_view(utf8).substr(0, size));
}

struct Temporary {
    std::wstring path;
    HANDLE handle = INVALID_HANDLE_VALUE;
};

// ".NAME.XXXXXX.tmp" in the target's directory, created new and never through a link.
std::optional<Failure> createTemporary(std::wstring_view target, Temporary& temporary) {
    const std::size_t nameAt = fileNameStart(target);
    const std::wstring prefix =
        std::wstring(target.substr(0, nameAt)) + L"." + stemOf(target.substr(nameAt));
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        temporary.path = prefix + L"." + uniqueLetters() + L".tmp";
        temporary.handle =
            ::CreateFileW(temporary.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (temporary.handle != INVALID_HANDLE_VALUE) {
            return std::nullopt;
        }
        const DWORD createError = ::GetLastError();
        if (createError != ERROR_FILE_EXISTS && createError != ERROR_ALREADY_EXISTS) {
            return failureFromWindowsError(createError, Operation::Other);
        }
    }
    return failureFromWindowsError(ERROR_FILE_EXISTS, Operation::Other);
}

std::optional<Failure> writeBytes(HANDLE handle, std::span<const std::uint8_t> bytes) {
    std::size_t total = 0;
    while (total < bytes.size()) {
        DWORD written = 0;
        const auto asked =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - total, MAXDWORD));
        if (::WriteFile(handle, bytes.data() + total, asked, &written, nullptr) == 0) {
            return failureFromLastError(Operation::Write);
        }
        if (written == 0) {
            return Failure{
                .errorNumber = ERROR_SHORT_WRITE, .interrupted = false, .site = Site::current()};
        }
        total += written;
    }
    return std::nullopt;
}

// Flushes and closes the temporary file once its bytes are written; on failure it is deleted.
std::optional<Failure> closeTemporary(Temporary& temporary) {
    std::optional<Failure> failure;
    if (::FlushFileBuffers(temporary.handle) == 0) {
        failure = failureFromLastError(Operation::Write);
    }
    // Closed on every path; a failed close leaves the data in doubt, so it fails as well.
    if (::CloseHandle(temporary.handle) == 0 && !failure) {
        failure = failureFromLastError(Operation::Other);
    }
    temporary.handle = INVALID_HANDLE_VALUE;
    if (failure) {
        ::DeleteFileW(temporary.path.c_str());
    }
    return failure;
}

// Moves the temporary file to a name that must still be free.
WholeFileOutcome moveToNewName(const Temporary& temporary, const std::wstring& target) {
    if (::MoveFileExW(temporary.path.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
        return outcome(WholeFileResult::Written);
    }
    const DWORD moveError = ::GetLastError();
    ::DeleteFileW(temporary.path.c_str());
    // A directory is not a file that could be replaced: it fails as it would with -o. Anything
    // else by that name, a link to nowhere included, is taken.
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return failed(failureFromWindowsError(ERROR_ACCESS_DENIED, Operation::Other));
    }
    if (moveError == ERROR_ALREADY_EXISTS || moveError == ERROR_FILE_EXISTS) {
        return outcome(WholeFileResult::NameTaken);
    }
    return failed(failureFromWindowsError(moveError, Operation::Other));
}

// True when path leads to the file that protected is open on. Opened for no access at all, so a
// file the user may not write is recognised too.
bool leadsTo(const std::wstring& path, const FileIdentity& guarded) {
    const HANDLE named = ::CreateFileW(path.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    const std::optional<FileIdentity> identity = identityOf(named);
    const bool same = identity && sameFile(*identity, guarded);
    ::CloseHandle(named);
    return same;
}

// The path of the file a handle is open on, links resolved: the name that is to be replaced.
std::optional<std::wstring> finalPathOf(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size =
            ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (size == 0) {
            return std::nullopt;
        }
        if (size < path.size()) {
            path.resize(size);
            return path;
        }
        path.resize(size); // the size needed, with the terminating null
    }
}

// The attributes a replaced file keeps; it cannot be read-only, since it was opened for writing.
constexpr DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The closed temporary file in place of target, with the attributes it keeps.
WholeFileOutcome replaceWith(const Temporary& temporary, const std::wstring& target,
                             DWORD attributes) {
    // Given here as well as by ReplaceFileW, which not every implementation carries over.
    if (const DWORD kept = attributes & KEPT_ATTRIBUTES;
        kept != 0 && ::SetFileAttributesW(temporary.path.c_str(), kept) == 0) {
        const Failure failure = failureFromLastError(Operation::Other);
        ::DeleteFileW(temporary.path.c_str());
        return failed(failure);
    }
    if (::ReplaceFileW(target.c_str(), temporary.path.c_str(), nullptr,
                       REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0) {
        return outcome(WholeFileResult::Written);
    }
    const DWORD replaceError = ::GetLastError();
    // Here the replaced file is already gone and the new one still has its temporary name:
    // moving it is the way to end with the file whole.
    if ((replaceError == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
         replaceError == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) &&
        ::MoveFileExW(temporary.path.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
        return outcome(WholeFileResult::Written);
    }
    ::DeleteFileW(temporary.path.c_str());
    return failed(failureFromWindowsError(replaceError, Operation::Other));
}

} // namespace

// New: a temporary file to be moved to a free name. Replace: one to replace a file on disk.
// InPlace: a device, written as it is. Done: nothing held.
struct WholeFileWriter::Parts {
    enum class Mode { Done, New, Replace, InPlace } mode = Mode::Done;
    std::wstring target;
    DWORD attributes = 0; // Replace: the replaced file's
    Temporary temporary;
    HANDLE device = INVALID_HANDLE_VALUE;
    std::optional<Failure> failure; // of a piece: the writer is done
};

namespace {

using Parts = WholeFileWriter::Parts;
using Mode = WholeFileWriter::Parts::Mode;

WholeFileOutcome startTemporary(Parts& parts, std::wstring target, Mode mode, DWORD attributes) {
    if (const auto failure = createTemporary(target, parts.temporary)) {
        return failed(*failure);
    }
    parts.target = std::move(target);
    parts.mode = mode;
    parts.attributes = attributes;
    return outcome(WholeFileResult::Written);
}

// What a name that may be replaced leads to, and the write begun there.
WholeFileOutcome startReplacing(Parts& parts, const std::wstring& name,
                                std::optional<InputFile> protectedFile) {
    std::optional<FileIdentity> guarded;
    if (protectedFile) {
        guarded = identityOf(reinterpret_cast<HANDLE>(protectedFile->native));
        if (!guarded) {
            return failed(failureFromLastError(Operation::Other));
        }
    }
    // Opened for writing first, though nothing is written through it unless it is a device: a
    // file the user may not write stays protected even where the directory would allow the
    // replacement, and a directory fails here too. Nothing is truncated.
    const HANDLE existing = ::CreateFileW(name.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing == INVALID_HANDLE_VALUE) {
        const DWORD openError = ::GetLastError();
        if (openError == ERROR_FILE_NOT_FOUND) {
            // A free name, or a link to nowhere, which the move then finds taken.
            return startTemporary(parts, name, Mode::New, 0);
        }
        // A replay the user may not write must be refused as such, not as a failed open.
        if (guarded && leadsTo(name, *guarded)) {
            return outcome(WholeFileResult::IsProtected);
        }
        return failed(failureFromWindowsError(openError, Operation::Other));
    }
    if (::GetFileType(existing) != FILE_TYPE_DISK) {
        parts.device = existing;
        parts.target = name;
        parts.mode = Mode::InPlace;
        return outcome(WholeFileResult::Written);
    }
    BY_HANDLE_FILE_INFORMATION opened{};
    const std::optional<FileIdentity> identity = identityOf(existing);
    const bool looked = identity && ::GetFileInformationByHandle(existing, &opened) != 0;
    std::optional<std::wstring> target = looked ? finalPathOf(existing) : std::nullopt;
    std::optional<Failure> failure;
    if (!target) { // GetLastError still tells the call that failed
        failure = failureFromLastError(Operation::Other);
    }
    if (::CloseHandle(existing) == 0 && !failure) {
        failure = failureFromLastError(Operation::Other);
    }
    if (failure) {
        return failed(*failure);
    }
    if (guarded && sameFile(*identity, *guarded)) {
        return outcome(WholeFileResult::IsProtected);
    }
    return startTemporary(parts, std::move(*target), Mode::Replace, opened.dwFileAttributes);
}

} // namespace

WholeFileWriter::WholeFileWriter() : parts_(std::make_unique<Parts>()) {}

WholeFileWriter::~WholeFileWriter() {
    abandon();
}

WholeFileOutcome WholeFileWriter::open(std::string_view name, bool replaceExisting,
                                       std::optional<InputFile> protectedFile) {
    // Windows has no error of its own for a directory: opening one gives access denied.
    if (endsInDirectorySeparator(name)) {
        return failed(failureFromWindowsError(ERROR_ACCESS_DENIED, Operation::Other));
    }
    const std::wstring path = wideFromUtf8(name);
    return replaceExisting ? startReplacing(*parts_, path, protectedFile)
                           : startTemporary(*parts_, path, Mode::New, 0);
}

std::optional<Failure> WholeFileWriter::write(std::span<const std::uint8_t> bytes) {
    Parts& parts = *parts_;
    if (parts.failure || parts.mode == Mode::Done) {
        return parts.failure ? parts.failure
                             : failureFromWindowsError(ERROR_INVALID_HANDLE, Operation::Write);
    }
    parts.failure =
        writeBytes(parts.mode == Mode::InPlace ? parts.device : parts.temporary.handle, bytes);
    if (parts.failure) {
        abandon();
    }
    return parts.failure;
}

WholeFileOutcome WholeFileWriter::finish() {
    Parts& parts = *parts_;
    if (parts.failure) {
        return failed(*parts.failure);
    }
    const Mode mode = parts.mode;
    parts.mode = Mode::Done;
    switch (mode) {
    case Mode::Done:
        return failed(failureFromWindowsError(ERROR_INVALID_HANDLE, Operation::Write));
    case Mode::InPlace: {
        const HANDLE device = std::exchange(parts.device, INVALID_HANDLE_VALUE);
        return ::CloseHandle(device) == 0 ? failed(failureFromLastError(Operation::Other))
                                          : outcome(WholeFileResult::Written);
    }
    case Mode::New:
    case Mode::Replace:
        break;
    }
    if (const auto failure = closeTemporary(parts.temporary)) {
        return failed(*failure);
    }
    return mode == Mode::New ? moveToNewName(parts.temporary, parts.target)
                             : replaceWith(parts.temporary, parts.target, parts.attributes);
}

void WholeFileWriter::abandon() noexcept {
    Parts& parts = *parts_;
    if (parts.mode == Mode::New || parts.mode == Mode::Replace) {
        if (parts.temporary.handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(parts.temporary.handle);
            parts.temporary.handle = INVALID_HANDLE_VALUE;
        }
        ::DeleteFileW(parts.temporary.path.c_str());
    } else if (parts.mode == Mode::InPlace) {
        ::CloseHandle(parts.device);
        parts.device = INVALID_HANDLE_VALUE;
    }
    parts.mode = Mode::Done;
}

WholeFileOutcome writeWholeFile(std::string_view name, std::span<const std::uint8_t> bytes,
                                bool replaceExisting, std::optional<InputFile> protectedFile) {
    WholeFileWriter writer;
    if (const WholeFileOutcome opened = writer.open(name, replaceExisting, protectedFile);
        opened.result != WholeFileResult::Written) {
        return opened;
    }
    if (const auto failure = writer.write(bytes)) {
        return failed(*failure);
    }
    return writer.finish();
}

} // namespace vrellix
