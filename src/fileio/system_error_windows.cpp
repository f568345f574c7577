// Error numbers for failed Windows calls, and the UTF-8/UTF-16 conversions.
#include "fileio/system_error_windows.hpp"

#include <windows.h>

#include "fileio/failure.hpp"

namespace vrellix {
namespace {

// ERROR_WRITE_PROTECT (19) through ERROR_GEN_FAILURE (31) are the device errors 0-12.
constexpr std::uint32_t FIRST_DEVICE_ERROR = ERROR_WRITE_PROTECT;
constexpr std::uint32_t LAST_DEVICE_ERROR = ERROR_GEN_FAILURE;
// Windows errors 19-31 are shifted onto this base: 19 becomes 150 and 31 becomes 162.
constexpr int DEVICE_ERROR_BASE = 150;

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// The size of the code picks one to four bytes; U+20AC, for instance, becomes E2 82 AC. Surrogates
// are not rejected, so a lone 0xD800 is written as ED A0 80, which decodeUtf8 reads back.
void appendUtf8(std::string& text, char32_t code) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Codes from 0x10000 up need a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose top ten bits
// give D83D and low ten DE00. A lone surrogate takes the first branch unchanged.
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
    // utf8 must not be empty; wideFromUtf8 checks that before each call.
    const auto lead = static_cast<unsigned char>(utf8[0]);
    // Set before any return, so a malformed sequence uses up one byte and decoding resumes at the
    // very next one.
    length = 1;
    if (lead < 0x80) {
        return lead;
    }
    std::size_t tail = 0;
    char32_t code = 0;
    // The lowest code that needs this many bytes, used below to refuse overlong forms: C0 80
    // decodes to 0, which is under 0x80.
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
    // A sequence cut off by the end of the text: E2 82 alone has size 2 and tail 2, so each of its
    // bytes ends up as U+FFFD.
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
    // Surrogate codes pass this test on purpose of the round trip: refusing them would lose the
    // unpaired ones utf8FromWide writes.
    if (code < smallest || code > 0x10FFFF) {
        return REPLACEMENT_CHARACTER;
    }
    length = tail + 1;
    return code;
}

} // namespace

int errorNumberFor(std::uint32_t lastError, Operation operation) {
    if (lastError >= FIRST_DEVICE_ERROR && lastError <= LAST_DEVICE_ERROR) {
        return DEVICE_ERROR_BASE + static_cast<int>(lastError - FIRST_DEVICE_ERROR);
    }
    // Outside a write, a full disk keeps its own Windows number.
    if ((lastError == ERROR_HANDLE_DISK_FULL || lastError == ERROR_DISK_FULL) &&
        operation == Operation::Write) {
        return ERROR_SHORT_WRITE;
    }
    return static_cast<int>(lastError);
}

void failSystemCall(std::uint32_t lastError, Operation operation,
                    const std::source_location& site) {
    failRun(errorNumberFor(lastError, operation), site);
}

void failLastSystemCall(Operation operation, const std::source_location& site) {
    failSystemCall(::GetLastError(), operation, site);
}

std::wstring wideFromUtf8(std::string_view utf8) {
    std::wstring wide;
    // UTF-16 units never outnumber the UTF-8 bytes: one to three bytes give one unit, four give
    // two.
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
    // Three bytes is the most a single unit needs; a surrogate pair takes four for its two units.
    utf8.reserve(wide.size() * 3);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t code = wide[i];
        const bool high = code >= 0xD800 && code <= 0xDBFF;
        // Only a high surrogate directly followed by a low one is joined; any other surrogate goes
        // to appendUtf8 as it is.
        if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step of i skips the
            // low half.
            code = 0x10000 + ((code - 0xD800) << 10) + (wide[i + 1] - 0xDC00U);
            ++i;
        }
        appendUtf8(utf8, code);
    }
    return utf8;
}

} // namespace vrellix
