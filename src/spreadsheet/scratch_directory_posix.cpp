// The scratch directory with mkdtemp, which makes it new and readable by its owner alone, so
// that nobody else can place a link where the library will open a file by name.
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "spreadsheet/scratch_directory.hpp"
#include "system/failure_posix.hpp"

namespace vrellix::spreadsheet {
namespace {

constexpr std::string_view DEFAULT_PARENT = "/tmp";
constexpr std::string_view NAME_PATTERN = "vrellix-xlsx-XXXXXX";
constexpr std::size_t READ_CHUNK = 65536;
constexpr int STANDARD_OUTPUT = 1;
constexpr int STANDARD_ERROR = 2;
constexpr int FIRST_SPARE_DESCRIPTOR = 3;

} // namespace

std::optional<Failure> ScratchDirectory::create() {
    const char* parent = std::getenv("TMPDIR");
    std::string pattern(parent != nullptr && *parent != '\0' ? parent : DEFAULT_PARENT);
    if (!pattern.ends_with('/')) {
        pattern += '/';
    }
    pattern += NAME_PATTERN;
    if (::mkdtemp(pattern.data()) == nullptr) {
        return failureFromErrno(errno, Operation::Other);
    }
    path_ = pattern;
    return std::nullopt;
}

void ScratchDirectory::remove() {
    if (path_.empty()) {
        return;
    }
    if (DIR* directory = ::opendir(path_.c_str())) {
        while (const dirent* entry = ::readdir(directory)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") {
                ::unlink((path_ + "/" + std::string(name)).c_str());
            }
        }
        ::closedir(directory);
    }
    ::rmdir(path_.c_str());
    path_.clear();
}

FileBytes readWholeFile(const std::string& path) {
    FileBytes file;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        file.failure = failureFromErrno(errno, Operation::Read);
        return file;
    }
    struct stat entry {};
    if (::fstat(descriptor, &entry) == 0 && entry.st_size > 0) {
        file.bytes.reserve(static_cast<std::size_t>(entry.st_size));
    }
    for (;;) {
        const std::size_t size = file.bytes.size();
        file.bytes.resize(size + READ_CHUNK);
        const ssize_t got = ::read(descriptor, file.bytes.data() + size, READ_CHUNK);
        if (got <= 0) {
            file.bytes.resize(size);
            if (got < 0) {
                file.failure = failureFromErrno(errno, Operation::Read);
            }
            break;
        }
        file.bytes.resize(size + static_cast<std::size_t>(got));
    }
    if (::close(descriptor) != 0 && !file.failure) {
        file.failure = failureFromErrno(errno, Operation::Other);
    }
    return file;
}

QuietStandardError::QuietStandardError() {
    saved_ = ::fcntl(STANDARD_ERROR, F_DUPFD_CLOEXEC, FIRST_SPARE_DESCRIPTOR);
    if (saved_ < 0) {
        return;
    }
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nothing < 0 || ::dup2(nothing, STANDARD_ERROR) < 0) {
        if (nothing >= 0) {
            ::close(nothing);
        }
        ::close(saved_);
        saved_ = -1;
        return;
    }
    ::close(nothing);
}

QuietStandardError::~QuietStandardError() {
    if (saved_ >= 0) {
        ::dup2(saved_, STANDARD_ERROR);
        ::close(saved_);
    }
}

std::optional<InputFile> standardOutputFile() {
    struct stat entry {};
    if (::fstat(STANDARD_OUTPUT, &entry) != 0) {
        return std::nullopt;
    }
    return InputFile{.native = STANDARD_OUTPUT};
}

int libraryErrorNumber(int errnoValue) {
    return errorNumberFor(errnoValue, Operation::Write);
}

} // namespace vrellix::spreadsheet
