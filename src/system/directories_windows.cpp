// Directories on Windows, every name through the wide API.
#include <algorithm>
#include <string>

#include <windows.h>

#include "system/directories.hpp"
#include "system/failure_windows.hpp"
#include "text/file_names.hpp"
#include "text/wide_text_windows.hpp"

namespace vrellix {
namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool isSeparator(char character) {
    return character == '\\' || character == '/';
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
            listing.error = failureFromWindowsError(error, Operation::Other);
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
        listing.error = failureFromWindowsError(error, Operation::Read);
    }
    ::FindClose(search);
    return listing;
}

bool isDirectory(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(wideFromUtf8(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<Failure> makeDirectories(const std::string& path) {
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
                return failureFromWindowsError(
                    error == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : error, Operation::Other);
            }
        }
    }
    if (!isDirectory(path)) {
        return failureFromWindowsError(ERROR_DIRECTORY, Operation::Other);
    }
    return std::nullopt;
}

} // namespace vrellix
