// The listing's outputs, from one read of the replays: a plan of outputs, each a format and where
// it goes (standard output, or a FILE written whole or not at all). The streams of lines (the
// table, JSON Lines, CSV) go out as the records come, to standard output or kept for their
// FILEs; the outputs made once every record is in (the boards of --leaderboard, from each
// record's facts for them; the page and the workbook, from the records' cells that the batch
// carries beside their lines and that are kept here in the order they are written) are written
// at the end, each row as it is made. Files are written by whole_file and the spreadsheet
// writer. An output that fails leaves the others as they would be without it. Nothing here ends
// the process: finish() says how the writing ended, and the listing ends in its one place.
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

// One output of the plan: its format's settings (for a table, its width and colours too) and
// where it goes.
struct PlannedOutput {
    records::OutputSettings settings;
    std::optional<std::string> file; // none: standard output
};

struct OutputPlan {
    // Standard output's first when one goes there, then each FILE's in the order given: a new
    // format is one more entry, and each output is what the run of it alone would write.
    std::vector<PlannedOutput> outputs;
    // What every output's records carry, whatever their format (the same_track and saved_as
    // fields): the settings of the records' cells.
    records::OutputSettings fields;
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

    bool asks(records::OutputFormat format) const;
    // Whether the records' cells are carried and kept, for a page or a workbook.
    bool collects() const;
    // The output on standard output, or none.
    const PlannedOutput* standardOutput() const;
};

// Why the plan cannot be carried out, found before any replay is read, or "": --xlsx in a build
// without the spreadsheet writer, or a FILE that is a directory, that exists without --force,
// or that leads to the same file as another output's.
std::string planProblem(const OutputPlan& plan);

// The lines each record carries to the writing thread, in their order, by the settings they
// are made with: one for each stream of the plan, or with boards one for JSON and one for CSV
// when they are asked for (the boards' records, written at the end).
std::vector<records::OutputSettings> carriedLines(const OutputPlan& plan);

// The record's bytes as the batch carries them to ListingOutputs::writeRecords: its line by
// each writer (of carriedLines, in their order), its cells too when they are kept, and what the
// writing thread settles in input order.
void appendRecord(std::string& out, const records::ReplayRecord& record,
                  const boards::FoundAt& found, const std::vector<records::RecordWriter>& writers,
                  const OutputPlan& plan);

enum class OutputsEnd {
    Written,    // everything asked for
    Failed,     // an output could not be written: FinishedOutputs::problems says why
    ReaderGone, // standard output's reader went away (every FILE written as asked)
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
    ListingOutputs(const ListingOutputs&) = delete;
    ListingOutputs& operator=(const ListingOutputs&) = delete;
    ~ListingOutputs();

    // The streams' headers (CSV's, the table's), before any record: standard output's written,
    // the FILEs' kept.
    batch::WriteStatus writeHeaders();
    // Records as appendRecord made them, in input order; sorted, what placeRecord made of them.
    batch::WriteStatus writeRecords(std::string_view records);
    // Sorted: a record of appendRecord, each in input order before any is placed.
    void settleRecord(std::string_view record, std::uint64_t index);
    // A sorted record at its place (0: none): standard output's line into out (with the
    // table's rank when ranked), the FILEs' kept.
    void placeRecord(std::string& out, std::string_view record, std::uint64_t place,
                     std::uint64_t index);
    const RecordTally& tally() const { return tally_; }
    // Of a season: the tally of each round's records.
    const std::vector<RecordTally>& roundTallies() const { return roundTallies_; }
    // Why standard output failed, after batch::WriteStatus::Failed.
    Failure failure() const { return failure_; }

    // Once every record is in: standard output's output, then each FILE's.
    FinishedOutputs finish();

    struct Stream; // a stream of lines of the plan

private:
    // Counts the record and says whether its bytes came before, and its frames under other
    // bytes, and where: the texts of its columns made in input order.
    records::FilledTexts settle(const records::CarriedRecord& record);
    // Its lines to the streams (standard output's to lines) and its cells to those collected,
    // with those texts filled in.
    void takeRecord(std::string& lines, const records::CarriedRecord& record,
                    const records::FilledTexts& settled, std::optional<std::uint64_t> place);
    // Bytes for standard output: written, unless it failed or its reader went away while
    // FILEs are still to be made (then it takes no more, and the end says so).
    batch::WriteStatus writeStandardOutput(std::string_view bytes);

    OutputPlan plan_;
    std::vector<records::RecordWriter> lineWriters_; // of carriedLines(plan_)
    // With boards, the places of the JSON line and the CSV line among them.
    std::optional<std::size_t> boardsJsonLine_;
    std::optional<std::size_t> boardsCsvLine_;
    std::vector<Stream> streams_;     // of the plan's streams, in its order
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
    Failure failure_;
    // Standard output after it failed or its reader went away during the batch, while FILEs
    // were still to be made: it takes nothing more.
    std::optional<Failure> standardOutputFailed_;
    bool readerGone_ = false;
};

// Removes the temporary file of the FILE being written at that moment, if any: for a run that
// ends because memory ran out. Asks for no memory.
void abandonFileBeingWritten() noexcept;

} // namespace vrellix::listing
