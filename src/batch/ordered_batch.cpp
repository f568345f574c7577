// The ordered batch's engine. With workers, a feeder thread alone reads the source and puts
// runs of consecutive inputs into a ring of slots; workers claim runs by one atomic counter,
// make a run's records into a buffer of their own and hand it over with one lock; this thread
// owns the order and writes. Memory stays flat: a slot is filled again only once its run is
// made, in input order a run is made only within a window of the output, and buffers go back to
// the worker that grew them.
// Every string is freed by the thread that made it. Nothing here ends the process.
#include "batch/ordered_batch.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vrellix::batch {
namespace {

constexpr std::size_t OUTPUT_CHUNK = std::size_t{64} * 1024;
constexpr std::size_t STORE_BLOCK = std::size_t{64} * 1024;
// Buffers a worker keeps once the writer gives them back, besides those in use, and the most
// room one keeps: a run of most replays' records fits in it.
constexpr std::size_t SPARE_BUFFERS = 2;
// A new buffer's room, reserved at once so that it does not grow by steps, each leaving the
// room before it behind in its thread's heap.
constexpr std::size_t FIRST_BUFFER_CAPACITY = std::size_t{32} * 1024;
constexpr std::size_t KEPT_BUFFER_CAPACITY = std::size_t{64} * 1024;

// A wait for a condition on atomics that takes a lock only when someone waits, so that the
// common case (the condition already holds) costs no lock and no wake-up. The condition's
// atomics are sequentially consistent, and so is the count of waiters: a ring either sees the
// waiter, or the waiter sees what the ringer changed.
class Doorbell {
public:
    template <typename Condition>
    void waitUntil(Condition ready) {
        if (ready()) {
            return;
        }
        std::unique_lock lock(mutex_);
        waiting_.fetch_add(1);
        wakes_.wait(lock, ready);
        waiting_.fetch_sub(1);
    }

    // After a change to what a waiter's condition reads.
    void ring() {
        if (waiting_.load() > 0) {
            const std::lock_guard lock(mutex_);
            wakes_.notify_all();
        }
    }

private:
    std::mutex mutex_; // guards nothing but the wait itself
    std::condition_variable wakes_;
    std::atomic<unsigned> waiting_ = 0;
};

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

// Records kept for sorting, their texts packed into large blocks: no spare room in each, and
// few blocks to free at the end.
class RecordStore {
public:
    void keep(const Job& job, std::uint64_t part, const RecordFacts& facts, std::string_view line,
              std::string_view problem) {
        records_.push_back(KeptRecord{.index = job.index,
                                      .part = part,
                                      .sortValue = facts.sortValue,
                                      .sortGroup = facts.sortGroup,
                                      .good = facts.good,
                                      .file = copy(job.path),
                                      .line = copy(line),
                                      .problem = copy(problem)});
    }

    // A deque grows without moving its records or keeping a vector's spare half.
    const std::deque<KeptRecord>& records() const { return records_; }

private:
    std::string_view copy(std::string_view text) {
        if (text.empty()) {
            return {};
        }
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

    std::deque<KeptRecord> records_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t blockSize_ = 0;
    std::size_t blockUsed_ = 0;
};

} // namespace

class OrderedBatch::Engine {
public:
    Engine(const BatchSettings& settings, JobSource& source, JobFunctionMaker makeJob,
           BatchOutput& output)
        : settings_(settings), source_(source), makeJob_(std::move(makeJob)), output_(output),
          runLength_(std::max<std::size_t>(settings.runLength, 1)),
          windowRuns_(
              std::max<std::size_t>(settings.windowRuns, std::size_t{2} + settings.workers)),
          slotCount_(std::max(settings.readAheadRuns, windowRuns_)),
          recordsHeld_(std::max<std::size_t>(settings.recordsHeldPerRun, 1)), slots_(slotCount_),
          finished_(windowRuns_), shelves_(settings.workers) {}

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    ~Engine() { joinThreads(); }

    BatchResult run() {
        const BatchEnd end =
            settings_.threading == Threading::OneThread ? runOnThisThread() : runWithWorkers();
        return BatchResult{.end = end, .allGood = allGood_};
    }

    // True when every thread has ended, or none was started.
    bool threadsEnded() const { return threadsEnded_; }

