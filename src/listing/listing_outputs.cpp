// Where the listing's bytes go, and the outputs made at the end. A FILE is checked before the
// run (taken, or a directory) so that a refusal costs nothing, and written whole at the end,
// where a name taken meanwhile is still left alone.
#include "listing/listing_outputs.hpp"

#include <algorithm>
#include <array>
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
using boards::appendBoardLine;
using boards::RankedBoards;
using records::appendCarriedRecord;
using records::appendFilledCells;
using records::appendRecordCells;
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
using records::placeIndex;
using records::recordsSheet;
using records::RecordWriter;
using records::ReplayRecord;
using records::ShortTrackIds;
using records::takeCarriedRecord;

namespace {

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

std::optional<FileDigest> digestOf(std::string_view bytes) {
    FileDigest digest{};
    if (bytes.size() != digest.size()) {
        return std::nullopt;
    }
    std::memcpy(digest.data(), bytes.data(), digest.size());
    return digest;
}

FinishedOutputs endedBy(OutputsEnd end) {
    FinishedOutputs finished;
    finished.end = end;
    return finished;
}

// Collects the lines for standard error and how the outputs ended.
class Ending {
public:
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
    FinishedOutputs finished() { return std::move(finished_); }

private:
    FinishedOutputs finished_;
};

} // namespace

std::string planProblem(const OutputPlan& plan) {
    if (plan.workbookFile && !workbookWriterAvailable()) {
        return "--xlsx is not available in this build: it has no spreadsheet writer";
    }
    for (const std::optional<std::string>* file :
         std::array{&plan.outputFile, &plan.workbookFile}) {
        if (!*file) {
            continue;
        }
        const std::string& name = **file;
        if (endsInDirectorySeparator(name) || isDirectory(name)) {
            return quoted(name) + " is a directory";
        }
        if (!plan.replaceFiles && fileExists(name)) {
            return nameTaken(name);
        }
    }
    return {};
}

void appendRecord(std::string& out, const ReplayRecord& record, const boards::FoundAt& found,
                  const RecordWriter& writer, const OutputPlan& plan) {
    // The leaderboard's table and page take no line of a record, only its facts.
    const OutputFormat format = plan.settings.format;
    const bool lined = !plan.boards || format == OutputFormat::Json || format == OutputFormat::Csv;
    const MadeLine line = lined ? writer.openLine(record) : MadeLine{};
    std::string facts;
    if (plan.boards) {
        appendBoardFacts(facts, record, found, *plan.boards, plan.settings);
    }
    std::string cells;
    OpenPlaces cellsOpenAt = NONE_OPEN;
    if (plan.collects()) {
        cellsOpenAt = appendRecordCells(cells, record, plan.settings);
    }
    // The digests as their 32 bytes, so that the writing thread has less to do for each record.
    std::optional<FileDigest> digest;
    std::optional<FileDigest> framesDigest;
    if (record.ok && record.fileRead) {
        digest = digestFromHex(record.sha256);
        if (digest) {
            framesDigest = record.framesSha256;
        }
    }
    appendCarriedRecord(out, CarriedRecord{.ok = record.ok,
                                           .warned = !record.warnings.empty(),
                                           .digest = bytesText(digest),
                                           .framesDigest = bytesText(framesDigest),
                                           .file = record.file,
                                           .line = line.text,
                                           .lineOpenAt = line.openAt,
                                           .cells = cells,
                                           .cellsOpenAt = cellsOpenAt,
                                           .boardFacts = facts});
}

ListingOutputs::ListingOutputs(OutputPlan plan)
    : plan_(std::move(plan)), writer_(plan_.settings), trackIds_(plan_.referenceTracks),
      firstCopies_(plan_.sorted), layout_(plan_.settings) {
    if (plan_.season) {
        const std::size_t rounds = plan_.season->rounds.size();
        roundTallies_.resize(rounds);
        roundCopies_.reserve(rounds);
        for (std::size_t round = 0; round < rounds; ++round) {
            roundCopies_.emplace_back(plan_.sorted);
        }
    }
}

WriteStatus ListingOutputs::writeStream(std::string_view bytes) {
    if (plan_.outputFile) {
        kept_ += bytes;
        return WriteStatus::Written;
    }
    const OutputResult written = writeOutput(bytes);
    if (written.status == OutputStatus::ReaderGone) {
        return WriteStatus::ReaderGone;
    }
    if (written.status == OutputStatus::Interrupted) {
        return WriteStatus::Stopped;
    }
    if (written.status == OutputStatus::Failed) {
        failure_ = written.error;
        return WriteStatus::Failed;
    }
    return WriteStatus::Written;
}

