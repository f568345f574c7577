// UTF-8 and UTF-16 text on Windows: names and console text pass to the wide API in UTF-16.
#include "text/wide_text_windows.hpp"

#include <array>
#include <cstddef>

#include "text/utf8.hpp"

namespace vrellix {
namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

void appendUtf8(std::string& text, char32_t code) {
    std::array<char, MAX_UTF8_BYTES> bytes{};
    text.append(bytes.data(), encodeUtf8(code, bytes.data()));
}

void appendUtf16(std::wstring& text, char32_t code) {
    if (code < 0x10000) {
        text += static_cast<wchar_t>(code);
    } else {
        code -= 0x10000;
        text += static_cast<wchar_t>(0xD800 + (code >> 10));
        text += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
    }
}

// The code point that starts utf8 and the bytes it takes, or U+FFFD for one byte.
char32_t decodeUtf8(std::string_view utf8, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(utf8[0]);
    length = 1;
    if (lead < 0x80) {
        return lead;
    }
    std::size_t tail = 0;
    char32_t code = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        tail = 1;
        code = lead & 0x1FU;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        tail = 2;
        code = lead & 0x0FU;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        tail = 3;
        code = lead & 0x07U;
        smallest = 0x10000;
    } else {
        return REPLACEMENT_CHARACTER;
    }
    if (utf8.size() <= tail) {
        return REPLACEMENT_CHARACTER;
    }
    for (std::size_t i = 1; i <= tail; ++i) {
        const auto next = static_cast<unsigned char>(utf8[i]);
        if ((next & 0xC0) != 0x80) {
            return REPLACEMENT_CHARACTER;
        }
        code = (code << 6) | (next & 0x3FU);
    }
    if (code < smallest || code > 0x10FFFF) {
        return REPLACEMENT_CHARACTER;
    }
    length = tail + 1;
    return code;
}

} // namespace

std::wstring wideFromUtf8(std::string_view utf8) {
    std::wstring wide;
    wide.reserve(utf8.size());
    while (!utf8.empty()) {
        std::size_t length = 0;
        appendUtf16(wide, decodeUtf8(utf8, length));
        utf8.remove_prefix(length);
    }
    return wide;
}

std::string utf8FromWide(std::wstring_view wide) {
    std::string utf8;
    utf8.reserve(wide.size() * 3);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t code = wide[i];
        const bool high = code >= 0xD800 && code <= 0xDBFF;
        if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (wide[i + 1] - 0xDC00U);
            ++i;
        }
        appendUtf8(utf8, code);
    }
    return utf8;
}

} // namespace vrellix