    void joinThreads() {
        for (std::thread& thread : threads_) {
            if (thread.joinable()) {
                thread.join();
            }
        }
        threadsEnded_ = true;
    }

    // The process is ending without them: threads that still run keep this engine. Those that
    // have ended did so under handoverMutex_ (noteThreadEnded): taking it once orders what they
    // did before what follows here, the destructors of what they used among it, where anything
    // follows (the in-memory machine unwinds its main thread once its process has ended).
    void leaveThreads() {
        { const std::lock_guard lock(handoverMutex_); }
        for (std::thread& thread : threads_) {
            if (thread.joinable()) {
                thread.detach();
            }
        }
    }

private:
    // One run of consecutive inputs, filled by the feeder and made into records by one worker.
    struct RunSlot {
        std::vector<Job> jobs; // the feeder's while the slot is free, the claimant's while held
        // 0: never filled; 2r+1: holds run r; 2r+2: run r is made and the slot is free again.
        std::atomic<std::uint64_t> state = 0;
    };

    struct WorkerShelf;

    // A run's records, written by the worker that made them and then by this thread.
    struct RunBuffer {
        std::uint64_t run = 0;
        std::string out;
        std::string problems;
        std::size_t records = 0;
        bool allGood = true;
        WorkerShelf* maker = nullptr;
    };

    // The records of one run handed over so far, for the writer to take in turn.
    struct RunParts {
        std::vector<RunBuffer*> parts;
        std::size_t records = 0; // in parts
        bool complete = false;   // every job of the run is done
    };

    struct WorkerShelf {
        // The worker's alone.
        std::vector<std::unique_ptr<RunBuffer>> buffers;
        RecordStore store; // sorted: read by this thread once every worker is done
        // Guarded by handoverMutex_: buffers written, for their maker to fill again.
        std::vector<RunBuffer*> returned;
    };

    static std::uint64_t holding(std::uint64_t run) { return 2 * run + 1; }
    static std::uint64_t madeAndFree(std::uint64_t run) { return 2 * run + 2; }

    // The records of this thread alone, written as they come (or kept, sorted).
    class ThisThreadSink final : public RecordSink {
    public:
        explicit ThisThreadSink(Engine& engine)
            : engine_(engine), sorted_(engine.settings_.delivery == Delivery::Sorted),
              lookedAt_(std::chrono::steady_clock::now()) {}

        std::string& line() override { return sorted_ ? line_ : out_; }
        std::string& problem() override { return sorted_ ? problem_ : problems_; }

        bool done(const RecordFacts& facts) override {
            const auto now = std::chrono::steady_clock::now();
            if (sorted_) {
                store.keep(*job_, part_++, facts, line_, problem_);
                line_.clear();
                problem_.clear();
                // Nothing is written before the end, but the progress goes on meanwhile.
                if (now - lookedAt_ >= engine_.settings_.tick) {
                    lookedAt_ = now;
                    engine_.output_.showProgress(inputs, std::nullopt);
                }
                return !engine_.output_.stopRequested();
            }
            engine_.allGood_ = facts.good && engine_.allGood_;
            if (end == BatchEnd::Completed && (out_.size() >= OUTPUT_CHUNK || !problems_.empty() ||
                                               now - lookedAt_ >= engine_.settings_.tick)) {
                lookedAt_ = now;
                end = engine_.flush(problems_, out_);
                engine_.output_.showProgress(inputs, std::nullopt);
            }
            return end == BatchEnd::Completed && !engine_.output_.stopRequested();
        }

        void beforeWait() override { flushNow(); }

        void startJob(const Job& job) {
            job_ = &job;
            part_ = 0;
        }

        void flushNow() {
            if (!sorted_ && end == BatchEnd::Completed) {
                end = engine_.flush(problems_, out_);
            }
        }

        RecordStore store;
        std::uint64_t inputs = 0;
        BatchEnd end = BatchEnd::Completed; // of a write that failed

    private:
        Engine& engine_;
        const bool sorted_;
        const Job* job_ = nullptr;
        std::uint64_t part_ = 0;
        std::string out_;
        std::string problems_;
        std::string line_;
        std::string problem_;
        // When the records were last written out (sorted: the progress last shown).
        std::chrono::steady_clock::time_point lookedAt_;
    };

