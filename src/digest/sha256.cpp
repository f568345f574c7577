// The platform-independent half of the digest: its text form.
#include "digest/sha256.hpp"

#include <string_view>

namespace vrellix {

std::string lowerHex(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view DIGITS = "0123456789abcdef";
    // Written in place, not pushed back: every record holds three digests.
    std::string text(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[2 * i] = DIGITS[bytes[i] >> 4U];
        text[2 * i + 1] = DIGITS[bytes[i] & 0x0FU];
    }
    return text;
}

} // namespace vrellix
