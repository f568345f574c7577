// A track's short id, the start of its block's SHA-256 that the table, the boards' headings and
// the saved track files show: its first 8 hex digits, as git abbreviates, or as many more as it
// takes to tell it from every track noted before it in the run. Tracks are noted in the run's
// order (those of --track first, then the records' in input order), so that every output of a
// run, and every number of workers, give a track the same id. Plain data: no output, no file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/first_copies.hpp"

namespace vrellix::records {

inline constexpr std::size_t SHORT_TRACK_ID_DIGITS = 8;

class ShortTrackIds {
public:
    ShortTrackIds() = default;
    // The tracks noted before any replay's (--track's), in their order.
    explicit ShortTrackIds(std::span<const std::string> first);

    // Notes a track by its digest (64 hex digits, as records hold it); a track noted before
    // keeps its id, and any other text is passed over.
    void note(std::string_view digest);

    // How many digits the track's id has: that of a noted track, or 8.
    std::size_t digitsOf(std::string_view digest) const;
    // The start of digest that is its id.
    std::string_view shortId(std::string_view digest) const {
        return digest.substr(0, digitsOf(digest));
    }

private:
    static constexpr std::uint32_t NONE = UINT32_MAX;

    struct Track {
        FileDigest digest{};
        std::uint32_t nextOfSameStart = NONE; // in tracks_: another of the same first 8 digits
        std::uint8_t digits = SHORT_TRACK_ID_DIGITS;
    };

    const Track* find(const FileDigest& digest) const;

    std::vector<Track> tracks_;
    bool anyLonger_ = false; // whether a track's id has more than 8 digits: seldom so
    // By the first 8 digits: the first track in tracks_ that has them.
    std::unordered_map<std::uint32_t, std::uint32_t> byStart_;
};

} // namespace vrellix::records
