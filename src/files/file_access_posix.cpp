// Checked file access on POSIX. Replays are opened read-only; track files are created
// exclusively unless replacing was asked for, so no race can replace a file by surprise.
#include <cerrno>

#include "console/cp437.hpp"
#include "files/file_access.hpp"
#include "system/failure.hpp"
#include "system/posix_calls.hpp"
#include "system/system_error_posix.hpp"

namespace vrellix {
namespace {

constexpr mode_t NEW_FILE_MODE = 0666; // less the umask, as for any file the user creates

int descriptorOf(FileHandle file) {
    return static_cast<int>(file.native);
}

FileHandle handleOf(int descriptor) {
    return FileHandle{.native = descriptor};
}

[[noreturn]] void failLastCall(Operation operation, const std::source_location& site) {
    failSystemCall(errno, operation, site);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

CreatedFile createNewFile(const std::string& name, const std::source_location& site) {
    const int descriptor = posix::open(
        name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, NEW_FILE_MODE);
    if (descriptor >= 0) {
        return {.result = CreateResult::Created, .file = handleOf(descriptor)};
    }
    const int openError = errno;
    struct stat entry {};
    if (openError == EEXIST) {
        // A directory is not a file that could be replaced: creating over it fails as it would
        // with replacing asked for. Anything else, a dangling link included, is taken.
        if (posix::lstat(name.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode)) {
            failSystemCall(EISDIR, Operation::Other, site);
        }
        return {.result = CreateResult::NameTaken, .file = {}};
    }
    failSystemCall(openError, Operation::Other, site);
}

CreatedFile replaceFile(const std::string& name, FileHandle protectedFile,
                        const std::source_location& site) {
    struct stat guarded {};
    if (posix::fstat(descriptorOf(protectedFile), &guarded) != 0) {
        failLastCall(Operation::Other, std::source_location::current());
    }
    // Looked at before opening too: a replay the user may not write must be refused as such,
    // not fail at the open.
    struct stat named {};
    if (posix::stat(name.c_str(), &named) == 0 && sameFile(named, guarded)) {
        return {.result = CreateResult::IsProtected, .file = {}};
    }
    // Opened without O_TRUNC: the file is emptied only once it is known not to be the
    // protected one, whatever name or link led to it by now.
    const int descriptor =
        posix::open(name.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, NEW_FILE_MODE);
    if (descriptor < 0) {
        failLastCall(Operation::Other, site);
    }
    struct stat created {};
    if (posix::fstat(descriptor, &created) != 0) {
        failLastCall(Operation::Other, std::source_location::current());
    }
    if (sameFile(created, guarded)) {
        closeFile(handleOf(descriptor));
        return {.result = CreateResult::IsProtected, .file = {}};
    }
    // Devices and pipes have nothing to empty.
    if (S_ISREG(created.st_mode) && created.st_size > 0 && posix::ftruncate(descriptor, 0) != 0) {
        failLastCall(Operation::Write, std::source_location::current());
    }
    return {.result = CreateResult::Created, .file = handleOf(descriptor)};
}

} // namespace

bool fileExists(std::string_view name) {
    struct stat entry {};
    return posix::stat(std::string(name).c_str(), &entry) == 0 && !S_ISDIR(entry.st_mode);
}

FileHandle openForReading(std::string_view name, const std::source_location& site) {
    const int descriptor = posix::open(std::string(name).c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        failLastCall(Operation::Other, site);
    }
    return handleOf(descriptor);
}

CreatedFile createFile(std::string_view name, bool replaceExisting, FileHandle protectedFile,
                       const std::source_location& site) {
    const std::string path(name);
    return replaceExisting ? replaceFile(path, protectedFile, site) : createNewFile(path, site);
}

void seekTo(FileHandle file, std::uint64_t offset, const std::source_location& site) {
    if (posix::lseek(descriptorOf(file), static_cast<off_t>(offset), SEEK_SET) < 0) {
        failLastCall(Operation::Other, site);
    }
}

std::size_t readUpTo(FileHandle file, std::span<std::uint8_t> buffer,
                     const std::source_location& site) {
    std::size_t total = 0;
    while (total < buffer.size()) {
        const ssize_t got =
            posix::read(descriptorOf(file), buffer.data() + total, buffer.size() - total);
        if (got < 0) {
            failLastCall(Operation::Read, site);
        }
        if (got == 0) {
            break;
        }
        total += static_cast<std::size_t>(got);
    }
    return total;
}

void writeAll(FileHandle file, std::span<const std::uint8_t> bytes,
              const std::source_location& site) {
    std::size_t total = 0;
    while (total < bytes.size()) {
        const ssize_t written =
            posix::write(descriptorOf(file), bytes.data() + total, bytes.size() - total);
        if (written < 0) {
            failLastCall(Operation::Write, site);
        }
        if (written == 0) {
            failRun(ERROR_SHORT_WRITE, site);
        }
        total += static_cast<std::size_t>(written);
    }
}

void closeFile(FileHandle file, const std::source_location& site) {
    if (posix::close(descriptorOf(file)) != 0) {
        failLastCall(Operation::Other, site);
    }
}

std::string fileNameFromText(std::string_view text) {
    std::string name = cp437ToUtf8(text);
    for (char& character : name) {
        if (character == '/') {
            character = '_';
        }
    }
    return name;
}

} // namespace vrellix
