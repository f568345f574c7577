// Where the listing's bytes go, and the outputs made at the end. A FILE is checked before the
// run (taken, a directory, or the file of another output) so that a refusal costs nothing, and
// written whole at the end, where a name taken meanwhile is still left alone. Each output is
// written as it would be alone: one that fails is said on standard error, and the next is
// written all the same.
#include "listing/listing_outputs.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "listing/workbook_file.hpp"
#include "records/records_page.hpp"
#include "records/records_workbook.hpp"
#include "system/directories.hpp"
#include "system/error_text.hpp"
#include "system/files.hpp"
#include "system/process.hpp"
#include "system/streams.hpp"
#include "system/whole_file.hpp"
#include "text/file_names.hpp"
#include "webpage/page_writer.hpp"

namespace vrellix::listing {

using batch::WriteStatus;
using boards::appendBoardFacts;
using boards::appendBoardLines;
using boards::RankedBoards;
using records::appendCarriedLine;
using records::appendCarriedRecord;
using records::appendFilledCells;
using records::appendRecordCells;
using records::CarriedLine;
using records::CarriedRecord;
using records::CollectedRecords;
using records::digestFromHex;
using records::FileDigest;
using records::FilledTexts;
using records::InputOrderColumn;
using records::listingPage;
using records::MadeLine;
using records::NONE_OPEN;
using records::OpenPlaces;
using records::OutputFormat;
using records::OutputSettings;
using records::placeIndex;
using records::recordsSheet;
using records::RecordWriter;
using records::ReplayRecord;
using records::ShortTrackIds;
using records::takeCarriedLine;
using records::takeCarriedRecord;

namespace {

// The FILE being written at the end, for a run that runs out of memory meanwhile.
std::atomic<WholeFileWriter*> fileBeingWritten{nullptr};

// While it lives, its writer is the one abandonFileBeingWritten abandons.
class BeingWritten {
public:
    explicit BeingWritten(WholeFileWriter& writer) { fileBeingWritten.store(&writer); }
    BeingWritten(const BeingWritten&) = delete;
    BeingWritten& operator=(const BeingWritten&) = delete;
    ~BeingWritten() { fileBeingWritten.store(nullptr); }
};

// These are the formats made a line at a time as the records come. Html and Xlsx are left to the
// end, and are the two that OutputPlan::collects looks for.
bool isStream(OutputFormat format) {
    return records::isTable(format) || format == OutputFormat::Json || format == OutputFormat::Csv;
}

std::string quoted(std::string_view name) {
    std::string text(1, '\'');
    text += name;
    text += '\'';
    return text;
}

std::string nameTaken(std::string_view name) {
    return quoted(name) + " exists: give --force to replace it";
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A digest as a carried record holds it: its 32 bytes, or "" for none.
std::string_view bytesText(const std::optional<FileDigest>& digest) {
    return digest ? std::string_view(reinterpret_cast<const char*>(digest->data()), digest->size())
                  : std::string_view();
}

// Undoes bytesText: the size alone tells a digest from none, so "" and text of another length both
// give nullopt, and the copy below cannot read past the bytes given.
std::optional<FileDigest> digestOf(std::string_view bytes) {
    FileDigest digest{};
    if (bytes.size() != digest.size()) {
        return std::nullopt;
    }
    std::memcpy(digest.data(), bytes.data(), digest.size());
    return digest;
}

// The place among the carried lines of the first line of that format, if any.
std::optional<std::size_t> lineOf(const std::vector<OutputSettings>& lines, OutputFormat format) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].format == format) {
            return i;
        }
    }
    return std::nullopt;
}

