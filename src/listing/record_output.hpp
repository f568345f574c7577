// The three forms of a record on standard output: a JSON line, a CSV row and a table row.
// Formatting only; every text of a record is UTF-8 already, and escape sequences come from the
// console's colouredText.
#pragma once

#include <string>
#include <string_view>

#include "listing/listing_options.hpp"
#include "listing/replay_record.hpp"

namespace vrellix::listing {

struct OutputSettings {
    OutputFormat format = OutputFormat::Table;
    bool trackCompared = false; // --track: the same_track field
    bool tracksSaved = false;   // --save-tracks: the saved_as field
    bool colours = false;       // the table's samples and marks in colour
    bool ranked = false;        // the table's rank column (--sort=time)
};

// The header line of the format (CSV and the table), or "".
std::string headerLine(const OutputSettings& settings);

// The record as one line with its LF ("" for a page, or without a stream); a table row leaves
// its rank to rankedTableRow.
std::string recordLine(const ReplayRecord& record, const OutputSettings& settings);

// A table row of recordLine with the rank column in front ("" for no rank).
std::string rankedTableRow(std::string_view rank, std::string_view row);

} // namespace vrellix::listing
