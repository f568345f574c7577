// Environment variables on POSIX.
#include "system/environment.hpp"
#include "system/posix_calls.hpp"

namespace vrellix {

// Copies the value into a string; a variable set to nothing gives an empty string, not nullopt.
std::optional<std::string> environmentVariable(const char* name) {
    const char* value = posix::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

} // namespace vrellix
