// The ordered batch on its own, with a job function instead of files: records in input order
// or sorted whatever the threads and the timing, the read-ahead bounded by its window, what is
// done written before the source waits, and every way a batch ends returned to its caller.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "batch/ordered_batch.hpp"

namespace vrellix::batch {
namespace {

// Written out, not as literals, which cppcheck cannot read.
constexpr auto TICK = std::chrono::milliseconds(5);
constexpr auto WAIT_LIMIT = std::chrono::seconds(20);

// Paths "0", "1", ... in turn; next() may sleep a little, and may wait at one input until the
// output holds what came before it.
class CountingSource final : public JobSource {
public:
    explicit CountingSource(std::vector<std::string> paths) : paths_(std::move(paths)) {}

    std::optional<Job> next() override {
        if (at_ == paths_.size()) {
            return std::nullopt;
        }
        if (slowEvery != 0 && at_ % slowEvery == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        if (waitAt && at_ == *waitAt && waitForOutput) {
            reachedWait = true;
            shownBeforeWait = waitForOutput(at_);
        }
        return Job{.index = 0, .path = paths_[at_++], .walkError = std::nullopt};
    }

    bool nextIsAtHand() override { return !(waitAt && at_ == *waitAt); }

    std::size_t slowEvery = 0;
    std::optional<std::size_t> waitAt;              // next() waits before this input
    std::function<bool(std::size_t)> waitForOutput; // true once that many records are out
    bool reachedWait = false;
    bool shownBeforeWait = false;

private:
    std::vector<std::string> paths_;
    std::size_t at_ = 0;
};

std::vector<std::string> numbered(std::size_t count) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < count; ++i) {
        paths.push_back(std::to_string(i));
    }
    return paths;
}

// Records what the batch writes; can fail a write, or ask to stop, after a number of records.
class RecordingOutput final : public BatchOutput {
public:
    WriteStatus writeRecords(std::string_view records) override {
        if (slowWrites) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const std::lock_guard lock(mutex_);
        if (failWith != WriteStatus::Written && lines_ >= failAfter) {
            return failWith;
        }
        text_.append(records);
        lines_ += static_cast<std::size_t>(std::count(records.begin(), records.end(), '\n'));
        written_ = lines_;
        shown_.notify_all();
        return WriteStatus::Written;
    }

    void writeProblems(std::string_view problems) override {
        const std::lock_guard lock(mutex_);
        problems_.append(problems);
    }

    void showProgress(std::uint64_t done, std::optional<std::uint64_t> /*total*/) override {
        const std::lock_guard lock(mutex_);
        progress_.push_back(done);
    }

    bool stopRequested() override { return stopAfter && written_ >= *stopAfter; }

    void settleRecord(std::string_view line, std::uint64_t index) override {
        settled_ += std::to_string(index) + " ";
        settled_ += line;
    }

    void placeRecord(std::string& out, std::string_view line, std::uint64_t place,
                     std::uint64_t /*index*/) override {
        out += std::to_string(place) + " ";
        out += line;
    }

    void noteWorkersShort(unsigned /*started*/, unsigned /*asked*/, int /*error*/) override {}

    // Waits until count records are out (or a generous while has passed, so that a batch that
    // never writes them fails instead of hanging).
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        return shown_.wait_for(lock, WAIT_LIMIT, [&] { return lines_ >= count; });
    }

    std::string text() {
        const std::lock_guard lock(mutex_);
        return text_;
    }
    std::string problems() {
        const std::lock_guard lock(mutex_);
        return problems_;
    }
    std::size_t written() const { return written_; }
    // The counts of inputs done that the progress was shown with, in turn.
    std::vector<std::uint64_t> progress() {
        const std::lock_guard lock(mutex_);
        return progress_;
    }
    // Called by the writing thread alone, as the batch has ended.
    const std::string& settled() const { return settled_; }

    bool slowWrites = false;
    WriteStatus failWith = WriteStatus::Written;
    std::size_t failAfter = 0;
    std::optional<std::size_t> stopAfter;

private:
    std::mutex mutex_;
    std::condition_variable shown_;
    std::string text_;
    std::string problems_;
    std::string settled_;
    std::vector<std::uint64_t> progress_;
    std::size_t lines_ = 0;
    std::atomic<std::size_t> written_ = 0;
};

