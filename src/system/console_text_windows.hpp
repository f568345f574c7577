// Text for a console window on Windows, shared by the standard streams and the end of a run by
// Ctrl-C: UTF-8 through WriteConsoleW, so that it shows as glyphs whatever the console's code
// page.
#pragma once

#include <string_view>

#include <windows.h>

namespace vrellix {

bool isConsole(HANDLE handle);

// Writes all of utf8; false with lastError set when a write fails.
bool writeConsoleText(HANDLE console, std::string_view utf8, DWORD& lastError);

} // namespace vrellix
