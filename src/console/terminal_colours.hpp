// Escape sequences that draw the PC text palette on a terminal. The PC order differs from the
// terminal's: PC 1 is blue and PC 4 red, 6 is brown (dark yellow), 8-15 are the bright ones.
#pragma once

#include <array>
#include <string_view>

#include "console/palette.hpp"

namespace vrellix {

inline constexpr std::array<std::string_view, palette::COLOURS> TERMINAL_FOREGROUNDS = {
    "\x1b[30m", // 0 black
    "\x1b[34m", // 1 blue
    "\x1b[32m", // 2 green
    "\x1b[36m", // 3 cyan
    "\x1b[31m", // 4 red
    "\x1b[35m", // 5 magenta
    "\x1b[33m", // 6 brown
    "\x1b[37m", // 7 light grey
    "\x1b[90m", // 8 dark grey
    "\x1b[94m", // 9 light blue
    "\x1b[92m", // 10 light green
    "\x1b[96m", // 11 light cyan
    "\x1b[91m", // 12 light red
    "\x1b[95m", // 13 light magenta
    "\x1b[93m", // 14 yellow
    "\x1b[97m", // 15 white
};

// Back to the terminal's own foreground, which is all the tool ever changes.
inline constexpr std::string_view TERMINAL_DEFAULT_FOREGROUND = "\x1b[39m";

// The sequence for a palette number; only the low four bits count, as on the PC.
constexpr std::string_view terminalForeground(int paletteNumber) {
    return TERMINAL_FOREGROUNDS.at(static_cast<unsigned>(paletteNumber) & 0x0FU);
}

} // namespace vrellix