// Each record is its path; every seventh is not good and says so on standard error. Jobs take
// random short whiles, so that they finish out of order. The sorting facts come from the index.
struct JobTrace {
    std::atomic<std::uint64_t> made = 0;
    std::atomic<std::uint64_t> furthestAhead = 0; // of an input started, past the output
};

JobFunctionMaker jobsWithDelays(JobTrace& trace, const RecordingOutput& output) {
    return [&trace, &output] {
        return [&trace, &output, random = std::minstd_rand(std::random_device()())](
                   const Job& job, RecordSink& sink) mutable {
            const std::uint64_t written = output.written();
            if (job.index > written) {
                std::uint64_t seen = trace.furthestAhead.load();
                while (job.index - written > seen &&
                       !trace.furthestAhead.compare_exchange_weak(seen, job.index - written)) {
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 120));
            sink.line() += job.path + "\n";
            const bool good = job.index % 7 != 3;
            if (!good) {
                sink.problem() += "bad " + job.path + "\n";
            }
            trace.made.fetch_add(1);
            sink.done(RecordFacts{.good = good,
                                  .sortGroup = static_cast<std::uint32_t>(job.index % 3),
                                  .sortValue = (job.index * 7919) % 50});
        };
    };
}

std::string inOrder(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) {
        text += path + "\n";
    }
    return text;
}

struct OrderCase {
    const char* name;
    Threading threading;
    unsigned workers;
    std::size_t runLength;
    std::size_t windowRuns;
    std::size_t count;
    bool slowSource; // workers wait for the feeder
    bool slowWrites; // the feeder waits for the writer
};

constexpr OrderCase ORDER_CASES[] = {
    {"one thread", Threading::OneThread, 1, 4, 4, 300, false, false},
    {"nothing to read", Threading::Workers, 4, 4, 8, 0, false, false},
    {"fewer inputs than workers", Threading::Workers, 8, 4, 16, 3, false, false},
    {"two workers, one input a run", Threading::Workers, 2, 1, 4, 400, false, true},
    {"eight workers, small window", Threading::Workers, 8, 3, 10, 2000, false, true},
    {"thirty-two workers, slow source", Threading::Workers, 32, 2, 34, 1500, true, false},
    {"sixteen workers, long runs", Threading::Workers, 16, 64, 18, 3000, false, false},
};

TEST(OrderedBatch, RecordsComeInInputOrderAndTheReadAheadStaysInItsWindow) {
    for (const OrderCase& row : ORDER_CASES) {
        SCOPED_TRACE(row.name);
        const std::vector<std::string> paths = numbered(row.count);
        CountingSource source(paths);
        source.slowEvery = row.slowSource ? 3 : 0;
        RecordingOutput output;
        output.slowWrites = row.slowWrites;
        JobTrace trace;
        const BatchSettings settings{.threading = row.threading,
                                     .workers = row.workers,
                                     .delivery = Delivery::InputOrder,
                                     .runLength = row.runLength,
                                     .windowRuns = row.windowRuns,
                                     .readAheadRuns = 2 * row.windowRuns,
                                     .tick = TICK};
        OrderedBatch batch(settings, source, jobsWithDelays(trace, output), output);
        const BatchResult result = batch.run();
        EXPECT_EQ(result.end, BatchEnd::Completed);
        EXPECT_EQ(result.allGood, row.count <= 3);
        EXPECT_EQ(output.text(), inOrder(paths));
        EXPECT_EQ(trace.made.load(), row.count);
        // The writer may take up to a window of runs at once before it writes them.
        EXPECT_LE(trace.furthestAhead.load(), 2 * row.windowRuns * row.runLength);
        // Every problem, in input order: records handed over one by one join those not yet
        // taken, their problems too.
        std::string problems;
        for (std::size_t i = 3; i < row.count; i += 7) {
            problems += "bad " + paths[i] + "\n";
        }
        EXPECT_EQ(output.problems(), problems);
    }
}

