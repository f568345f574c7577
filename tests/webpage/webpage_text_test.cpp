// The results page's escaping, place by place, and the writer's use of it: every text of a
// model reaches the document only through the escaping of its place.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "webpage/page_text.hpp"
#include "webpage/page_writer.hpp"

namespace vrellix::webpage {
namespace {

// One input with the exact text expected from each of three escapers: element content, attribute
// value and a JSON string inside a script. The json column includes the surrounding quotes, so
// even an empty input gives two characters there. The name is printed when a row fails.
struct EscapeCase {
    std::string_view name;
    std::string_view input;
    std::string_view element;
    std::string_view attribute;
    std::string_view json;
};

// Works by joining adjacent string literals, so the argument has to be a literal. Only the element
// column uses it: an attribute value cannot hold a span, so there the same replacement text stands
// bare.
#define ESC(text) "<span class=\"esc\">" text "</span>"

const EscapeCase ESCAPE_CASES[] = {
    {"plain text is itself", "ROAD1 race-01.rpl", "ROAD1 race-01.rpl", "ROAD1 race-01.rpl",
     "\"ROAD1 race-01.rpl\""},
    {"a script element cannot start or end", "<script>x</script><!--",
     "&lt;script&gt;x&lt;/script&gt;&lt;!--", "&lt;script&gt;x&lt;/script&gt;&lt;!--",
     "\"\\u003cscript\\u003ex\\u003c/script\\u003e\\u003c!--\""},
    {"an attribute cannot be left", "\"><img src=x onerror=f()>",
     "\"&gt;&lt;img src=x onerror=f()&gt;", "&quot;&gt;&lt;img src=x onerror=f()&gt;",
     "\"\\\"\\u003e\\u003cimg src=x onerror=f()\\u003e\""},
    {"single quotes too", "' onmouseover='f()", "' onmouseover='f()", "&#39; onmouseover=&#39;f()",
     "\"' onmouseover='f()\""},
    {"ampersands and backslashes", "a&amp;b\\c", "a&amp;amp;b\\c", "a&amp;amp;b\\c",
     "\"a\\u0026amp;b\\\\c\""},
    {"U+0000 is shown as its picture", std::string_view("F\0TO", 4), "F" ESC("\u2400") "TO",
     "F\u2400TO", "\"F\\u0000TO\""},
    {"C0 controls and DEL are named", "a\nb\tc\x1b\x7F",
     "a" ESC("&lt;U+000A&gt;") "b" ESC("&lt;U+0009&gt;") "c" ESC("&lt;U+001B&gt;")
         ESC("&lt;U+007F&gt;"),
     "a&lt;U+000A&gt;b&lt;U+0009&gt;c&lt;U+001B&gt;&lt;U+007F&gt;",
     "\"a\\u000ab\\u0009c\\u001b\x7F\""},
    {"C1 controls are named", "\xC2\x85\xC2\x9B", ESC("&lt;U+0085&gt;") ESC("&lt;U+009B&gt;"),
     "&lt;U+0085&gt;&lt;U+009B&gt;", "\"\xC2\x85\xC2\x9B\""},
    {"bidirectional controls cannot reorder", "race\u202Elpr.exe \u2066x\u2069 \u200F\u061C",
     "race" ESC("&lt;U+202E&gt;") "lpr.exe " ESC("&lt;U+2066&gt;") "x" ESC(
         "&lt;U+2069&gt;") " " ESC("&lt;U+200F&gt;") ESC("&lt;U+061C&gt;"),
     "race&lt;U+202E&gt;lpr.exe &lt;U+2066&gt;x&lt;U+2069&gt; &lt;U+200F&gt;&lt;U+061C&gt;",
     "\"race\u202Elpr.exe \u2066x\u2069 \u200F\u061C\""},
    {"line and paragraph separators are named", "a\u2028b\u2029",
     "a" ESC("&lt;U+2028&gt;") "b" ESC("&lt;U+2029&gt;"), "a&lt;U+2028&gt;b&lt;U+2029&gt;",
     "\"a\\u2028b\\u2029\""},
    {"code page 437 glyphs and letters stay", "\u263A\u266A\u25D9 \u00E9\u00A0 \U0001F3C1",
     "\u263A\u266A\u25D9 \u00E9\u00A0 \U0001F3C1", "\u263A\u266A\u25D9 \u00E9\u00A0 \U0001F3C1",
     "\"\u263A\u266A\u25D9 \u00E9\u00A0 \U0001F3C1\""},
    {"a byte that is no UTF-8 is named", "bad\xFFname", "bad" ESC("&lt;0xFF&gt;") "name",
     "bad&lt;0xFF&gt;name", "\"bad\\ufffdname\""},
    {"a cut sequence at the end", "end\xE2\x80", "end" ESC("&lt;0xE2&gt;") ESC("&lt;0x80&gt;"),
     "end&lt;0xE2&gt;&lt;0x80&gt;", "\"end\\ufffd\\ufffd\""},
    {"an overlong form of '<' is no '<'", "\xC0\xBC", ESC("&lt;0xC0&gt;") ESC("&lt;0xBC&gt;"),
     "&lt;0xC0&gt;&lt;0xBC&gt;", "\"\\ufffd\\ufffd\""},
    {"a surrogate is no character", "\xED\xA0\x80",
     ESC("&lt;0xED&gt;") ESC("&lt;0xA0&gt;") ESC("&lt;0x80&gt;"),
     "&lt;0xED&gt;&lt;0xA0&gt;&lt;0x80&gt;", "\"\\ufffd\\ufffd\\ufffd\""},
    {"beyond U+10FFFF is no character", "\xF4\x90\x80\x80",
     ESC("&lt;0xF4&gt;") ESC("&lt;0x90&gt;") ESC("&lt;0x80&gt;") ESC("&lt;0x80&gt;"),
     "&lt;0xF4&gt;&lt;0x90&gt;&lt;0x80&gt;&lt;0x80&gt;", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
    {"nothing", "", "", "", "\"\""},
};

#undef ESC

// The escapers append, so each call gets a fresh string; a shared one would carry the previous
// result into the next comparison. EXPECT rather than ASSERT lets the remaining rows run after a
// mismatch.
TEST(PageText, EscapesEachTextForItsPlace) {
    for (const EscapeCase& row : ESCAPE_CASES) {
        std::string element;
        appendElementText(element, row.input);
        EXPECT_EQ(element, row.element) << row.name;
        std::string attribute;
        appendAttributeValue(attribute, row.input);
        EXPECT_EQ(attribute, row.attribute) << row.name;
        std::string json;
        appendScriptJsonString(json, row.input);
        EXPECT_EQ(json, row.json) << row.name;
    }
}

// The markup already in the string has to stay unescaped: only the new text is converted, which
// lets a caller build tags and text in one buffer.
TEST(PageText, AppendsToWhatIsThere) {
    std::string out = "<td>";
    appendElementText(out, "a<b");
    EXPECT_EQ(out, "<td>a&lt;b");
}

// The limit, most, counts characters and includes the ellipsis itself.
struct ShortenCase {
    std::string_view proves;
    std::string_view text;
    std::size_t most;
    std::string_view shown;
};

// The ellipsis takes one character of the limit and the rest is split, with the odd one going to
// the end. With 9 characters and a limit of 8, 7 remain: 3 from the start and 4 from the end. With
// a limit of 4, 3 remain: 1 and 2. Six two-byte letters with a limit of 5 keep 2 and 2, which a
// cut by bytes would not give.
constexpr ShortenCase SHORTEN_CASES[] = {
    {"as many characters as allowed: whole", "abcdefgh", 8, "abcdefgh"},
    {"one more: start, ellipsis, end one longer", "abcdefghi", 8, "abc\u2026fghi"},
    {"characters, not bytes", "\u00e5\u00e5\u00e5\u00e5\u00e5\u00e5", 5,
     "\u00e5\u00e5\u2026\u00e5\u00e5"},
    {"a byte that is no UTF-8 is one character", "\xff\xfe\xfd\xfc\xfb", 4, "\xff\u2026\xfc\xfb"},
    {"an emoji is kept whole", "\U0001F3CEabc\U0001F3CE", 4, "\U0001F3CE\u2026c\U0001F3CE"},
};

TEST(PageText, LongTextsAreShortenedInTheMiddle) {
    for (const ShortenCase& row : SHORTEN_CASES) {
        EXPECT_EQ(shortenedInMiddle(row.text, row.most), row.shown) << row.proves;
        // Checks the bound separately from the exact text, using the library's own count, so that
        // shortening and counting must agree on what one character is.
        EXPECT_LE(characterCount(shortenedInMiddle(row.text, row.most)), row.most) << row.proves;
    }
}

// The source is "sha256-" followed by the base64 of the 32-byte digest, 44 characters with the
// padding sign, the form a Content-Security-Policy hash source takes inside its quotes.
struct HashCase {
    std::string_view text;
    std::string_view source;
};

// SHA-256 digests as sha256sum gives them, in base64.
constexpr HashCase HASH_CASES[] = {
    {"", "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
    {"abc", "sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
};

TEST(PageWriter, PolicyHashesAreBase64Digests) {
    for (const HashCase& row : HASH_CASES) {
        const PolicyHash hash = policyHash(row.text);
        EXPECT_EQ(hash.error, 0);
        EXPECT_EQ(hash.source, row.source) << row.text;
    }
}

// Every text field of a model holds a tag; none of them may reach the document as one.
TEST(PageWriter, EveryTextOfTheModelIsEscaped) {
    // Holds <, >, &, both kinds of quote and a recognisable element name, so the three escaped
    // forms differ from each other and one search for the raw start covers every field that
    // carries it.
    const std::string tag = "<q-x id=\"x\">'&";
    const Cell cell{.text = tag, .key = 1, .swatch = 3};
    const Page page{
        .title = tag,
        .generator = tag,
        .summary = {tag},
        .sections = {Section{
            .heading = tag,
            .details = {tag, tag},
            .chartTimes = std::vector<unsigned>{100, 200},
            .columns = {Column{.heading = tag, .sort = SortKind::Number, .searched = true},
                        Column{.heading = tag, .sort = SortKind::None, .searched = false}},
            .rows = fixedRows(
                {Row{.cells = {cell, cell}, .marks = {Mark{.label = tag, .reason = tag}}}}),
            .notes = true,
        }},
    };
    const WrittenPage written = writePage(page);
    // Has to stop the test on failure: an empty document would satisfy the next check, which looks
    // for the absence of the tag.
    ASSERT_EQ(written.error, 0);
    EXPECT_EQ(written.document.find("<q-x"), std::string::npos);
    // The element form, where both kinds of quote stay as they are. This and the two searches
    // below prove that each form occurs at least once, so the absence of the raw tag cannot come
    // from the text being left out.
    EXPECT_NE(written.document.find("&lt;q-x id=\"x\"&gt;'&amp;"), std::string::npos);
    // The attribute form, with both kinds of quote escaped as well.
    EXPECT_NE(written.document.find("&lt;q-x id=&quot;x&quot;&gt;&#39;&amp;"), std::string::npos);
    EXPECT_NE(written.document.find("\"\\u003cq-x id=\\\"x\\\"\\u003e'\\u0026\""),
              std::string::npos);
}

// A page of many rows goes to its sink in pieces, each row made once as it is written: the
// pieces are the document, and a sink that refuses a piece ends the writing there.
TEST(PageWriter, ManyRowsGoOutInPiecesEachMadeOnce) {
    constexpr std::size_t ROWS = 5000;
    // Counted by reference from inside the row maker, so copies of the section and page still
    // raise this one counter. It has to outlive every write of the page.
    std::size_t made = 0;
    Section section{
        .heading = "Board",
        .details = {},
        .chartTimes = std::nullopt,
        .columns = {Column{.heading = "File", .sort = SortKind::Text}},
        .rows = RowSource{.count = ROWS, .make = [&made](std::size_t index) {
                              ++made;
                              return Row{
                                  .cells = {Cell{.text = "race-" + std::to_string(index) + ".rpl",
                                                 .key = std::nullopt,
                                                 .swatch = std::nullopt}},
                                  .marks = {}};
                          }}};
    const Page page{.title = "Many", .generator = "", .summary = {}, .sections = {section}};
    std::vector<std::string> pieces;
    const PageEnd end = writePage(page, [&pieces](std::string_view piece) {
        // Copies the bytes, since a string_view does not own them and the pieces are compared only
        // after the writing has ended.
        pieces.emplace_back(piece);
        return true;
    });
    ASSERT_EQ(end.error, 0);
    EXPECT_FALSE(end.refused);
    EXPECT_EQ(made, ROWS);
    // With two pieces or fewer the test would say little about writing in parts, so it stops here.
    ASSERT_GT(pieces.size(), 2U);
    std::string joined;
    for (const std::string& piece : pieces) {
        // A piece may run past PAGE_PIECE_BYTES, but not beyond twice that size.
        EXPECT_LE(piece.size(), 2 * PAGE_PIECE_BYTES);
        joined += piece;
    }
    made = 0;
    // The overload that returns a whole document has to give the same bytes as the joined pieces.
    // It makes the rows again, which raises the counter.
    EXPECT_EQ(joined, writePage(page).document);
    // Indexes run from 0 to 4999, so this is the last row, found in its finished cell.
    EXPECT_NE(joined.find("<td>race-4999.rpl</td>"), std::string::npos);

    // Without this reset the counter would still hold the rows of the previous write, and the
    // final comparison with ROWS would fail.
    made = 0;
    std::size_t offered = 0;
    const PageEnd refused = writePage(page, [&offered](std::string_view) {
        ++offered;
        return false;
    });
    EXPECT_TRUE(refused.refused);
    EXPECT_EQ(offered, 1U);
    // Compared with less-than because some rows may be made to fill the first piece before the
    // sink gets to refuse it.
    EXPECT_LT(made, ROWS); // no row made past the refusal
}

} // namespace
} // namespace vrellix::webpage
