// An in-memory file that the file layer reads like any other, for decoder tests.
#pragma once

#include <cstdint>
#include <vector>

#include "system/files.hpp"

namespace vrellix::testing {

// A file that holds bytes and goes away when closed; one implementation per platform.
InputFile memoryFile(const std::vector<std::uint8_t>& bytes);
void closeMemoryFile(InputFile file);

class MemoryReplay {
public:
    explicit MemoryReplay(const std::vector<std::uint8_t>& bytes) : handle(memoryFile(bytes)) {}
    MemoryReplay(const MemoryReplay&) = delete;
    MemoryReplay& operator=(const MemoryReplay&) = delete;
    ~MemoryReplay() { closeMemoryFile(handle); }
    InputFile file() const { return handle; }

private:
    InputFile handle;
};

} // namespace vrellix::testing