TEST(OrderedBatch, SortedRecordsComeBySortFactsThenPathThenInputWithTheirPlaces) {
    // Paths repeat, so that only the input order tells some records apart.
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < 900; ++i) {
        paths.push_back(std::to_string(i % 40).insert(0, 1, 'p'));
    }
    struct Expected {
        std::uint32_t group;
        std::uint64_t value;
        std::string path;
        std::uint64_t index;
        auto operator<=>(const Expected&) const = default;
    };
    std::vector<Expected> expected;
    for (std::uint64_t i = 0; i < paths.size(); ++i) {
        expected.push_back({static_cast<std::uint32_t>(i % 3), (i * 7919) % 50, paths[i], i});
    }
    std::sort(expected.begin(), expected.end());
    std::string wanted;
    std::string settledInInputOrder;
    for (std::uint64_t i = 0; i < paths.size(); ++i) {
        settledInInputOrder += std::to_string(i) + " " + paths[i] + "\n";
    }
    std::uint64_t place = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i].group == 0 && (i == 0 || expected[i - 1].value != expected[i].value)) {
            place = i + 1;
        }
        wanted +=
            std::to_string(expected[i].group == 0 ? place : 0) + " " + expected[i].path + "\n";
    }
    for (const unsigned workers : {1U, 3U, 12U}) {
        SCOPED_TRACE(workers);
        CountingSource source(paths);
        RecordingOutput output;
        JobTrace trace;
        const BatchSettings settings{
            .threading = workers == 1 ? Threading::OneThread : Threading::Workers,
            .workers = workers,
            .delivery = Delivery::Sorted,
            .runLength = 5,
            .windowRuns = workers + 2,
            .readAheadRuns = workers + 2, // the feeder waits for slots to be taken
            .tick = TICK};
        OrderedBatch batch(settings, source, jobsWithDelays(trace, output), output);
        const BatchResult result = batch.run();
        EXPECT_EQ(result.end, BatchEnd::Completed);
        EXPECT_FALSE(result.allGood);
        EXPECT_EQ(output.text(), wanted);
        EXPECT_EQ(output.settled(), settledInInputOrder);
    }
}

TEST(OrderedBatch, ProgressIsShownWhileTheInputsAreReadInEveryWayOfRunning) {
    for (const Delivery delivery : {Delivery::InputOrder, Delivery::Sorted}) {
        for (const unsigned workers : {1U, 3U}) {
            SCOPED_TRACE(testing::Message()
                         << "sorted " << (delivery == Delivery::Sorted) << ", workers " << workers);
            // The input in the middle holds its thread until progress is shown meanwhile, with
            // half the inputs still to come, however fast or loaded the machine: with workers,
            // until the writer shows it (every tick, and it cannot count that input as done);
            // on this thread alone, where nothing else shows it, for two ticks, after which the
            // input's own record does.
            const std::vector<std::string> paths = numbered(400);
            CountingSource source(paths);
            RecordingOutput output;
            const BatchSettings settings{.threading = workers == 1 ? Threading::OneThread
                                                                   : Threading::Workers,
                                         .workers = workers,
                                         .delivery = delivery,
                                         .runLength = 4,
                                         .windowRuns = 8,
                                         .readAheadRuns = 16,
                                         .tick = TICK};
            const JobFunctionMaker jobs = [&] {
                return [&](const Job& job, RecordSink& sink) {
                    if (job.index == paths.size() / 2) {
                        const auto held = std::chrono::steady_clock::now();
                        const std::size_t shownBefore = output.progress().size();
                        const auto holds = [&] {
                            const auto whileHeld = std::chrono::steady_clock::now() - held;
                            return workers == 1 ? whileHeld < 2 * TICK
                                                : output.progress().size() == shownBefore &&
                                                      whileHeld < WAIT_LIMIT;
                        };
                        while (holds()) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        }
                    }
                    sink.line() += job.path + "\n";
                    sink.done(RecordFacts{.good = true, .sortGroup = 0, .sortValue = job.index});
                };
            };
            OrderedBatch batch(settings, source, jobs, output);
            ASSERT_EQ(batch.run().end, BatchEnd::Completed);
            const std::vector<std::uint64_t> shown = output.progress();
            EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                                    [&](std::uint64_t done) { return done < paths.size(); }));
            EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
        }
    }
}

