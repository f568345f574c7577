// The ordered batch's throttle: how far its workers may get ahead of the writer. In input order a
// run is made only within a window of runs from the one written now, and a run holds at most so
// many records handed over and not yet written; sorted, nothing is written before the end and
// the window stands open. Knows run numbers and counts alone: no input, no record, no thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vrellix::batch {

class RunWindow {
public:
    RunWindow(bool open, std::size_t runs, std::size_t recordsHeldPerRun)
        : open_(open), runs_(runs), recordsHeld_(recordsHeldPerRun) {}

    // Runs made ahead of the output, at most.
    std::size_t runs() const { return runs_; }

    // Made early, a run's records would pile up: it is made only once the output is near.
    bool admits(std::uint64_t run) const { return open_ || run < writtenRuns_.load() + runs_; }

    // The run the writer writes now: what is made of it can be written at once.
    bool isWriting(std::uint64_t run) const { return run == writtenRuns_.load(); }

    // A run holding that many records handed over waits for the writer to take them.
    bool holdsItsMost(std::size_t records) const { return records >= recordsHeld_; }

    // The writer's, under the handover's lock: every run before `runs` is written.
    void moveTo(std::uint64_t runs) { writtenRuns_ = runs; }

private:
    const bool open_;
    const std::size_t runs_;
    const std::size_t recordsHeld_;
    // Moved by the writer under the handover's lock, so that a worker handing over under it
    // sees where the writer is; atomic, for the workers' claims and records to read without it.
    std::atomic<std::uint64_t> writtenRuns_ = 0;
};

} // namespace vrellix::batch
