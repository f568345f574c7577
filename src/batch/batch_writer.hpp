// The writer's order, on the calling thread, the one owner of the order: in input order, the
// records of each run as the handover gives them, the runs in turn; sorted, every record kept
// (in a store of the thread that made it) and written in sorted order at the end, with its
// place. The only caller of the output's writes and of its progress; knows records as text and
// sort facts, not what they say.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "batch/ordered_batch.hpp"
#include "batch/run_handover.hpp"
#include "batch/run_ring.hpp"

namespace vrellix::batch {

// Records are written in chunks of about this size.
constexpr std::size_t OUTPUT_CHUNK = std::size_t{64} * 1024;

// A record kept for sorting; its texts lie in the RecordStore of the thread that made it.
struct KeptRecord {
    std::uint64_t index = 0;
    std::uint64_t part = 0; // the record's place among those of its input
    std::uint64_t sortValue = 0;
    std::uint32_t sortGroup = 0;
    bool good = true;
    std::string_view file;
    std::string_view line;
    std::string_view problem;
};

// Records kept for sorting, their texts packed into large blocks: no spare room in each, and
// few blocks to free at the end. One thread's.
class RecordStore {
public:
    void keep(const Job& job, std::uint64_t part, const RecordFacts& facts, std::string_view line,
              std::string_view problem);

    // A deque grows without moving its records or keeping a vector's spare half.
    const std::deque<KeptRecord>& records() const { return records_; }

private:
    std::string_view copy(std::string_view text);

    std::deque<KeptRecord> records_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t blockSize_ = 0;
    std::size_t blockUsed_ = 0;
};

// Everything here is the writing thread's alone.
class BatchWriter {
public:
    BatchWriter(BatchOutput& output, std::chrono::milliseconds tick)
        : output_(output), tick_(tick) {}

    // Input order, from workers: takes each run's records from the handover in turn, until
    // every run the ring was fed is written.
    BatchEnd writeInOrder(RunHandover& handover, RunRing& ring);
    // Sorted: the records of every store, once all are made.
    BatchEnd writeSorted(const std::vector<const RecordStore*>& stores);

    // Writes what is gathered (problems first) and empties both.
    BatchEnd flush(std::string& problems, std::string& out);
    void showProgress(const RunRing& ring);

    // Of a record written by the caller through flush.
    void noteRecord(bool good) { allGood_ = good && allGood_; }
    // Of the records written.
    bool allGood() const { return allGood_; }

private:
    BatchOutput& output_;
    const std::chrono::milliseconds tick_;
    bool allGood_ = true;
};

} // namespace vrellix::batch
