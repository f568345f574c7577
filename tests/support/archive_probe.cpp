// Reads one archive file through the archive reader, as the listing will, and prints a summary
// of its records (how many, how many with each error) and the largest resident size the process
// reached (Linux's VmHWM, which counts this program alone, not the process it was started
// from); a test runs it to measure the memory that reading takes. archive_probe FILE
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "archive/archive_members.hpp"

namespace {

using namespace vrellix::archive;

class FileSource final : public ArchiveSource {
public:
    explicit FileSource(int descriptor) : descriptor_(descriptor) {}

    SourceRead read(std::span<std::uint8_t> buffer) override {
        const ssize_t got = ::read(descriptor_, buffer.data(), buffer.size());
        if (got < 0) {
            return SourceRead{.size = 0, .error = SourceError{.number = errno}};
        }
        return SourceRead{.size = static_cast<std::size_t>(got), .error = std::nullopt};
    }

    bool canSeek() const override { return true; }

    SourceSeek seek(std::int64_t offset, SeekFrom from) override {
        const int whence = from == SeekFrom::Start     ? SEEK_SET
                           : from == SeekFrom::Current ? SEEK_CUR
                                                       : SEEK_END;
        const off_t position = ::lseek(descriptor_, offset, whence);
        if (position < 0) {
            return SourceSeek{.position = 0, .error = SourceError{.number = errno}};
        }
        return SourceSeek{.position = static_cast<std::uint64_t>(position), .error = std::nullopt};
    }

private:
    int descriptor_;
};

class Count final : public MemberVisitor {
public:
    bool take(const MemberRecord& record) override {
        ++records;
        if (record.errorNumber) {
            ++errors[*record.errorNumber];
            lastSize = record.size.value_or(0);
        }
        return true;
    }
    std::uint64_t records = 0;
    std::uint64_t lastSize = 0;
    std::map<int, std::uint64_t> errors;
};

// The peak resident size in KiB, from /proc/self/status.
long peakResidentKiB() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return -1;
    }
    long peak = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            peak = std::strtol(line + 6, nullptr, 10);
        }
    }
    (void)std::fclose(status);
    return peak;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        (void)std::fputs("usage: archive_probe FILE\n", stderr);
        return 2;
    }
    const int descriptor = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> start(RECOGNITION_BYTES);
    std::size_t have = 0;
    while (have < start.size()) {
        const ssize_t got = ::read(descriptor, start.data() + have, start.size() - have);
        if (got <= 0) {
            break;
        }
        have += static_cast<std::size_t>(got);
    }
    start.resize(have);
    FileSource source(descriptor);
    Count count;
    readArchiveMembers(source, start, recogniseArchive(start), {}, count);
    ::close(descriptor);
    std::printf("records %llu\n", static_cast<unsigned long long>(count.records));
    for (const auto& [number, times] : count.errors) {
        std::printf("error %d %llu\n", number, static_cast<unsigned long long>(times));
    }
    std::printf("last error size %llu\n", static_cast<unsigned long long>(count.lastSize));
    std::printf("peak %ld KiB\n", peakResidentKiB());
    return 0;
}
