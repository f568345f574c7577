// The listing mode's command line, read once: GNU-style long options ("--name=value" or
// "--name value", unique abbreviations; a format's FILE only as "--json=FILE", so that the next
// word stays an operand), then operands; "--" ends the options. The outputs asked for are
// settled here into a plan of outputs, each a format and where it goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boards/board_output.hpp"
#include "records/record_output.hpp"
#include "system/arguments.hpp"

namespace vrellix::listing {

using boards::BoardSplit;
using records::OutputFormat;

enum class SortOrder { Input, Name, Time };
enum class ColourChoice { Auto, Always, Never };

// An output asked for: a format, and the FILE it is written into (none: standard output).
struct RequestedOutput {
    OutputFormat format = OutputFormat::Table;
    std::optional<std::string> file;
};

struct ListingRequest {
    bool help = false;
    bool version = false;
    // Standard output's first when one goes there (the table when no format is given at all),
    // then each FILE's in the order given; every FILE named once.
    std::vector<RequestedOutput> outputs;
    SortOrder sort = SortOrder::Input;
    std::vector<std::string> trackFiles;      // --track, each one given, in their order
    std::optional<std::string> saveTracksDir; // --save-tracks
    std::optional<std::string> filesFrom;     // --files-from; "-" is standard input
    bool nullSeparated = false;               // --null
    bool hidden = false;                      // --hidden
    unsigned jobs = 0;                        // --jobs; 0: one per processor
    ColourChoice colour = ColourChoice::Auto; // --color
    std::vector<std::string> columns;         // --columns: the table's, in order; empty: all
    bool replaceFiles = false;                // --force: of every FILE
    std::optional<std::string> title;         // --title, of the page
    bool leaderboard = false;                 // --leaderboard: boards instead of records
    std::optional<std::string> driver;        // --driver: folder, top, file or /REGEX/
    std::optional<std::string> driverNames;   // --driver-names: a file of aliases
    std::optional<std::string> season;        // --season: a season file
    BoardSplit per = BoardSplit::None;        // --per
    bool allTracks = false;                   // --all-tracks: with --track, every track's board
    std::optional<std::string> excludeFrom;   // --exclude-from: replays that never rank, and why
    std::uint32_t farAheadTenths = boards::BoardSettings::DEFAULT_FAR_AHEAD_TENTHS; // --far-ahead
    bool farAheadGiven = false; // which a plain listing does not take
    bool leftOff = false;       // --left-off: the replays on no board, listed
    std::uint64_t top = 0;      // --top: the boards and standings down to this rank; 0: all
    bool strict = false;        // --strict: warnings and copies fail the run too
    bool sortGiven = false;     // --sort, which a season does not take
    std::vector<std::string> operands;

    // The output that goes to standard output, or none.
    const RequestedOutput* standardOutput() const {
        return !outputs.empty() && !outputs.front().file ? &outputs.front() : nullptr;
    }
    bool asks(OutputFormat format) const {
        for (const RequestedOutput& output : outputs) {
            if (output.format == format) {
                return true;
            }
        }
        return false;
    }
};

struct ListingParse {
    ListingRequest request;
    std::string problem; // empty when the words are a valid request
};

inline constexpr unsigned MAX_JOBS = 1024;

ListingParse readListingRequest(CommandLine words);

// Both interfaces, for --help.
std::string_view usageText();

} // namespace vrellix::listing
