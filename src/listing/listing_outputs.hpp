// The listing's outputs: the stream of lines for standard output, or into --output's file whole
// or not at all instead; and the outputs made once every record is in, the page of --html and
// the workbook of --xlsx, from the records' cells that the batch carries beside their lines and
// that are kept here in the order they are written. Files are written by whole_file and the
// spreadsheet writer. Nothing here ends the process: finish() says how the writing ended, and
// the listing ends in its one place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "listing/board_output.hpp"
#include "listing/collected_records.hpp"
#include "listing/ordered_batch.hpp"
#include "listing/record_output.hpp"
#include "system/failure.hpp"

namespace vrellix::listing {

struct OutputPlan {
    OutputSettings settings; // the stream's format (Html: the page) and the fields asked for
    std::optional<std::string> outputFile;
    std::optional<std::string> workbookFile;
    bool replaceFiles = false;
    std::string title;                   // of the page
    std::string generator;               // "vrellix 1.25", in the page
    std::optional<BoardSettings> boards; // --leaderboard: boards instead of records

    // Whether the records' cells are carried and kept, for a page or a workbook.
    bool collects() const {
        return settings.format == OutputFormat::Html || workbookFile.has_value();
    }
};

// Why the plan cannot be carried out, found before any replay is read, or "": --xlsx in a build
// without the spreadsheet writer, or a FILE that is a directory, or that exists without --force.
std::string planProblem(const OutputPlan& plan);

// The record's bytes as the batch carries them to ListingOutputs::writeRecords: its line by
// writer (of plan.settings), and its cells too when they are kept.
void appendRecord(std::string& out, const ReplayRecord& record, const RecordWriter& writer,
                  const OutputPlan& plan);

enum class OutputsEnd {
    Written,    // everything asked for
    Failed,     // a FILE or the page could not be written: FinishedOutputs::problems says why
    ReaderGone, // standard output's reader went away
    Interrupted,
};

struct FinishedOutputs {
    OutputsEnd end = OutputsEnd::Written;
    std::string problems;          // a line for standard error for each output that was not written
    std::string notes;             // lines for standard error that are no failure of an output
    std::size_t sharedReplays = 0; // on the boards: replays whose bytes came from several drivers
};

// Called by the batch's writing thread alone.
class ListingOutputs {
public:
    explicit ListingOutputs(OutputPlan plan);

    // Bytes of the stream (a header, lines): to standard output, or kept for --output's file.
    WriteStatus writeStream(std::string_view bytes);
    // Records as appendRecord made them, in the order of the output.
    WriteStatus writeRecords(std::string_view records);
    // A sorted record at its place (0: none): its line with the table's rank when ranked.
    void placeRecord(std::string& out, std::string_view record, std::uint64_t place) const;
    // Why standard output failed, after WriteStatus::Failed.
    Failure failure() const { return failure_; }

    // Once every record is in: the page, --output's file, then the workbook.
    FinishedOutputs finish();

private:
    OutputPlan plan_;
    CellLayout layout_;
    CollectedRecords collected_;
    CollectedRecords boardFacts_; // with --leaderboard, every record's
    std::string kept_;            // the stream, for --output's file
    Failure failure_;
};

} // namespace vrellix::listing
