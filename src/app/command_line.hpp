// The command-line words and the lookups on them. Word 1 is always the replay name; the options
// may stand anywhere and are matched exactly.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vrellix {

// The program's arguments in order; the word at index i is word i + 1.
using CommandLine = std::span<const std::string_view>;

// Position 1..n of the first word equal to word (same bytes, case matters), or 0.
int findArgument(CommandLine words, std::string_view word);

// Word 1, with ".rpl" appended when it has no "." anywhere; empty without words.
std::string replayName(CommandLine words);

} // namespace vrellix