TEST(OrderedBatch, WhatIsDoneIsWrittenBeforeTheSourceWaits) {
    for (const unsigned workers : {1U, 4U}) {
        SCOPED_TRACE(workers);
        const std::vector<std::string> paths = numbered(12);
        CountingSource source(paths);
        RecordingOutput output;
        source.waitAt = 5;
        source.waitForOutput = [&output](std::size_t count) { return output.waitFor(count); };
        JobTrace trace;
        const BatchSettings settings{.threading =
                                         workers == 1 ? Threading::OneThread : Threading::Workers,
                                     .workers = workers,
                                     .delivery = Delivery::InputOrder,
                                     .runLength = 8,
                                     .windowRuns = 16,
                                     .tick = TICK};
        OrderedBatch batch(settings, source, jobsWithDelays(trace, output), output);
        EXPECT_EQ(batch.run().end, BatchEnd::Completed);
        EXPECT_TRUE(source.reachedWait);
        EXPECT_TRUE(source.shownBeforeWait);
        EXPECT_EQ(output.text(), inOrder(paths));
    }
}

struct EndCase {
    const char* name;
    WriteStatus failWith;
    bool stop;
    BatchEnd end;
};

constexpr EndCase END_CASES[] = {
    {"the reader gone", WriteStatus::ReaderGone, false, BatchEnd::ReaderGone},
    {"a write error", WriteStatus::Failed, false, BatchEnd::WriteFailed},
    {"a stop asked for", WriteStatus::Written, true, BatchEnd::Stopped},
    {"a write that a stop cut short", WriteStatus::Stopped, false, BatchEnd::Stopped},
};

TEST(OrderedBatch, EveryEndIsReturnedWithTheRecordsWrittenSoFarWhole) {
    for (const EndCase& row : END_CASES) {
        for (const auto& [threading, workers, delivery] :
             {std::tuple{Threading::OneThread, 1U, Delivery::InputOrder},
              std::tuple{Threading::Workers, 6U, Delivery::InputOrder},
              std::tuple{Threading::Workers, 6U, Delivery::Sorted}}) {
            const bool sorted = delivery == Delivery::Sorted;
            SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(workers) + " workers" +
                         (sorted ? ", sorted" : ""));
            // In input order the end comes after 200 records; sorted, at the first write.
            const std::size_t endsAfter = sorted ? 0 : 200;
            CountingSource source(numbered(3000));
            RecordingOutput output;
            output.failWith = row.failWith;
            output.failAfter = endsAfter;
            if (row.stop) {
                output.stopAfter = endsAfter;
            }
            JobTrace trace;
            const BatchSettings settings{.threading = threading,
                                         .workers = workers,
                                         .delivery = delivery,
                                         .runLength = 4,
                                         .windowRuns = 16,
                                         .readAheadRuns = 32,
                                         .tick = TICK};
            OrderedBatch batch(settings, source, jobsWithDelays(trace, output), output);
            EXPECT_EQ(batch.run().end, row.end);
            batch.waitForThreads();
            EXPECT_EQ(output.text(), inOrder(numbered(output.written())));
            EXPECT_GE(output.written(), endsAfter);
            if (!sorted) {
                // Workers stop taking inputs: the window keeps them near the output.
                EXPECT_LT(output.written(), 3000U);
                EXPECT_LT(trace.made.load(), 3000U);
            }
        }
    }
}

