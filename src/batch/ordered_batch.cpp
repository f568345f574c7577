// The ordered batch's engine: runs the batch on this thread alone, or with a feeder and workers
// around its parts, each with its own state and the lock that guards it: claiming runs
// (run_ring), handing over (run_handover), throttling (run_window) and the writer's order
// (batch_writer), plus the threads themselves (the crew, here). With workers, the feeder alone
// reads the source, workers claim runs and make their records, this thread writes.
// Every string is freed by the thread that made it. Nothing here ends the process.
#include "batch/ordered_batch.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/batch_writer.hpp"
#include "batch/run_handover.hpp"
#include "batch/run_ring.hpp"
#include "batch/run_window.hpp"

namespace vrellix::batch {
namespace {

// The batch's threads: started and counted, released by this thread once everything is written,
// then joined; or, when the process is to end without them, left running.
class Crew {
public:
    // stopping is the batch's: once set, no worker waits for its release any longer.
    explicit Crew(const std::atomic<bool>& stopping) : stopping_(stopping) {}
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;
    ~Crew() { join(); }

    // This thread's. Starts a thread, counted among those running (and the workers); false,
    // with the system's error number, when none can be started.
    bool start(std::function<void()> body, bool worker, int& errorNumber) {
        {
            const std::lock_guard lock(mutex_);
            ++threadsRunning_;
            activeWorkers_ += worker ? 1 : 0;
        }
        try {
            threads_.emplace_back(std::move(body));
            ended_ = false;
            return true;
        } catch (const std::system_error& failure) {
            errorNumber = failure.code().value();
            const std::lock_guard lock(mutex_);
            --threadsRunning_;
            activeWorkers_ -= worker ? 1 : 0;
            return false;
        }
    }

    void reserve(std::size_t threads) { threads_.reserve(threads); }

    // This thread's: waits at most a tick for every worker to have made its last record, or for
    // stopRequested.
    template <typename Condition>
    void waitForWorkers(std::chrono::milliseconds tick, Condition stopRequested) {
        std::unique_lock lock(mutex_);
        workersDone_.wait_for(lock, tick, [&] { return activeWorkers_ == 0 || stopRequested(); });
    }

    bool workersActive() {
        const std::lock_guard lock(mutex_);
        return activeWorkers_ > 0;
    }

    // This thread's: everything is written, and workers may free what they made and end.
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        releasedWorkers_.notify_all();
    }

    // This thread's, after the batch's stopping was set: true when every thread has ended within
    // a tick (one may wait in a read that never returns).
    bool endWithin(std::chrono::milliseconds tick) {
        std::unique_lock lock(mutex_);
        return threadEnded_.wait_for(lock, tick, [this] { return threadsRunning_ == 0; });
    }

    // A worker's, once it makes no more records: waits for the release (true) or the stop.
    bool workerDone() {
        std::unique_lock lock(mutex_);
        --activeWorkers_;
        workersDone_.notify_one();
        releasedWorkers_.wait(lock, [this] { return released_ || stopping_.load(); });
        return released_;
    }

    // Every thread's, as its last step.
    void threadEnded() {
        const std::lock_guard lock(mutex_);
        --threadsRunning_;
        threadEnded_.notify_all();
    }

    // After the batch's stopping was set: no worker waits for its release any longer.
    void stop() {
        const std::lock_guard lock(mutex_);
        releasedWorkers_.notify_all();
    }

    // True when every thread has ended, or none was started.
    bool ended() const { return ended_; }

    void join() {
        for (std::thread& thread : threads_) {
            if (thread.joinable()) {
                thread.join();
            }
        }
        ended_ = true;
    }

    // The process is ending without them: threads that still run keep the engine. Those that
    // have ended did so under mutex_ (threadEnded): taking it once orders what they did before
    // what follows here, the destructors of what they used among it, where anything follows
    // (the in-memory machine unwinds its main thread once its process has ended).
    void leave() {
        { const std::lock_guard lock(mutex_); }
        for (std::thread& thread : threads_) {
            if (thread.joinable()) {
                thread.detach();
            }
        }
    }

private:
    const std::atomic<bool>& stopping_;

    // Guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable workersDone_;
    std::condition_variable releasedWorkers_;
    std::condition_variable threadEnded_;
    unsigned activeWorkers_ = 0;  // still making records
    unsigned threadsRunning_ = 0; // workers and the feeder
    bool released_ = false;       // everything is written: workers free what they made and end

    std::vector<std::thread> threads_; // this thread's alone
    bool ended_ = true;                // this thread's alone
};

} // namespace

class OrderedBatch::Engine {
public:
    Engine(const BatchSettings& settings, JobSource& source, JobFunctionMaker makeJob,
           BatchOutput& output)
        : settings_(settings), source_(source), makeJob_(std::move(makeJob)), output_(output),
          window_(settings.delivery == Delivery::Sorted,
                  std::max<std::size_t>(settings.windowRuns, std::size_t{2} + settings.workers),
                  std::max<std::size_t>(settings.recordsHeldPerRun, 1)),
          ring_(std::max(settings.readAheadRuns, window_.runs()),
                std::max<std::size_t>(settings.runLength, 1), window_, stopping_),
          handover_(settings.workers, window_, stopping_), writer_(output, settings.tick),
          stores_(settings.workers), crew_(stopping_) {}

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine() = default;

    BatchResult run() {
        const BatchEnd end =
            settings_.threading == Threading::OneThread ? runOnThisThread() : runWithWorkers();
        return BatchResult{.end = end, .allGood = writer_.allGood()};
    }

