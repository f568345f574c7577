// The forms of a record on standard output: a JSON line, a CSV row and a table row, for a
// terminal or a post (Markdown, BBCode). Formatting only; every text of a record is UTF-8 already,
// and escape sequences come from the console's colouredText.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/input_order.hpp"
#include "records/replay_record.hpp"
#include "records/short_track_ids.hpp"
#include "records/table_layout.hpp"

namespace vrellix::records {

// The format of an output: the streams of lines (the table, JSON Lines, CSV, and the table as
// a post's Markdown or BBCode), made as the records come, and the page and the workbook, made
// once every record is in.
enum class OutputFormat { Table, Json, Csv, Html, Xlsx, Markdown, BBCode };

// Whether the format is a table (a terminal's or a post's), and which.
bool isTable(OutputFormat format);
TableStyle tableStyle(OutputFormat format);

struct OutputSettings {
    OutputFormat format = OutputFormat::Table;
    bool trackCompared = false; // --track: the same_track field
    bool tracksSaved = false;   // --save-tracks: the saved_as field
    bool colours = false;       // the table's samples and marks in colour
    bool ranked = false;        // the table's rank column (--sort=time)
    // The table's columns by name (--columns), in their order; empty: every one. The rank is
    // shown by ranked alone.
    std::vector<std::string> tableColumns{};
    // The most display columns a table's line may take (standard output's terminal); 0 for no
    // bound: then nothing is shortened, dropped or cut.
    std::size_t tableWidth = 0;
};

// The name of the rank column, which only the first of --columns may be.
inline constexpr std::string_view RANK_COLUMN = "rank";

// The names of the table's columns that --columns takes, in the order of the whole table.
std::span<const std::string_view> tableColumnNames();

// A record's line, and where it holds the nulls of the columns made in input order, for the
// writing thread to fill in.
struct MadeLine {
    std::string text;
    OpenPlaces openAt = NONE_OPEN;
};

// The lines of one output, laid out once: made before the records, then used by any thread.
class RecordWriter {
public:
    explicit RecordWriter(OutputSettings settings);

    // The header line of the format (CSV and the table), or "", and what ends the stream
    // after the last line (a post's table's end), or "".
    std::string header() const;
    std::string footer() const;
    // A table row of line() with its rank in front ("" for none).
    std::string rankedRow(std::string_view rank, std::string_view row) const;

    // The record as one line with its LF ("" for the page and the workbook, which have no
    // lines), as a record alone has it; a table row leaves its rank to rankedTableRow.
    std::string line(const ReplayRecord& record) const;
    // The line as the writing thread completes it in input order: with where it leaves the
    // columns made in input order, and, for a table that shows the track's short id, the
    // record's track, whose id the tracks before it decide.
    MadeLine openLine(const ReplayRecord& record) const;

    // Appends a line of openLine with each text given in place of its column's null.
    void appendFilled(std::string& out, std::string_view line, const OpenPlaces& openAt,
                      const FilledTexts& texts) const;

    // Appends a line of openLine as it is written: each text given in place of its column's
    // null, the track's short id as trackIds has it.
    void appendLine(std::string& out, std::string_view line, const OpenPlaces& openAt,
                    const FilledTexts& texts, const ShortTrackIds& trackIds) const;

    // Whether its lines carry their track, for the short ids that the tracks before decide.
    bool carriesTrack() const;

private:
    static constexpr std::size_t NOT_SHOWN = SIZE_MAX;

    OutputSettings settings_;
    std::vector<std::size_t> shown_;       // the table's columns that its layout keeps, by number
    std::size_t trackIdPlace_ = NOT_SHOWN; // of the short id's column in shown_
    std::optional<TableLayout> layout_;
};

// The same, for a single line.
std::string headerLine(const OutputSettings& settings);
std::string recordLine(const ReplayRecord& record, const OutputSettings& settings);

// A table row of recordLine with the rank column in front ("" for no rank).
std::string rankedTableRow(std::string_view rank, std::string_view row);

// Any text (a path, a driver's name) written by the rules of a record's texts: as a JSON
// string, as a CSV cell, and as a table's text that nothing in it can steer.
void appendJsonText(std::string& out, std::string_view text);
void appendCsvText(std::string& out, std::string_view text);
std::string tableText(std::string_view text);
// A text for a cell of the table of settings: tableText's for a terminal; for a post, the text
// with each control, bidirectional control and separator as a space (the post's markup escapes
// the rest).
std::string cellText(std::string_view text, const OutputSettings& settings);

// A colour's table cell, after its sample when the table has colours.
TableCell colourTableCell(std::string_view name, int paletteNumber, const OutputSettings& settings);

} // namespace vrellix::records
