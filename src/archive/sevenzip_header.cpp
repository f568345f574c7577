// The 7z signature header and the description of a compressed header: property identifiers
// and numbers as the 7z format writes them (a number's first byte says by its leading one bits
// how many little-endian bytes follow).
#include "archive/sevenzip_header.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

namespace vrellix::archive {
namespace {

constexpr std::array<std::uint8_t, 6> SIGNATURE = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};

// Property identifiers.
constexpr std::uint64_t END = 0x00;
constexpr std::uint64_t HEADER = 0x01;
constexpr std::uint64_t PACK_INFO = 0x06;
constexpr std::uint64_t UNPACK_INFO = 0x07;
constexpr std::uint64_t SIZE = 0x09;
constexpr std::uint64_t CRC = 0x0A;
constexpr std::uint64_t FOLDER = 0x0B;
constexpr std::uint64_t UNPACK_SIZE = 0x0C;
constexpr std::uint64_t ENCODED_HEADER = 0x17;

// Far more than a compressed header ever has; keeps a hostile count from making the walk long.
constexpr std::uint64_t MOST_ITEMS = 64;

// Folds from the last byte down, so the first ends up lowest: 0x34, 0x12 gives 0x12, then 0x1234.
// A span longer than eight bytes would lose its highest ones; callers pass eight.
std::uint64_t littleEndian(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i > 0; --i) {
        value = value << 8 | bytes[i - 1];
    }
    return value;
}

// Reads forward only, with at_ never beyond the end of bytes_. A failed read may leave the
// position partway through an item, so callers give up the whole walk on the first failure.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::optional<std::uint8_t> byte() {
        if (at_ >= bytes_.size()) {
            return std::nullopt;
        }
        return bytes_[at_++];
    }

    // Takes one more byte for each leading one bit, lowest byte first; the bits below the first
    // zero bit become the top of the value. For 0x81 0x05, the 5 is read first, then 0x81 & 0x3F
    // leaves 1, shifted by 8: 256 + 5 = 261.
    std::optional<std::uint64_t> number() {
        const std::optional<std::uint8_t> first = byte();
        if (!first) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        std::uint8_t mask = 0x80;
        for (unsigned i = 0; i < 8; ++i) {
            if ((*first & mask) == 0) {
                const std::uint64_t high = *first & (mask - 1U);
                return value | high << (8 * i);
            }
            const std::optional<std::uint8_t> next = byte();
            if (!next) {
                return std::nullopt;
            }
            value |= std::uint64_t{*next} << (8 * i);
            mask = static_cast<std::uint8_t>(mask >> 1);
        }
        // The first byte was 0xFF: all eight following bytes are the value, and it has no bits of
        // its own to add.
        return value;
    }

    bool skip(std::uint64_t count) {
        // Compares with what is left instead of adding to at_, since a huge count could wrap the
        // sum round and pass.
        if (count > bytes_.size() - at_) {
            return false;
        }
        at_ += static_cast<std::size_t>(count);
        return true;
    }

    // A CRC list of count items: "all defined", else a bit for each, then four bytes a defined
    // one.
    bool skipDigests(std::uint64_t count) {
        const std::optional<std::uint8_t> allDefined = byte();
        if (!allDefined) {
            return false;
        }
        std::uint64_t defined = count;
        if (*allDefined == 0) {
            defined = 0;
            // One byte of bits serves up to eight items, so nine items take two bytes.
            for (std::uint64_t i = 0; i < count; i += 8) {
                const std::optional<std::uint8_t> bits = byte();
                if (!bits) {
                    return false;
                }
                defined += static_cast<std::uint64_t>(std::popcount(*bits));
            }
        }
        // Cannot overflow, as callers bound count by MOST_ITEMS first.
        return skip(defined * 4);
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Nothing here adds to the header's size; the values are read only to bring the cursor just past
// the END of this block. The stream count is kept because it says how many sizes and digests
// follow.
bool skipPackInfo(Cursor& cursor) {
    const auto position = cursor.number();
    const auto streams = cursor.number();
    if (!position || !streams || *streams > MOST_ITEMS) {
        return false;
    }
    while (true) {
        const auto id = cursor.number();
        if (!id) {
            return false;
        }
        if (*id == END) {
            return true;
        }
        if (*id == SIZE) {
            for (std::uint64_t i = 0; i < *streams; ++i) {
                if (!cursor.number()) {
                    return false;
                }
            }
        } else if (*id != CRC || !cursor.skipDigests(*streams)) {
            return false;
        }
    }
}

// A folder's coders; gives the number of streams it unpacks to.
std::optional<std::uint64_t> folderOutputs(Cursor& cursor) {
    const auto coders = cursor.number();
    if (!coders || *coders == 0 || *coders > MOST_ITEMS) {
        return std::nullopt;
    }
    std::uint64_t inputs = 0;
    std::uint64_t outputs = 0;
    for (std::uint64_t i = 0; i < *coders; ++i) {
        const auto flags = cursor.byte();
        constexpr std::uint8_t ID_SIZE = 0x0F;
        constexpr std::uint8_t COMPLEX = 0x10;
        constexpr std::uint8_t PROPERTIES = 0x20;
        constexpr std::uint8_t ALTERNATIVES = 0x80; // never written, not read by any reader
        // The low four bits give the length of the coder's identifier, which is passed over
        // unread: any coder is accepted, as only the stream counts matter.
        if (!flags || (*flags & ALTERNATIVES) != 0 || !cursor.skip(*flags & ID_SIZE)) {
            return std::nullopt;
        }
        // A coder without the COMPLEX flag stores no counts and has one stream each way.
        std::uint64_t in = 1;
        std::uint64_t out = 1;
        if ((*flags & COMPLEX) != 0) {
            const auto inCount = cursor.number();
            const auto outCount = cursor.number();
            if (!inCount || !outCount || *inCount > MOST_ITEMS || *outCount > MOST_ITEMS) {
                return std::nullopt;
            }
            in = *inCount;
            out = *outCount;
        }
        if ((*flags & PROPERTIES) != 0) {
            const auto size = cursor.number();
            if (!size || !cursor.skip(*size)) {
                return std::nullopt;
            }
        }
        inputs += in;
        outputs += out;
    }
    // Keeps both subtractions below from wrapping round to huge loop counts.
    if (outputs == 0 || inputs < outputs - 1) {
        return std::nullopt;
    }
    // Every output but the final one feeds an input, and each such pair is stored as two numbers.
    // Two simple coders have 2 inputs and 2 outputs: one pair, two numbers to pass, and 2 - 1 = 1
    // packed stream.
    const std::uint64_t bindPairs = outputs - 1;
    for (std::uint64_t i = 0; i < bindPairs * 2; ++i) {
        if (!cursor.number()) {
            return std::nullopt;
        }
    }
    const std::uint64_t packed = inputs - bindPairs;
    // A single packed stream has no index stored; reading one would swallow the start of what
    // follows.
    if (packed > 1) {
        for (std::uint64_t i = 0; i < packed; ++i) {
            if (!cursor.number()) {
                return std::nullopt;
            }
        }
    }
    return outputs;
}

// The unpack information: every folder's coders, then the size of each stream they unpack to.
std::optional<std::uint64_t> unpackedTotal(Cursor& cursor) {
    const auto folderId = cursor.number();
    const auto folders = cursor.number();
    const auto external = cursor.byte();
    // An empty optional differs from any value, so a failed read of folderId or external is
    // refused by the same comparisons.
    if (folderId != FOLDER || !folders || *folders == 0 || *folders > MOST_ITEMS || external != 0) {
        return std::nullopt;
    }
    std::uint64_t streams = 0;
    for (std::uint64_t i = 0; i < *folders; ++i) {
        const auto outputs = folderOutputs(cursor);
        if (!outputs) {
            return std::nullopt;
        }
        streams += *outputs;
    }
    if (cursor.number() != UNPACK_SIZE) {
        return std::nullopt;
    }
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < streams; ++i) {
        const auto size = cursor.number();
        // Checked before adding, so that sizes near the 64-bit limit cannot wrap to a small total.
        if (!size || *size > std::numeric_limits<std::uint64_t>::max() - total) {
            return std::nullopt;
        }
        // Counts every output, including those that only feed another coder, so chained coders
        // give more than the final output alone.
        total += *size;
    }
    while (true) {
        const auto id = cursor.number();
        if (!id) {
            return std::nullopt;
        }
        if (*id == END) {
            return total;
        }
        // Digests here go by folder, not by stream, hence the count of folders rather than
        // streams.
        if (*id != CRC || !cursor.skipDigests(*folders)) {
            return std::nullopt;
        }
    }
}

} // namespace

