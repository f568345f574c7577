// The characters that show nothing of themselves or steer what a reader sees around them: the
// C0 and C1 controls with DEL, the bidirectional controls and the line and paragraph
// separators. One classification for every writer that puts a text of a name or a replay where
// a person reads it (the listing's table and JSON, a results page); what each writer shows in
// their place is its own. Pure text.
#pragma once

namespace vrellix {

// U+0000-U+001F, DEL and U+0080-U+009F: Unicode's category Cc.
constexpr bool isControlCharacter(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

// The marks and embeddings, overrides and isolates that reorder the text around them (the
// "Trojan Source" characters), and the separators that end a line where a terminal or a
// script would not.
constexpr bool isDirectionalOrSeparator(char32_t code) {
    return code == 0x061C || code == 0x200E || code == 0x200F ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// Shown visibly (a glyph, a picture or an escape) wherever a person reads the text.
constexpr bool isShownAsEscape(char32_t code) {
    return isControlCharacter(code) || isDirectionalOrSeparator(code);
}

} // namespace vrellix