// Collects the lines for standard error and how the outputs ended.
class Ending {
public:
    // Each problem becomes one line, and the end stays Failed whatever comes after: readerGone
    // changes it only while it is still Written.
    void fail(const std::string& problem) {
        finished_.end = OutputsEnd::Failed;
        finished_.problems += "vrellix: " + problem + "\n";
    }
    void note(const std::string& lines, std::size_t sharedReplays) {
        finished_.notes += lines;
        finished_.sharedReplays += sharedReplays;
    }
    void sharedByRound(std::vector<std::size_t> shared) {
        finished_.sharedByRound = std::move(shared);
    }
    void accounted(std::vector<boards::ReplaysAccounted> counts) {
        finished_.accounted = std::move(counts);
    }
    void noteDriverGaveUp(const std::string& line, std::size_t paths) {
        finished_.notes += line;
        finished_.driverGaveUp += paths;
    }
    // A failure is said before a reader that went away: the run's end is its signal then.
    void readerGone() {
        if (finished_.end == OutputsEnd::Written) {
            finished_.end = OutputsEnd::ReaderGone;
        }
    }
    // Moves the result out, so it is to be called once, after the last note or failure.
    FinishedOutputs finished() { return std::move(finished_); }

private:
    FinishedOutputs finished_;
};

FinishedOutputs endedBy(OutputsEnd end) {
    FinishedOutputs finished;
    finished.end = end;
    return finished;
}

// How a FILE's writing ended: written, or a line for standard error, or the interrupt.
struct FileEnd {
    bool interrupted = false;
    std::string problem; // "" when written
};

FileEnd fileEnd(const WholeFileOutcome& outcome, std::string_view name) {
    // The interrupt is asked about before the outcome, so it wins over a taken name or a failed
    // write too, and the caller ends the run instead of printing a problem.
    if (interruptRequested()) { // also when the FILE was just put in place, whole
        return FileEnd{.interrupted = true, .problem = {}};
    }
    switch (outcome.result) {
    case WholeFileResult::Written:
        return FileEnd{};
    case WholeFileResult::NameTaken:
        return FileEnd{.interrupted = false, .problem = nameTaken(name)};
    case WholeFileResult::IsProtected:
        return FileEnd{.interrupted = false, .problem = quoted(name) + " is a file this run reads"};
    case WholeFileResult::Failed:
        break;
    }
    // Only Failed comes this far. A write that was itself broken off by the interrupt counts as
    // the interrupt, and any other is worded from its error number.
    if (outcome.failure.interrupted) {
        return FileEnd{.interrupted = true, .problem = {}};
    }
    return FileEnd{.interrupted = false,
                   .problem = "cannot write " + quoted(name) + ": " +
                              errorText(outcome.failure.errorNumber)};
}

// Writes a FILE whole or not at all from the pieces that make calls put with; make returns
// the problem of its own, if any, that keeps the FILE from being written.
template <typename Make>
FileEnd writeFile(const std::string& name, bool replaceExisting, Make make) {
    WholeFileWriter file;
    // Declared after the writer, so it is destroyed before it: the shared pointer is back to null
    // before the writer it points to is gone, on each way out of this function.
    const BeingWritten registered(file);
    const WholeFileOutcome opened = file.open(name, replaceExisting, std::nullopt);
    // Written is here open's word for success, before there are any bytes. With any other result
    // make is not called at all, so no output is built for a name that cannot be used.
    if (opened.result != WholeFileResult::Written) {
        return fileEnd(opened, name);
    }
    std::optional<Failure> failed;
    // The first failure is kept and later pieces are dropped, so that its error number is the one
    // reported. The false returned lets make stop early, but make may ignore it: the checks after
    // it look at the failure and the interrupt again.
    const auto put = [&file, &failed](std::string_view piece) {
        if (!failed) {
            failed = file.write(bytesOf(piece));
        }
        return !failed && !interruptRequested();
    };
    // A problem of make's own is reported ahead of a failed write, and the bytes put so far are
    // given up.
    if (const std::string problem = make(put); !problem.empty()) {
        file.abandon();
        return FileEnd{.interrupted = false, .problem = problem};
    }
    if (failed) {
        return fileEnd(WholeFileOutcome{.result = WholeFileResult::Failed, .failure = *failed},
                       name);
    }
    // An interrupt makes put return false, so make may have stopped half way. Without this check
    // finish would be asked to put a FILE that is cut short in place.
    if (interruptRequested()) {
        file.abandon();
        return FileEnd{.interrupted = true, .problem = {}};
    }
    return fileEnd(file.finish(), name);
}

} // namespace

