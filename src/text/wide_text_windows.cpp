// UTF-8 and UTF-16 text on Windows: names and console text pass to the wide API in UTF-16.
#include "text/wide_text_windows.hpp"

#include <array>
#include <cstddef>

#include "text/utf8.hpp"

namespace vrellix {
namespace {

void appendUtf8(std::string& text, char32_t code) {
    std::array<char, MAX_UTF8_BYTES> bytes{};
    text.append(bytes.data(), encodeUtf8(code, bytes.data()));
}

void appendUtf16(std::wstring& text, char32_t code) {
    if (code < 0x10000) {
        text += static_cast<wchar_t>(code);
    } else {
        // The 20 bits left are split in two halves: U+1F600 leaves 0xF600, which gives 0xD83D and
        // 0xDE00.
        code -= 0x10000;
        text += static_cast<wchar_t>(0xD800 + (code >> 10));
        text += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
    }
}

} // namespace

std::wstring wideFromUtf8(std::string_view utf8) {
    std::wstring wide;
    wide.reserve(utf8.size());
    while (!utf8.empty()) {
        // Kept lets a three-byte surrogate through as one unit; a malformed piece gives U+FFFD and
        // a length of at least one, so the loop advances.
        const Utf8Sequence sequence = decodeUtf8(utf8, Surrogates::Kept);
        appendUtf16(wide, sequence.code);
        utf8.remove_prefix(sequence.length);
    }
    return wide;
}

std::string utf8FromWide(std::wstring_view wide) {
    std::string utf8;
    // Three bytes per unit suffice, as a surrogate pair takes four for its two units.
    utf8.reserve(wide.size() * 3);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t code = wide[i];
        const bool high = code >= 0xD800 && code <= 0xDBFF;
        // An unpaired surrogate skips this step and becomes three bytes, which wideFromUtf8 turns
        // back into the same unit.
        if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (wide[i + 1] - 0xDC00U);
            ++i;
        }
        appendUtf8(utf8, code);
    }
    return utf8;
}

} // namespace vrellix
