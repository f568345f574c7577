// The pieces both charts of the page are drawn with: coordinates as SVG writes them and a text
// element. Formatting only.
#pragma once

#include <string>
#include <string_view>

namespace vrellix::webpage {

// A coordinate with one decimal at most, without a trailing ".0": "12", "12.5".
void appendSvgNumber(std::string& out, double value);

// <text x y text-anchor [class]>text</text>, the text escaped as an element's.
void appendSvgText(std::string& out, double x, double y, std::string_view anchor,
                   std::string_view text, std::string_view className = "");

} // namespace vrellix::webpage