    BatchEnd runOnThisThread() {
        const JobFunction makeRecords = makeJob_();
        const bool sorted = settings_.delivery == Delivery::Sorted;
        ThisThreadSink sink(*this);
        while (true) {
            if (!sorted && !source_.nextIsAtHand()) {
                // The source may keep the next input waiting: what is done is shown first.
                sink.flushNow();
            }
            if (sink.end != BatchEnd::Completed) {
                return sink.end;
            }
            std::optional<Job> job = source_.next();
            if (!job) {
                break;
            }
            if (output_.stopRequested()) {
                return BatchEnd::Stopped;
            }
            job->index = sink.inputs++;
            sink.startJob(*job);
            makeRecords(*job, sink);
            if (sink.end != BatchEnd::Completed) {
                return sink.end;
            }
        }
        if (output_.stopRequested()) {
            return BatchEnd::Stopped;
        }
        if (sorted) {
            // The total, known now, while they are sorted.
            output_.showProgress(sink.inputs, sink.inputs);
            return writeSorted(kept({&sink.store}));
        }
        sink.flushNow();
        return sink.end;
    }

    // Starts a thread, counted among those running (and the workers); false, with the system's
    // error number, when none can be started.
    bool startThread(std::function<void()> body, bool worker, int& errorNumber) {
        {
            const std::lock_guard lock(handoverMutex_);
            ++threadsRunning_;
            activeWorkers_ += worker ? 1 : 0;
        }
        try {
            threads_.emplace_back(std::move(body));
            return true;
        } catch (const std::system_error& failure) {
            errorNumber = failure.code().value();
            const std::lock_guard lock(handoverMutex_);
            --threadsRunning_;
            activeWorkers_ -= worker ? 1 : 0;
            return false;
        }
    }

    BatchEnd runWithWorkers() {
        threadsEnded_ = false;
        threads_.reserve(settings_.workers + 1);
        int startError = 0;
        unsigned started = 0;
        const auto startWorker = [&] {
            WorkerShelf& shelf = shelves_[started];
            const bool worker = startThread(
                [this, &shelf] {
                    work(shelf);
                    noteThreadEnded();
                },
                true, startError);
            started += worker ? 1 : 0;
            return worker;
        };
        // One worker, then the feeder, then the other workers: where the system has threads
        // for only a few, they are never all workers with no feeder.
        const bool feeding = startWorker() && startThread(
                                                  [this] {
                                                      feed();
                                                      noteThreadEnded();
                                                  },
                                                  false, startError);
        if (!feeding) {
            // A worker that started waits for runs that never come: it ends at once.
            stop();
            joinThreads();
            output_.noteWorkersShort(0, settings_.workers, startError);
            return runOnThisThread();
        }
        while (started < settings_.workers && startWorker()) {
        }
        if (started < settings_.workers) {
            output_.noteWorkersShort(started, settings_.workers, startError);
        }
        BatchEnd end = BatchEnd::Completed;
        if (settings_.delivery == Delivery::InputOrder) {
            end = writeInOrder();
        } else {
            end = waitForWorkers();
            if (end == BatchEnd::Completed) {
                std::vector<const RecordStore*> stores;
                for (const WorkerShelf& shelf : shelves_) {
                    stores.push_back(&shelf.store);
                }
                end = writeSorted(kept(stores));
            }
        }
        if (end != BatchEnd::Completed) {
            stop();
            // Threads that end at once are joined; one that waits in a read is left to the end
            // of the process.
            std::unique_lock lock(handoverMutex_);
            if (threadEnded_.wait_for(lock, settings_.tick,
                                      [this] { return threadsRunning_ == 0; })) {
                lock.unlock();
                joinThreads();
            }
            return end;
        }
        {
            const std::lock_guard lock(handoverMutex_);
            released_ = true;
            releasedWorkers_.notify_all();
        }
        joinThreads();
        return end;
    }

