// Claiming runs, for the ordered batch's threads: one feeder alone reads the source and puts runs
// of consecutive inputs into a ring of slots; each worker claims the next run by one atomic
// counter, waits until its slot holds it and the window admits it, and frees the slot once the
// run is made. No lock: each slot's jobs pass between the feeder and one worker by its atomic
// state. Knows inputs and run numbers; no record, no output.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "batch/ordered_batch.hpp"
#include "batch/run_window.hpp"

namespace vrellix::batch {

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

class RunRing {
public:
    // stopping is the batch's: once set, the feeder reads no more and workers claim no more.
    RunRing(std::size_t slots, std::size_t runLength, const RunWindow& window,
            const std::atomic<bool>& stopping);

    // The feeder's. Reads the source into runs, numbering the inputs, until it ends (true) or
    // the batch stops (false).
    bool feed(JobSource& source);
    // After feed: the last runs' paths, freed by the feeder too once their workers are done.
    void freeLastRuns();

    // A worker's. The next run, once its slot holds it and the window admits it; nothing when
    // every run is claimed or the batch stops.
    std::optional<std::uint64_t> claim();
    // The claimant's while it holds the run.
    const std::vector<Job>& jobs(std::uint64_t run) const { return slotOf(run).jobs; }
    // The run is made: its slot is the feeder's again.
    void made(std::uint64_t run);

    // True once the feeder has ended and the first `runs` runs are all it fed.
    bool allFed(std::uint64_t runs) const { return ended_.load() && runs >= totalRuns_.load(); }
    // For the progress line: inputs made so far (a count a moment old does no harm), and all
    // inputs once the feeder has ended.
    std::uint64_t inputsMade() const { return inputsMade_.load(std::memory_order_relaxed); }
    std::optional<std::uint64_t> inputsFed() const;

    // After the window moved: workers waiting for it look again.
    void windowMoved() { runFed_.ring(); }
    // After the batch's stopping was set: no one waits here any longer.
    void stop();

private:
    struct RunSlot {
        std::vector<Job> jobs; // the feeder's while the slot is free, the claimant's while held
        // 0: never filled; 2r+1: holds run r; 2r+2: run r is made and the slot is free again.
        std::atomic<std::uint64_t> state = 0;
    };

    static std::uint64_t holding(std::uint64_t run) { return 2 * run + 1; }
    static std::uint64_t madeAndFree(std::uint64_t run) { return 2 * run + 2; }
    RunSlot& slotOf(std::uint64_t run) { return slots_[run % slots_.size()]; }
    const RunSlot& slotOf(std::uint64_t run) const { return slots_[run % slots_.size()]; }
    bool hasRoomFor(std::uint64_t run) const;

    const std::size_t runLength_;
    const RunWindow& window_;
    const std::atomic<bool>& stopping_;

    // Each slot's jobs pass between the feeder and one worker by its atomic state.
    std::vector<RunSlot> slots_;
    // Atomic, and enough so: each claim takes a distinct run, in order.
    std::atomic<std::uint64_t> claimedRuns_ = 0;
    // Atomic, written by the feeder: totalRuns_ and inputs_ before ended_, read after it.
    std::atomic<std::uint64_t> totalRuns_ = 0;
    std::atomic<std::uint64_t> inputs_ = 0;
    std::atomic<bool> ended_ = false;
    // Atomic: a count for the progress line.
    std::atomic<std::uint64_t> inputsMade_ = 0;
    Doorbell runFed_;    // workers wait here for their run
    Doorbell roomFreed_; // the feeder waits here for a free slot
};

} // namespace vrellix::batch
