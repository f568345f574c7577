// Checked file access on POSIX. Replays are opened read-only and never written.
#include <cerrno>

#include "console/cp437.hpp"
#include "files/file_access.hpp"
#include "system/failure.hpp"
#include "system/posix_calls.hpp"
#include "system/system_error_posix.hpp"

namespace vrellix {
namespace {

// Carries out the file operations on plain descriptors, which travel in FileHandle's wider integer
// and are narrowed back to int for each call. A handle goes from openForReading through repeated
// readSome calls to closeFile, and its holder must close it, since FileHandle has no destructor.
// When one of these three fails, errno ends the run; the two look-ups hand the outcome back
// instead.
int descriptorOf(FileHandle file) {
    return static_cast<int>(file.native);
}

[[noreturn]] void failLastCall(Operation operation, const std::source_location& site) {
    failSystemCall(errno, operation, site);
}

} // namespace

bool fileExists(std::string_view name) {
    struct stat entry {};
    // The && order matters: entry is filled in only when the look-up succeeds.
    return posix::stat(std::string(name).c_str(), &entry) == 0 && !S_ISDIR(entry.st_mode);
}

std::optional<Failure> lookUpFile(std::string_view name) {
    struct stat entry {};
    const std::source_location site = std::source_location::current();
    if (posix::stat(std::string(name).c_str(), &entry) != 0) {
        return Failure{.errorNumber = errorNumberFor(errno, Operation::Other),
                       .interrupted = errno == EINTR,
                       .site = site};
    }
    if (S_ISDIR(entry.st_mode)) {
        return Failure{.errorNumber = EISDIR, .interrupted = false, .site = site};
    }
    return std::nullopt;
}

FileHandle openForReading(std::string_view name, const std::source_location& site) {
    // The std::string copy supplies the terminating null a string_view may lack. O_NOCTTY keeps a
    // terminal opened by name from becoming the controlling one, and O_CLOEXEC keeps the
    // descriptor out of executed programs.
    const int descriptor = posix::open(std::string(name).c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        failLastCall(Operation::Other, site);
    }
    return FileHandle{.native = descriptor};
}

std::size_t readSome(FileHandle file, std::span<std::uint8_t> buffer,
                     const std::source_location& site) {
    const ssize_t got = posix::read(descriptorOf(file), buffer.data(), buffer.size());
    if (got < 0) {
        failLastCall(Operation::Read, site);
    }
    // May be less than the buffer holds, so only 0 means the end to a caller asking for a
    // non-empty buffer.
    return static_cast<std::size_t>(got);
}

void closeFile(FileHandle file, const std::source_location& site) {
    if (posix::close(descriptorOf(file)) != 0) {
        failLastCall(Operation::Other, site);
    }
}

std::string_view fileNamePart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // Without a slash the whole path is the name; a path ending in a slash gives an empty one.
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool endsInDirectorySeparator(std::string_view path) {
    return path.ends_with('/');
}

std::string fileNameFromText(std::string_view text) {
    std::string name = cp437ToUtf8(text);
    // Replacing single bytes cannot damage a glyph, because multi-byte UTF-8 sequences hold no
    // byte below 0x80.
    for (char& character : name) {
        if (character == '/') {
            character = '_';
        }
    }
    return name;
}

} // namespace vrellix