FilledTexts ListingOutputs::settle(const CarriedRecord& record) {
    trackIds_.note(writer_.trackOf(record.line));
    // A season's rounds are each a leaderboard of their own: copies within a round.
    RecordTally* round = nullptr;
    records::FirstCopies* copies = &firstCopies_;
    if (!roundTallies_.empty()) {
        const boards::FactsSummary facts = boards::summariseFacts(record.boardFacts);
        const std::size_t at = std::min<std::size_t>(facts.round, roundTallies_.size() - 1);
        round = &roundTallies_[at];
        copies = &roundCopies_[at];
        tally_.offTrack += record.ok && !facts.onReference ? 1 : 0;
        round->offTrack += record.ok && !facts.onReference ? 1 : 0;
    }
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
    const records::FirstCopies::Firsts firsts =
        copies->firstsOf(*digest, digestOf(record.framesDigest), record.file);
    tally_.duplicates += firsts.ofBytes ? 1 : 0;
    if (round != nullptr) {
        round->duplicates += firsts.ofBytes ? 1 : 0;
    }
    settled[placeIndex(InputOrderColumn::DuplicateOf)] = firsts.ofBytes;
    settled[placeIndex(InputOrderColumn::SameFramesAs)] = firsts.ofFrames;
    return settled;
}

void ListingOutputs::takeRecord(std::string& lines, const CarriedRecord& record,
                                const FilledTexts& settled, std::optional<std::uint64_t> place) {
    const bool filled = std::any_of(settled.begin(), settled.end(),
                                    [](const auto& text) { return text.has_value(); });
    if (place && plan_.settings.ranked) { // a table's row, which holds no such column
        std::string row;
        writer_.appendLine(row, record.line, record.lineOpenAt, settled, trackIds_);
        lines += writer_.rankedRow(*place > 0 ? std::to_string(*place) : "", row);
    } else {
        writer_.appendLine(lines, record.line, record.lineOpenAt, settled, trackIds_);
    }
    if (!plan_.collects()) {
        return;
    }
    if (!filled) {
        collected_.add(record.cells);
        return;
    }
    std::string cells;
    appendFilledCells(cells, record.cells, record.cellsOpenAt, settled);
    collected_.add(cells);
}

WriteStatus ListingOutputs::writeRecords(std::string_view records) {
    if (plan_.sorted) {
        return writeStream(records); // placed already
    }
    // One buffer for every call, as large as the records carried: their lines take less, but
    // for the paths of first copies filled in.
    lines_.clear();
    lines_.reserve(records.size());
    while (const std::optional<CarriedRecord> record = takeCarriedRecord(records)) {
        if (plan_.boards) { // nothing goes out before every record is in
            std::string facts(record->boardFacts);
            std::string line;
            takeRecord(line, *record, settle(*record), std::nullopt);
            appendBoardLine(facts, line);
            boardFacts_.add(facts);
            continue;
        }
        takeRecord(lines_, *record, settle(*record), std::nullopt);
    }
    return lines_.empty() ? WriteStatus::Written : writeStream(lines_);
}

void ListingOutputs::settleRecord(std::string_view record, std::uint64_t index) {
    if (index >= sortedSettled_.size()) {
        sortedSettled_.resize(index + 1);
    }
    if (const std::optional<CarriedRecord> carried = takeCarriedRecord(record)) {
        sortedSettled_[index] = settle(*carried);
    }
}

void ListingOutputs::placeRecord(std::string& out, std::string_view record, std::uint64_t place,
                                 std::uint64_t index) {
    if (const std::optional<CarriedRecord> carried = takeCarriedRecord(record)) {
        takeRecord(out, *carried,
                   index < sortedSettled_.size() ? sortedSettled_[index] : FilledTexts{}, place);
    }
}

