// The pieces both charts of the page are drawn with.
#include "webpage/svg_parts.hpp"

#include <array>
#include <charconv>

#include "webpage/page_text.hpp"

namespace vrellix::webpage {

// Rounds to one decimal through to_chars, which ignores the locale, so the decimal mark is a point
// as SVG requires: 12.04 becomes "12.0" and leaves as "12".
void appendSvgNumber(std::string& out, double value) {
    std::array<char, 32> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                      std::chars_format::fixed, 1);
    std::string_view text(digits.data(), static_cast<std::size_t>(result.ptr - digits.data()));
    if (text.ends_with(".0")) {
        text.remove_suffix(2);
    }
    out += text;
}

// Only text is escaped; anchor and className go into their attributes as given, so they must be
// plain words without quotes or markup.
void appendSvgText(std::string& out, double x, double y, std::string_view anchor,
                   std::string_view text, std::string_view className) {
    out += "<text x=\"";
    appendSvgNumber(out, x);
    out += "\" y=\"";
    appendSvgNumber(out, y);
    out += "\" text-anchor=\"";
    out += anchor;
    out += '"';
    // An empty className leaves the attribute out altogether.
    if (!className.empty()) {
        out += " class=\"";
        out += className;
        out += '"';
    }
    out += '>';
    appendElementText(out, text);
    out += "</text>";
}

} // namespace vrellix::webpage