// A stream of lines of the plan: its writer, which of the carried lines is its own, and a
// FILE's bytes, kept until the end.
struct ListingOutputs::Stream {
    // Points into plan_.outputs, so that vector must not grow or be replaced once the constructor
    // has run. finish also finds an output's stream by comparing this address.
    const PlannedOutput* output = nullptr;
    RecordWriter writer;
    // Begun by the header, added to by takeRecord, and emptied by finish once its bytes are put.
    // It stays empty for the stream of standard output.
    std::string kept;
};

bool OutputPlan::asks(OutputFormat format) const {
    return std::any_of(outputs.begin(), outputs.end(), [format](const PlannedOutput& output) {
        return output.settings.format == format;
    });
}

// Decides whether each record's cells are kept until the end. appendRecord makes them and
// takeRecord collects them by this same answer, so the two must go on asking the same question.
bool OutputPlan::collects() const {
    return asks(OutputFormat::Html) || asks(OutputFormat::Xlsx);
}

// Looks at the first output alone, so the plan has to put standard output's first: one placed
// after a FILE would not be found here.
const PlannedOutput* OutputPlan::standardOutput() const {
    return !outputs.empty() && !outputs.front().file ? &outputs.front() : nullptr;
}

std::string planProblem(const OutputPlan& plan) {
    if (plan.asks(OutputFormat::Xlsx) && !workbookWriterAvailable()) {
        return "--xlsx is not available in this build: it has no spreadsheet writer";
    }
    std::vector<const std::string*> files;
    for (const PlannedOutput& output : plan.outputs) {
        if (!output.file) {
            continue;
        }
        const std::string& name = *output.file;
        // Asked before whether the name exists, so that a directory is called one instead of being
        // offered --force, which would not help; it is refused with --force too.
        if (endsInDirectorySeparator(name) || isDirectory(name)) {
            return quoted(name) + " is a directory";
        }
        if (!plan.replaceFiles && fileExists(name)) {
            return nameTaken(name);
        }
        // Each FILE is compared with those before it, so each pair is tried once: for a, b and c
        // that is b with a, then c with a and with b. This holds with --force too, where one
        // output would otherwise replace another.
        for (const std::string* other : files) {
            if (leadToTheSameFile(*other, name)) {
                return quoted(*other) + " and " + quoted(name) + " are the same file";
            }
        }
        files.push_back(&name);
    }
    return {};
}

// Sets which lines a record carries and in what order. Nothing in the carried bytes is looked at
// to tell the formats apart: the readers go by position, so the writers handed to appendRecord
// must follow this order. With boards it is JSON, then CSV, even when the plan has CSV first.
std::vector<OutputSettings> carriedLines(const OutputPlan& plan) {
    std::vector<OutputSettings> lines;
    if (plan.boards) { // the records of the boards' JSON and CSV: one line of each is enough
        for (const OutputFormat format : {OutputFormat::Json, OutputFormat::Csv}) {
            const auto output = std::find_if(
                plan.outputs.begin(), plan.outputs.end(),
                [format](const PlannedOutput& it) { return it.settings.format == format; });
            if (output != plan.outputs.end()) {
                lines.push_back(output->settings);
            }
        }
        return lines;
    }
    for (const PlannedOutput& output : plan.outputs) {
        if (isStream(output.settings.format)) {
            lines.push_back(output.settings);
        }
    }
    return lines;
}

