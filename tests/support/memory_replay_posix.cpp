// In-memory replays on POSIX: an anonymous memory file.
#include <stdexcept>

#include <sys/mman.h>
#include <unistd.h>

#include "support/memory_replay.hpp"

namespace vrellix::testing {

InputFile memoryFile(const std::vector<std::uint8_t>& bytes) {
    const int descriptor = ::memfd_create("replay", MFD_CLOEXEC);
    // A short write counts as a failure too. The seek back to 0 lets a reader start at the first
    // byte instead of the end.
    if (descriptor < 0 ||
        ::write(descriptor, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::lseek(descriptor, 0, SEEK_SET) != 0) {
        throw std::runtime_error("cannot make an in-memory replay");
    }
    return InputFile{.native = descriptor};
}

// The file has no directory entry, so its memory goes with the last descriptor.
void closeMemoryFile(InputFile file) {
    ::close(static_cast<int>(file.native));
}

} // namespace vrellix::testing
