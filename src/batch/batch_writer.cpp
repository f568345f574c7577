// The writer's order: records written as those before them are, or sorted at the end.
#include "batch/batch_writer.hpp"

#include <algorithm>

namespace vrellix::batch {
namespace {

// Short texts share blocks of this size, while a longer text gets a block of its own length.
constexpr std::size_t STORE_BLOCK = std::size_t{64} * 1024;

// Each key decides only when those before it are equal. std::sort does not keep equal elements in
// their order, so ties go on to file, index and part instead of resting on which store held a
// record.
bool sortedBefore(const KeptRecord& a, const KeptRecord& b) {
    if (a.sortGroup != b.sortGroup) {
        return a.sortGroup < b.sortGroup;
    }
    if (a.sortValue != b.sortValue) {
        return a.sortValue < b.sortValue;
    }
    if (a.file != b.file) {
        return a.file < b.file;
    }
    if (a.index != b.index) {
        return a.index < b.index;
    }
    return a.part < b.part;
}

} // namespace

// The path, line and problem are copied into the store's blocks and the record keeps views of the
// copies, so a record is readable only while its store lives.
void RecordStore::keep(const Job& job, std::uint64_t part, const RecordFacts& facts,
                       std::string_view line, std::string_view problem) {
    records_.push_back(KeptRecord{.index = job.index,
                                  .part = part,
                                  .sortValue = facts.sortValue,
                                  .sortGroup = facts.sortGroup,
                                  .good = facts.good,
                                  .file = copy(job.path),
                                  .line = copy(line),
                                  .problem = copy(problem)});
}

std::string_view RecordStore::copy(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    // A text is never split: with 65,000 of 65,536 bytes used, one of 600 bytes leaves the last
    // 536 unused and starts a new block. Blocks are not resized, and growing blocks_ moves only
    // the pointers to them, so views given out earlier stay valid.
    if (blockSize_ - blockUsed_ < text.size()) {
        blockSize_ = std::max(STORE_BLOCK, text.size());
        blocks_.push_back(std::make_unique<char[]>(blockSize_));
        blockUsed_ = 0;
    }
    char* start = blocks_.back().get() + blockUsed_;
    std::copy(text.begin(), text.end(), start);
    blockUsed_ += text.size();
    return {start, text.size()};
}

// Takes the finished runs that come next under the handover's lock and writes them outside it.
BatchEnd BatchWriter::writeInOrder(RunHandover& handover, RunRing& ring) {
    std::vector<RunBuffer*> ready;
    std::string out;
    std::string problems;
    std::uint64_t written = 0;
    while (true) {
        written = handover.take(written, ready, tick_, [&](std::uint64_t runs) {
            return ring.allFed(runs) || output_.stopRequested();
        });
        // Worked out before writing but acted on after it, so the last runs taken are flushed
        // before Completed is returned.
        const bool finished = ring.allFed(written);
        ring.windowMoved();
        if (output_.stopRequested()) {
            return BatchEnd::Stopped;
        }
        for (const RunBuffer* buffer : ready) {
            problems += buffer->problems;
            out += buffer->out;
            allGood_ = allGood_ && buffer->allGood;
            // Flushing inside the loop keeps out below OUTPUT_CHUNK plus one run's output, however
            // many runs were ready.
            if (out.size() >= OUTPUT_CHUNK) {
                if (const BatchEnd end = flush(problems, out); end != BatchEnd::Completed) {
                    return end;
                }
            }
        }
        // What is left goes out before the next take, so finished records are not held back while
        // later runs are awaited.
        if (const BatchEnd end = flush(problems, out); end != BatchEnd::Completed) {
            return end;
        }
        showProgress(ring);
        if (finished) {
            // No further take call will be passed these buffers, so they are handed back here.
            handover.giveBack(ready);
            return BatchEnd::Completed;
        }
    }
}

BatchEnd BatchWriter::writeSorted(const std::vector<const RecordStore*>& stores) {
    std::vector<const KeptRecord*> records;
    for (const RecordStore* store : stores) {
        for (const KeptRecord& record : store->records()) {
            records.push_back(&record);
        }
    }
    if (output_.stopRequested()) {
        return BatchEnd::Stopped;
    }
    // Each input's index is its place in the input: 0 to the number of records less one.
    std::vector<const KeptRecord*> inInputOrder(records.size(), nullptr);
    for (const KeptRecord* record : records) {
        // An index past the end is skipped rather than written outside the vector; a slot that no
        // record fills stays null and is passed over below.
        if (record->index < inInputOrder.size()) {
            inInputOrder[record->index] = record;
        }
    }
    for (const KeptRecord* record : inInputOrder) {
        if (record != nullptr) {
            output_.settleRecord(record->line, record->index);
        }
    }
    // Swapping with an empty temporary frees the memory before the sort, where clear() would keep
    // the capacity.
    std::vector<const KeptRecord*>().swap(inInputOrder);
    std::sort(records.begin(), records.end(),
              [](const KeptRecord* a, const KeptRecord* b) { return sortedBefore(*a, *b); });
    std::string out;
    std::string problems;
    std::uint64_t place = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const KeptRecord& record = *records[i];
        // Group 0 comes first; equal values share a place, the next counts the places taken.
        if (record.sortGroup == 0 && (i == 0 || records[i - 1]->sortValue != record.sortValue)) {
            // Sorted values 5, 5, 7 in group 0 get places 1, 1, 3. Records of other groups are
            // passed place 0.
            place = i + 1;
        }
        output_.placeRecord(out, record.line, record.sortGroup == 0 ? place : 0, record.index);
        problems += record.problem;
        allGood_ = allGood_ && record.good;
        // The last record forces a flush whatever the size, so no tail is left after the loop.
        // With no records the loop does not run and the result is Completed.
        if (out.size() >= OUTPUT_CHUNK || i + 1 == records.size()) {
            if (output_.stopRequested()) {
                return BatchEnd::Stopped;
            }
            if (const BatchEnd end = flush(problems, out); end != BatchEnd::Completed) {
                return end;
            }
        }
    }
    return BatchEnd::Completed;
}

// Problems are written before the records gathered with them, and also when there are no records
// to write.
BatchEnd BatchWriter::flush(std::string& problems, std::string& out) {
    if (!problems.empty()) {
        output_.writeProblems(problems);
        problems.clear();
    }
    if (out.empty()) {
        return BatchEnd::Completed;
    }
    const WriteStatus status = output_.writeRecords(out);
    // Cleared whatever the status, so the caller can go on filling the same string without writing
    // anything twice.
    out.clear();
    switch (status) {
    case WriteStatus::ReaderGone:
        return BatchEnd::ReaderGone;
    case WriteStatus::Failed:
        return BatchEnd::WriteFailed;
    case WriteStatus::Stopped:
        return BatchEnd::Stopped;
    case WriteStatus::Written:
        break;
    }
    return BatchEnd::Completed;
}

void BatchWriter::showProgress(const RunRing& ring) {
    output_.showProgress(ring.inputsMade(), ring.inputsFed());
}

} // namespace vrellix::batch