// Packs what can be made from the record alone, leaving open the places that depend on other
// records, such as the first copy's path. settle finds those texts later, and they are filled in
// at the offsets carried here.
void appendRecord(std::string& out, const ReplayRecord& record, const boards::FoundAt& found,
                  const std::vector<RecordWriter>& writers, const OutputPlan& plan) {
    std::string lines;
    // The track's digest is carried only if the page or one of the line writers will show it.
    // Otherwise the field is "", and that is what settle passes to trackIds_.
    bool tracksShown = plan.asks(OutputFormat::Html);
    for (const RecordWriter& writer : writers) {
        const MadeLine line = writer.openLine(record);
        appendCarriedLine(lines, line.text, line.openAt);
        tracksShown = tracksShown || writer.carriesTrack();
    }
    std::string facts;
    if (plan.boards) {
        appendBoardFacts(facts, record, found, *plan.boards,
                         plan.asks(OutputFormat::Table) || plan.asks(OutputFormat::Markdown) ||
                             plan.asks(OutputFormat::BBCode));
    }
    std::string cells;
    OpenPlaces cellsOpenAt = NONE_OPEN;
    if (plan.collects()) {
        cellsOpenAt = appendRecordCells(cells, record, plan.fields);
    }
    // The digests as their 32 bytes, so that the writing thread has less to do for each record.
    std::optional<FileDigest> digest;
    std::optional<FileDigest> framesDigest;
    // A record that failed, or whose file was not read, carries no digest, and settle takes that
    // as a sign to leave it out of the search for copies. The frames' digest goes only with the
    // file's, since settle does not look at it alone.
    if (record.ok && record.fileRead) {
        digest = digestFromHex(record.sha256);
        if (digest) {
            framesDigest = record.framesSha256;
        }
    }
    // The carried record merely views the strings and digests above, which end with this call.
    // What lasts is the bytes appended to out.
    appendCarriedRecord(out, CarriedRecord{.ok = record.ok,
                                           .warned = !record.warnings.empty(),
                                           .digest = bytesText(digest),
                                           .framesDigest = bytesText(framesDigest),
                                           .file = record.file,
                                           .track = tracksShown && record.trackSha256
                                                        ? std::string_view(*record.trackSha256)
                                                        : std::string_view(),
                                           .lines = lines,
                                           .cells = cells,
                                           .cellsOpenAt = cellsOpenAt,
                                           .boardFacts = facts});
}

void abandonFileBeingWritten() noexcept {
    // Null except while writeFile is at work, and then there is nothing to abandon.
    if (WholeFileWriter* writer = fileBeingWritten.load()) {
        writer->abandon();
    }
}

// The plan is moved first and the other members are built from plan_, so plan_ has to be declared
// ahead of them in the class. The parameter is empty from then on; the body must use plan_ as
// well.
ListingOutputs::ListingOutputs(OutputPlan plan)
    : plan_(std::move(plan)), trackIds_(plan_.referenceTracks), firstCopies_(plan_.sorted),
      layout_(plan_.fields) {
    const std::vector<OutputSettings> lines = carriedLines(plan_);
    for (const OutputSettings& line : lines) {
        lineWriters_.emplace_back(line);
    }
    if (plan_.boards) {
        // Positions among the carried lines, or none for a format not asked for. With CSV alone
        // its line is 0 and the JSON position stays empty, which equals no index when writeRecords
        // compares them.
        boardsJsonLine_ = lineOf(lines, OutputFormat::Json);
        boardsCsvLine_ = lineOf(lines, OutputFormat::Csv);
    }
    // Goes through the outputs with the same test and in the same order as carriedLines does for a
    // plain listing, so that the first carried line belongs to the first stream, and so on.
    for (const PlannedOutput& output : plan_.outputs) {
        if (isStream(output.settings.format)) {
            streams_.push_back(
                Stream{.output = &output, .writer = RecordWriter(output.settings), .kept = {}});
        }
    }
    // One tally and one set of first copies for each round, at the same index. settle takes a
    // roundTallies_ that is not empty as the sign of a season.
    if (plan_.season) {
        const std::size_t rounds = plan_.season->rounds.size();
        roundTallies_.resize(rounds);
        roundCopies_.reserve(rounds);
        for (std::size_t round = 0; round < rounds; ++round) {
            roundCopies_.emplace_back(plan_.sorted);
        }
    }
}

// Defined here, where Stream is complete: the streams could not be destroyed from a place that
// sees just its declaration.
ListingOutputs::~ListingOutputs() = default;

