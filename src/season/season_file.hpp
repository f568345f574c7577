// A season described in a TOML file (vrellix --season=FILE): its title, its rules and its rounds,
// read once into a plain struct before any replay is read. Every problem with the file is one
// text that names the file, the line and the column ("cup.toml:7:1: unknown key ..."), for a
// usage error. Reading the text is pure; checkSeasonPaths only asks whether paths exist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "boards/driver_names.hpp"
#include "boards/exclusions.hpp"
#include "season/standings.hpp"

namespace vrellix::season {

// A place in the file, counted from 1.
struct FilePlace {
    std::size_t line = 1;
    std::size_t column = 1;
};

struct SeasonPath {
    std::string path; // relative to the season file's folder, as the listing takes it
    FilePlace at;
};

struct SeasonRound {
    std::string name;
    SeasonPath track; // a track file, a replay or a directory, as --track takes it
    std::vector<SeasonPath> replays;
    // exclude = [{sha256 = "...", reason = "..."}, {file = "...", reason = "..."}]: each at
    // "FILE:LINE:COLUMN" of its table; a file's path taken from the season's folder.
    std::vector<boards::Exclusion> exclusions;
    FilePlace at; // of its [[round]]
};

inline constexpr std::string_view DEFAULT_DRIVER = "top";

struct Season {
    std::string file; // as it was named
    std::string title;
    std::string driver{DEFAULT_DRIVER}; // as --driver takes it
    FilePlace driverAt;
    ScoringRules rules;
    boards::DriverAliases drivers; // [drivers]: name as found, name shown
    std::vector<SeasonRound> rounds;
};

struct SeasonRead {
    Season season;
    std::string problem; // "FILE:LINE:COLUMN: what is wrong", or "" for a season read whole
};

// The season of a file's text; file names it in problems, and its folder is where the paths
// are taken from.
SeasonRead readSeason(std::string_view file, std::string_view text);

// "FILE:LINE:COLUMN: " for a problem found later, at a place of the file.
std::string placeOf(const Season& season, FilePlace at);

// The first track or replay path of the rounds that does not exist, as a problem, or "".
std::string checkSeasonPaths(const Season& season);

} // namespace vrellix::season
