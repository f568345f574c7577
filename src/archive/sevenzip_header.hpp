// What a 7z archive's header declares, read before any archive library sees the file: a 7z
// reader holds the whole header in memory and allocates for every entry, folder and stream it
// declares before it reads one, and it reads a link's target whole, so an archive whose
// declarations would cost more than is bounded here is refused first; and where each entry's
// bytes lie in the data unpacked, so that the work of passing over entries can be counted before
// it is done. Takes bytes, returns what they say; reads nothing itself, unpacks nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vrellix::archive {

inline constexpr std::size_t SEVEN_ZIP_SIGNATURE_HEADER_SIZE = 32;

// The most a header may take once unpacked: the reader holds it whole.
inline constexpr std::uint64_t SEVEN_ZIP_HEADER_LIMIT = std::uint64_t{2} * 1024 * 1024;
// The most entries (files, folders, links), folders of packed data, and streams in them that a
// header may declare: the reader takes about 100 bytes for each entry it declares.
inline constexpr std::uint64_t SEVEN_ZIP_MOST_ENTRIES = 100'000;
// The most memory a coder may declare for its dictionary or model: more than any that 7-Zip's
// own levels use (64 MiB of LZMA dictionary, 192 MiB of PPMd model).
inline constexpr std::uint64_t SEVEN_ZIP_MOST_CODER_MEMORY = std::uint64_t{256} * 1024 * 1024;
// The most that the three side streams of an executable's BCJ2 filter may hold: the reader
// holds them whole.
inline constexpr std::uint64_t SEVEN_ZIP_MOST_SIDE_STREAMS = std::uint64_t{64} * 1024 * 1024;
// The longest link target: the reader holds it whole, and no path is longer.
inline constexpr std::uint64_t SEVEN_ZIP_LONGEST_LINK = std::uint64_t{64} * 1024;

// Where the header lies: offset from the file's start and its stored size.
struct SevenZipHeaderPlace {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The place the signature header (the file's first 32 bytes) names, or nothing when the bytes
// are no 7z signature header or name a place beyond any file.
std::optional<SevenZipHeaderPlace> sevenZipHeaderPlace(std::span<const std::uint8_t> start);

// How a stored header is kept: as it is, or packed into a stream of the archive that one coder
// unpacks (7-Zip packs it with LZMA; with -mhe it is encrypted too, which no reader here can
// undo).
enum class SevenZipStorage { Plain, Packed, Unknown };
enum class SevenZipCoder { Copy, Lzma, Lzma2, Encrypted, Other };

struct SevenZipStoredHeader {
    SevenZipStorage storage = SevenZipStorage::Unknown;
    // When Packed:
    std::uint64_t packedOffset = 0; // from the file's start
    std::uint64_t packedSize = 0;
    std::uint64_t size = 0; // unpacked
    SevenZipCoder coder = SevenZipCoder::Other;
    std::vector<std::uint8_t> properties; // the coder's
};

// At most this many bytes of a stored header that is packed are needed to describe it.
inline constexpr std::size_t SEVEN_ZIP_HEADER_LOOK = 4096;

// What the stored header's bytes (the first SEVEN_ZIP_HEADER_LOOK of them, or all when fewer)
// say of how it is kept. A packed header of more than one coder, or of a chain that ends
// elsewhere, is Unknown.
SevenZipStoredHeader sevenZipStoredHeader(std::span<const std::uint8_t> stored,
                                          std::uint64_t storedSize);

// One entry as the reader gives them, in the header's order: where its bytes lie in the
// unpacked data of its folder.
struct SevenZipEntry {
    std::uint64_t offset = 0; // in the folder's unpacked bytes
    std::uint64_t size = 0;   // 0 for an entry without bytes (a folder, an empty file)
    std::uint32_t folder = 0;
    bool link = false; // a symbolic link: the reader reads its target with its header

    bool operator==(const SevenZipEntry&) const = default;
};

enum class SevenZipVerdict {
    Readable,
    TooManyEntries, // more than SEVEN_ZIP_MOST_ENTRIES of some kind are declared
    Refused, // damaged, or declares what would cost too much to read (a dictionary, a link, ...),
             // or a form no writer makes that readers would read differently
};

struct SevenZipContents {
    SevenZipVerdict verdict = SevenZipVerdict::Refused;
    std::vector<SevenZipEntry> entries; // when Readable
};

// The entries of a plain header (its bytes once unpacked), read as the reader reads them.
SevenZipContents readSevenZipContents(std::span<const std::uint8_t> header);

} // namespace vrellix::archive
