// The 16 colours of the PC text palette as a screen shows them, by palette number: the colours
// of the page's swatches, the same numbers the terminal samples are drawn in. Pure data.
#pragma once

#include <array>
#include <string_view>

namespace vrellix::webpage {

inline constexpr std::array<std::string_view, 16> PALETTE_RGB = {
    "#000000", // 0 black
    "#0000AA", // 1 blue
    "#00AA00", // 2 green
    "#00AAAA", // 3 cyan
    "#AA0000", // 4 red
    "#AA00AA", // 5 magenta
    "#AA5500", // 6 brown
    "#AAAAAA", // 7 light grey
    "#555555", // 8 dark grey
    "#5555FF", // 9 light blue
    "#55FF55", // 10 light green
    "#55FFFF", // 11 light cyan
    "#FF5555", // 12 light red
    "#FF55FF", // 13 light magenta
    "#FFFF55", // 14 yellow
    "#FFFFFF", // 15 white
};

// Only the low four bits count, as on the PC and in the terminal's samples.
constexpr unsigned paletteIndex(int paletteNumber) {
    return static_cast<unsigned>(paletteNumber) & 0x0FU;
}

} // namespace vrellix::webpage
