// The digests of the files seen, and their first paths packed into one text.
#include "listing/first_copies.hpp"

#include <cstring>

namespace vrellix::listing {
namespace {

int hexDigit(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    return -1;
}

} // namespace

std::size_t FirstCopies::DigestHash::operator()(const Digest& digest) const {
    // A digest's bytes are already as evenly spread as a hash's.
    std::size_t hash = 0;
    std::memcpy(&hash, digest.data(), sizeof hash);
    return hash;
}

std::optional<std::string_view> FirstCopies::firstOf(std::string_view sha256,
                                                     std::string_view file) {
    Digest digest{};
    if (sha256.size() != 2 * digest.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = hexDigit(sha256[2 * i]);
        const int low = hexDigit(sha256[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        digest[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    const auto [entry, added] =
        firsts_.try_emplace(digest, KeptPath{.at = paths_.size(), .size = file.size()});
    if (added) {
        paths_ += file;
        return std::nullopt;
    }
    return std::string_view(paths_).substr(entry->second.at, entry->second.size);
}

} // namespace vrellix::listing
