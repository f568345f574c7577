// The first replays in input order that a record's digests point back to, so that
// "duplicate_of" and "same_frames_as" are the same whatever the number of workers and the order
// of the output. Fed the records in input order, it tells a copy from the first of its bytes by
// the files' SHA-256, and the same drive under other bytes (other cars or colours) by the
// SHA-256 of the frames. It keeps the 32 bytes of each distinct digest in open-addressed tables,
// and the first path of each file's bytes in one text, which both tables name: never a string
// of a path for every record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vrellix::records {

using FileDigest = std::array<std::uint8_t, 32>;

// The digest of 64 hex digits, as records hold it; nothing for any other text.
std::optional<FileDigest> digestFromHex(std::string_view hex);

// The paths the tables name, each by a number of 32 bits: views of paths that outlive them, or
// copies packed into one text.
class KeptPaths {
public:
    using Id = std::uint32_t;
    static constexpr Id NONE = 0; // no path: the first kept is 1

    explicit KeptPaths(bool pathsStay) : pathsStay_(pathsStay) {}

    Id keep(std::string_view path);
    // A copied path's view lives until the next keep.
    std::string_view operator[](Id id) const;

private:
    struct Kept {
        std::uint64_t at = 0; // in the text, or the address of a path that stays
        std::uint32_t size = 0;
    };

    bool pathsStay_;
    std::vector<Kept> kept_; // by Id - 1
    std::string text_;       // every path copied, one after the other
};

// Values by digest, in a table probed in order from the place a digest's first bytes give (a
// digest's bytes are as evenly spread as a hash's). A slot is used when its value is given().
template <typename Value>
class DigestTable {
public:
    // The digest's value, and whether it is new: then it is Value{}, and the caller gives it.
    std::pair<Value*, bool> findOrAdd(const FileDigest& digest);

private:
    struct Slot {
        FileDigest digest{};
        Value value{};
    };

    void grow();

    std::vector<Slot> slots_; // a power of two of them, at most three quarters used
    std::size_t used_ = 0;
};

class FirstCopies {
public:
    // pathsStay: the paths given outlive this table (records kept for sorting), and only
    // views of them are kept; otherwise each first path is copied.
    explicit FirstCopies(bool pathsStay = false) : paths_(pathsStay) {}

    // What the replays before this one say of it; a copied text lives until the next call.
    struct Firsts {
        // The first replay of these bytes; nothing when this one is the first.
        std::optional<std::string_view> ofBytes;
        // The first replay of these frames under other bytes: the first of these frames when its
        // bytes differ from these, else the first whose bytes differ from that first one's, once
        // there is one. A byte copy of the first replay of a drive is no drive under other bytes.
        std::optional<std::string_view> ofFrames;
    };

    // frames: the digest of its frames, when they were read whole.
    Firsts firstsOf(const FileDigest& bytes, const std::optional<FileDigest>& frames,
                    std::string_view file);

private:
    // A drive's first replays, each the first of its bytes and so kept by the bytes' table.
    struct Drive {
        KeptPaths::Id first = KeptPaths::NONE;
        KeptPaths::Id firstOfOtherBytes = KeptPaths::NONE; // until a replay of other bytes comes

        bool given() const { return first != KeptPaths::NONE; }
    };

    struct FirstOfBytes {
        KeptPaths::Id first = KeptPaths::NONE;

        bool given() const { return first != KeptPaths::NONE; }
    };

    DigestTable<FirstOfBytes> firstOfBytes_;
    DigestTable<Drive> drives_;
    KeptPaths paths_;
};

} // namespace vrellix::records
