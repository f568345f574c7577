// The scratch directory with mkdtemp, which makes it new and readable by its owner alone, so
// that nobody else can place a link where the library will open a file by name.
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "spreadsheet/scratch_directory.hpp"
#include "system/failure_posix.hpp"
#include "system/process.hpp"

namespace vrellix::spreadsheet {
namespace {

constexpr std::string_view DEFAULT_PARENT = "/tmp";
constexpr std::string_view NAME_PATTERN = "vrellix-xlsx-XXXXXX";
constexpr int STANDARD_OUTPUT = 1;
constexpr int STANDARD_ERROR = 2;
constexpr int FIRST_SPARE_DESCRIPTOR = 3;
// Descriptors a workbook's writing needs besides one a sheet: the workbook's own temporary
// files and ZIP file, made one at a time as it is closed, the finished file read back, and room
// for the C library.
constexpr std::size_t DESCRIPTORS_BESIDE_SHEETS = 16;
constexpr std::size_t DESCRIPTORS_WHEN_UNCOUNTED = 64;

// See temporaryFileError(). The writer runs on one thread at a time.
int lastTemporaryFileError = 0;

// The descriptors the process holds now, or a generous guess where it cannot list them.
std::size_t descriptorsInUse() {
    DIR* directory = ::opendir("/proc/self/fd");
    if (directory == nullptr) {
        return DESCRIPTORS_WHEN_UNCOUNTED;
    }
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(directory)) {
        count += entry->d_name[0] == '.' ? 0 : 1;
    }
    ::closedir(directory);
    return count > 0 ? count - 1 : 0; // the listing's own
}

} // namespace

OpenFilesRoom::OpenFilesRoom(std::size_t sheets) {
    const std::size_t needed = descriptorsInUse() + sheets + DESCRIPTORS_BESIDE_SHEETS;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return;
    }
    before_ = limit.rlim_cur;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) {
        met_ = true;
        return;
    }
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY
                          ? static_cast<rlim_t>(needed)
                          : std::min(limit.rlim_max, static_cast<rlim_t>(needed));
    raised_ = ::setrlimit(RLIMIT_NOFILE, &raised) == 0;
    met_ = raised_ && raised.rlim_cur >= needed;
}

OpenFilesRoom::~OpenFilesRoom() {
    if (raised_) {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
            limit.rlim_cur = static_cast<rlim_t>(before_);
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    }
}

int temporaryFileError() {
    return lastTemporaryFileError;
}

void forgetTemporaryFileError() {
    lastTemporaryFileError = 0;
}

} // namespace vrellix::spreadsheet

// libxlsxwriter makes each of its temporary files with tmpfileplus, of the copy of it that it
// holds, which tries $TMPDIR, /tmp and the working directory in turn when the directory it is
// given fails (as it does once the process is out of descriptors): files outside the private
// scratch directory, where another user's links could lead them. This definition takes the
// place of the library's: the static archive's is then not linked (this file is, for the
// scratch directory, before the library's archive is searched), and the shared library calls it
// through its table of imported functions, as the program's own definition comes first. It
// makes the file in the directory given or nowhere, and keeps why it could not.
extern "C" FILE* tmpfileplus(const char* dir, const char* prefix, char** pathname, int keep) {
    static unsigned made = 0;
    std::array<char, PATH_MAX> name{};
    int descriptor = -1;
    errno = dir == nullptr ? EINVAL : 0;
    // The directory is the writer's own (mode 0700): nobody else makes names in it.
    while (dir != nullptr && descriptor < 0) {
        const int length = std::snprintf(name.data(), name.size(), "%s/%s%u", dir,
                                         prefix != nullptr ? prefix : "tmp.", ++made);
        if (length < 0 || static_cast<std::size_t>(length) >= name.size()) {
            errno = ENAMETOOLONG;
            break;
        }
        descriptor = ::open(name.data(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (descriptor < 0 && errno != EEXIST) {
            break;
        }
    }
    FILE* file = descriptor < 0 ? nullptr : ::fdopen(descriptor, "w+b");
    if (descriptor >= 0 && file == nullptr) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
    }
    if (descriptor >= 0 && (keep == 0 || file == nullptr)) {
        const int error = errno;
        ::unlink(name.data());
        errno = error;
    }
    if (file != nullptr && pathname != nullptr) {
        *pathname = ::strdup(name.data());
    }
    if (file == nullptr) {
        vrellix::spreadsheet::lastTemporaryFileError = errno != 0 ? errno : EIO;
    }
    return file;
}

namespace vrellix::spreadsheet {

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

ScratchFile::~ScratchFile() {
    if (native_ >= 0) {
        ::close(static_cast<int>(native_));
    }
}

std::optional<Failure> ScratchFile::open(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return failureFromErrno(errno, Operation::Read);
    }
    native_ = descriptor;
    struct stat entry {};
    if (::fstat(descriptor, &entry) != 0) {
        return failureFromErrno(errno, Operation::Read);
    }
    size_ = entry.st_size > 0 ? static_cast<std::uint64_t>(entry.st_size) : 0;
    return std::nullopt;
}

std::optional<Failure> ScratchFile::readAt(std::uint64_t offset, std::span<std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(static_cast<int>(native_), bytes.data() + done,
                                    bytes.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR && !interruptRequested()) {
            continue;
        }
        if (got <= 0) {
            return failureFromErrno(got < 0 ? errno : EIO, Operation::Read);
        }
        done += static_cast<std::size_t>(got);
    }
    return std::nullopt;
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
