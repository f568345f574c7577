// The picture of a board's times: an inline SVG histogram of its entries' finished times (a
// driver's best each) with the best one marked, the time axis in minutes and seconds, the
// count axis in drivers. Formatting only; its texts are the tool's own.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vrellix::webpage {

// Appends the <svg> element for times (hundredths, any order, at least one). titleId names its
// accessible title, unique on the page.
void appendTimeChart(std::string& out, std::span<const unsigned> times, std::string_view titleId);

} // namespace vrellix::webpage
