// An in-memory file that the file layer reads like any other, for decoder tests.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "fileio/file_access.hpp"

namespace vrellix::testing {

// The caller owns the returned handle.
inline FileHandle memoryFile(const std::vector<std::uint8_t>& bytes) {
    const int descriptor = ::memfd_create("replay", MFD_CLOEXEC);
    if (descriptor < 0 ||
        ::write(descriptor, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::lseek(descriptor, 0, SEEK_SET) != 0) {
        throw std::runtime_error("cannot make an in-memory replay");
    }
    return FileHandle{.native = descriptor};
}

class MemoryReplay {
public:
    explicit MemoryReplay(const std::vector<std::uint8_t>& bytes) : handle(memoryFile(bytes)) {}
    MemoryReplay(const MemoryReplay&) = delete;
    MemoryReplay& operator=(const MemoryReplay&) = delete;
    ~MemoryReplay() { ::close(static_cast<int>(handle.native)); }
    FileHandle file() const { return handle; }

private:
    FileHandle handle;
};

} // namespace vrellix::testing