    // The feeder: the only thread that reads the source.
    void feed() {
        std::uint64_t fed = 0;
        std::uint64_t inputs = 0;
        bool more = true;
        while (more) {
            roomFreed_.waitUntil([&] { return stopping_.load() || hasRoomFor(fed); });
            if (stopping_) {
                return;
            }
            RunSlot& slot = slots_[fed % slotCount_];
            slot.jobs
                .clear(); // the paths of the run made before, freed by the thread that made them
            while (slot.jobs.size() < runLength_ && (slot.jobs.empty() || source_.nextIsAtHand())) {
                std::optional<Job> job = source_.next();
                if (stopping_) {
                    return;
                }
                if (!job) {
                    more = false;
                    break;
                }
                job->index = inputs++;
                slot.jobs.push_back(std::move(*job));
            }
            if (!slot.jobs.empty()) {
                slot.state = holding(fed);
                ++fed;
                runFed_.ring();
            }
        }
        inputs_ = inputs;
        totalRuns_ = fed;
        ended_ = true;
        runFed_.ring();
        {
            const std::lock_guard lock(handoverMutex_);
            writerWakes_.notify_one();
        }
        // The last runs' paths, freed here too once their workers are done with them.
        for (RunSlot& slot : slots_) {
            roomFreed_.waitUntil([&] { return stopping_.load() || slot.state.load() % 2 == 0; });
            if (stopping_) {
                return;
            }
            std::vector<Job>().swap(slot.jobs);
        }
    }

    bool hasRoomFor(std::uint64_t run) const {
        const std::uint64_t free = run < slotCount_ ? 0 : madeAndFree(run - slotCount_);
        return slots_[run % slotCount_].state.load() == free;
    }

    // In input order a run is made only when the output has come near enough, or records made
    // early would pile up.
    bool inWindow(std::uint64_t run) const {
        return settings_.delivery == Delivery::Sorted || run < writtenRuns_.load() + windowRuns_;
    }

    bool allRunsFed(std::uint64_t runs) const { return ended_.load() && runs >= totalRuns_.load(); }

    // A worker's records: each handed over once made (or kept, sorted).
    class WorkerSink final : public RecordSink {
    public:
        WorkerSink(Engine& engine, WorkerShelf& shelf)
            : engine_(engine), shelf_(shelf),
              sorted_(engine.settings_.delivery == Delivery::Sorted) {}

        std::string& line() override { return sorted_ ? line_ : buffer_->out; }
        std::string& problem() override { return sorted_ ? problem_ : buffer_->problems; }

        bool done(const RecordFacts& facts) override {
            if (sorted_) {
                shelf_.store.keep(*job_, part_++, facts, line_, problem_);
                line_.clear();
                problem_.clear();
            } else {
                buffer_->allGood = facts.good && buffer_->allGood;
                ++buffer_->records;
                // At once when the writer can write it (its run is the one written now); else
                // with those after it, unless the run holds as many as it may.
                if (buffer_->run == engine_.writtenRuns_.load() ||
                    buffer_->records >= engine_.recordsHeld_) {
                    buffer_ = engine_.handOver(shelf_, buffer_, false);
                }
            }
            return !engine_.stopping_.load() && !engine_.output_.stopRequested();
        }

        // What is made goes to the writer, for its run's turn, while the job waits.
        void beforeWait() override {
            if (!sorted_) {
                buffer_ = engine_.handOver(shelf_, buffer_, false);
            }
        }

        void startRun(std::uint64_t run) {
            if (!sorted_) {
                buffer_ = buffer_ != nullptr ? buffer_ : engine_.takeBuffer(shelf_);
                buffer_->run = run;
            }
        }

        void startJob(const Job& job) {
            job_ = &job;
            part_ = 0;
        }

        void endRun() {
            if (!sorted_) {
                buffer_ = engine_.handOver(shelf_, buffer_, true);
            }
        }

    private:
        Engine& engine_;
        WorkerShelf& shelf_;
        const bool sorted_;
        RunBuffer* buffer_ = nullptr; // the record being made, in input order
        const Job* job_ = nullptr;
        std::uint64_t part_ = 0;
        std::string line_;
        std::string problem_;
    };

    void work(WorkerShelf& shelf) {
        const JobFunction makeRecords = makeJob_();
        WorkerSink sink(*this, shelf);
        while (true) {
            // Each claim is the next run: no lock, and runs come in the order they were fed.
            const std::uint64_t claimed = claimedRuns_.fetch_add(1);
            RunSlot& slot = slots_[claimed % slotCount_];
            runFed_.waitUntil([&] {
                return stopping_.load() ||
                       (slot.state.load() == holding(claimed) && inWindow(claimed)) ||
                       allRunsFed(claimed);
            });
            if (stopping_ || slot.state.load() != holding(claimed)) {
                break;
            }
            sink.startRun(claimed);
            for (const Job& job : slot.jobs) {
                if (stopping_ || output_.stopRequested()) {
                    return; // the batch ends: nothing more is written
                }
                sink.startJob(job);
                makeRecords(job, sink);
            }
            const std::size_t made = slot.jobs.size();
            slot.state = madeAndFree(claimed);
            roomFreed_.ring();
            completed_.fetch_add(made, std::memory_order_relaxed);
            sink.endRun();
        }
        std::unique_lock lock(handoverMutex_);
        --activeWorkers_;
        writerWakes_.notify_one();
        releasedWorkers_.wait(lock, [this] { return released_ || stopping_.load(); });
        if (released_) {
            // Every buffer is back: freed here, where they grew.
            shelf.returned.clear();
            shelf.buffers.clear();
            shelf.store = RecordStore();
        }
    }

