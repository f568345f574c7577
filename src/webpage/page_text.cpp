// Escaping for the three places of a page, in one pass over the bytes: well-formed UTF-8 is
// decoded, so that a control or a bidirectional character is known as what it is however it
// is encoded, and anything else is one byte that is no UTF-8.
#include "webpage/page_text.hpp"

#include <cstdint>

#include "text/control_characters.hpp"
#include "text/utf8.hpp"

namespace vrellix::webpage {
namespace {

// One character of the input: its code point and bytes, or a byte that begins no well-formed
// UTF-8 sequence (a stray continuation byte, an overlong form, a surrogate, a cut sequence).
struct Decoded {
    // When wellFormed is false this holds the raw byte, 0 to 255, not a code point, so callers
    // test wellFormed before they judge the code.
    char32_t code = 0;
    std::size_t length = 1;
    bool wellFormed = true;
};

// Needs at < text.size(), since a failed decode reads text[at]. A malformed sequence advances by
// one byte only, so decoding resumes at the very next byte and a valid character after a stray one
// is still found.
Decoded decodeAt(std::string_view text, std::size_t at) {
    const Utf8Sequence sequence = decodeUtf8(text.substr(at));
    if (!sequence.wellFormed) {
        return Decoded{
            .code = static_cast<std::uint8_t>(text[at]), .length = 1, .wellFormed = false};
    }
    return Decoded{.code = sequence.code, .length = sequence.length, .wellFormed = true};
}

constexpr std::string_view UPPER_HEX = "0123456789ABCDEF"; // as code points are named
constexpr std::string_view LOWER_HEX = "0123456789abcdef"; // as JSON writers spell \u escapes

// Writes exactly the given number of digits, highest first, with leading zeros; higher bits are
// dropped, so digits must cover the value. 0x1B with 4 digits shifts by 12, 8, 4 and 0 and gives
// "001B".
void appendHex(std::string& out, std::uint32_t value, int digits, std::string_view alphabet) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += alphabet[(value >> static_cast<unsigned>(shift)) & 0x0FU];
    }
}

enum class Place { Element, Attribute };

constexpr std::string_view NUL_PICTURE = "\u2400";

// The result is already escaped markup: it goes straight to out, as a second pass through
// appendHtml would turn its "&lt;" into "&amp;lt;".
void appendEscapeName(std::string& out, const Decoded& character) {
    if (!character.wellFormed) {
        out += "&lt;0x";
        appendHex(out, character.code, 2, UPPER_HEX);
        out += "&gt;";
    } else if (character.code == 0) {
        out += NUL_PICTURE;
    } else {
        out += "&lt;U+";
        appendHex(out, character.code, 4, UPPER_HEX);
        out += "&gt;";
    }
}

void appendHtml(std::string& out, std::string_view text, Place place) {
    out.reserve(out.size() + text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char byte = text[at];
        switch (byte) {
        case '&':
            out += "&amp;";
            ++at;
            continue;
        case '<':
            out += "&lt;";
            ++at;
            continue;
        case '>':
            out += "&gt;";
            ++at;
            continue;
        case '"':
            out += place == Place::Attribute ? "&quot;" : "\"";
            ++at;
            continue;
        case '\'':
            out += place == Place::Attribute ? "&#39;" : "'";
            ++at;
            continue;
        default:
            break;
        }
        const auto unsignedByte = static_cast<std::uint8_t>(byte);
        // Printable ASCII needs no decoding. DEL (0x7F) is left out on purpose, so that it reaches
        // the isShownAsEscape test below like the other controls.
        if (unsignedByte >= 0x20 && unsignedByte < 0x7F) {
            out += byte;
            ++at;
            continue;
        }
        const Decoded character = decodeAt(text, at);
        // wellFormed comes first: a stray byte 0xE9 has the code 0xE9 and would otherwise be
        // judged as the letter U+00E9 and copied out as invalid UTF-8.
        if (character.wellFormed && !isShownAsEscape(character.code)) {
            out.append(text.substr(at, character.length));
        } else if (place == Place::Element) {
            out += "<span class=\"esc\">";
            appendEscapeName(out, character);
            out += "</span>";
        } else {
            appendEscapeName(out, character);
        }
        at += character.length;
    }
}

} // namespace

// Counts input characters, not what escaping makes of them: "a", a stray 0xFF and a two-byte "é"
// are four bytes but three characters.
std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += decodeAt(text, at).length) {
        ++count;
    }
    return count;
}

std::string shortenedInMiddle(std::string_view text, std::size_t most) {
    const std::size_t count = characterCount(text);
    // Below 3 there is no room for a character on each side of the ellipsis, so the text comes
    // back whole, however long.
    if (count <= most || most < 3) {
        return std::string(text);
    }
    // With most 64 and count 100, head is 31 and tailFrom is 100 - 32 = 68: 31 + 1 + 32 = 64
    // characters. An odd most splits evenly.
    const std::size_t head = (most - 1) / 2;
    const std::size_t tailFrom = count - (most - 1 - head);
    std::size_t headEnd = 0;
    std::size_t tailStart = text.size();
    std::size_t index = 0;
    // Cuts fall only where a decoded character starts, so no UTF-8 sequence is split. The result
    // is still unescaped text.
    for (std::size_t at = 0; at < text.size(); at += decodeAt(text, at).length, ++index) {
        if (index == head) {
            headEnd = at;
        }
        if (index == tailFrom) {
            tailStart = at;
        }
    }
    std::string shortened(text.substr(0, headEnd));
    shortened += "\u2026";
    shortened += text.substr(tailStart);
    return shortened;
}

void appendElementText(std::string& out, std::string_view text) {
    appendHtml(out, text, Place::Element);
}

void appendAttributeValue(std::string& out, std::string_view text) {
    appendHtml(out, text, Place::Attribute);
}

void appendScriptJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t at = 0; at < text.size();) {
        const Decoded character = decodeAt(text, at);
        const char32_t code = character.code;
        if (!character.wellFormed) {
            out += "\\ufffd";
        } else if (code == '"' || code == '\\') {
            out += '\\';
            out += static_cast<char>(code);
        } else if (code < 0x20 || code == '<' || code == '>' || code == '&' || code == 0x2028 ||
                   code == 0x2029) {
            out += "\\u";
            appendHex(out, code, 4, LOWER_HEX);
        } else {
            out.append(text.substr(at, character.length));
        }
        at += character.length;
    }
    out += '"';
}

} // namespace vrellix::webpage
