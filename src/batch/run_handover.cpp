// Handing over a run's records. Memory stays flat: buffers go back to the worker that grew them,
// which keeps a few and frees the rest, so that every string is freed by the thread that made it.
#include "batch/run_handover.hpp"

#include <algorithm>

namespace vrellix::batch {
namespace {

// Buffers a worker keeps once the writer gives them back, besides those in use, and the most
// room one keeps: a run of most replays' records fits in it.
constexpr std::size_t SPARE_BUFFERS = 2;
// A new buffer's room, reserved at once so that it does not grow by steps, each leaving the
// room before it behind in its thread's heap.
constexpr std::size_t FIRST_BUFFER_CAPACITY = std::size_t{32} * 1024;
constexpr std::size_t KEPT_BUFFER_CAPACITY = std::size_t{64} * 1024;

} // namespace

RunHandover::RunHandover(unsigned workers, RunWindow& window, const std::atomic<bool>& stopping)
    : window_(window), stopping_(stopping), finished_(window.runs()), shelves_(workers) {}

RunBuffer* RunHandover::takeBuffer(BufferShelf& shelf) {
    std::unique_lock lock(mutex_);
    return reuseOrMake(shelf, lock);
}

// Records handed over while the writer has not yet taken those before them join them, so that
// records handed over one by one take one buffer, not one each; an empty buffer is kept.
RunBuffer* RunHandover::handOver(BufferShelf& shelf, RunBuffer* buffer, bool runEnds) {
    const std::uint64_t runNumber = buffer->run;
    const bool filled = !buffer->out.empty() || !buffer->problems.empty() || !buffer->allGood;
    std::unique_lock lock(mutex_);
    RunParts& entry = finished_[runNumber % window_.runs()];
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
    const bool full = window_.holdsItsMost(entry.records);
    // The writer looks at a run's records every tick; it is woken for the run it waits for
    // when that run is done, or has as many records as it may hold.
    if ((runEnds || full) && window_.isWriting(runNumber)) {
        writerWakes_.notify_one();
    }
    if (full && !runEnds) {
        ++partWaiters_;
        partsTaken_.wait(lock,
                         [&] { return stopping_.load() || !window_.holdsItsMost(entry.records); });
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

void RunHandover::freeShelf(BufferShelf& shelf) {
    const std::lock_guard lock(mutex_);
    shelf.returned.clear();
    shelf.buffers.clear();
}

void RunHandover::giveBack(std::vector<RunBuffer*>& written) {
    const std::lock_guard lock(mutex_);
    giveBackLocked(written);
}

void RunHandover::wakeWriter() {
    const std::lock_guard lock(mutex_);
    writerWakes_.notify_one();
}

void RunHandover::stop() {
    const std::lock_guard lock(mutex_);
    partsTaken_.notify_all();
}

RunBuffer* RunHandover::newBuffer(BufferShelf& shelf) {
    shelf.buffers.push_back(std::make_unique<RunBuffer>());
    shelf.buffers.back()->maker = &shelf;
    shelf.buffers.back()->out.reserve(FIRST_BUFFER_CAPACITY);
    return shelf.buffers.back().get();
}

// A buffer to fill: one the writer gave back, else a new one. Buffers given back beyond a few
// spares, and one grown far past a run's records (an archive's), are freed here, by the thread
// that grew them: a worker keeps what its runs in the window need, not the most it ever needed.
RunBuffer* RunHandover::reuseOrMake(BufferShelf& shelf, std::unique_lock<std::mutex>& lock) {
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

// Under mutex_.
void RunHandover::giveBackLocked(std::vector<RunBuffer*>& written) {
    for (RunBuffer* buffer : written) {
        buffer->allGood = true;
        buffer->out.clear();
        buffer->problems.clear();
        buffer->records = 0;
        buffer->maker->returned.push_back(buffer);
    }
    written.clear();
}

} // namespace vrellix::batch
