// Drivers' names that a person would take for one: equal once their letter case is folded and
// their accents are removed. Text only; the folding itself is utf8proc's
// (name_folding_utf8proc.cpp).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vrellix::boards {

// The name case-folded and without its marks (accents): "José" and "JOSE" give the same. A name
// that is no UTF-8 is its own bytes.
std::string foldedName(std::string_view name);

// Of distinct names, each pair that folds to the same, the first of each pair before the second
// in byte order, the pairs in that order too.
std::vector<std::pair<std::string_view, std::string_view>>
similarNames(std::span<const std::string_view> names);

} // namespace vrellix::boards
