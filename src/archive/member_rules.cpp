// The name rules of archive members.
#include "archive/member_rules.hpp"

namespace vrellix::archive {

bool isReplayMemberName(std::string_view name) {
    constexpr std::string_view SUFFIX = ".rpl";
    if (name.size() < SUFFIX.size()) {
        return false;
    }
    const std::string_view ending = name.substr(name.size() - SUFFIX.size());
    for (std::size_t i = 0; i < SUFFIX.size(); ++i) {
        const char character = ending[i];
        const char lower = character >= 'A' && character <= 'Z'
                               ? static_cast<char>(character - 'A' + 'a')
                               : character;
        if (lower != SUFFIX[i]) {
            return false;
        }
    }
    return true;
}

bool isHiddenMember(std::string_view name) {
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = name.find('/', start);
        const std::string_view component = name.substr(start, slash - start);
        if (slash == std::string_view::npos) {
            return component.starts_with('.');
        }
        if (component == "__MACOSX") {
            return true;
        }
        start = slash + 1;
    }
}

} // namespace vrellix::archive
