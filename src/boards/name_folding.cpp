// Pairs of names that fold to the same, found by sorting the names by their folded form.
#include "boards/name_folding.hpp"

#include <algorithm>
#include <tuple>

namespace vrellix::boards {

// Sorting by folded form puts names that fold alike side by side, so one pass over the runs finds
// each group, and names are compared pairwise only within a run. The pairs view the caller's text,
// which must outlive them.
std::vector<std::pair<std::string_view, std::string_view>>
similarNames(std::span<const std::string_view> names) {
    std::vector<std::pair<std::string, std::string_view>> folded;
    folded.reserve(names.size());
    for (const std::string_view name : names) {
        folded.emplace_back(foldedName(name), name);
    }
    std::sort(folded.begin(), folded.end());
    // A name given twice yields two identical entries, adjacent after the sort; dropping one keeps
    // a name from being paired with itself.
    folded.erase(std::unique(folded.begin(), folded.end()), folded.end());
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    for (std::size_t start = 0; start < folded.size();) {
        std::size_t end = start + 1;
        while (end < folded.size() && folded[end].first == folded[start].first) {
            ++end;
        }
        // A run of one name gives no pair, a run of three gives three.
        for (std::size_t a = start; a < end; ++a) {
            for (std::size_t b = a + 1; b < end; ++b) {
                pairs.emplace_back(std::min(folded[a].second, folded[b].second),
                                   std::max(folded[a].second, folded[b].second));
            }
        }
        start = end;
    }
    // Runs come in folded order, not the names' byte order: "aNNa"/"anna" is found before
    // "BOB"/"bob", yet "BOB" sorts first.
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

} // namespace vrellix::boards