    static RunBuffer* newBuffer(WorkerShelf& shelf) {
        shelf.buffers.push_back(std::make_unique<RunBuffer>());
        shelf.buffers.back()->maker = &shelf;
        shelf.buffers.back()->out.reserve(FIRST_BUFFER_CAPACITY);
        return shelf.buffers.back().get();
    }

    // A buffer to fill: one the writer gave back, else a new one. Buffers given back beyond a
    // few spares, and one grown far past a run's records (an archive's), are freed here, by the
    // thread that grew them: a worker keeps what its runs in the window need, not the most it
    // ever needed.
    RunBuffer* reuseOrMake(WorkerShelf& shelf, std::unique_lock<std::mutex>& lock) {
        RunBuffer* again = nullptr;
        std::vector<RunBuffer*> surplus;
        if (!shelf.returned.empty()) {
            again = shelf.returned.back();
            shelf.returned.pop_back();
        }
        if (shelf.returned.size() > SPARE_BUFFERS) {
            surplus.assign(shelf.returned.begin() + SPARE_BUFFERS, shelf.returned.end());
            shelf.returned.resize(SPARE_BUFFERS);
        }
        lock.unlock();
        if (!surplus.empty()) {
            std::erase_if(shelf.buffers, [&](const std::unique_ptr<RunBuffer>& buffer) {
                return std::find(surplus.begin(), surplus.end(), buffer.get()) != surplus.end();
            });
        }
        if (again == nullptr) {
            return newBuffer(shelf);
        }
        if (again->out.capacity() > KEPT_BUFFER_CAPACITY) {
            std::string().swap(again->out);
        }
        if (again->problems.capacity() > KEPT_BUFFER_CAPACITY) {
            std::string().swap(again->problems);
        }
        return again;
    }

    RunBuffer* takeBuffer(WorkerShelf& shelf) {
        std::unique_lock lock(handoverMutex_);
        return reuseOrMake(shelf, lock);
    }

    // Hands the records made of a run (or, at the run's end, nothing more) to the writer, and
    // returns the buffer for the next: an empty one is kept. Records handed over while the
    // writer has not yet taken those before them join them, so that records handed over one by
    // one take one buffer, not one each. A run that holds as many records as it may waits for
    // the writer to take them, which it does once the runs before are written.
    RunBuffer* handOver(WorkerShelf& shelf, RunBuffer* buffer, bool runEnds) {
        const std::uint64_t runNumber = buffer->run;
        const bool filled = !buffer->out.empty() || !buffer->problems.empty() || !buffer->allGood;
        std::unique_lock lock(handoverMutex_);
        RunParts& entry = finished_[runNumber % windowRuns_];
        // Every part of a run is its worker's: one not yet taken is still this thread's to grow.
        RunBuffer* joined = filled && !entry.parts.empty() ? entry.parts.back() : nullptr;
        if (joined != nullptr) {
            joined->out += buffer->out;
            joined->problems += buffer->problems;
            joined->records += buffer->records;
            joined->allGood = joined->allGood && buffer->allGood;
            entry.records += buffer->records;
        } else if (filled) {
            entry.parts.push_back(buffer);
            entry.records += buffer->records;
        }
        entry.complete = runEnds;
        const bool full = entry.records >= recordsHeld_;
        // The writer looks at a run's records every tick; it is woken for the run it waits for
        // when that run is done, or has as many records as it may hold.
        if ((runEnds || full) && runNumber == writtenRuns_.load()) {
            writerWakes_.notify_one();
        }
        if (full && !runEnds) {
            ++partWaiters_;
            partsTaken_.wait(lock,
                             [&] { return stopping_.load() || entry.records < recordsHeld_; });
            --partWaiters_;
        }
        if (!filled) {
            return buffer;
        }
        if (joined != nullptr) {
            buffer->out.clear();
            buffer->problems.clear();
            buffer->records = 0;
            buffer->allGood = true;
            return buffer;
        }
        RunBuffer* next = reuseOrMake(shelf, lock);
        next->run = runNumber;
        return next;
    }

