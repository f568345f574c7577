// Files read by the tool, on POSIX.
#include <array>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>

#include "system/failure_posix.hpp"
#include "system/files.hpp"
#include "system/posix_calls.hpp"
#include "system/process.hpp"
#include "system/ready_wait_posix.hpp"
#include "text/file_names.hpp"

namespace vrellix {
namespace {

// Hands out descriptors wrapped in InputFile and turns the errno of a failing call into a Failure,
// or into a plain false for the yes-or-no questions. An InputFile is a bare copy of the number
// with no owner behind it, so whoever opened one must pass it to closeInput once. readInput goes
// straight to the read, while readInputWhenReady polls first, as a descriptor opened with
// O_NONBLOCK needs. Names are compared at the end by reducing each to a place on disk.
int descriptorOf(InputFile file) {
    return static_cast<int>(file.native);
}

} // namespace

OpenResult openInputFile(const std::string& path) {
    const int descriptor = posix::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return OpenResult{.file = {}, .error = failureFromErrno(errno, Operation::Other)};
    }
    return OpenResult{.file = InputFile{.native = descriptor, .standardInput = false},
                      .error = std::nullopt};
}

ProbedInput openInputFileWithoutWaiting(const std::string& path) {
    // A regular file ignores O_NONBLOCK; the open of a FIFO with it does not wait for a writer.
    const int descriptor = posix::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return ProbedInput{
            .file = {}, .regular = false, .error = failureFromErrno(errno, Operation::Other)};
    }
    const InputFile file{.native = descriptor, .standardInput = false};
    // Asks the open descriptor, not the path, so the answer holds for the file opened even if the
    // name is replaced meanwhile.
    return ProbedInput{.file = file, .regular = isRegularInput(file), .error = std::nullopt};
}

ReadResult readInputWhenReady(InputFile file, std::span<std::uint8_t> buffer) {
    while (true) {
        // Until there are bytes, or a writer came and went: a FIFO that no writer opened yet
        // would read as ended.
        switch (waitUntilReady(descriptorOf(file), POLLIN)) {
        case Readiness::Interrupted:
            return ReadResult{.size = 0, .error = interruption()};
        case Readiness::Failed:
            return ReadResult{.size = 0, .error = failureFromErrno(errno, Operation::Read)};
        case Readiness::Ready:
            break;
        }
        const ssize_t got = posix::read(descriptorOf(file), buffer.data(), buffer.size());
        if (got >= 0) {
            return ReadResult{.size = static_cast<std::size_t>(got), .error = std::nullopt};
        }
        // EAGAIN can follow a successful poll, for instance when another reader took the bytes
        // first. It and EINTR go back to the wait, whose Interrupted result ends the loop.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return ReadResult{.size = 0, .error = failureFromErrno(errno, Operation::Read)};
        }
    }
}

bool isRegularInput(InputFile file) {
    struct stat status {};
    return posix::fstat(descriptorOf(file), &status) == 0 && S_ISREG(status.st_mode);
}

SeekResult seekInput(InputFile file, std::int64_t offset, int whence) {
    // The values 0, 1 and 2 are SEEK_SET, SEEK_CUR and SEEK_END, so whence passes through as it
    // is.
    const off_t position = posix::lseek(descriptorOf(file), static_cast<off_t>(offset), whence);
    if (position < 0) {
        return SeekResult{.position = 0, .error = failureFromErrno(errno, Operation::Read)};
    }
    return SeekResult{.position = static_cast<std::uint64_t>(position), .error = std::nullopt};
}

InputFile standardInput() {
    return InputFile{.native = STDIN_FILENO, .standardInput = true};
}

ReadResult readInput(InputFile file, std::span<std::uint8_t> buffer) {
    while (true) {
        const ssize_t got = posix::read(descriptorOf(file), buffer.data(), buffer.size());
        if (got >= 0) {
            return ReadResult{.size = static_cast<std::size_t>(got), .error = std::nullopt};
        }
        // EINTR gets in here only with an interrupt pending, and failureFromErrno then marks the
        // Failure as interrupted.
        if (errno != EINTR || interruptRequested()) {
            return ReadResult{.size = 0, .error = failureFromErrno(errno, Operation::Read)};
        }
    }
}

