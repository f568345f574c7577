// Command-line lookups.
#include "app/command_line.hpp"

namespace vrellix {

int findArgument(CommandLine words, std::string_view word) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == word) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

std::string replayName(CommandLine words) {
    if (words.empty()) {
        return {};
    }
    std::string name(words.front());
    if (name.find('.') == std::string::npos) {
        name += ".rpl";
    }
    return name;
}

} // namespace vrellix
