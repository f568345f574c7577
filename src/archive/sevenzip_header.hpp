// The size of a 7z archive's header, read from its signature header and the small description of
// a compressed header, before any archive library sees the file: a 7z reader holds the whole
// header in memory, so an archive whose header is too large to hold is refused first. Takes
// bytes, returns what they say; reads nothing itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vrellix::archive {

inline constexpr std::size_t SEVEN_ZIP_SIGNATURE_HEADER_SIZE = 32;

// Where the header lies: offset from the file's start and its stored size.
struct SevenZipHeaderPlace {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The place the signature header (the file's first 32 bytes) names, or nothing when the bytes
// are no 7z signature header or name a place beyond any file.
std::optional<SevenZipHeaderPlace> sevenZipHeaderPlace(std::span<const std::uint8_t> start);

// At most this many bytes of the stored header are needed by sevenZipHeaderBytes.
inline constexpr std::size_t SEVEN_ZIP_HEADER_LOOK = 4096;

// The header's size once unpacked, from its stored bytes (the first SEVEN_ZIP_HEADER_LOOK of
// them, or all when fewer) and its stored size: the stored size for a plain header, the sum of
// the unpacked sizes that a compressed one declares. Nothing when the bytes describe neither.
std::optional<std::uint64_t> sevenZipHeaderBytes(std::span<const std::uint8_t> stored,
                                                 std::uint64_t storedSize);

} // namespace vrellix::archive
