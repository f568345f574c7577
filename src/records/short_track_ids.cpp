// Short ids by the digits a track shares with the tracks before it: only tracks of the same
// first 8 digits are compared, and they are chained in one table by those digits.
#include "records/short_track_ids.hpp"

#include <algorithm>

namespace vrellix::records {
namespace {

// Each new digest gets its digit count once, when it is noted, and keeps it, so of two tracks that
// begin alike the later one has the longer id. Adding parses the hex text, looks for a repeat,
// then measures the digest against its chain; a query only looks up the stored count. Chains link
// by index into the vector, so its growth leaves them valid.
constexpr std::size_t ALL_DIGITS = 64;

std::uint32_t startOf(const FileDigest& digest) {
    return static_cast<std::uint32_t>(digest[0]) << 24U |
           static_cast<std::uint32_t>(digest[1]) << 16U |
           static_cast<std::uint32_t>(digest[2]) << 8U | digest[3];
}

// The hex digits two digests begin with alike.
std::size_t sharedDigits(const FileDigest& a, const FileDigest& b) {
    std::size_t digits = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            // Bytes that differ can still share their high digit: after four equal bytes, 3a
            // against 3b gives 8 + 1 = 9.
            return digits + ((a[i] >> 4U) == (b[i] >> 4U) ? 1 : 0);
        }
        digits += 2;
    }
    return digits;
}

} // namespace

ShortTrackIds::ShortTrackIds(std::span<const std::string> first) {
    for (const std::string& digest : first) {
        note(digest);
    }
}

const ShortTrackIds::Track* ShortTrackIds::find(const FileDigest& digest) const {
    const auto start = byStart_.find(startOf(digest));
    if (start == byStart_.end()) {
        return nullptr;
    }
    for (std::uint32_t at = start->second; at != NONE; at = tracks_[at].nextOfSameStart) {
        if (tracks_[at].digest == digest) {
            return &tracks_[at];
        }
    }
    return nullptr;
}

void ShortTrackIds::note(std::string_view digest) {
    const std::optional<FileDigest> bytes = digestFromHex(digest);
    if (!bytes || find(*bytes) != nullptr) {
        return;
    }
    Track track{.digest = *bytes};
    // The index stored here is the one push_back fills below, so nothing may be appended in
    // between.
    const auto [start, first] =
        byStart_.try_emplace(startOf(*bytes), static_cast<std::uint32_t>(tracks_.size()));
    if (!first) {
        std::size_t digits = SHORT_TRACK_ID_DIGITS;
        for (std::uint32_t at = start->second; at != NONE; at = tracks_[at].nextOfSameStart) {
            // One digit past the longest shared start tells them apart: 9 shared digits give an id
            // of 10.
            digits = std::max(digits, sharedDigits(tracks_[at].digest, *bytes) + 1);
        }
        track.digits = static_cast<std::uint8_t>(std::min(digits, ALL_DIGITS));
        anyLonger_ = anyLonger_ || track.digits > SHORT_TRACK_ID_DIGITS;
        // The new track becomes the chain's head, so it must take the old head's index before that
        // is overwritten.
        track.nextOfSameStart = start->second;
        start->second = static_cast<std::uint32_t>(tracks_.size());
    }
    tracks_.push_back(track);
}

std::size_t ShortTrackIds::digitsOf(std::string_view digest) const {
    // While no id is longer than 8 digits, the text needs no parsing or lookup.
    if (!anyLonger_) {
        return SHORT_TRACK_ID_DIGITS;
    }
    if (const std::optional<FileDigest> bytes = digestFromHex(digest)) {
        if (const Track* track = find(*bytes)) {
            return track->digits;
        }
    }
    return SHORT_TRACK_ID_DIGITS;
}

} // namespace vrellix::records
