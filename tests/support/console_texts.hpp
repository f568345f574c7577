// The tool's own console texts as the tests expect them, byte for byte.
#pragma once

#include <string_view>

namespace vrellix::testing {

inline constexpr std::string_view BANNER = "Vrellix version 1.25\r\n"
                                           "\r\n"
                                           "Shows what a racing replay holds and saves the track "
                                           "it was driven on.\r\n"
                                           "\r\n";

inline constexpr std::string_view USAGE =
    "There was an error!\r\n"
    "\r\n"
    "Usage:\r\n"
    "VRELLIX filename [-t] [-tn]\r\n"
    "\r\n"
    "filename  Specifies the replay whose data will be displayed.\r\n"
    "\r\n"
    "-t        Extracts the track that is used in the replay\r\n"
    "-tn       Specifies a custom file name to save the track in\r\n"
    "          (requires -t).\r\n"
    "-o        Overwrite previously existing files.\r\n";

inline constexpr std::string_view CREATED = "Track file successfully created!\r\n";
inline constexpr std::string_view EXISTS = "Error: Track exists; no track was created!\r\n";
inline constexpr std::string_view WOULD_REPLACE =
    "Error: Track file would replace the replay; no track was created!\r\n";
inline constexpr std::string_view INTERRUPTED = "^C\r\n";

inline constexpr std::string_view BLOCKS = " \u2588\u2588\u2588\r\n"; // a colour sample
inline constexpr std::string_view LIGHT_GREY = "\x1b[37m";
inline constexpr std::string_view DEFAULT_COLOURS = "\x1b[39m";

} // namespace vrellix::testing
