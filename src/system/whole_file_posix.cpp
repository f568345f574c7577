// Whole-or-nothing files on POSIX: a temporary file created exclusively beside the target
// (never through a link), written, given its permissions, synced and closed, then renamed into
// place: with RENAME_NOREPLACE for a new name (link(2) where a file system lacks it), with
// rename(2) to replace. Every failure removes the temporary file before it is returned, and so
// does an interrupt that came before the move. Links are followed here, not by the kernel, so
// the kernel's rules for sticky, world-writable directories are kept here too, for links and for
// files written in place. A file written in place (a FIFO, a device) is written as standard
// output is: it is opened without waiting for its reader and written only once it takes bytes,
// each wait cut into short ones that look at the interrupt, so that no reader keeps the run
// from ending.
#include <array>
#include <cerrno>
#include <climits>
#include <string>

#include "system/failure_posix.hpp"
#include "system/posix_calls.hpp"
#include "system/process.hpp"
#include "system/ready_wait_posix.hpp"
#include "system/tool_errors.hpp"
#include "system/whole_file.hpp"
#include "text/file_names.hpp"

namespace vrellix {
namespace {

constexpr mode_t NEW_FILE_MODE = 0666; // less the umask, as for any file the user creates
constexpr mode_t PERMISSION_BITS = 07777;
constexpr int MAX_LINKS_FOLLOWED = 40; // as the kernel's own limit for a path
constexpr int TEMPORARY_NAME_ATTEMPTS = 100;
constexpr int REPLACE_ATTEMPTS = 100; // looks at a name that others keep taking and freeing
constexpr std::size_t TEMPORARY_STEM_BYTES = 32; // of the target's name, so the name stays short
constexpr std::string_view RANDOM_LETTERS = "abcdefghijklmnopqrstuvwxyz234567";

using Site = std::source_location;

WholeFileOutcome failed(const Failure& failure) {
    return {.result = WholeFileResult::Failed, .failure = failure};
}

WholeFileOutcome outcome(WholeFileResult result) {
    return {.result = result, .failure = {}};
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Everything up to and including the last "/", or nothing.
std::string directoryPart(std::string_view path) {
    return std::string(path.substr(0, path.size() - fileNamePart(path).size()));
}

// The start of name, cut where no UTF-8 sequence is split.
std::string_view stemOf(std::string_view name) {
    if (name.size() <= TEMPORARY_STEM_BYTES) {
        return name;
    }
    std::size_t size = TEMPORARY_STEM_BYTES;
    while (size > 0 && (static_cast<unsigned char>(name[size]) & 0xC0U) == 0x80U) {
        --size;
    }
    return name.substr(0, size);
}

std::string randomLetters() {
    std::array<unsigned char, 6> random{};
    if (posix::getrandom(random.data(), random.size(), GRND_NONBLOCK) !=
        static_cast<ssize_t>(random.size())) {
        // Without the kernel's randomness the names are less hard to guess, never less safe:
        // the file is created exclusively and a taken name is simply skipped.
        static std::uintptr_t counter = 0;
        const std::uintptr_t mixed =
            reinterpret_cast<std::uintptr_t>(&random) ^ (++counter * std::uintptr_t{2654435761U});
        for (std::size_t i = 0; i < random.size(); ++i) {
            random.at(i) = static_cast<unsigned char>(mixed >> (i * 5));
        }
    }
    std::string letters;
    for (const unsigned char byte : random) {
        letters += RANDOM_LETTERS.at(byte % RANDOM_LETTERS.size());
    }
    return letters;
}

struct Temporary {
    std::string path;
    int descriptor = -1;
};

// ".NAME.XXXXXX.tmp" in the target's directory, created new.
std::optional<Failure> createTemporary(std::string_view target, Temporary& temporary) {
    const std::string prefix =
        directoryPart(target) + "." + std::string(stemOf(fileNamePart(target)));
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        temporary.path = prefix + "." + randomLetters() + ".tmp";
        temporary.descriptor = posix::open(
            temporary.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
            NEW_FILE_MODE);
        if (temporary.descriptor >= 0) {
            return std::nullopt;
        }
        if (errno != EEXIST) {
            return failureFromErrno(errno, Operation::Other);
        }
    }
    return failureFromErrno(EEXIST, Operation::Other);
}

std::optional<Failure> writeBytes(int descriptor, std::span<const std::uint8_t> bytes) {
    std::size_t total = 0;
    while (total < bytes.size()) {
        const ssize_t written =
            posix::write(descriptor, bytes.data() + total, bytes.size() - total);
        if (written < 0 && errno == EINTR && !interruptRequested()) {
            continue; // cut short by a signal that asks nothing of the run
        }
        if (written < 0) {
            return failureFromErrno(errno, Operation::Write);
        }
        if (written == 0) {
            return Failure{
                .errorNumber = ERROR_SHORT_WRITE, .interrupted = false, .site = Site::current()};
        }
        total += static_cast<std::size_t>(written);
    }
    return std::nullopt;
}

// An interrupt that came while the temporary file was made: it is removed, and the target is
// left as it was.
std::optional<Failure> interruptedBeforeTheMove(const Temporary& temporary) {
    if (!interruptRequested()) {
        return std::nullopt;
    }
    posix::unlink(temporary.path.c_str());
    return failureFromErrno(EINTR, Operation::Other);
}

// Writes, sets the permissions (when an existing file's are kept), syncs and closes the
// temporary file; on failure it is removed.
std::optional<Failure> completeTemporary(Temporary& temporary, std::span<const std::uint8_t> bytes,
                                         std::optional<mode_t> permissions) {
    std::optional<Failure> failure = writeBytes(temporary.descriptor, bytes);
    if (!failure && permissions && posix::fchmod(temporary.descriptor, *permissions) != 0) {
        failure = failureFromErrno(errno, Operation::Other);
    }
    if (!failure && posix::fsync(temporary.descriptor) != 0) {
        failure = failureFromErrno(errno, Operation::Write);
    }
    // Closed on every path; a failed close leaves the data in doubt, so it fails as well.
    if (posix::close(temporary.descriptor) != 0 && !failure) {
        failure = failureFromErrno(errno, Operation::Other);
    }
    temporary.descriptor = -1;
    if (failure) {
        posix::unlink(temporary.path.c_str());
    }
    return failure;
}

// Moves the temporary file to a name that must still be free.
WholeFileOutcome moveToNewName(const Temporary& temporary, const std::string& target) {
    if (posix::renameNoReplace(temporary.path.c_str(), target.c_str()) == 0) {
        return outcome(WholeFileResult::Written);
    }
    int moveError = errno;
    if (moveError == EINVAL || moveError == ENOSYS) { // no RENAME_NOREPLACE on this file system
        if (posix::link(temporary.path.c_str(), target.c_str()) == 0) {
            posix::unlink(temporary.path.c_str());
            return outcome(WholeFileResult::Written);
        }
        moveError = errno;
    }
    posix::unlink(temporary.path.c_str());
    if (moveError == EEXIST) {
        // A directory is not a file that could be replaced: it fails as it would with -o.
        struct stat entry {};
        if (posix::lstat(target.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode)) {
            return failed(failureFromErrno(EISDIR, Operation::Other));
        }
        return outcome(WholeFileResult::NameTaken);
    }
    return failed(failureFromErrno(moveError, Operation::Other));
}

WholeFileOutcome writeNew(const std::string& target, std::span<const std::uint8_t> bytes) {
    Temporary temporary;
    if (const auto failure = createTemporary(target, temporary)) {
        return failed(*failure);
    }
    if (const auto failure = completeTemporary(temporary, bytes, std::nullopt)) {
        return failed(*failure);
    }
    if (const auto failure = interruptedBeforeTheMove(temporary)) {
        return failed(*failure);
    }
    return moveToNewName(temporary, target);
}

struct LinkTarget {
    std::string path;
    std::optional<Failure> failure;
};

// The kernel's protected_symlinks and protected_fifos rules, whatever the system's settings,
// and the latter taken to every file that is not a regular one: in a sticky, world-writable
// directory (such as /tmp), a link is followed, and a FIFO, a device or a socket written, only
// when it is the user's own or the directory owner's, so that another user cannot plant one
// that leads the write to a file of that user's choosing, or to a reader of that user's own.
// EACCES otherwise, as the kernel fails it.
std::optional<Failure> plantedByAnother(const std::string& path, const struct stat& entry) {
    if (entry.st_uid == posix::geteuid()) {
        return std::nullopt;
    }
    const std::string directory = directoryPart(path);
    struct stat holder {};
    if (posix::stat(directory.empty() ? "." : directory.c_str(), &holder) != 0) {
        return failureFromErrno(errno, Operation::Other);
    }
    constexpr mode_t SHARED = S_ISVTX | S_IWOTH;
    if ((holder.st_mode & SHARED) != SHARED || holder.st_uid == entry.st_uid) {
        return std::nullopt;
    }
    return failureFromErrno(EACCES, Operation::Other);
}

// The name that the links in name's last component lead to, followed as far as they go: an
// existing file, or the name a dangling link points at.
LinkTarget followLinks(std::string_view name) {
    LinkTarget target{.path = std::string(name), .failure = std::nullopt};
    for (int followed = 0;; ++followed) {
        struct stat entry {};
        if (posix::lstat(target.path.c_str(), &entry) != 0) {
            if (errno != ENOENT) {
                target.failure = failureFromErrno(errno, Operation::Other);
            }
            return target;
        }
        if (!S_ISLNK(entry.st_mode)) {
            return target;
        }
        if (followed == MAX_LINKS_FOLLOWED) {
            target.failure = failureFromErrno(ELOOP, Operation::Other);
            return target;
        }
        if (auto refused = plantedByAnother(target.path, entry)) {
            target.failure = refused;
            return target;
        }
        std::array<char, PATH_MAX> contents{};
        const ssize_t size = posix::readlink(target.path.c_str(), contents.data(), contents.size());
        if (size < 0 || static_cast<std::size_t>(size) == contents.size()) {
            target.failure = failureFromErrno(size < 0 ? errno : ENAMETOOLONG, Operation::Other);
            return target;
        }
        const std::string destination(contents.data(), static_cast<std::size_t>(size));
        target.path =
            destination.starts_with('/') ? destination : directoryPart(target.path) + destination;
    }
}

// All of bytes to a descriptor opened without blocking, each write once it takes bytes.
std::optional<Failure> writeWhenReady(int descriptor, std::span<const std::uint8_t> bytes) {
    std::size_t total = 0;
    while (total < bytes.size()) {
        const Readiness ready = waitUntilReady(descriptor, POLLOUT);
        if (ready == Readiness::Interrupted) {
            return failureFromErrno(EINTR, Operation::Write);
        }
        if (ready == Readiness::Failed) {
            return failureFromErrno(errno, Operation::Write);
        }
        const ssize_t written =
            posix::write(descriptor, bytes.data() + total, bytes.size() - total);
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            continue; // the room poll saw was taken, or a signal that asks nothing came
        }
        if (written < 0) {
            return failureFromErrno(errno, Operation::Write);
        }
        if (written == 0) {
            return Failure{
                .errorNumber = ERROR_SHORT_WRITE, .interrupted = false, .site = Site::current()};
        }
        total += static_cast<std::size_t>(written);
    }
    return std::nullopt;
}

// The file opened for writing without waiting: a FIFO without a reader yet is opened again
// after short waits, until one comes or the interrupt does.
int openWithoutWaiting(const std::string& target) {
    constexpr int LOOK_EVERY_MILLISECONDS = 100;
    while (true) {
        const int descriptor =
            posix::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor >= 0 || (errno != ENXIO && errno != EINTR)) {
            return descriptor;
        }
        if (interruptRequested()) {
            errno = EINTR;
            return -1;
        }
        if (errno == ENXIO) { // no reader
            posix::poll(nullptr, 0, LOOK_EVERY_MILLISECONDS);
        }
    }
}