    // The one owner of the order: takes the finished runs that come next under the lock and
    // writes them outside it.
    BatchEnd writeInOrder() {
        std::vector<RunBuffer*> ready;
        std::string out;
        std::string problems;
        std::uint64_t written = 0;
        while (true) {
            bool finished = false;
            {
                std::unique_lock lock(handoverMutex_);
                giveBack(ready);
                writerWakes_.wait_for(lock, settings_.tick, [&] {
                    const RunParts& head = finished_[written % windowRuns_];
                    return head.complete || head.records >= recordsHeld_ || allRunsFed(written) ||
                           output_.stopRequested();
                });
                // The records of the run written now, and of the runs after it once it is done.
                while (true) {
                    RunParts& head = finished_[written % windowRuns_];
                    ready.insert(ready.end(), head.parts.begin(), head.parts.end());
                    head.parts.clear();
                    head.records = 0;
                    if (!head.complete) {
                        break;
                    }
                    head.complete = false;
                    ++written;
                }
                if (partWaiters_ > 0) {
                    partsTaken_.notify_all();
                }
                writtenRuns_ = written;
                finished = allRunsFed(written);
            }
            runFed_.ring(); // the window moved on
            if (output_.stopRequested()) {
                return BatchEnd::Stopped;
            }
            for (const RunBuffer* buffer : ready) {
                problems += buffer->problems;
                out += buffer->out;
                allGood_ = allGood_ && buffer->allGood;
                if (out.size() >= OUTPUT_CHUNK) {
                    if (const BatchEnd end = flush(problems, out); end != BatchEnd::Completed) {
                        return end;
                    }
                }
            }
            if (const BatchEnd end = flush(problems, out); end != BatchEnd::Completed) {
                return end;
            }
            showProgress();
            if (finished) {
                const std::lock_guard lock(handoverMutex_);
                giveBack(ready);
                return BatchEnd::Completed;
            }
        }
    }

    // Under handoverMutex_.
    static void giveBack(std::vector<RunBuffer*>& written) {
        for (RunBuffer* buffer : written) {
            buffer->allGood = true;
            buffer->out.clear();
            buffer->problems.clear();
            buffer->records = 0;
            buffer->maker->returned.push_back(buffer);
        }
        written.clear();
    }

    BatchEnd waitForWorkers() {
        std::unique_lock lock(handoverMutex_);
        while (activeWorkers_ > 0) {
            writerWakes_.wait_for(lock, settings_.tick, [this] {
                return activeWorkers_ == 0 || output_.stopRequested();
            });
            if (output_.stopRequested()) {
                return BatchEnd::Stopped;
            }
            lock.unlock();
            showProgress();
            lock.lock();
        }
        return BatchEnd::Completed;
    }

    static std::vector<const KeptRecord*> kept(const std::vector<const RecordStore*>& stores) {
        std::vector<const KeptRecord*> records;
        for (const RecordStore* store : stores) {
            for (const KeptRecord& record : store->records()) {
                records.push_back(&record);
            }
        }
        return records;
    }

