// The tool's own console texts as the tests expect them, byte for byte.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace vrellix::testing {

// Holds the expected output as constants for exact comparison, and a matcher for the one line
// whose content varies. The constants spell out CR LF at their line ends, so a test comparing them
// must capture output without newline translation. isFailureLine fixes the error number and the
// punctuation but accepts whatever hex location the line reports.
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
// The escape sequence that sets the text colour back to the terminal's default.
inline constexpr std::string_view DEFAULT_COLOURS = "\x1b[39m";

// "Runtime error NNN at SSSS:OOOO." and CR LF, with NNN the error number in three digits and
// the location in upper-case hex.
inline bool isFailureLine(std::string_view text, int errorNumber) {
    // Three digits give 14 + 3 + 4 = 21 characters, which fit with the terminating null.
    char prefix[24];
    (void)std::snprintf(prefix, sizeof prefix, "Runtime error %03d at ", errorNumber);
    const std::string_view expectedStart(prefix);
    const std::size_t at = expectedStart.size();
    // After the prefix come 12 characters: SSSS, a colon, OOOO, a full stop, CR and LF. The length
    // is tested first, so the indexing here and below stays within the text.
    if (text.size() != at + 12 || !text.starts_with(expectedStart) || text[at + 4] != ':' ||
        !text.ends_with(".\r\n")) {
        return false;
    }
    const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    // Skips at + 4, the colon checked above.
    for (const std::size_t i : {at, at + 1, at + 2, at + 3, at + 5, at + 6, at + 7, at + 8}) {
        if (!isHex(text[i])) {
            return false;
        }
    }
    return true;
}

} // namespace vrellix::testing
