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
#include <memory>
#include <string>
#include <utility>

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

// Sets the permissions (when an existing file's are kept), syncs and closes the temporary file
// once its bytes are written; on failure it is removed.
std::optional<Failure> closeTemporary(Temporary& temporary, std::optional<mode_t> permissions) {
    std::optional<Failure> failure;
    if (permissions && posix::fchmod(temporary.descriptor, *permissions) != 0) {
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

// Moves the closed temporary file to a name that must still be free. NameTaken leaves it where
// it is, for the caller that may replace the name after all; every other end removes it.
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
    if (moveError == EEXIST) {
        // A directory is not a file that could be replaced: it fails as it would with -o.
        struct stat entry {};
        if (posix::lstat(target.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode)) {
            posix::unlink(temporary.path.c_str());
            return failed(failureFromErrno(EISDIR, Operation::Other));
        }
        return outcome(WholeFileResult::NameTaken);
    }
    posix::unlink(temporary.path.c_str());
    return failed(failureFromErrno(moveError, Operation::Other));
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

// A device, a FIFO or a socket has no directory entry to replace: it is opened to be written
// as it is, unless it is the protected file.
struct InPlace {
    int descriptor = -1;
    WholeFileResult result = WholeFileResult::Failed;
    std::optional<Failure> failure; // when Failed
};

InPlace openInPlace(const std::string& target, const std::optional<struct stat>& guarded) {
    const int descriptor = openWithoutWaiting(target);
    struct stat opened {};
    if (descriptor < 0 || posix::fstat(descriptor, &opened) != 0) {
        const Failure failure = failureFromErrno(errno, Operation::Other);
        if (descriptor >= 0) {
            posix::close(descriptor);
        }
        return {.descriptor = -1, .result = WholeFileResult::Failed, .failure = failure};
    }
    if (guarded && sameFile(opened, *guarded)) {
        posix::close(descriptor);
        return {.descriptor = -1, .result = WholeFileResult::IsProtected, .failure = std::nullopt};
    }
    return {.descriptor = descriptor, .result = WholeFileResult::Written, .failure = std::nullopt};
}

// The bytes of the closed temporary file to a file written in place, which is closed; the
// temporary file is removed either way.
WholeFileOutcome copyInPlace(const Temporary& temporary, int descriptor) {
    constexpr std::size_t CHUNK = std::size_t{64} * 1024;
    std::optional<Failure> failure;
    int readError = 0; // of the temporary file
    const int source = posix::open(temporary.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    readError = source < 0 ? errno : 0;
    std::array<std::uint8_t, CHUNK> chunk{};
    while (readError == 0 && !failure) {
        const ssize_t got = posix::read(source, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR && !interruptRequested()) {
            continue;
        }
        if (got <= 0) {
            readError = got < 0 ? errno : 0;
            break;
        }
        failure = writeWhenReady(descriptor, std::span(chunk).first(static_cast<std::size_t>(got)));
    }
    if (source >= 0) {
        posix::close(source);
    }
    posix::unlink(temporary.path.c_str());
    const int closeError = posix::close(descriptor) != 0 ? errno : 0;
    if (!failure && (readError != 0 || closeError != 0)) {
        failure = failureFromErrno(readError != 0 ? readError : closeError,
                                   readError != 0 ? Operation::Read : Operation::Other);
    }
    return failure ? failed(*failure) : outcome(WholeFileResult::Written);
}

// What a name that may be replaced leads to, looked at as a write to it begins and again when
// the name was taken meanwhile.
struct Look {
    enum class Kind { Free, Regular, InPlace, Refused } kind = Kind::Refused;
    std::string target;                      // Free, Regular, InPlace: the file the links lead to
    mode_t permissions = 0;                  // Regular: the file's, which the new one keeps
    std::optional<WholeFileOutcome> refusal; // Refused: why nothing may be written
};

Look refusedBy(const WholeFileOutcome& refusal) {
    return Look{.kind = Look::Kind::Refused, .target = {}, .permissions = 0, .refusal = refusal};
}

Look lookAt(std::string_view name, const std::optional<struct stat>& guarded) {
    LinkTarget target = followLinks(name);
    if (target.failure) {
        return refusedBy(failed(*target.failure));
    }
    struct stat named {};
    if (posix::stat(target.path.c_str(), &named) != 0) {
        return errno == ENOENT ? Look{.kind = Look::Kind::Free,
                                      .target = std::move(target.path),
                                      .permissions = 0,
                                      .refusal = std::nullopt}
                               : refusedBy(failed(failureFromErrno(errno, Operation::Other)));
    }
    if (guarded && sameFile(named, *guarded)) {
        return refusedBy(outcome(WholeFileResult::IsProtected));
    }
    if (S_ISDIR(named.st_mode)) {
        return refusedBy(failed(failureFromErrno(EISDIR, Operation::Other)));
    }
    if (!S_ISREG(named.st_mode)) {
        if (auto refused = plantedByAnother(target.path, named)) {
            return refusedBy(failed(*refused));
        }
        return Look{.kind = Look::Kind::InPlace,
                    .target = std::move(target.path),
                    .permissions = 0,
                    .refusal = std::nullopt};
    }
    // Opened for writing first, though nothing is written through it: a file the user may not
    // write stays protected even where the directory would allow the rename. Looked at again
    // once open, whatever name or link led to it by now.
    const int probe = posix::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC, 0);
    if (probe < 0) {
        return refusedBy(failed(failureFromErrno(errno, Operation::Other)));
    }
    struct stat opened {};
    const bool looked = posix::fstat(probe, &opened) == 0;
    const int lookError = errno;
    if (posix::close(probe) != 0 || !looked) {
        return refusedBy(failed(failureFromErrno(looked ? errno : lookError, Operation::Other)));
    }
    if (guarded && sameFile(opened, *guarded)) {
        return refusedBy(outcome(WholeFileResult::IsProtected));
    }
    return Look{.kind = Look::Kind::Regular,
                .target = std::move(target.path),
                .permissions = opened.st_mode & PERMISSION_BITS,
                .refusal = std::nullopt};
}

} // namespace

// New: a temporary file to be moved to a free name. Replace: one to be renamed over a regular
// file. InPlace: a file written as it is. Done: nothing held.
struct WholeFileWriter::Parts {
    enum class Mode { Done, New, Replace, InPlace } mode = Mode::Done;
    std::string name; // as given, looked at again when it was taken meanwhile
    std::string target;
    bool replaceExisting = false;
    std::optional<struct stat> guarded;
    Temporary temporary;
    std::optional<mode_t> permissions; // Replace: the replaced file's
    int inPlace = -1;
    std::optional<Failure> failure; // of a piece: the writer is done
};

namespace {

using Parts = WholeFileWriter::Parts;
using Mode = WholeFileWriter::Parts::Mode;

WholeFileOutcome startTemporary(Parts& parts, std::string target, Mode mode,
                                std::optional<mode_t> permissions) {
    if (const auto failure = createTemporary(target, parts.temporary)) {
        return failed(*failure);
    }
    parts.target = std::move(target);
    parts.mode = mode;
    parts.permissions = permissions;
    return outcome(WholeFileResult::Written);
}

WholeFileOutcome startInPlace(Parts& parts, std::string target) {
    const InPlace opened = openInPlace(target, parts.guarded);
    if (opened.result != WholeFileResult::Written) {
        return opened.failure ? failed(*opened.failure) : outcome(opened.result);
    }
    parts.target = std::move(target);
    parts.inPlace = opened.descriptor;
    parts.mode = Mode::InPlace;
    return outcome(WholeFileResult::Written);
}

// The name was free when it was looked at and is taken now: with replacing asked for, it is
// looked at again from the start, with the same checks as any name that was there, and the
// temporary file (closed, whole) goes there as the look says. Removed on every end but a move.
WholeFileOutcome replaceTakenName(const Parts& parts) {
    const Temporary& temporary = parts.temporary;
    for (int attempt = 0; attempt < REPLACE_ATTEMPTS; ++attempt) {
        if (const auto failure = interruptedBeforeTheMove(temporary)) {
            return failed(*failure);
        }
        const Look look = lookAt(parts.name, parts.guarded);
        switch (look.kind) {
        case Look::Kind::Refused:
            posix::unlink(temporary.path.c_str());
            return *look.refusal;
        case Look::Kind::Free:
            if (const WholeFileOutcome moved = moveToNewName(temporary, look.target);
                moved.result != WholeFileResult::NameTaken) {
                return moved;
            }
            continue; // taken again: looked at again
        case Look::Kind::InPlace: {
            const InPlace opened = openInPlace(look.target, parts.guarded);
            if (opened.result != WholeFileResult::Written) {
                posix::unlink(temporary.path.c_str());
                return opened.failure ? failed(*opened.failure) : outcome(opened.result);
            }
            return copyInPlace(temporary, opened.descriptor);
        }
        case Look::Kind::Regular: {
            // The replaced file's permissions given to the temporary file, then the move.
            const int reopened =
                posix::open(temporary.path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0);
            bool done = reopened >= 0 && posix::fchmod(reopened, look.permissions) == 0;
            int error = done ? 0 : errno;
            if (reopened >= 0 && posix::close(reopened) != 0 && done) {
                done = false;
                error = errno;
            }
            if (done && posix::rename(temporary.path.c_str(), look.target.c_str()) != 0) {
                done = false;
                error = errno;
            }
            if (!done) {
                posix::unlink(temporary.path.c_str());
                return failed(failureFromErrno(error, Operation::Other));
            }
            return outcome(WholeFileResult::Written);
        }
        }
    }
    posix::unlink(temporary.path.c_str());
    return failed(failureFromErrno(EEXIST, Operation::Other));
}

} // namespace

WholeFileWriter::WholeFileWriter() : parts_(std::make_unique<Parts>()) {}

WholeFileWriter::~WholeFileWriter() {
    abandon();
}

WholeFileOutcome WholeFileWriter::open(std::string_view name, bool replaceExisting,
                                       std::optional<InputFile> protectedFile) {
    Parts& parts = *parts_;
    if (endsInDirectorySeparator(name)) {
        return failed(failureFromErrno(EISDIR, Operation::Other));
    }
    parts.name = std::string(name);
    parts.replaceExisting = replaceExisting;
    if (!replaceExisting) {
        return startTemporary(parts, parts.name, Mode::New, std::nullopt);
    }
    if (protectedFile) {
        parts.guarded.emplace();
        if (posix::fstat(static_cast<int>(protectedFile->native), &*parts.guarded) != 0) {
            return failed(failureFromErrno(errno, Operation::Other));
        }
    }
    Look look = lookAt(name, parts.guarded);
    switch (look.kind) {
    case Look::Kind::Refused:
        return *look.refusal;
    case Look::Kind::Free:
        return startTemporary(parts, std::move(look.target), Mode::New, std::nullopt);
    case Look::Kind::InPlace:
        return startInPlace(parts, std::move(look.target));
    case Look::Kind::Regular:
        break;
    }
    return startTemporary(parts, std::move(look.target), Mode::Replace, look.permissions);
}

std::optional<Failure> WholeFileWriter::write(std::span<const std::uint8_t> bytes) {
    Parts& parts = *parts_;
    if (parts.failure || parts.mode == Mode::Done) {
        // Written on after the end: a failure of no call, which the writer's users never make.
        return parts.failure ? parts.failure : Failure{.errorNumber = EBADF, .interrupted = false};
    }
    parts.failure = parts.mode == Mode::InPlace ? writeWhenReady(parts.inPlace, bytes)
                                                : writeBytes(parts.temporary.descriptor, bytes);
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
        return failed(Failure{.errorNumber = EBADF, .interrupted = false});
    case Mode::InPlace: {
        const int descriptor = std::exchange(parts.inPlace, -1);
        return posix::close(descriptor) != 0 ? failed(failureFromErrno(errno, Operation::Other))
                                             : outcome(WholeFileResult::Written);
    }
    case Mode::New:
    case Mode::Replace:
        break;
    }
    if (const auto failure = closeTemporary(parts.temporary, parts.permissions)) {
        return failed(*failure);
    }
    if (const auto failure = interruptedBeforeTheMove(parts.temporary)) {
        return failed(*failure);
    }
    if (mode == Mode::Replace) {
        if (posix::rename(parts.temporary.path.c_str(), parts.target.c_str()) != 0) {
            const Failure failure = failureFromErrno(errno, Operation::Other);
            posix::unlink(parts.temporary.path.c_str());
            return failed(failure);
        }
        return outcome(WholeFileResult::Written);
    }
    const WholeFileOutcome moved = moveToNewName(parts.temporary, parts.target);
    if (moved.result != WholeFileResult::NameTaken) {
        return moved;
    }
    if (!parts.replaceExisting) {
        posix::unlink(parts.temporary.path.c_str());
        return moved;
    }
    return replaceTakenName(parts);
}

void WholeFileWriter::abandon() noexcept {
    Parts& parts = *parts_;
    if (parts.mode == Mode::New || parts.mode == Mode::Replace) {
        if (parts.temporary.descriptor >= 0) {
            posix::close(parts.temporary.descriptor);
            parts.temporary.descriptor = -1;
        }
        posix::unlink(parts.temporary.path.c_str());
    } else if (parts.mode == Mode::InPlace) {
        posix::close(parts.inPlace);
        parts.inPlace = -1;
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
