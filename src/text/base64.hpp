// Base64 (RFC 4648, with padding): the bytes of a name that is no UTF-8, for a reader to get
// them back exactly. Pure text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vrellix {

inline std::string base64(std::string_view bytes) {
    constexpr std::string_view DIGITS =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << 16;
        if (left > 1) {
            group |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1])) << 8;
        }
        if (left > 2) {
            group |= static_cast<std::uint8_t>(bytes[i + 2]);
        }
        text += DIGITS[(group >> 18) & 0x3F];
        text += DIGITS[(group >> 12) & 0x3F];
        text += left > 1 ? DIGITS[(group >> 6) & 0x3F] : '=';
        text += left > 2 ? DIGITS[group & 0x3F] : '=';
    }
    return text;
}

} // namespace vrellix