std::optional<Failure> closeInput(InputFile file) noexcept {
    // A failed close is not repeated, even on EINTR: Linux has released the descriptor by then,
    // and a second close could hit another file given the same number.
    if (file.standardInput || posix::close(descriptorOf(file)) == 0) {
        return std::nullopt;
    }
    return failureFromErrno(errno, Operation::Other);
}

std::optional<Failure> lookUpFile(std::string_view name) {
    struct stat entry {};
    // Taken once so that both failures below carry the same site.
    const std::source_location site = std::source_location::current();
    const std::string path(name);
    int looked = posix::stat(path.c_str(), &entry);
    while (looked != 0 && errno == EINTR && !interruptRequested()) {
        looked = posix::stat(path.c_str(), &entry); // cut short by a signal that asks nothing
    }
    if (looked != 0) {
        return failureFromErrno(errno, Operation::Other, site);
    }
    if (S_ISDIR(entry.st_mode)) {
        // The stat succeeded, so errno says nothing here and the number is given directly.
        return Failure{.errorNumber = EISDIR, .interrupted = false, .site = site};
    }
    return std::nullopt;
}

bool fileExists(std::string_view name) {
    struct stat entry {};
    // stat follows links, so a link whose target is missing does not exist either.
    return posix::stat(std::string(name).c_str(), &entry) == 0 && !S_ISDIR(entry.st_mode);
}

bool isRegularFileOfSize(const std::string& path, std::uint64_t size) {
    struct stat status {};
    return posix::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           static_cast<std::uint64_t>(status.st_size) == size;
}

namespace {

// Where a name leads: an existing file, or a name in an existing directory.
struct FilePlace {
    dev_t device = 0;
    ino_t inode = 0;
    // Empty for an existing file, which keeps a directory itself apart from a new name inside it,
    // as both have the directory's device and inode.
    std::string name; // of a file that is not there yet: its name in that directory
};

// Follows links in the last part by hand, because stat fails on a link to a missing file without
// telling where it leads.
std::optional<FilePlace> placeOf(std::string_view given) {
    constexpr int MOST_LINKS = 40; // as the kernel follows
    std::string path(given);
    for (int followed = 0; followed < MOST_LINKS; ++followed) {
        struct stat entry {};
        if (posix::lstat(path.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) {
            break;
        }
        std::array<char, PATH_MAX> target{};
        const ssize_t size = posix::readlink(path.c_str(), target.data(), target.size());
        // readlink cuts a long target without an error, so a full buffer may hold only part of it.
        if (size <= 0 || static_cast<std::size_t>(size) == target.size()) {
            return std::nullopt;
        }
        const std::string_view destination(target.data(), static_cast<std::size_t>(size));
        if (destination.starts_with('/')) {
            path.assign(destination);
        } else { // beside the link
            // For a link "maps/cur" to "v2.trk", this cuts "cur" off and leaves "maps/", giving
            // "maps/v2.trk".
            path.resize(path.size() - fileNamePart(path).size());
            path += destination;
        }
    }
    struct stat entry {};
    if (posix::stat(path.c_str(), &entry) == 0) {
        return FilePlace{.device = entry.st_dev, .inode = entry.st_ino, .name = {}};
    }
    const std::string_view name = fileNamePart(path);
    // "new/run.trk" gives "new/", and a bare "run.trk" gives ".".
    const std::string directory =
        name.size() < path.size() ? path.substr(0, path.size() - name.size()) : std::string(1, '.');
    if (name.empty() || name == "." || name == ".." ||
        posix::stat(directory.c_str(), &entry) != 0) {
        return std::nullopt;
    }
    // The second stat has filled entry with the directory's numbers.
    return FilePlace{.device = entry.st_dev, .inode = entry.st_ino, .name = std::string(name)};
}

} // namespace

bool leadToTheSameFile(std::string_view first, std::string_view second) {
    const std::optional<FilePlace> one = placeOf(first);
    const std::optional<FilePlace> other = placeOf(second);
    // Two names without a place do not match, even when they are spelled alike.
    return one && other && one->device == other->device && one->inode == other->inode &&
           one->name == other->name;
}

} // namespace vrellix
