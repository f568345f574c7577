// Text from replays and paths made safe for the place it goes in a page: element text, a
// double-quoted attribute value, or a JSON string inside a script element. Any bytes come in;
// what goes out is valid UTF-8 that can neither end its place nor reorder what a reader sees.
#pragma once

#include <string>
#include <string_view>

namespace vrellix::webpage {

// Element text. Characters that would be invisible or would steer the display are shown as
// what they are, each in a <span class="esc">: U+0000 as U+2400, the C0 and C1 controls, DEL,
// the bidirectional controls and the line and paragraph separators as "<U+202E>", and a byte
// that is no UTF-8 as "<0xFF>".
void appendElementText(std::string& out, std::string_view text);

// A double-quoted attribute value: the same characters shown the same way, without the span.
void appendAttributeValue(std::string& out, std::string_view text);

// The characters of text as the page shows them one by one: a well-formed UTF-8 sequence each,
// and each byte that begins none.
std::size_t characterCount(std::string_view text);

// The text as it is when it has at most most characters (at least 3), else its start and its
// end with "…" between them, most characters in all: the end of a path says more, so it keeps
// the one more.
std::string shortenedInMiddle(std::string_view text, std::size_t most);

// A JSON string, quotes included, that stays one string inside <script>: "<", ">" and "&" as
// \u003c, \u003e and \u0026, controls and U+2028/U+2029 as \u escapes, and a byte that is no
// UTF-8 as U+FFFD, as the records write it.
void appendScriptJsonString(std::string& out, std::string_view text);

} // namespace vrellix::webpage