// Turns the state of standard output into whether the run goes on. With FILEs to make, a failed
// write or a lost reader is remembered and answered with Written. A table on standard output plus
// one FILE is 2 outputs against 1, so the run goes on; the table alone is 1 against 1, so it ends.
// An interrupt stops both.
WriteStatus ListingOutputs::writeStandardOutput(std::string_view bytes) {
    if (standardOutputFailed_ || readerGone_) {
        return WriteStatus::Written; // it takes no more: the FILEs are still to be made
    }
    // With FILEs to make, standard output's end is not the run's: they are made all the same.
    const bool filesToMake = plan_.outputs.size() > (plan_.standardOutput() != nullptr ? 1 : 0);
    const OutputResult written = writeOutput(bytes);
    switch (written.status) {
    case OutputStatus::Written:
        return WriteStatus::Written;
    case OutputStatus::Interrupted:
        return WriteStatus::Stopped;
    case OutputStatus::ReaderGone:
        readerGone_ = filesToMake;
        return filesToMake ? WriteStatus::Written : WriteStatus::ReaderGone;
    case OutputStatus::Failed:
        break;
    }
    // Kept in either case, but standardOutputFailed_ is set only when the run goes on, since it
    // makes later calls return at once and finish report the error.
    failure_ = written.error;
    if (filesToMake) {
        standardOutputFailed_ = written.error;
        return WriteStatus::Written;
    }
    return WriteStatus::Failed;
}

WriteStatus ListingOutputs::writeHeaders() {
    if (plan_.boards) { // the boards' and the standings' lines, headers too, come at the end
        return WriteStatus::Written;
    }
    // A FILE's header is the start of its kept bytes, so the headers have to be written before the
    // first record is taken. An empty header is not sent to standard output.
    for (Stream& stream : streams_) {
        const std::string header = stream.writer.header();
        if (stream.output->file) {
            stream.kept += header;
        } else if (!header.empty()) {
            if (const WriteStatus written = writeStandardOutput(header);
                written != WriteStatus::Written) {
                return written;
            }
        }
    }
    return WriteStatus::Written;
}

// Finds the texts that depend on other records and counts the record on the way, so it must be
// called once for each: a second call would add to the tallies again. writeRecords calls it just
// before placing a record, settleRecord ahead of a sorted run's placing.
FilledTexts ListingOutputs::settle(const CarriedRecord& record) {
    trackIds_.note(record.track);
    // A season's rounds are each a leaderboard of their own: copies within a round.
    RecordTally* round = nullptr;
    records::FirstCopies* copies = &firstCopies_;
    if (!roundTallies_.empty()) {
        const boards::FactsSummary facts = boards::summariseFacts(record.boardFacts);
        // Keeps the index within the rounds: with 3 rounds a round of 5 becomes 2, the last. The
        // subtraction cannot wrap, because the tallies are known here not to be empty.
        const std::size_t at = std::min<std::size_t>(facts.round, roundTallies_.size() - 1);
        round = &roundTallies_[at];
        copies = &roundCopies_[at];
        tally_.offTrack += record.ok && !facts.onReference ? 1 : 0;
        round->offTrack += record.ok && !facts.onReference ? 1 : 0;
    }
    // The run's total and the round's go up together; without a season the second pointer is null
    // and is passed over.
    for (RecordTally* counted : {&tally_, round}) {
        if (counted != nullptr) {
            ++counted->records;
            counted->notWhole += record.ok ? 0 : 1;
            counted->withWarnings += record.warned ? 1 : 0;
        }
    }
    FilledTexts settled{};
    const std::optional<FileDigest> digest = digestOf(record.digest);
    if (!digest) {
        return settled; // not read whole: no copy, and no first of others
    }
    // In a season the search is within the round's own copies, so a replay sent to two rounds is
    // no duplicate in either, and the run's count of duplicates is the sum of the rounds'.
    const records::FirstCopies::Firsts firsts =
        copies->firstsOf(*digest, digestOf(record.framesDigest), record.file);
    tally_.duplicates += firsts.ofBytes ? 1 : 0;
    if (round != nullptr) {
        round->duplicates += firsts.ofBytes ? 1 : 0;
    }
    // Either text may be missing, and its place is then not filled. The same frames in a file of
    // other bytes are shown in their column but not counted as a duplicate.
    settled[placeIndex(InputOrderColumn::DuplicateOf)] = firsts.ofBytes;
    settled[placeIndex(InputOrderColumn::SameFramesAs)] = firsts.ofFrames;
    return settled;
}

