// Text in a colour of the PC palette, for output that reaches a terminal as a stream of bytes
// (the listing's table) rather than through the console: the one place outside the console
// device where the terminal's sequences are put around text.
#pragma once

#include <string>
#include <string_view>

#include "console/terminal_colours.hpp"

namespace vrellix {

// The text in the palette colour, followed by the terminal's own foreground again.
inline std::string colouredText(std::string_view utf8Text, int paletteNumber) {
    std::string coloured(terminalForeground(paletteNumber));
    coloured += utf8Text;
    coloured += TERMINAL_DEFAULT_FOREGROUND;
    return coloured;
}

} // namespace vrellix
