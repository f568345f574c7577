// Where the listing's bytes go, and the outputs made at the end. A FILE is checked before the
// run (taken, or a directory) so that a refusal costs nothing, and written whole at the end,
// where a name taken meanwhile is still left alone.
#include "listing/listing_outputs.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "listing/records_page.hpp"
#include "listing/records_workbook.hpp"
#include "listing/workbook_file.hpp"
#include "system/directories.hpp"
#include "system/error_text.hpp"
#include "system/files.hpp"
#include "system/process.hpp"
#include "system/streams.hpp"
#include "system/whole_file.hpp"
#include "text/file_names.hpp"
#include "webpage/page_writer.hpp"

namespace vrellix::listing {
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

void appendRecord(std::string& out, const ReplayRecord& record, const RecordWriter& writer,
                  const OutputPlan& plan) {
    if (plan.boards) {
        const OutputFormat format = plan.settings.format;
        const bool lined = format == OutputFormat::Json || format == OutputFormat::Csv;
        std::string facts;
        appendBoardFacts(facts, record, *plan.boards, plan.settings);
        appendBoardLine(facts, lined ? writer.line(record) : std::string());
        std::string cells;
        if (plan.collects()) {
            appendRecordCells(cells, record, plan.settings);
        }
        appendCarriedRecord(out, facts, cells);
        return;
    }
    if (!plan.collects()) {
        out += writer.line(record);
        return;
    }
    std::string cells;
    appendRecordCells(cells, record, plan.settings);
    appendCarriedRecord(out, writer.line(record), cells);
}

ListingOutputs::ListingOutputs(OutputPlan plan) : plan_(std::move(plan)), layout_(plan_.settings) {}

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

WriteStatus ListingOutputs::writeRecords(std::string_view records) {
    if (plan_.boards) { // nothing goes out before every record is in
        while (const std::optional<CarriedRecord> record = takeCarriedRecord(records)) {
            boardFacts_.add(record->line);
            if (plan_.collects()) {
                collected_.add(record->cells);
            }
        }
        return WriteStatus::Written;
    }
    if (!plan_.collects()) {
        return writeStream(records);
    }
    std::string lines;
    while (const std::optional<CarriedRecord> record = takeCarriedRecord(records)) {
        lines += record->line;
        collected_.add(record->cells);
    }
    return lines.empty() ? WriteStatus::Written : writeStream(lines);
}

void ListingOutputs::placeRecord(std::string& out, std::string_view record,
                                 std::uint64_t place) const {
    const auto ranked = [&](std::string_view line) {
        return plan_.settings.ranked ? rankedTableRow(place > 0 ? std::to_string(place) : "", line)
                                     : std::string(line);
    };
    if (!plan_.collects()) {
        if (plan_.settings.ranked) {
            out += ranked(record);
        } else {
            out += record;
        }
        return;
    }
    if (const std::optional<CarriedRecord> carried = takeCarriedRecord(record)) {
        appendCarriedRecord(out, ranked(carried->line), carried->cells);
    }
}

FinishedOutputs ListingOutputs::finish() {
    Ending ending;
    bool streamWhole = true;
    std::optional<RankedBoards> boards;
    if (plan_.boards) {
        if (interruptRequested()) {
            return endedBy(OutputsEnd::Interrupted);
        }
        boards.emplace(boardFacts_, *plan_.boards);
        ending.note(boards->sharedReplayLines(), boards->sharedReplays());
        const std::string lines = boards->stream(plan_.settings);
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
        webpage::WrittenPage page = webpage::writePage(
            boards ? boards->page(collected_, layout_, plan_.title, plan_.generator)
                   : listingPage(collected_, layout_, plan_.title, plan_.generator));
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
        if (boards) {
            workbook.sheets = boards->sheets(collected_, layout_);
        }
        workbook.sheets.push_back(recordsSheet(collected_, layout_));
        collected_ = CollectedRecords(); // the last output made of them: their memory is free
        const spreadsheet::WorkbookOutcome written =
            writeWorkbookFile(*plan_.workbookFile, workbook, plan_.replaceFiles);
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
                        std::to_string(spreadsheet::MAX_SHEET_ROWS - 1) + " replays");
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
