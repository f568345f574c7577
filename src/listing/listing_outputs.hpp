// The listing's outputs: the stream of lines for standard output, or into --output's file whole
// or not at all instead; and the outputs made once every record is in, the boards of
// --leaderboard (from each record's facts for them), the page of --html and the workbook of
// --xlsx, from the records' cells that the batch carries beside their lines and that are kept
// here in the order they are written. Files are written by whole_file and the
// spreadsheet writer. Nothing here ends the process: finish() says how the writing ended, and
// the listing ends in its one place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/ordered_batch.hpp"
#include "boards/board_output.hpp"
#include "records/collected_records.hpp"
#include "records/first_copies.hpp"
#include "records/record_output.hpp"
#include "records/short_track_ids.hpp"
#include "season/season_output.hpp"
#include "system/failure.hpp"

namespace vrellix::listing {

struct OutputPlan {
    records::OutputSettings
        settings; // the stream's format (Html: the page) and the fields asked for
    std::optional<std::string> outputFile;
    std::optional<std::string> workbookFile;
    bool replaceFiles = false;
    std::string title;     // of the page
    std::string generator; // "vrellix 1.25", in the page
    bool sorted = false;   // records come to placeRecord, settled before by settleRecord
    std::optional<boards::BoardSettings> boards; // --leaderboard: boards instead of records
    // --season: the standings of its rounds' boards (boards->rounds names them), or with
    // seasonBoards (--leaderboard) the rounds' boards.
    std::optional<season::SeasonOutline> season;
    bool seasonBoards = false;
    // --track's tracks, by their digests in the order read: the first of the run's tracks,
    // whose short ids the replays' tracks are told from.
    std::vector<std::string> referenceTracks;

    // Whether the records' cells are carried and kept, for a page or a workbook.
    bool collects() const {
        return settings.format == records::OutputFormat::Html || workbookFile.has_value();
    }
};

// Why the plan cannot be carried out, found before any replay is read, or "": --xlsx in a build
// without the spreadsheet writer, or a FILE that is a directory, or that exists without --force.
std::string planProblem(const OutputPlan& plan);

// The record's bytes as the batch carries them to ListingOutputs::writeRecords: its line by
// writer (of plan.settings), its cells too when they are kept, and what the writing thread
// settles in input order.
void appendRecord(std::string& out, const records::ReplayRecord& record,
                  const boards::FoundAt& found, const records::RecordWriter& writer,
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
    std::size_t sharedReplays = 0; // on the boards: replays (or drives) from several drivers
    std::vector<std::size_t> sharedByRound; // of a season: the same, in each round
    std::size_t driverGaveUp = 0;           // on the boards: paths --driver's pattern gave up on
    // On the boards: every replay, on a board or why not, for each round (one for a leaderboard).
    std::vector<boards::ReplaysAccounted> accounted;
};

// What the records of a run said, counted as they were settled.
struct RecordTally {
    std::uint64_t records = 0;
    std::uint64_t notWhole = 0;
    std::uint64_t withWarnings = 0;
    std::uint64_t duplicates = 0;
    std::uint64_t offTrack = 0; // read whole, not on the reference track (a season's round's)
};

// Called by the batch's writing thread alone.
class ListingOutputs {
public:
    explicit ListingOutputs(OutputPlan plan);

    // Bytes of the stream (a header, lines): to standard output, or kept for --output's file.
    batch::WriteStatus writeStream(std::string_view bytes);
    // Records as appendRecord made them, in input order; sorted, what placeRecord made of them.
    batch::WriteStatus writeRecords(std::string_view records);
    // Sorted: a record of appendRecord, each in input order before any is placed.
    void settleRecord(std::string_view record, std::uint64_t index);
    // A sorted record at its place (0: none): its line with the table's rank when ranked.
    void placeRecord(std::string& out, std::string_view record, std::uint64_t place,
                     std::uint64_t index);
    const RecordTally& tally() const { return tally_; }
    // Of a season: the tally of each round's records.
    const std::vector<RecordTally>& roundTallies() const { return roundTallies_; }
    // Why standard output failed, after batch::WriteStatus::Failed.
    Failure failure() const { return failure_; }

    // Once every record is in: the page, --output's file, then the workbook.
    FinishedOutputs finish();

private:
    // Counts the record and says whether its bytes came before, and its frames under other
    // bytes, and where: the texts of its columns made in input order.
    records::FilledTexts settle(const records::CarriedRecord& record);
    // Its line to lines and its cells to those collected, with those texts filled in.
    void takeRecord(std::string& lines, const records::CarriedRecord& record,
                    const records::FilledTexts& settled, std::optional<std::uint64_t> place);

    OutputPlan plan_;
    records::RecordWriter writer_;
    records::ShortTrackIds trackIds_; // noted as records are settled, in input order
    records::FirstCopies firstCopies_;
    std::vector<records::FirstCopies> roundCopies_; // of a season: each round's own copies
    std::vector<RecordTally> roundTallies_;
    // Sorted: by input index, what was settled for each record (views of records that stay
    // until they are placed).
    std::vector<records::FilledTexts> sortedSettled_;
    RecordTally tally_;
    std::string lines_; // writeRecords' lines of standard output
    records::CellLayout layout_;
    records::CollectedRecords collected_;
    records::CollectedRecords boardFacts_; // with --leaderboard, every record's
    std::string kept_;                     // the stream, for --output's file
    Failure failure_;
};

} // namespace vrellix::listing
