// The platform-independent half of the digest: its text form.
#include "digest/sha256.hpp"

#include <string_view>

namespace vrellix {

std::string lowerHex(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view DIGITS = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text.push_back(DIGITS[byte >> 4U]);
        text.push_back(DIGITS[byte & 0x0FU]);
    }
    return text;
}

} // namespace vrellix
