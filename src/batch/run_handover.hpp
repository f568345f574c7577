// Handing over, from the ordered batch's workers to its writer: a worker makes a run's records
// into a buffer of its own and hands it over under one lock; the writer takes the records of the
// run it writes, and of the runs after it once that is done, and gives the buffers back to the
// worker that grew them, which reuses or frees them. Knows runs and the text of their records,
// not what a record says nor where it goes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "batch/run_window.hpp"

namespace vrellix::batch {

struct BufferShelf;

// A run's records, written by the worker that made them and then by the writer.
struct RunBuffer {
    std::uint64_t run = 0;
    std::string out;
    std::string problems;
    std::size_t records = 0;
    bool allGood = true;
    BufferShelf* maker = nullptr;
};

// One worker's buffers.
struct BufferShelf {
    // The worker's alone.
    std::vector<std::unique_ptr<RunBuffer>> buffers;
    // Guarded by the handover's lock: buffers written, for their maker to fill again.
    std::vector<RunBuffer*> returned;
};

class RunHandover {
public:
    // stopping is the batch's: once set, no worker waits for the writer any longer.
    RunHandover(unsigned workers, RunWindow& window, const std::atomic<bool>& stopping);

    BufferShelf& shelf(unsigned worker) { return shelves_[worker]; }

    // A worker's. A buffer to fill for a run.
    RunBuffer* takeBuffer(BufferShelf& shelf);
    // Hands the records made of a run (or, at the run's end, nothing more) to the writer, and
    // returns the buffer for the next. A run that holds as many records as it may waits here
    // for the writer to take them.
    RunBuffer* handOver(BufferShelf& shelf, RunBuffer* buffer, bool runEnds);
    // Once the writer has given every buffer back: freed by the worker, where they grew.
    void freeShelf(BufferShelf& shelf);

    // The writer's. Gives back what it wrote (ready), waits at most a tick for the run it
    // writes next (written) to be done or to hold its most, or for wakesAnyway(written), then
    // takes into ready the records of that run, and of the runs after it once it is done, and
    // moves the window on. Returns the runs written once ready is.
    template <typename Condition>
    std::uint64_t take(std::uint64_t written, std::vector<RunBuffer*>& ready,
                       std::chrono::milliseconds tick, Condition wakesAnyway);
    // Gives back what the writer wrote, once it takes no more.
    void giveBack(std::vector<RunBuffer*>& written);

    // Anyone's: the writer looks again at what its waits read (the feeder's end).
    void wakeWriter();
    // After the batch's stopping was set: no worker waits here any longer.
    void stop();

private:
    // The records of one run handed over so far, for the writer to take in turn.
    struct RunParts {
        std::vector<RunBuffer*> parts;
        std::size_t records = 0; // in parts
        bool complete = false;   // every job of the run is done
    };

    static RunBuffer* newBuffer(BufferShelf& shelf);
    RunBuffer* reuseOrMake(BufferShelf& shelf, std::unique_lock<std::mutex>& lock);
    static void giveBackLocked(std::vector<RunBuffer*>& written);

    RunWindow& window_; // its written runs moved under mutex_
    const std::atomic<bool>& stopping_;

    // Guarded by mutex_ (with the shelves' returned buffers).
    std::mutex mutex_;
    std::condition_variable writerWakes_;
    std::vector<RunParts> finished_;     // by run number modulo the window, the runs made early
    std::condition_variable partsTaken_; // a worker waits here while its run holds its most
    unsigned partWaiters_ = 0;

    std::vector<BufferShelf> shelves_; // one per worker, its own but for returned
};

template <typename Condition>
std::uint64_t RunHandover::take(std::uint64_t written, std::vector<RunBuffer*>& ready,
                                std::chrono::milliseconds tick, Condition wakesAnyway) {
    std::unique_lock lock(mutex_);
    giveBackLocked(ready);
    writerWakes_.wait_for(lock, tick, [&] {
        const RunParts& head = finished_[written % window_.runs()];
        return head.complete || window_.holdsItsMost(head.records) || wakesAnyway(written);
    });
    while (true) {
        RunParts& head = finished_[written % window_.runs()];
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
    window_.moveTo(written);
    return written;
}

} // namespace vrellix::batch
