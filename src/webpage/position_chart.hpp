// The picture of a season's standings: an inline SVG of the positions of the leading drivers after
// each round, a line a driver labelled with his name. Formatting only; every name passes through
// page_text's escaping.
#pragma once

#include <string>
#include <string_view>

#include "webpage/page_model.hpp"

namespace vrellix::webpage {

// Appends the <svg> element for chart (at least one round and one line). titleId names its
// accessible title, unique on the page.
void appendPositionChart(std::string& out, const PositionChart& chart, std::string_view titleId);

} // namespace vrellix::webpage
