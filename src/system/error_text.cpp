// Error texts on every platform: the tool's table first, the system's text for the rest.
#include "system/error_text.hpp"

#include "system/tool_errors.hpp"

namespace vrellix {

std::string errorText(int number) {
    if (const auto text = toolErrorText(number)) {
        return std::string(*text);
    }
    return systemErrorText(number);
}

} // namespace vrellix
