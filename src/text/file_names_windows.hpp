// The names Windows keeps for devices, which the file names the tool makes must avoid and the
// replays it reads cannot be.
#pragma once

#include <string_view>

namespace vrellix {

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM and LPT with a digit or a superscript 1, 2 or 3, in
// any case and with any extension.
bool isDeviceName(std::wstring_view fileName);

} // namespace vrellix
