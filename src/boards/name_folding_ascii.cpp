// Folding where the build has no utf8proc: the letter case of ASCII alone, so that "anna" and
// "Anna" are still named; accents are not removed.
#include "boards/name_folding.hpp"

namespace vrellix::boards {

std::string foldedName(std::string_view name) {
    std::string folded(name);
    for (char& character : folded) {
        if (character >= 'A' && character <= 'Z') {
            character = static_cast<char>(character - 'A' + 'a');
        }
    }
    return folded;
}

} // namespace vrellix::boards
