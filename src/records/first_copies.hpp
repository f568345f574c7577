// The first replay of each file's bytes: fed the records in input order, it tells a copy from
// the first of its bytes by the files' SHA-256, so that "duplicate_of" is the same whatever the
// number of workers and the order of the output. It keeps the 32 bytes of each distinct digest
// in one open-addressed table, and the first path of each in one text: never a string of a
// path for every record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrellix::records {

using FileDigest = std::array<std::uint8_t, 32>;

// The digest of 64 hex digits, as records hold it; nothing for any other text.
std::optional<FileDigest> digestFromHex(std::string_view hex);

class FirstCopies {
public:
    // pathsStay: the paths given outlive this table (records kept for sorting), and only
    // views of them are kept; otherwise each first path is copied.
    explicit FirstCopies(bool pathsStay = false) : pathsStay_(pathsStay) {}

    // The path of the first replay fed with this digest, or nothing when this one is the
    // first: then its path is kept. A copied text lives until the next call.
    std::optional<std::string_view> firstOf(const FileDigest& digest, std::string_view file);

private:
    static constexpr std::uint32_t UNUSED = UINT32_MAX; // a path's size no path has

    struct Slot {
        FileDigest digest{};
        std::uint64_t pathAt = 0; // in paths_, or the address of a path that stays
        std::uint32_t pathSize = UNUSED;
    };

    void grow();

    std::vector<Slot> slots_; // a power of two of them, at most three quarters used
    std::size_t used_ = 0;
    bool pathsStay_;
    std::string paths_; // every first path, one after the other
};

} // namespace vrellix::records