// Devices, FIFOs and sockets have no directory entry to replace: they are written as they are.
WholeFileOutcome writeInPlace(const std::string& target, std::span<const std::uint8_t> bytes,
                              const std::optional<struct stat>& guarded) {
    const int descriptor = openWithoutWaiting(target);
    if (descriptor < 0) {
        return failed(failureFromErrno(errno, Operation::Other));
    }
    struct stat opened {};
    std::optional<Failure> failure;
    if (posix::fstat(descriptor, &opened) != 0) {
        failure = failureFromErrno(errno, Operation::Other);
    } else if (guarded && sameFile(opened, *guarded)) {
        posix::close(descriptor);
        return outcome(WholeFileResult::IsProtected);
    } else {
        failure = writeWhenReady(descriptor, bytes);
    }
    if (posix::close(descriptor) != 0 && !failure) {
        failure = failureFromErrno(errno, Operation::Other);
    }
    return failure ? failed(*failure) : outcome(WholeFileResult::Written);
}

// One look at the name and the write it calls for; NameTaken when the name was free at the look
// and taken before the move.
WholeFileOutcome replaceOnce(std::string_view name, std::span<const std::uint8_t> bytes,
                             const std::optional<struct stat>& guarded) {
    const LinkTarget target = followLinks(name);
    if (target.failure) {
        return failed(*target.failure);
    }
    struct stat named {};
    if (posix::stat(target.path.c_str(), &named) != 0) {
        return errno == ENOENT ? writeNew(target.path, bytes)
                               : failed(failureFromErrno(errno, Operation::Other));
    }
    if (guarded && sameFile(named, *guarded)) {
        return outcome(WholeFileResult::IsProtected);
    }
    if (S_ISDIR(named.st_mode)) {
        return failed(failureFromErrno(EISDIR, Operation::Other));
    }
    if (!S_ISREG(named.st_mode)) {
        if (auto refused = plantedByAnother(target.path, named)) {
            return failed(*refused);
        }
        return writeInPlace(target.path, bytes, guarded);
    }
    // Opened for writing first, though nothing is written through it: a file the user may not
    // write stays protected even where the directory would allow the rename. Looked at again
    // once open, whatever name or link led to it by now.
    const int probe = posix::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) {
        return failed(failureFromErrno(errno, Operation::Other));
    }
    struct stat opened {};
    const bool looked = posix::fstat(probe, &opened) == 0;
    const int lookError = errno;
    if (posix::close(probe) != 0 || !looked) {
        return failed(failureFromErrno(looked ? errno : lookError, Operation::Other));
    }
    if (guarded && sameFile(opened, *guarded)) {
        return outcome(WholeFileResult::IsProtected);
    }
    Temporary temporary;
    if (const auto failure = createTemporary(target.path, temporary)) {
        return failed(*failure);
    }
    if (const auto failure =
            completeTemporary(temporary, bytes, opened.st_mode & PERMISSION_BITS)) {
        return failed(*failure);
    }
    if (const auto failure = interruptedBeforeTheMove(temporary)) {
        return failed(*failure);
    }
    if (posix::rename(temporary.path.c_str(), target.path.c_str()) != 0) {
        const Failure failure = failureFromErrno(errno, Operation::Other);
        posix::unlink(temporary.path.c_str());
        return failed(failure);
    }
    return outcome(WholeFileResult::Written);
}

