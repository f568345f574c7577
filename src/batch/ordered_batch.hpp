// The ordered batch: inputs from a source, one record each made by a job function on worker
// threads, written in input order (or sorted at the end) by one writer, the calling thread. It
// knows no files, no formats and no platform: what a record is and where it goes are given to
// it, so that it can be tested on its own. It never ends the process; it returns how it ended.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vrellix::batch {

// Where a job came from: the index of the operand it was named by or found under.
inline constexpr std::size_t LISTED = static_cast<std::size_t>(-1); // --files-from's, no operand

// One input: a path to read, or a directory that could not be searched.
struct Job {
    std::uint64_t index = 0; // its place in the input, counted by the batch
    std::string path;
    std::optional<int> walkError;
    bool standardInput = false;   // the operand "-"
    std::size_t operand = LISTED; // its operand's index among the operands
    // Found by a walk: the length of the start of path that names the directory the walk began
    // at, with its separator, so that path.substr(walkedFrom) is the path below it. 0 for a
    // path that was named or listed.
    std::size_t walkedFrom = 0;
};

class JobSource {
public:
    JobSource() = default;
    JobSource(const JobSource&) = delete;
    JobSource& operator=(const JobSource&) = delete;
    virtual ~JobSource() = default;

    // The next input, or nothing at the end. May wait for input to arrive (a list on a pipe).
    virtual std::optional<Job> next() = 0;
    // True when next() will not wait for input to arrive.
    virtual bool nextIsAtHand() = 0;
};

// What the batch needs to know of a record besides its text. A sorted batch orders records by
// sortGroup, then sortValue, then path, then input order; records of group 0 have places, equal
// values sharing one and the next counting the places taken (1, 1, 3).
struct RecordFacts {
    bool good = true; // the batch is good when every record is
    std::uint32_t sortGroup = 0;
    std::uint64_t sortValue = 0;
};

// Where a job's records go, each as soon as it is made: one record for most inputs, one for
// each replay of an archive. A record's line is appended to line() and anything it has for
// standard error to problem(); done() passes it on, and the next record begins.
class RecordSink {
public:
    RecordSink() = default;
    RecordSink(const RecordSink&) = delete;
    RecordSink& operator=(const RecordSink&) = delete;
    virtual ~RecordSink() = default;

    virtual std::string& line() = 0;
    virtual std::string& problem() = 0;
    // False when the batch is ending and wants no more records from this job.
    virtual bool done(const RecordFacts& facts) = 0;
    // Before the job waits for something that may never come (a FIFO's writer): what is made
    // so far goes out first.
    virtual void beforeWait() = 0;
};

// Makes the records of one input into the sink. Runs on several threads at once, each with its
// own function (and buffers).
using JobFunction = std::function<void(const Job& job, RecordSink& sink)>;
using JobFunctionMaker = std::function<JobFunction()>;

// Stopped: a stop request cut the write short (a reader that stopped reading kept it waiting).
enum class WriteStatus { Written, ReaderGone, Failed, Stopped };

// Where the records go. Everything but stopRequested is called by the writing thread alone.
class BatchOutput {
public:
    BatchOutput() = default;
    BatchOutput(const BatchOutput&) = delete;
    BatchOutput& operator=(const BatchOutput&) = delete;
    virtual ~BatchOutput() = default;

    virtual WriteStatus writeRecords(std::string_view records) = 0;
    virtual void writeProblems(std::string_view problems) = 0;
    // Called often; showing it now or not is the output's choice.
    virtual void showProgress(std::uint64_t done, std::optional<std::uint64_t> total) = 0;
    // Called from any thread.
    virtual bool stopRequested() = 0;
    // Sorted: every record's line in input order, once all are made and before any is placed,
    // for what a record says of those before it.
    virtual void settleRecord(std::string_view line, std::uint64_t index) = 0;
    // A sorted record's line at its place (0: a record without one); index is its input's.
    virtual void placeRecord(std::string& out, std::string_view line, std::uint64_t place,
                             std::uint64_t index) = 0;
    // Once, when fewer workers could be started than asked for (the system's error number of
    // the first that could not); the batch goes on with those, or with none on this thread.
    virtual void noteWorkersShort(unsigned started, unsigned asked, int errorNumber) = 0;
};

// OneThread: this thread reads, makes and writes every record in turn, with no worker to hand
// a record over from. Workers: worker threads make the records, this thread writes them; when
// the system cannot start as many as asked, those that started do it, and when it cannot start
// one (or the thread that feeds them), this thread does it all as with OneThread.
enum class Threading { OneThread, Workers };
// InputOrder: records are written as soon as those before them are (a worker hands over each
// record as soon as the writer can write it, and what it made before an input that may wait),
// and workers stay at most a window ahead of the output, so memory stays flat. Sorted: every
// record is kept and written in sorted order at the end.
enum class Delivery { InputOrder, Sorted };

struct BatchSettings {
    Threading threading = Threading::OneThread;
    unsigned workers = 1; // with Threading::Workers
    Delivery delivery = Delivery::InputOrder;
    std::size_t runLength = 32; // inputs a worker takes at once, at most
    // Records of one run handed over and not yet written, at most: past it, a job of many
    // records (an archive) waits for the output.
    std::size_t recordsHeldPerRun = 256;
    std::size_t windowRuns = 64; // runs made ahead of the output, at most (at least 2 + workers)
    std::size_t readAheadRuns = 256;     // runs of inputs read ahead, at most (at least windowRuns)
    std::chrono::milliseconds tick{100}; // how often the writer looks at the stop and progress
};

enum class BatchEnd {
    Completed,   // every record written
    ReaderGone,  // standard output's reader went away
    WriteFailed, // the output failed
    Stopped,     // stopRequested: the records written so far are whole
};

struct BatchResult {
    BatchEnd end = BatchEnd::Completed;
    bool allGood = true; // of the records written
};

class OrderedBatch {
public:
    OrderedBatch(const BatchSettings& settings, JobSource& source, JobFunctionMaker makeJob,
                 BatchOutput& output);
    OrderedBatch(const OrderedBatch&) = delete;
    OrderedBatch& operator=(const OrderedBatch&) = delete;
    // After an end other than Completed the process is meant to end: workers still busy (one
    // may wait in a read that never returns) are left running with what they use.
    ~OrderedBatch();

    // Once.
    BatchResult run();

    // After an end other than Completed: waits for the threads to end, for a caller that knows
    // that no job and no read of the source can wait for ever (a test).
    void waitForThreads();

private:
    class Engine;
    std::unique_ptr<Engine> engine_;
};

} // namespace vrellix::batch