// A job of several records (an archive's replays): its records in their order, right after
// those of the inputs before it, in every delivery; in input order it waits for the output once
// its run holds as many records as it may, so that records never pile up.
TEST(OrderedBatch, AJobOfManyRecordsKeepsTheirOrderAndWaitsForTheOutput) {
    constexpr std::size_t MANY = 500;
    const std::vector<std::string> paths = numbered(40);
    std::string wanted;
    std::string sortedWanted; // by path, then input order, then the job's own order
    for (std::size_t i = 0; i < paths.size(); ++i) {
        for (std::size_t part = 0; part < (i % 4 == 1 ? MANY : 1); ++part) {
            wanted += paths[i] + "." + std::to_string(part) + "\n";
        }
    }
    std::vector<std::string> sortedPaths = paths;
    std::sort(sortedPaths.begin(), sortedPaths.end());
    for (const std::string& path : sortedPaths) {
        for (std::size_t part = 0; part < (std::stoul(path) % 4 == 1 ? MANY : 1); ++part) {
            sortedWanted += "1 " + path + "." + std::to_string(part) + "\n";
        }
    }
    for (const Delivery delivery : {Delivery::InputOrder, Delivery::Sorted}) {
        for (const unsigned workers : {1U, 5U}) {
            const bool sorted = delivery == Delivery::Sorted;
            SCOPED_TRACE(std::to_string(workers) + " workers" + (sorted ? ", sorted" : ""));
            CountingSource source(paths);
            RecordingOutput output;
            output.slowWrites = true;
            std::atomic<std::size_t> made = 0;
            std::atomic<std::size_t> mostAhead = 0; // records made and not yet written
            const JobFunctionMaker jobs = [&] {
                return [&](const Job& job, RecordSink& sink) {
                    const std::size_t parts = job.index % 4 == 1 ? MANY : 1;
                    for (std::size_t part = 0; part < parts; ++part) {
                        const std::size_t ahead = made.fetch_add(1) + 1 - output.written();
                        std::size_t seen = mostAhead.load();
                        while (ahead > seen && !mostAhead.compare_exchange_weak(seen, ahead)) {
                        }
                        sink.line() += job.path + "." + std::to_string(part) + "\n";
                        if (!sink.done(RecordFacts{})) {
                            return;
                        }
                    }
                };
            };
            const BatchSettings settings{.threading = workers == 1 ? Threading::OneThread
                                                                   : Threading::Workers,
                                         .workers = workers,
                                         .delivery = delivery,
                                         .runLength = 3,
                                         .recordsHeldPerRun = 8,
                                         .windowRuns = workers + 2,
                                         .readAheadRuns = workers + 2,
                                         .tick = TICK};
            OrderedBatch batch(settings, source, jobs, output);
            const BatchResult result = batch.run();
            EXPECT_EQ(result.end, BatchEnd::Completed);
            EXPECT_TRUE(result.allGood);
            EXPECT_EQ(output.text(), sorted ? sortedWanted : wanted);
            if (!sorted && workers > 1) {
                // A window of runs, each holding at most its records' share, and those the
                // writer has taken: far fewer than one large job's records.
                EXPECT_LT(mostAhead.load(), MANY);
            }
        }
    }
}

// What a run has made goes to the writer before an input of it that may wait for ever (a FIFO
// without a writer): the records before that input are written meanwhile, also those made while
// their run was not yet the one being written.
TEST(OrderedBatch, RecordsAreWrittenWhileTheNextInputOfTheirRunWaits) {
    for (const unsigned workers : {1U, 3U}) {
        SCOPED_TRACE(workers);
        const std::vector<std::string> paths = numbered(8);
        CountingSource source(paths);
        RecordingOutput output;
        std::atomic<bool> fourMade = false;
        std::atomic<bool> shownBeforeWait = false;
        const JobFunctionMaker jobs = [&] {
            return [&](const Job& job, RecordSink& sink) {
                if (job.index == 0 && workers > 1) {
                    // The first run waits until the second has made a record ahead of it.
                    const auto limit = std::chrono::steady_clock::now() + WAIT_LIMIT;
                    while (!fourMade.load() && std::chrono::steady_clock::now() < limit) {
                        std::this_thread::sleep_for(TICK);
                    }
                }
                if (job.index == 5) {
                    sink.beforeWait();
                    shownBeforeWait = output.waitFor(5);
                }
                sink.line() += job.path + "\n";
                sink.done(RecordFacts{});
                if (job.index == 4) {
                    fourMade = true;
                }
            };
        };
        const BatchSettings settings{.threading =
                                         workers == 1 ? Threading::OneThread : Threading::Workers,
                                     .workers = workers,
                                     .delivery = Delivery::InputOrder,
                                     .runLength = 4, // inputs 4-7 in the second run
                                     .windowRuns = 16,
                                     .tick = TICK};
        OrderedBatch batch(settings, source, jobs, output);
        EXPECT_EQ(batch.run().end, BatchEnd::Completed);
        EXPECT_TRUE(shownBeforeWait.load());
        EXPECT_EQ(output.text(), inOrder(paths));
    }
}

} // namespace
} // namespace vrellix::batch
