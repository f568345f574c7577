// The 16 colours of the PC text palette, named once by their numbers: the game's colour table,
// the report's samples and the listing's table all pick their colours here. The terminal's
// sequences that draw them are terminal_colours.hpp's, and the console's.
#pragma once

#include <array>
#include <string_view>

namespace vrellix::palette {

inline constexpr int BLACK = 0;
inline constexpr int BLUE = 1;
inline constexpr int GREEN = 2;
inline constexpr int CYAN = 3;
inline constexpr int RED = 4;
inline constexpr int MAGENTA = 5;
inline constexpr int BROWN = 6; // dark yellow
inline constexpr int LIGHT_GREY = 7;
inline constexpr int DARK_GREY = 8;
inline constexpr int LIGHT_BLUE = 9;
inline constexpr int LIGHT_GREEN = 10;
inline constexpr int LIGHT_CYAN = 11;
inline constexpr int LIGHT_RED = 12;
inline constexpr int LIGHT_MAGENTA = 13;
inline constexpr int YELLOW = 14;
inline constexpr int WHITE = 15;

inline constexpr int COLOURS = 16;

// Each colour as a PC screen shows it, by number: the swatches of a results page, which match
// the terminal's samples.
inline constexpr std::array<std::string_view, COLOURS> SCREEN_RGB = {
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

// Only the low four bits of a colour number count, as on the PC.
constexpr unsigned colourIndex(int colour) {
    return static_cast<unsigned>(colour) & 0x0FU;
}

} // namespace vrellix::palette