    bool threadsEnded() const { return crew_.ended(); }
    void joinThreads() { crew_.join(); }
    void leaveThreads() { crew_.leave(); }

private:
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
            engine_.writer_.noteRecord(facts.good);
            if (end == BatchEnd::Completed && (out_.size() >= OUTPUT_CHUNK || !problems_.empty() ||
                                               now - lookedAt_ >= engine_.settings_.tick)) {
                lookedAt_ = now;
                end = engine_.writer_.flush(problems_, out_);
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
                end = engine_.writer_.flush(problems_, out_);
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
            return writer_.writeSorted({&sink.store});
        }
        sink.flushNow();
        return sink.end;
    }

    BatchEnd runWithWorkers() {
        crew_.reserve(settings_.workers + 1);
        int startError = 0;
        unsigned started = 0;
        const auto startWorker = [&] {
            const unsigned worker = started;
            const bool startedOne = crew_.start(
                [this, worker] {
                    work(handover_.shelf(worker), stores_[worker]);
                    crew_.threadEnded();
                },
                true, startError);
            started += startedOne ? 1 : 0;
            return startedOne;
        };
        // One worker, then the feeder, then the other workers: where the system has threads
        // for only a few, they are never all workers with no feeder.
        const bool feeding = startWorker() && crew_.start(
                                                  [this] {
                                                      feed();
                                                      crew_.threadEnded();
                                                  },
                                                  false, startError);
        if (!feeding) {
            // A worker that started waits for runs that never come: it ends at once.
            stop();
            crew_.join();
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
            end = writer_.writeInOrder(handover_, ring_);
        } else {
            end = waitForWorkers();
            if (end == BatchEnd::Completed) {
                std::vector<const RecordStore*> stores;
                for (const RecordStore& store : stores_) {
                    stores.push_back(&store);
                }
                end = writer_.writeSorted(stores);
            }
        }
        if (end != BatchEnd::Completed) {
            stop();
            // Threads that end at once are joined; one that waits in a read is left to the end
            // of the process.
            if (crew_.endWithin(settings_.tick)) {
                crew_.join();
            }
            return end;
        }
        crew_.release();
        crew_.join();
        return end;
    }

    // The feeder: the only thread that reads the source.
    void feed() {
        if (ring_.feed(source_)) {
            handover_.wakeWriter();
            ring_.freeLastRuns();
        }
    }

    // A worker's records: each handed over once made (or kept, sorted).
    class WorkerSink final : public RecordSink {
    public:
        WorkerSink(Engine& engine, BufferShelf& shelf, RecordStore& store)
            : engine_(engine), shelf_(shelf), store_(store),
              sorted_(engine.settings_.delivery == Delivery::Sorted) {}

        std::string& line() override { return sorted_ ? line_ : buffer_->out; }
        std::string& problem() override { return sorted_ ? problem_ : buffer_->problems; }

        bool done(const RecordFacts& facts) override {
            if (sorted_) {
                store_.keep(*job_, part_++, facts, line_, problem_);
                line_.clear();
                problem_.clear();
            } else {
                buffer_->allGood = facts.good && buffer_->allGood;
                ++buffer_->records;
                // At once when the writer can write it (its run is the one written now); else
                // with those after it, unless the run holds as many as it may.
                if (engine_.window_.isWriting(buffer_->run) ||
                    engine_.window_.holdsItsMost(buffer_->records)) {
                    buffer_ = engine_.handover_.handOver(shelf_, buffer_, false);
                }
            }
            return !engine_.stopping_.load() && !engine_.output_.stopRequested();
        }

        // What is made goes to the writer, for its run's turn, while the job waits.
        void beforeWait() override {
            if (!sorted_) {
                buffer_ = engine_.handover_.handOver(shelf_, buffer_, false);
            }
        }

        void startRun(std::uint64_t run) {
            if (!sorted_) {
                buffer_ = buffer_ != nullptr ? buffer_ : engine_.handover_.takeBuffer(shelf_);
                buffer_->run = run;
            }
        }

        void startJob(const Job& job) {
            job_ = &job;
            part_ = 0;
        }

        void endRun() {
            if (!sorted_) {
                buffer_ = engine_.handover_.handOver(shelf_, buffer_, true);
            }
        }

    private:
        Engine& engine_;
        BufferShelf& shelf_;
        RecordStore& store_; // sorted: read by this thread once every worker is done
        const bool sorted_;
        RunBuffer* buffer_ = nullptr; // the record being made, in input order
        const Job* job_ = nullptr;
        std::uint64_t part_ = 0;
        std::string line_;
        std::string problem_;
    };

    void work(BufferShelf& shelf, RecordStore& store) {
        const JobFunction makeRecords = makeJob_();
        WorkerSink sink(*this, shelf, store);
        while (const std::optional<std::uint64_t> claimed = ring_.claim()) {
            sink.startRun(*claimed);
            for (const Job& job : ring_.jobs(*claimed)) {
                if (stopping_ || output_.stopRequested()) {
                    return; // the batch ends: nothing more is written
                }
                sink.startJob(job);
                makeRecords(job, sink);
            }
            ring_.made(*claimed);
            sink.endRun();
        }
        if (crew_.workerDone()) {
            // Every buffer is back: freed here, where they grew.
            handover_.freeShelf(shelf);
            store = RecordStore();
        }
    }

    BatchEnd waitForWorkers() {
        while (crew_.workersActive()) {
            crew_.waitForWorkers(settings_.tick, [this] { return output_.stopRequested(); });
            if (output_.stopRequested()) {
                return BatchEnd::Stopped;
            }
            writer_.showProgress(ring_);
        }
        return BatchEnd::Completed;
    }

    // Workers take no more runs and the feeder reads no more.
    void stop() {
        stopping_ = true;
        ring_.stop();
        handover_.stop();
        crew_.stop();
    }

    const BatchSettings settings_;
    JobSource& source_; // the feeder's, or this thread's with one thread
    const JobFunctionMaker makeJob_;
    BatchOutput& output_;
    // Atomic, set once: read between the steps of every thread and in each part's waits.
    std::atomic<bool> stopping_ = false;

    RunWindow window_;
    RunRing ring_;
    RunHandover handover_;
    BatchWriter writer_;              // this thread's alone
    std::vector<RecordStore> stores_; // sorted: one per worker, its own until every one is done
    Crew crew_;                       // last: its threads are joined before the parts go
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
