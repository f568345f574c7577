// The digests seen, in a table probed in order from the place their first bytes give (a
// digest's bytes are as evenly spread as a hash's), and their first paths packed into one text.
#include "records/first_copies.hpp"

#include <algorithm>
#include <cstring>

namespace vrellix::records {
namespace {

constexpr std::size_t FIRST_SLOTS = 1024;

int hexDigit(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    return -1;
}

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
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = hexDigit(hex[2 * i]);
        const int low = hexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        digest[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return digest;
}

void FirstCopies::grow() {
    std::vector<Slot> old(slots_.empty() ? FIRST_SLOTS : 2 * slots_.size());
    old.swap(slots_);
    for (const Slot& slot : old) {
        if (slot.pathSize == UNUSED) {
            continue;
        }
        std::size_t place = placeOf(slot.digest, slots_.size());
        while (slots_[place].pathSize != UNUSED) {
            place = (place + 1) & (slots_.size() - 1);
        }
        slots_[place] = slot;
    }
}

std::optional<std::string_view> FirstCopies::firstOf(const FileDigest& digest,
                                                     std::string_view file) {
    if (4 * (used_ + 1) > 3 * slots_.size()) {
        grow();
    }
    std::size_t place = placeOf(digest, slots_.size());
    while (slots_[place].pathSize != UNUSED) {
        const Slot& slot = slots_[place];
        if (slot.digest == digest && pathsStay_) {
            // NOLINTNEXTLINE(performance-no-int-to-ptr): the address kept below
            return std::string_view(reinterpret_cast<const char*>(slot.pathAt), slot.pathSize);
        }
        if (slot.digest == digest) {
            return std::string_view(paths_).substr(slot.pathAt, slot.pathSize);
        }
        place = (place + 1) & (slots_.size() - 1);
    }
    // A path is far shorter than 4 GiB; one that is not is kept as long as a size can say.
    const std::string_view kept = file.substr(0, std::min<std::size_t>(file.size(), UNUSED - 1));
    slots_[place] =
        Slot{.digest = digest,
             .pathAt = pathsStay_ ? reinterpret_cast<std::uintptr_t>(kept.data()) : paths_.size(),
             .pathSize = static_cast<std::uint32_t>(kept.size())};
    ++used_;
    if (!pathsStay_) {
        paths_ += kept;
    }
    return std::nullopt;
}

} // namespace vrellix::records
