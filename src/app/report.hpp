// The texts the tool draws: banner, usage and the summary report. Formatting only: the values
// come decoded, and the console turns bytes into glyphs and colours.
#pragma once

#include "replay/replay_info.hpp"

namespace vrellix {

void printBanner();
void printUsage();
void printReport(const ReplayInfo& info);

// A space and three full blocks in the palette colour, the line end, then the console's own
// foreground again (light grey on the PC screen the report was made for).
void printSwatch(int paletteColour);

} // namespace vrellix
