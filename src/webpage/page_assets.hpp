// The fixed style sheet and script of every page, the same texts whatever the page holds.
#pragma once

#include <string>
#include <string_view>

namespace vrellix::webpage {

// The style sheet: the fixed rules and a class per palette colour (".c12"), for the swatches.
std::string pageStyle();

std::string_view pageScript();

} // namespace vrellix::webpage
