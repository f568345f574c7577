// Claiming runs: the feeder fills the ring's slots, workers claim them in turn. Memory stays
// flat: a slot is filled again only once its run is made, and every path is freed by the feeder
// that read it.
#include "batch/run_ring.hpp"

namespace vrellix::batch {

RunRing::RunRing(std::size_t slots, std::size_t runLength, const RunWindow& window,
                 const std::atomic<bool>& stopping)
    : runLength_(runLength), window_(window), stopping_(stopping), slots_(slots) {}

bool RunRing::feed(JobSource& source) {
    std::uint64_t fed = 0;
    std::uint64_t inputs = 0;
    bool more = true;
    while (more) {
        roomFreed_.waitUntil([&] { return stopping_.load() || hasRoomFor(fed); });
        if (stopping_) {
            return false;
        }
        RunSlot& slot = slotOf(fed);
        slot.jobs.clear(); // the paths of the run made before, freed by the thread that made them
        while (slot.jobs.size() < runLength_ && (slot.jobs.empty() || source.nextIsAtHand())) {
            std::optional<Job> job = source.next();
            if (stopping_) {
                return false;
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
    return true;
}

void RunRing::freeLastRuns() {
    for (RunSlot& slot : slots_) {
        roomFreed_.waitUntil([&] { return stopping_.load() || slot.state.load() % 2 == 0; });
        if (stopping_) {
            return;
        }
        std::vector<Job>().swap(slot.jobs);
    }
}

std::optional<std::uint64_t> RunRing::claim() {
    // Each claim is the next run: no lock, and runs come in the order they were fed.
    const std::uint64_t claimed = claimedRuns_.fetch_add(1);
    const RunSlot& slot = slotOf(claimed);
    runFed_.waitUntil([&] {
        return stopping_.load() ||
               (slot.state.load() == holding(claimed) && window_.admits(claimed)) ||
               allFed(claimed);
    });
    if (stopping_ || slot.state.load() != holding(claimed)) {
        return std::nullopt;
    }
    return claimed;
}

void RunRing::made(std::uint64_t run) {
    RunSlot& slot = slotOf(run);
    const std::size_t inputs = slot.jobs.size();
    slot.state = madeAndFree(run);
    roomFreed_.ring();
    inputsMade_.fetch_add(inputs, std::memory_order_relaxed);
}

std::optional<std::uint64_t> RunRing::inputsFed() const {
    return ended_.load() ? std::optional(inputs_.load()) : std::nullopt;
}

void RunRing::stop() {
    runFed_.ring();
    roomFreed_.ring();
}

bool RunRing::hasRoomFor(std::uint64_t run) const {
    const std::uint64_t free = run < slots_.size() ? 0 : madeAndFree(run - slots_.size());
    return slotOf(run).state.load() == free;
}

} // namespace vrellix::batch
