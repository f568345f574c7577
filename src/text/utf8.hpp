// UTF-8: the form of one code point, for text the tool draws or passes to the system, and the
// one reading of UTF-8 that decides what is well-formed and what a reader replaces. Pure text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vrellix {

inline constexpr std::size_t MAX_UTF8_BYTES = 4;
inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Writes code as UTF-8 to out (one to four bytes) and returns the number of bytes written.
constexpr std::size_t encodeUtf8(char32_t code, char* out) {
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

// Surrogates (U+D800-U+DFFF) are no UTF-8, but Windows allows unpaired ones in file names, and
// its names keep them through UTF-8 as three bytes each.
enum class Surrogates : std::uint8_t { Refused, Kept };

// What the bytes at the start of a text hold.
struct Utf8Sequence {
    char32_t code = REPLACEMENT_CHARACTER; // U+FFFD when they are no UTF-8
    // The bytes of the sequence; when they are no UTF-8, the bytes of the longest start that
    // could still have become a sequence (at least one), which a reader replaces by one U+FFFD,
    // as Unicode recommends and JSON libraries do.
    std::size_t length = 0;
    bool wellFormed = false;
};

// The sequence at the start of a text that is not empty: the shortest form of a code point up
// to U+10FFFF, never an overlong form, a stray continuation byte or a cut sequence.
constexpr Utf8Sequence decodeUtf8(std::string_view text,
                                  Surrogates surrogates = Surrogates::Refused) {
    const auto lead = static_cast<std::uint8_t>(text[0]);
    if (lead < 0x80) {
        return {.code = lead, .length = 1, .wellFormed = true};
    }
    std::size_t length = 0;
    std::uint8_t lowestSecond = 0x80;
    std::uint8_t highestSecond = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowestSecond = lead == 0xE0 ? 0xA0 : 0x80; // no overlong form
        if (lead == 0xED && surrogates == Surrogates::Refused) {
            highestSecond = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowestSecond = lead == 0xF0 ? 0x90 : 0x80;  // no overlong form
        highestSecond = lead == 0xF4 ? 0x8F : 0xBF; // nothing beyond U+10FFFF
    } else {
        return {.length = 1};
    }
    char32_t code = lead & (0x7FU >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (i == text.size()) {
            return {.length = i};
        }
        const auto next = static_cast<std::uint8_t>(text[i]);
        if (next < (i == 1 ? lowestSecond : 0x80) || next > (i == 1 ? highestSecond : 0xBF)) {
            return {.length = i};
        }
        code = (code << 6) | (next & 0x3FU);
    }
    return {.code = code, .length = length, .wellFormed = true};
}

constexpr bool isUtf8(std::string_view text) {
    while (!text.empty()) {
        const Utf8Sequence sequence = decodeUtf8(text);
        if (!sequence.wellFormed) {
            return false;
        }
        text.remove_prefix(sequence.length);
    }
    return true;
}

// The text as it stands when it is UTF-8; otherwise each part that is not as one U+FFFD.
inline std::string validUtf8(std::string_view text) {
    std::string valid;
    valid.reserve(text.size());
    while (!text.empty()) {
        const Utf8Sequence sequence = decodeUtf8(text);
        if (sequence.wellFormed) {
            valid.append(text.substr(0, sequence.length));
        } else {
            valid += "\xEF\xBF\xBD";
        }
        text.remove_prefix(sequence.length);
    }
    return valid;
}

} // namespace vrellix
