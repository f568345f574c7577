// The digests seen, in tables probed in order from the place their first bytes give, and the
// paths they name packed into one text (or, for paths that stay, their addresses).
#include "records/first_copies.hpp"

#include <algorithm>
#include <cstring>

namespace vrellix::records {
namespace {

constexpr std::size_t FIRST_SLOTS = 1024;

// The value of each hex digit that records write (lower case), and BAD_DIGIT for every other
// byte: a digest is read without a branch for each digit.
constexpr std::uint8_t BAD_DIGIT = 0xF0;
constexpr std::array<std::uint8_t, 256> HEX_DIGITS = [] {
    std::array<std::uint8_t, 256> digits{};
    digits.fill(BAD_DIGIT);
    for (std::uint8_t digit = 0; digit < 10; ++digit) {
        digits.at('0' + digit) = digit;
    }
    for (std::uint8_t digit = 0; digit < 6; ++digit) {
        digits.at('a' + digit) = static_cast<std::uint8_t>(10 + digit);
    }
    return digits;
}();

std::size_t placeOf(const FileDigest& digest, std::size_t slots) {
    std::size_t place = 0;
    std::memcpy(&place, digest.data(), sizeof place);
    return place & (slots - 1);
}

} // namespace

std::optional<FileDigest> digestFromHex(std::string_view hex) {
    FileDigest digest{};
    if (hex.size() != 2 * digest.size()) {
        return std::nullopt;
    }
    std::uint8_t bad = 0;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const std::uint8_t high = HEX_DIGITS[static_cast<std::uint8_t>(hex[2 * i])];
        const std::uint8_t low = HEX_DIGITS[static_cast<std::uint8_t>(hex[2 * i + 1])];
        bad |= high | low;
        digest[i] = static_cast<std::uint8_t>(static_cast<unsigned>(high) << 4U |
                                              (static_cast<unsigned>(low) & 0x0FU));
    }
    if ((bad & BAD_DIGIT) != 0) {
        return std::nullopt;
    }
    return digest;
}

KeptPaths::Id KeptPaths::keep(std::string_view path) {
    // A path is far shorter than 4 GiB; one that is not is kept as long as a size can say.
    const std::string_view kept = path.substr(0, std::min<std::size_t>(path.size(), UINT32_MAX));
    const auto size = static_cast<std::uint32_t>(kept.size());
    if (pathsStay_) {
        kept_.push_back({.at = reinterpret_cast<std::uintptr_t>(kept.data()), .size = size});
    } else {
        kept_.push_back({.at = text_.size(), .size = size});
        text_ += kept;
    }
    return static_cast<Id>(kept_.size()); // never NONE, and fewer than 4 G replays are read
}

std::string_view KeptPaths::operator[](Id id) const {
    const Kept& kept = kept_.at(id - 1);
    if (pathsStay_) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the address kept above
        return {reinterpret_cast<const char*>(kept.at), kept.size};
    }
    return std::string_view(text_).substr(kept.at, kept.size);
}

template <typename Value>
void DigestTable<Value>::grow() {
    std::vector<Slot> old(slots_.empty() ? FIRST_SLOTS : 2 * slots_.size());
    old.swap(slots_);
    for (const Slot& slot : old) {
        if (!slot.value.given()) {
            continue;
        }
        std::size_t place = placeOf(slot.digest, slots_.size());
        while (slots_[place].value.given()) {
            place = (place + 1) & (slots_.size() - 1);
        }
        slots_[place] = slot;
    }
}

template <typename Value>
std::pair<Value*, bool> DigestTable<Value>::findOrAdd(const FileDigest& digest) {
    if (4 * (used_ + 1) > 3 * slots_.size()) {
        grow();
    }
    std::size_t place = placeOf(digest, slots_.size());
    while (slots_[place].value.given()) {
        if (slots_[place].digest == digest) {
            return {&slots_[place].value, false};
        }
        place = (place + 1) & (slots_.size() - 1);
    }
    Slot& slot = slots_[place];
    slot.digest = digest;
    ++used_;
    return {&slot.value, true};
}

FirstCopies::Firsts FirstCopies::firstsOf(const FileDigest& bytes,
                                          const std::optional<FileDigest>& frames,
                                          std::string_view file) {
    Firsts firsts;
    const auto [ofBytes, newBytes] = firstOfBytes_.findOrAdd(bytes);
    if (newBytes) {
        ofBytes->first = paths_.keep(file);
    } else {
        firsts.ofBytes = paths_[ofBytes->first];
    }
    const KeptPaths::Id firstOfBytes = ofBytes->first;
    if (!frames) {
        return firsts;
    }
    // The same bytes have the same frames, so a drive's first replay is the first of its bytes,
    // and so is the first of other bytes: each is named by the kept path of its bytes.
    const auto [drive, newDrive] = drives_.findOrAdd(*frames);
    if (newDrive) {
        drive->first = firstOfBytes;
    } else if (firstOfBytes != drive->first) {
        if (drive->firstOfOtherBytes == KeptPaths::NONE) {
            drive->firstOfOtherBytes = firstOfBytes;
        }
        firsts.ofFrames = paths_[drive->first];
    } else if (drive->firstOfOtherBytes != KeptPaths::NONE) {
        firsts.ofFrames = paths_[drive->firstOfOtherBytes];
    }
    return firsts;
}

} // namespace vrellix::records
