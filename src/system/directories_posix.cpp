// Directories on POSIX.
#include <cerrno>

#include "system/directories.hpp"
#include "system/failure_posix.hpp"
#include "system/posix_calls.hpp"
#include "text/file_names.hpp"

namespace vrellix {

// Lists, tests and creates directories, turning errno into a returned Failure. A listing opens the
// directory, classifies its entries one by one and closes the stream, keeping the entries read
// before a failure. Making a path goes level by level and ends by asking isDirectory, since
// mkdir's EEXIST does not tell a directory from another entry.
DirectoryListing listDirectory(const std::string& path) {
    DirectoryListing listing;
    DIR* directory = posix::opendir(path.c_str());
    if (directory == nullptr) {
        listing.error = failureFromErrno(errno, Operation::Other);
        return listing;
    }
    while (true) {
        // readdir returns null both at the end and on failure, and only a failure sets errno; a
        // value left by the last round's look-ups would pass for an error.
        errno = 0;
        const struct dirent* entry = posix::readdir(directory);
        if (entry == nullptr) {
            if (errno != 0) {
                listing.error = failureFromErrno(errno, Operation::Read);
            }
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        DirectoryEntry found{.name = std::string(name), .kind = EntryKind::Other};
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) { // some file systems leave the type to a look-up
            struct stat status {};
            // lstat, not stat, keeps a link visible as DT_LNK for the branch below. When the
            // look-up fails the type stays unknown and the entry is listed as Other.
            if (posix::lstat(joinPath(path, found.name).c_str(), &status) == 0) {
                type = S_ISDIR(status.st_mode)   ? DT_DIR
                       : S_ISLNK(status.st_mode) ? DT_LNK
                       : S_ISREG(status.st_mode) ? DT_REG
                                                 : DT_UNKNOWN;
            }
        }
        if (type == DT_LNK) {
            struct stat target {};
            if (posix::stat(joinPath(path, found.name).c_str(), &target) == 0 &&
                S_ISREG(target.st_mode)) {
                found.kind = EntryKind::RegularFile;
            }
        } else if (type == DT_DIR) {
            found.kind = EntryKind::Directory;
        } else if (type == DT_REG) {
            found.kind = EntryKind::RegularFile;
        }
        listing.entries.push_back(std::move(found));
    }
    posix::closedir(directory);
    return listing;
}

bool isDirectory(const std::string& path) {
    struct stat status {};
    return posix::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::optional<Failure> makeDirectories(const std::string& path) {
    constexpr mode_t DIRECTORY_MODE = 0777; // as mkdir(1), less the umask
    // The search starts at 1 to skip a leading slash: "/a/b" makes "/a", then "/a/b", where end is
    // npos and substr takes the whole path.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string part = path.substr(0, end);
        if (posix::mkdir(part.c_str(), DIRECTORY_MODE) != 0 && errno != EEXIST) {
            return failureFromErrno(errno, Operation::Other);
        }
        if (end == std::string::npos) {
            break;
        }
    }
    // A regular file at path also gave EEXIST above, so it is caught here.
    if (!isDirectory(path)) {
        return failureFromErrno(ENOTDIR, Operation::Other);
    }
    return std::nullopt;
}

} // namespace vrellix