FinishedOutputs ListingOutputs::finish() {
    Ending ending;
    bool streamWhole = true;
    std::optional<RankedBoards> boards;
    std::optional<season::SeasonStandings> standings;
    if (const std::string footer = writer_.footer(); !plan_.boards && !footer.empty()) {
        if (const WriteStatus written = writeStream(footer); written == WriteStatus::ReaderGone) {
            return endedBy(OutputsEnd::ReaderGone);
        } else if (written == WriteStatus::Stopped) {
            return endedBy(OutputsEnd::Interrupted);
        } else if (written == WriteStatus::Failed) {
            ending.fail("write error: " + errorText(failure_.errorNumber));
        }
    }
    if (plan_.boards) {
        if (interruptRequested()) {
            return endedBy(OutputsEnd::Interrupted);
        }
        boards.emplace(boardFacts_, *plan_.boards, ShortTrackIds(plan_.referenceTracks));
        ending.note(boards->sharedReplayLines() + boards->similarNameLines() +
                        boards->unmatchedExclusionLines(),
                    boards->sharedReplays());
        ending.noteDriverGaveUp(boards->driverGaveUpLine(), boards->driverGaveUp());
        ending.accounted(boards->accounted(plan_.season ? plan_.season->rounds.size() : 1));
        if (plan_.season) {
            ending.sharedByRound(boards->sharedReplaysByRound(plan_.season->rounds.size()));
            if (!plan_.seasonBoards) {
                standings.emplace(*boards, *plan_.season);
            }
        }
        const std::string lines = standings ? standings->stream(plan_.settings) +
                                                  boards->leftOffStream(plan_.settings, true)
                                            : boards->stream(plan_.settings);
        const WriteStatus written = lines.empty() ? WriteStatus::Written : writeStream(lines);
        if (written == WriteStatus::ReaderGone) {
            return endedBy(OutputsEnd::ReaderGone);
        }
        if (written == WriteStatus::Stopped) {
            return endedBy(OutputsEnd::Interrupted);
        }
        if (written == WriteStatus::Failed) {
            ending.fail("write error: " + errorText(failure_.errorNumber));
        }
    }
    if (plan_.settings.format == OutputFormat::Html) {
        if (interruptRequested()) {
            return endedBy(OutputsEnd::Interrupted);
        }
        webpage::Page model =
            standings ? standings->page(collected_, layout_, plan_.title, plan_.generator)
            : boards  ? boards->page(collected_, layout_, plan_.title, plan_.generator)
                      : listingPage(collected_, layout_, trackIds_, plan_.title, plan_.generator);
        model.contents = model.contents || plan_.season.has_value();
        webpage::WrittenPage page = webpage::writePage(model);
        if (page.error != 0) {
            ending.fail("cannot make the page: " + errorText(page.error));
            streamWhole = false;
        } else if (plan_.outputFile) {
            kept_ = std::move(page.document); // the whole stream: no line comes with a page
        } else if (const WriteStatus written = writeStream(page.document);
                   written == WriteStatus::ReaderGone) {
            return endedBy(OutputsEnd::ReaderGone);
        } else if (written == WriteStatus::Stopped) {
            return endedBy(OutputsEnd::Interrupted);
        } else if (written == WriteStatus::Failed) {
            ending.fail("write error: " + errorText(failure_.errorNumber));
        }
    }
    if (plan_.outputFile && streamWhole) {
        if (interruptRequested()) {
            return endedBy(OutputsEnd::Interrupted);
        }
        const WholeFileOutcome written =
            writeWholeFile(*plan_.outputFile, bytesOf(kept_), plan_.replaceFiles, std::nullopt);
        std::string().swap(kept_);
        if (interruptRequested()) { // also when the FILE was just put in place, whole
            return endedBy(OutputsEnd::Interrupted);
        }
        if (written.result == WholeFileResult::NameTaken) {
            ending.fail(nameTaken(*plan_.outputFile));
        } else if (written.result == WholeFileResult::Failed && written.failure.interrupted) {
            return endedBy(OutputsEnd::Interrupted);
        } else if (written.result != WholeFileResult::Written) {
            ending.fail("cannot write " + quoted(*plan_.outputFile) + ": " +
                        errorText(written.failure.errorNumber));
        }
    }
    if (plan_.workbookFile) {
        if (interruptRequested()) {
            return endedBy(OutputsEnd::Interrupted);
        }
        spreadsheet::Workbook workbook;
        if (standings) {
            workbook.sheets = standings->sheets(collected_, layout_);
        } else if (boards && plan_.season) {
            workbook.sheets = season::roundSheets(*boards, *plan_.season, collected_, layout_);
        } else {
            if (boards) {
                workbook.sheets = boards->sheets(collected_, layout_);
            }
            workbook.sheets.push_back(recordsSheet(collected_, layout_));
        }
        collected_ = CollectedRecords(); // the last output made of them: their memory is free
        const spreadsheet::WorkbookOutcome written =
            writeWorkbookFile(*plan_.workbookFile, workbook, plan_.replaceFiles);
        if (interruptRequested()) { // also when the FILE was just put in place, whole
            return endedBy(OutputsEnd::Interrupted);
        }
        const std::string name = quoted(*plan_.workbookFile);
        switch (written.result) {
        case spreadsheet::WorkbookResult::Written:
            break;
        case spreadsheet::WorkbookResult::NameTaken:
            ending.fail(nameTaken(*plan_.workbookFile));
            break;
        case spreadsheet::WorkbookResult::StandardOutput:
            ending.fail(name + " is standard output, where a workbook is never written");
            break;
        case spreadsheet::WorkbookResult::TooLarge:
            ending.fail("cannot write " + name + ": a sheet holds at most " +
                        std::to_string(spreadsheet::MAX_SHEET_COLUMNS) + " columns");
            break;
        case spreadsheet::WorkbookResult::Failed:
            if (written.failure.interrupted) {
                return endedBy(OutputsEnd::Interrupted);
            }
            ending.fail("cannot write " + name + ": " + errorText(written.failure.errorNumber));
            break;
        }
    }
    return ending.finished();
}

} // namespace vrellix::listing
