// The 16 colours of the PC text palette, named once by their numbers: the game's colour table,
// the report's samples and the listing's table all pick their colours here. Numbers only; the
// sequences that draw them are terminal_colours.hpp's, and the console's.
#pragma once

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

} // namespace vrellix::palette
