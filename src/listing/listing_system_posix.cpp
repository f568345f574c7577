// The listing mode's platform calls on POSIX. SIGPIPE stays ignored while the batch runs (see
// installInterruptHandler), so a reader gone is EPIPE here and the run can stop its workers
// before it ends the way a pipe writer ends (endProcessByBrokenPipe).
#include <array>
#include <cerrno>
#include <cstring>

#include "listing/listing_system.hpp"
#include "system/posix_calls.hpp"
#include "system/process.hpp"
#include "system/system_error_posix.hpp"

namespace vrellix::listing {
namespace {

// Takes the errno value as an argument, so the caller must read errno before any other call can
// change it. EINTR alone sets interrupted.
SystemError errorOf(int errnoValue, Operation operation) {
    return SystemError{.number = errorNumberFor(errnoValue, operation),
                       .interrupted = errnoValue == EINTR};
}

// native is wide enough for a Windows handle; here it holds only a descriptor or -1, so narrowing
// it to int loses nothing.
int descriptorOf(InputFile file) {
    return static_cast<int>(file.native);
}

} // namespace

OpenResult openInputFile(const std::string& path) {
    const int descriptor = posix::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return OpenResult{.file = {}, .error = errorOf(errno, Operation::Other)};
    }
    return OpenResult{.file = InputFile{.native = descriptor}, .error = std::nullopt};
}

InputFile standardInput() {
    return InputFile{.native = STDIN_FILENO};
}

ReadResult readInput(InputFile file, std::span<std::uint8_t> buffer) {
    while (true) {
        const ssize_t got = posix::read(descriptorOf(file), buffer.data(), buffer.size());
        if (got >= 0) {
            return ReadResult{.size = static_cast<std::size_t>(got), .error = std::nullopt};
        }
        // EINTR from some other signal goes round the loop again. With the keyboard interrupt
        // pending it is returned instead, and errorOf then marks it as interrupted.
        if (errno != EINTR || interruptRequested()) {
            return ReadResult{.size = 0, .error = errorOf(errno, Operation::Read)};
        }
    }
}

void closeInput(InputFile file) noexcept {
    if (descriptorOf(file) != STDIN_FILENO) {
        posix::close(descriptorOf(file));
    }
}

// Each pass drops what was accepted: if 60 of 100 bytes go out, the next write starts at byte 60
// with 40 left. EINTR matches no branch and so simply repeats the write. Empty bytes count as
// Written without a call.
OutputResult writeOutput(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = posix::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EPIPE) {
            return OutputResult{.status = OutputStatus::ReaderGone, .error = {}};
        } else if (written < 0 && errno != EINTR) {
            return OutputResult{.status = OutputStatus::Failed,
                                .error = errorOf(errno, Operation::Write)};
        } else if (written == 0) {
            // A write that takes nothing sets no errno, and repeating it could loop forever, so it
            // is reported as a full device.
            return OutputResult{.status = OutputStatus::Failed,
                                .error = errorOf(ENOSPC, Operation::Write)};
        }
    }
    return OutputResult{};
}

void writeDiagnostic(std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = posix::write(STDERR_FILENO, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

bool outputIsTerminal() {
    return posix::isatty(STDOUT_FILENO) == 1;
}

bool diagnosticsAreTerminal() {
    return posix::isatty(STDERR_FILENO) == 1;
}

std::optional<std::string> environmentVariable(const char* name) {
    const char* value = posix::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    // A variable set to nothing gives an empty string, which differs from nullopt.
    return std::string(value);
}

// Entries come in the order the file system gives them, unsorted. When reading fails partway,
// those found so far are returned together with the error.
DirectoryListing listDirectory(const std::string& path) {
    DirectoryListing listing;
    DIR* directory = posix::opendir(path.c_str());
    if (directory == nullptr) {
        listing.error = errorOf(errno, Operation::Other);
        return listing;
    }
    while (true) {
        // readdir returns null both at the end and on failure, and only errno tells the two apart.
        // It is cleared on every pass because the look-ups below may have left a value in it.
        errno = 0;
        const struct dirent* entry = posix::readdir(directory);
        if (entry == nullptr) {
            if (errno != 0) {
                listing.error = errorOf(errno, Operation::Read);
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
            // lstat, not stat, so that a link is still seen as a link and reaches the test below.
            // If the look-up fails, the entry stays Other.
            if (posix::lstat(joinPath(path, found.name).c_str(), &status) == 0) {
                type = S_ISDIR(status.st_mode)   ? DT_DIR
                       : S_ISLNK(status.st_mode) ? DT_LNK
                       : S_ISREG(status.st_mode) ? DT_REG
                                                 : DT_UNKNOWN;
            }
        }
        if (type == DT_LNK) {
            struct stat target {};
            // stat follows the link; a dangling one fails here and stays Other.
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

bool isRegularFileOfSize(const std::string& path, std::uint64_t size) {
    struct stat status {};
    // lstat judges the link itself, so a link to a matching file gives false, as does a missing
    // path.
    return posix::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           static_cast<std::uint64_t>(status.st_size) == size;
}

std::string joinPath(const std::string& directory, const std::string& name) {
    // An empty directory must not gain a separator: "" and "a" give "a", whereas "/a" would lie in
    // the root.
    if (directory.empty() || directory.ends_with('/')) {
        return directory + name;
    }
    return directory + "/" + name;
}

std::optional<SystemError> makeDirectories(const std::string& path) {
    constexpr mode_t DIRECTORY_MODE = 0777; // as mkdir(1), less the umask
    // For "/a/b" the parts are "/a" and "/a/b": searching from index 1 skips the leading slash,
    // and npos makes substr return the whole path for the last round.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string part = path.substr(0, end);
        // EEXIST also comes back when a plain file has the name. In the middle of the path the
        // next mkdir then fails; at the last level the isDirectory check below catches it.
        if (posix::mkdir(part.c_str(), DIRECTORY_MODE) != 0 && errno != EEXIST) {
            return errorOf(errno, Operation::Other);
        }
        if (end == std::string::npos) {
            break;
        }
    }
    if (!isDirectory(path)) {
        return errorOf(ENOTDIR, Operation::Other);
    }
    return std::nullopt;
}

std::string systemErrorText(int number) {
    // The GNU strerror_r returns its text, which need not be the buffer.
    std::array<char, 256> buffer{};
    // The text is copied into the returned string before buffer goes out of scope.
    return strerror_r(number, buffer.data(), buffer.size());
}

void endByInterrupt() {
    endProcessByInterrupt();
}

} // namespace vrellix::listing