    BatchEnd writeSorted(std::vector<const KeptRecord*> records) {
        if (output_.stopRequested()) {
            return BatchEnd::Stopped;
        }
        // Each input's index is its place in the input: 0 to the number of records less one.
        std::vector<const KeptRecord*> inInputOrder(records.size(), nullptr);
        for (const KeptRecord* record : records) {
            if (record->index < inInputOrder.size()) {
                inInputOrder[record->index] = record;
            }
        }
        for (const KeptRecord* record : inInputOrder) {
            if (record != nullptr) {
                output_.settleRecord(record->line, record->index);
            }
        }
        std::vector<const KeptRecord*>().swap(inInputOrder);
        std::sort(records.begin(), records.end(),
                  [](const KeptRecord* a, const KeptRecord* b) { return sortedBefore(*a, *b); });
        std::string out;
        std::string problems;
        std::uint64_t place = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const KeptRecord& record = *records[i];
            // Group 0 comes first; equal values share a place, the next counts the places taken.
            if (record.sortGroup == 0 &&
                (i == 0 || records[i - 1]->sortValue != record.sortValue)) {
                place = i + 1;
            }
            output_.placeRecord(out, record.line, record.sortGroup == 0 ? place : 0, record.index);
            problems += record.problem;
            allGood_ = allGood_ && record.good;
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

    BatchEnd flush(std::string& problems, std::string& out) {
        if (!problems.empty()) {
            output_.writeProblems(problems);
            problems.clear();
        }
        if (out.empty()) {
            return BatchEnd::Completed;
        }
        const WriteStatus status = output_.writeRecords(out);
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

    void showProgress() {
        output_.showProgress(completed_.load(std::memory_order_relaxed),
                             ended_.load() ? std::optional(inputs_.load()) : std::nullopt);
    }

    void noteThreadEnded() {
        const std::lock_guard lock(handoverMutex_);
        --threadsRunning_;
        threadEnded_.notify_all();
    }

    // Workers take no more runs and the feeder reads no more.
    void stop() {
        stopping_ = true;
        runFed_.ring();
        roomFreed_.ring();
        const std::lock_guard lock(handoverMutex_);
        releasedWorkers_.notify_all();
        partsTaken_.notify_all();
    }

    const BatchSettings settings_;
    JobSource& source_; // the feeder's, or this thread's with one thread
    const JobFunctionMaker makeJob_;
    BatchOutput& output_;
    const std::size_t runLength_;
    const std::size_t windowRuns_;  // runs made ahead of the output, at most
    const std::size_t slotCount_;   // runs read ahead, at most
    const std::size_t recordsHeld_; // records of a run handed over and not yet written, at most

    // Each slot's jobs pass between the feeder and one worker by its atomic state.
    std::vector<RunSlot> slots_;
    // Atomic, and enough so: each claim takes a distinct run, in order.
    std::atomic<std::uint64_t> claimedRuns_ = 0;
    // Atomic, written by the feeder: totalRuns_ and inputs_ before ended_, read after it.
    std::atomic<std::uint64_t> totalRuns_ = 0;
    std::atomic<std::uint64_t> inputs_ = 0;
    std::atomic<bool> ended_ = false;
    // Atomic: counts for the progress line, where a count a moment old does no harm.
    std::atomic<std::uint64_t> completed_ = 0;
    // Atomic, set once: read between the steps of every thread.
    std::atomic<bool> stopping_ = false;
    Doorbell runFed_;    // workers wait here for their run
    Doorbell roomFreed_; // the feeder waits here for a free slot

    // Guarded by handoverMutex_ (with the shelves' returned buffers); writtenRuns_ is also
    // atomic, for the workers' window to read without the lock.
    std::mutex handoverMutex_;
    std::condition_variable writerWakes_;
    std::condition_variable releasedWorkers_;
    std::vector<RunParts> finished_;     // by run number modulo the window, the runs made early
    std::condition_variable partsTaken_; // a worker waits here while its run holds its most
    unsigned partWaiters_ = 0;
    std::atomic<std::uint64_t> writtenRuns_ = 0;
    std::condition_variable threadEnded_;
    unsigned activeWorkers_ = 0;  // still making records
    unsigned threadsRunning_ = 0; // workers and the feeder
    bool released_ = false;       // everything is written: workers free what they made and end

    std::vector<WorkerShelf> shelves_; // one per worker, its own but for returned
    std::vector<std::thread> threads_; // this thread's alone
    bool threadsEnded_ = true;
    bool allGood_ = true; // this thread's alone: of the records written
};

OrderedBatch::OrderedBatch(const BatchSettings& settings, JobSource& source,
                           JobFunctionMaker makeJob, BatchOutput& output)
    : engine_(std::make_unique<Engine>(settings, source, std::move(makeJob), output)) {}

OrderedBatch::~OrderedBatch() {
    if (!engine_->threadsEnded()) {
        engine_->leaveThreads();
        static_cast<void>(engine_.release()); // still in use by the threads left running
    }
}

BatchResult OrderedBatch::run() {
    return engine_->run();
}

void OrderedBatch::waitForThreads() {
    engine_->joinThreads();
}

} // namespace vrellix::batch