std::optional<SevenZipHeaderPlace> sevenZipHeaderPlace(std::span<const std::uint8_t> start) {
    if (start.size() < SEVEN_ZIP_SIGNATURE_HEADER_SIZE ||
        !std::equal(SIGNATURE.begin(), SIGNATURE.end(), start.begin())) {
        return std::nullopt;
    }
    // Counted from the end of the signature header, so the 32 bytes are added on return: a stored
    // 100 means file offset 132.
    const std::uint64_t offset = littleEndian(start.subspan(12, 8));
    const std::uint64_t size = littleEndian(start.subspan(20, 8));
    constexpr auto FARTHEST = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Keeps the header's end within a signed 64-bit file position. The first test must come first:
    // without it the subtraction in the second could wrap.
    if (offset > FARTHEST - SEVEN_ZIP_SIGNATURE_HEADER_SIZE ||
        size > FARTHEST - SEVEN_ZIP_SIGNATURE_HEADER_SIZE - offset) {
        return std::nullopt;
    }
    return SevenZipHeaderPlace{.offset = SEVEN_ZIP_SIGNATURE_HEADER_SIZE + offset, .size = size};
}

std::optional<std::uint64_t> sevenZipHeaderBytes(std::span<const std::uint8_t> stored,
                                                 std::uint64_t storedSize) {
    // Bytes beyond the stored size belong to no header and are cut off; a description that runs
    // past the bytes given ends as nothing.
    Cursor cursor(
        stored.first(static_cast<std::size_t>(std::min<std::uint64_t>(stored.size(), storedSize))));
    const auto kind = cursor.number();
    if (kind == HEADER) {
        return storedSize;
    }
    if (kind != ENCODED_HEADER) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> total;
    while (true) {
        const auto id = cursor.number();
        if (!id) {
            return std::nullopt;
        }
        if (*id == END) {
            // Still empty when no unpack information came before END, so such a description gives
            // nothing rather than zero.
            return total;
        }
        if (*id == PACK_INFO) {
            if (!skipPackInfo(cursor)) {
                return std::nullopt;
            }
        } else if (*id == UNPACK_INFO && !total) {
            // A second block of unpack information is refused by the condition above, even after a
            // total of zero, so the first sum is never replaced.
            total = unpackedTotal(cursor);
            if (!total) {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    }
}

} // namespace vrellix::archive
