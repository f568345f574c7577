// The name rules of archive members.
#include "archive/member_rules.hpp"

#include "text/letter_case.hpp"

namespace vrellix::archive {

bool isReplayMemberName(std::string_view name) {
    return endsWithInAnyCase(name, ".rpl");
}

// Walks the components from the left, so in "a/.b/c.rpl" the dot of the folder ".b" hides nothing:
// only the last component is tested for it.
bool isHiddenMember(std::string_view name) {
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = name.find('/', start);
        const std::string_view component = name.substr(start, slash - start);
        if (slash == std::string_view::npos) {
            return component.starts_with('.');
        }
        // Reached for folders only; a last component "__MACOSX" has already returned.
        if (component == "__MACOSX") {
            return true;
        }
        start = slash + 1;
    }
}

} // namespace vrellix::archive
