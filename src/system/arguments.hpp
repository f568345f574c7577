// The words the program was started with, as the platform's entry hands them on: in order, in
// UTF-8, without the program's own name. Both the single-replay run and the listing read them.
#pragma once

#include <span>
#include <string_view>

namespace vrellix {

// The word at index i is word i + 1.
using CommandLine = std::span<const std::string_view>;

} // namespace vrellix
