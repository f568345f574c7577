// The text of an error number, for lines and records that name why something failed: the
// tool's own numbers read the same on every system, any other the system's own text.
#pragma once

#include <string>

namespace vrellix {

// The table's text for the tool's own numbers (system/tool_errors.hpp), the system's text for
// any other.
std::string errorText(int number);

// The system's own text of an error number (strerror; FormatMessage on Windows), whatever the
// tool makes of the number.
std::string systemErrorText(int number);

} // namespace vrellix
