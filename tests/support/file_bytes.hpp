// For the programs that make test, fuzzing and benchmark files: bytes written into a file of
// their own, and a failure said as such, so that a generator never reports files it did not
// write.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>

namespace vrellix::testing {

// True once the file at path holds bytes (made or replaced); false, with the reason on standard
// error, otherwise.
inline bool writeFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    const bool written =
        file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file == nullptr || std::fclose(file) != 0 || !written) {
        std::perror(path.string().c_str());
        return false;
    }
    return true;
}

} // namespace vrellix::testing