void ListingOutputs::takeRecord(std::string& lines, const CarriedRecord& record,
                                const FilledTexts& settled, std::optional<std::uint64_t> place) {
    // With boards the carried lines are for writeRecords, which files them with the board facts.
    // The empty view ends the loop below at the first stream, and only the cells are taken.
    std::string_view carried = plan_.boards ? std::string_view() : record.lines;
    for (Stream& stream : streams_) { // each stream's line in their order
        const std::optional<CarriedLine> line = takeCarriedLine(carried);
        if (!line) {
            break; // never so for the lines appendRecord made
        }
        // Standard output's line goes to the caller's buffer, to be written soon; a FILE's is kept
        // with its stream until finish.
        std::string& out = stream.output->file ? stream.kept : lines;
        if (place && stream.output->settings.ranked) { // a table's row, which holds no such column
            std::string row;
            stream.writer.appendLine(row, line->text, line->openAt, settled, trackIds_);
            // A place of 0 means no rank and leaves that cell empty, while 3 gives "3". The row is
            // made apart first because rankedRow needs it whole.
            out += stream.writer.rankedRow(*place > 0 ? std::to_string(*place) : "", row);
        } else {
            stream.writer.appendLine(out, line->text, line->openAt, settled, trackIds_);
        }
    }
    if (!plan_.collects()) {
        return;
    }
    // When there is no first copy to name, the carried cells are collected as they are, which
    // spares a copy of them for each such record.
    const bool filled = std::any_of(settled.begin(), settled.end(),
                                    [](const auto& text) { return text.has_value(); });
    if (!filled) {
        collected_.add(record.cells);
        return;
    }
    std::string cells;
    appendFilledCells(cells, record.cells, record.cellsOpenAt, settled);
    collected_.add(cells);
}

WriteStatus ListingOutputs::writeRecords(std::string_view records) {
    // In a sorted run these are not carried records but lines that placeRecord has already made,
    // so they go out unchanged; settleRecord has done the counting.
    if (plan_.sorted) {
        return records.empty() ? WriteStatus::Written : writeStandardOutput(records); // placed
    }
    // One buffer for every call, as large as the records carried: their lines take less, but
    // for the paths of first copies filled in.
    lines_.clear();
    lines_.reserve(records.size());
    while (const std::optional<CarriedRecord> record = takeCarriedRecord(records)) {
        const FilledTexts settled = settle(*record);
        if (plan_.boards) { // nothing goes out before every record is in
            // A copy, because the facts are a view into the carried bytes and the finished lines
            // are added to them before they are stored.
            std::string facts(record->boardFacts);
            std::array<std::string, 2> filled; // the JSON line and the CSV line
            std::string_view carried = record->lines;
            // Each carried line is taken even if it turns out to be neither of the two, since the
            // next one is found only after it. A format not asked for leaves its string empty.
            for (std::size_t line = 0; line < lineWriters_.size(); ++line) {
                const std::optional<CarriedLine> made = takeCarriedLine(carried);
                std::string* into = line == boardsJsonLine_  ? &filled[0]
                                    : line == boardsCsvLine_ ? &filled[1]
                                                             : nullptr;
                if (made && into != nullptr) {
                    lineWriters_[line].appendLine(*into, made->text, made->openAt, settled,
                                                  trackIds_);
                }
            }
            appendBoardLines(facts, filled[0], filled[1]);
            boardFacts_.add(facts);
            takeRecord(lines_, *record, settled, std::nullopt); // its cells
            continue;
        }
        takeRecord(lines_, *record, settled, std::nullopt);
    }
    return lines_.empty() ? WriteStatus::Written : writeStandardOutput(lines_);
}

// The first pass of a sorted run: what is settled is stored under the record's index, for
// placeRecord to look up. An index of 4 on an empty vector makes it 5 long, and the slots in
// between hold no texts until their records come.
void ListingOutputs::settleRecord(std::string_view record, std::uint64_t index) {
    if (index >= sortedSettled_.size()) {
        sortedSettled_.resize(index + 1);
    }
    if (const std::optional<CarriedRecord> carried = takeCarriedRecord(record)) {
        sortedSettled_[index] = settle(*carried);
    }
}

