// The first replay of each file's bytes: fed the records in input order, it tells a copy from
// the first of its bytes by the files' SHA-256, so that "duplicate_of" is the same whatever the
// number of workers and the order of the output. It keeps 32 bytes of digest and the first
// path for each distinct file, never a path of every record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vrellix::listing {

class FirstCopies {
public:
    // The path of the first replay fed with this digest (64 hex digits, as records hold it), or
    // nothing when this one is the first: then its path is kept. The text lives until the next
    // call.
    std::optional<std::string_view> firstOf(std::string_view sha256, std::string_view file);

private:
    using Digest = std::array<std::uint8_t, 32>;
    struct DigestHash {
        std::size_t operator()(const Digest& digest) const;
    };
    struct KeptPath {
        std::size_t at = 0;
        std::size_t size = 0;
    };

    std::unordered_map<Digest, KeptPath, DigestHash> firsts_;
    std::string paths_; // every first path, one after the other
};

} // namespace vrellix::listing