WholeFileOutcome replace(std::string_view name, std::span<const std::uint8_t> bytes,
                         std::optional<InputFile> protectedFile) {
    std::optional<struct stat> guarded;
    if (protectedFile) {
        guarded.emplace();
        if (posix::fstat(static_cast<int>(protectedFile->native), &*guarded) != 0) {
            return failed(failureFromErrno(errno, Operation::Other));
        }
    }
    // A name that another process takes between the look and the move is replaced as asked,
    // after the same checks as any name that was there: looked at again from the start.
    for (int attempt = 0; attempt < REPLACE_ATTEMPTS; ++attempt) {
        const WholeFileOutcome written = replaceOnce(name, bytes, guarded);
        if (written.result != WholeFileResult::NameTaken) {
            return written;
        }
    }
    return failed(failureFromErrno(EEXIST, Operation::Other));
}

} // namespace

WholeFileOutcome writeWholeFile(std::string_view name, std::span<const std::uint8_t> bytes,
                                bool replaceExisting, std::optional<InputFile> protectedFile) {
    if (endsInDirectorySeparator(name)) {
        return failed(failureFromErrno(EISDIR, Operation::Other));
    }
    return replaceExisting ? replace(name, bytes, protectedFile)
                           : writeNew(std::string(name), bytes);
}

} // namespace vrellix
