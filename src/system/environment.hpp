// The process's environment variables, read as they are. One implementation per platform.
#pragma once

#include <optional>
#include <string>

namespace vrellix {

// The variable's value, or nothing when it is not set.
std::optional<std::string> environmentVariable(const char* name);

} // namespace vrellix