// The second pass: it reads what settleRecord stored and does not settle again, so the tallies
// stay right. An index not settled before gets empty texts, and its row names no first copy.
void ListingOutputs::placeRecord(std::string& out, std::string_view record, std::uint64_t place,
                                 std::uint64_t index) {
    if (const std::optional<CarriedRecord> carried = takeCarriedRecord(record)) {
        takeRecord(out, *carried,
                   index < sortedSettled_.size() ? sortedSettled_[index] : FilledTexts{}, place);
    }
}

// Ranks the boards if there are any, then makes the outputs in the plan's order, and last says how
// standard output ended. It empties what was kept, so it can run once. An interrupt returns
// through endedBy, which drops the notes and problems gathered so far.
FinishedOutputs ListingOutputs::finish() {
    Ending ending;
    std::optional<RankedBoards> boards;
    std::optional<season::SeasonStandings> standings;
    if (plan_.boards) {
        if (interruptRequested()) {
            return endedBy(OutputsEnd::Interrupted);
        }
        boards.emplace(boardFacts_, *plan_.boards, ShortTrackIds(plan_.referenceTracks));
        ending.note(boards->sharedReplayLines() + boards->similarNameLines() +
                        boards->unmatchedExclusionLines(),
                    boards->sharedReplays());
        ending.noteDriverGaveUp(boards->driverGaveUpLine(), boards->driverGaveUp());
        // Without a season all the boards count as one round.
        ending.accounted(boards->accounted(plan_.season ? plan_.season->rounds.size() : 1));
        if (plan_.season) {
            ending.sharedByRound(boards->sharedReplaysByRound(plan_.season->rounds.size()));
            // With seasonBoards set there are no standings, and each output below falls back to
            // the boards themselves.
            if (!plan_.seasonBoards) {
                standings.emplace(*boards, *plan_.season);
            }
        }
    }
    // An output's bytes as they are made, to put: false once they can go no further.
    const auto makeOutput = [&](const PlannedOutput& output, const auto& put) -> std::string {
        const OutputSettings& settings = output.settings;
        switch (settings.format) {
        case OutputFormat::Table:
        case OutputFormat::Json:
        case OutputFormat::Csv:
        case OutputFormat::Markdown:
        case OutputFormat::BBCode:
            if (boards) {
                put(standings ? standings->stream(settings) + boards->leftOffStream(settings, true)
                              : boards->stream(settings));
            } else {
                // A FILE's lines, kept till now: standard output's went as they came; then
                // what ends them (BBCode's end of its table).
                for (Stream& stream : streams_) {
                    // The stream is known by its output's address, so two FILEs of one format each
                    // get their own lines.
                    if (stream.output != &output) {
                        continue;
                    }
                    if (stream.output->file) {
                        put(stream.kept);
                        // Swapping with an empty string gives the memory back now, which clear
                        // would not have to do, before the next output is built.
                        std::string().swap(stream.kept);
                    }
                    if (const std::string footer = stream.writer.footer(); !footer.empty()) {
                        put(footer);
                    }
                }
            }
            return {};
        case OutputFormat::Html: {
            webpage::Page model =
                standings ? standings->page(collected_, layout_, settings.tableColumns, plan_.title,
                                            plan_.generator)
                : boards  ? boards->page(collected_, layout_, settings.tableColumns, plan_.title,
                                         plan_.generator)
                          : listingPage(collected_, layout_, trackIds_, settings.tableColumns,
                                        plan_.title, plan_.generator);
            // A season's page has contents whatever the model says; any other page keeps the
            // model's own choice.
            model.contents = model.contents || plan_.season.has_value();
            const webpage::PageEnd page = webpage::writePage(model, put);
            return page.error != 0 ? "cannot make the page: " + errorText(page.error) : "";
        }
        case OutputFormat::Xlsx:
            // Not reached from the loop below, which makes a workbook itself: that is written by
            // name as a whole and not put piece by piece.
            break;
        }
        return {};
    };
    for (const PlannedOutput& output : plan_.outputs) {
        if (interruptRequested()) {
            return endedBy(OutputsEnd::Interrupted);
        }
        if (output.settings.format == OutputFormat::Xlsx) {
            spreadsheet::Workbook workbook;
            const std::vector<std::string>& columns = output.settings.tableColumns;
            // The order of the tests matters: standings exist only with boards, and a season's
            // boards are boards too, so the more special case has to be asked for first.
            if (standings) {
                workbook.sheets = standings->sheets(collected_, layout_, columns);
            } else if (boards && plan_.season) {
                workbook.sheets =
                    season::roundSheets(*boards, *plan_.season, collected_, layout_, columns);
            } else if (boards) {
                workbook.sheets = boards->sheets(collected_, layout_, columns);
                workbook.sheets.push_back(boards->recordsSheet(collected_, layout_, columns));
            } else {
                workbook.sheets.push_back(recordsSheet(collected_, layout_, columns));
            }
            // Taken without a test, so a plan must give each Xlsx output a FILE.
            const std::string& file = *output.file;
            const spreadsheet::WorkbookOutcome written =
                writeWorkbookFile(file, workbook, plan_.replaceFiles);
            if (interruptRequested()) { // also when the FILE was just put in place, whole
                return endedBy(OutputsEnd::Interrupted);
            }
            switch (written.result) {
            case spreadsheet::WorkbookResult::Written:
                break;
            case spreadsheet::WorkbookResult::NameTaken:
                ending.fail(nameTaken(file));
                break;
            case spreadsheet::WorkbookResult::StandardOutput:
                ending.fail(quoted(file) +
                            " is standard output, where a workbook is never written");
                break;
            case spreadsheet::WorkbookResult::TooLarge:
                ending.fail("cannot write " + quoted(file) + ": a sheet holds at most " +
                            std::to_string(spreadsheet::MAX_SHEET_COLUMNS) + " columns");
                break;
            case spreadsheet::WorkbookResult::Failed:
                if (written.failure.interrupted) {
                    return endedBy(OutputsEnd::Interrupted);
                }
                ending.fail("cannot write " + quoted(file) + ": " +
                            errorText(written.failure.errorNumber));
                break;
            }
            continue;
        }
        if (output.file) {
            const FileEnd written =
                writeFile(*output.file, plan_.replaceFiles,
                          [&](const auto& put) { return makeOutput(output, put); });
            if (written.interrupted) {
                return endedBy(OutputsEnd::Interrupted);
            }
            if (!written.problem.empty()) {
                ending.fail(written.problem);
            }
            continue;
        }
        // Standard output: what is still to come of it (the records went as they came).
        bool stopped = false;
        const std::string problem = makeOutput(output, [this, &stopped](std::string_view piece) {
            const WriteStatus written = writeStandardOutput(piece);
            stopped = stopped || written == WriteStatus::Stopped;
            if (written == WriteStatus::ReaderGone) {
                readerGone_ = true; // and the FILEs after it are made all the same
            } else if (written == WriteStatus::Failed) {
                // writeStandardOutput has just set failure_ on its way to Failed, so this is the
                // error of this very piece.
                standardOutputFailed_ = failure_;
            }
            // The two flags are needed beside the status, because writeStandardOutput answers
            // Written once it has given up on standard output. Without them a long page would be
            // made to its end for nobody.
            return written == WriteStatus::Written && !standardOutputFailed_ && !readerGone_;
        });
        if (stopped) {
            return endedBy(OutputsEnd::Interrupted);
        }
        if (!problem.empty()) {
            ending.fail(problem);
        }
    }
    // Said once and after the outputs' own problems, even if the write failed long ago among the
    // records. It comes before the lost reader, so that Failed is the end that stands.
    if (standardOutputFailed_) {
        ending.fail("write error: " + errorText(standardOutputFailed_->errorNumber));
    }
    if (readerGone_) {
        ending.readerGone();
    }
    return ending.finished();
}

} // namespace vrellix::listing
