// The listing mode's run: the paths come from one source, workers read and format the replays,
// and this thread writes the records in order. With --sort=input a small reorder buffer keeps
// only the records that finished early, and workers take no path far ahead of the output, so
// memory stays flat however long the list; the other orders keep every record's line and sort
// them at the end.
#include "listing/listing_run.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "listing/listing_options.hpp"
#include "listing/record_output.hpp"
#include "listing/replay_record.hpp"
#include "system/directories.hpp"
#include "system/environment.hpp"
#include "system/error_text.hpp"
#include "system/files.hpp"
#include "system/process.hpp"
#include "system/streams.hpp"
#include "system/whole_file.hpp"
#include "text/file_names.hpp"

namespace vrellix::listing {
namespace {

constexpr std::string_view PROGRAM_VERSION = VRELLIX_VERSION;
constexpr int EXIT_ALL_READ = 0;
constexpr int EXIT_SOME_NOT_READ = 1;
constexpr int EXIT_USAGE = 2;
constexpr std::size_t READ_CHUNK = std::size_t{64} * 1024;
constexpr std::size_t OUTPUT_CHUNK = std::size_t{64} * 1024;
constexpr auto WRITER_TICK = std::chrono::milliseconds(100);
constexpr std::size_t JOBS_TAKEN_AT_ONCE = 8;
constexpr auto PROGRESS_DELAY = std::chrono::seconds(1);

bool isReplayName(std::string_view name) {
    if (name.size() < 4) {
        return false;
    }
    std::string ending(name.substr(name.size() - 4));
    for (char& character : ending) {
        if (character >= 'A' && character <= 'Z') {
            character = static_cast<char>(character - 'A' + 'a');
        }
    }
    return ending == ".rpl";
}

// A path to read, or a directory that could not be searched.
struct Job {
    std::uint64_t index = 0;
    std::string path;
    std::optional<int> walkError;
};

struct WalkEntry {
    std::string path;
    std::optional<int> error;
};

// Regular files named *.rpl below directory, and links to them; links to directories are not
// followed, so a walk always ends.
void walkInto(const std::string& directory, std::vector<WalkEntry>& found) {
    DirectoryListing listing = listDirectory(directory);
    for (DirectoryEntry& entry : listing.entries) {
        if (entry.kind == EntryKind::Directory) {
            walkInto(joinPath(directory, entry.name), found);
        } else if (entry.kind == EntryKind::RegularFile && isReplayName(entry.name)) {
            found.push_back(
                WalkEntry{.path = joinPath(directory, entry.name), .error = std::nullopt});
        }
    }
    if (listing.error) {
        found.push_back(WalkEntry{.path = directory, .error = listing.error->errorNumber});
    }
}

// The paths in order: the operands (each directory's replays by byte order of their paths),
// then those of --files-from. Not thread-safe; the batch guards it.
class JobSource {
public:
    JobSource(std::vector<std::string> operands, std::optional<InputFile> list, char separator)
        : operands_(std::move(operands)), list_(list), separator_(separator) {}

    std::optional<Job> next() {
        while (true) {
            if (walkAt_ < walk_.size()) {
                WalkEntry& entry = walk_[walkAt_++];
                return Job{
                    .index = nextIndex_++, .path = std::move(entry.path), .walkError = entry.error};
            }
            walk_.clear();
            walkAt_ = 0;
            if (operandAt_ < operands_.size()) {
                std::string operand = std::move(operands_[operandAt_++]);
                if (isDirectory(operand)) {
                    walkInto(operand, walk_);
                    std::sort(
                        walk_.begin(), walk_.end(),
                        [](const WalkEntry& a, const WalkEntry& b) { return a.path < b.path; });
                    continue;
                }
                return Job{
                    .index = nextIndex_++, .path = std::move(operand), .walkError = std::nullopt};
            }
            if (std::optional<std::string> listed = nextListed()) {
                return Job{
                    .index = nextIndex_++, .path = std::move(*listed), .walkError = std::nullopt};
            }
            return std::nullopt;
        }
    }

    std::uint64_t nextIndex() const { return nextIndex_; }

    // True when the next path is at hand without waiting for the list to deliver more.
    bool nextIsAtHand() const {
        if (walkAt_ < walk_.size() || operandAt_ < operands_.size()) {
            return true;
        }
        return !list_ || pending_.find(separator_, pendingAt_) != std::string::npos;
    }
    std::optional<Failure> listError() const { return listError_; }

private:
    std::optional<std::string> nextListed() {
        while (list_) {
            const std::size_t end = pending_.find(separator_, pendingAt_);
            if (end != std::string::npos) {
                std::string path = pending_.substr(pendingAt_, end - pendingAt_);
                pendingAt_ = end + 1;
                if (!path.empty()) {
                    return path;
                }
                continue;
            }
            pending_.erase(0, pendingAt_);
            pendingAt_ = 0;
            std::array<std::uint8_t, READ_CHUNK> chunk{};
            const ReadResult got = readInput(*list_, chunk);
            if (got.error || got.size == 0) {
                if (got.error) {
                    listError_ = got.error;
                }
                closeInput(*list_);
                list_.reset();
                if (!pending_.empty()) { // a last path without its separator
                    std::string last;
                    last.swap(pending_);
                    return last;
                }
                return std::nullopt;
            }
            pending_.append(reinterpret_cast<const char*>(chunk.data()), got.size);
        }
        return std::nullopt;
    }

    std::vector<std::string> operands_;
    std::size_t operandAt_ = 0;
    std::vector<WalkEntry> walk_;
    std::size_t walkAt_ = 0;
    std::optional<InputFile> list_;
    char separator_;
    std::string pending_;
    std::size_t pendingAt_ = 0;
    std::optional<Failure> listError_;
    std::uint64_t nextIndex_ = 0;
};

// Saves each distinct track block once. One save at a time: they are few and small, and an
// ending run takes this lock so that no temporary track file is left behind.
class TrackSaver {
public:
    explicit TrackSaver(std::string directory) : directory_(std::move(directory)) {}

    struct Saved {
        std::optional<std::string> savedAs;
        std::string problem; // a line for standard error when the file could not be written
    };

    Saved save(const ReplayRecord& record, std::span<const std::uint8_t> block) {
        const std::lock_guard lock(mutex_);
        const std::string& digest = *record.trackSha256;
        if (const auto known = done_.find(digest); known != done_.end()) {
            return Saved{.savedAs = known->second, .problem = {}};
        }
        const std::string name = joinPath(directory_, fileNameFromText(record.trackNameBytes) +
                                                          "-" + digest.substr(0, 8) + ".trk");
        const WholeFileOutcome written = writeWholeFile(name, block, false, std::nullopt);
        Saved saved;
        if (written.result == WholeFileResult::Written ||
            (written.result == WholeFileResult::NameTaken && holdsExactly(name, block))) {
            saved.savedAs = name;
        } else if (written.result == WholeFileResult::Failed) {
            saved.problem = "vrellix: cannot save '" + name +
                            "': " + errorText(written.failure.errorNumber) + "\n";
        } else {
            saved.problem = "vrellix: cannot save '" + name +
                            "': another file has that name, and is left as it is\n";
        }
        done_.emplace(digest, saved.savedAs);
        return saved;
    }

    std::mutex& saving() { return mutex_; }

private:
    // Only a regular file of the block's size is read: a FIFO or a device by that name would
    // make the saver, and a run ending meanwhile, wait for it.
    static bool holdsExactly(const std::string& name, std::span<const std::uint8_t> block) {
        if (!isRegularFileOfSize(name, block.size())) {
            return false;
        }
        const OpenResult opened = openInputFile(name);
        if (opened.error) {
            return false;
        }
        std::vector<std::uint8_t> bytes(block.size() + 1);
        std::size_t size = 0;
        while (size < bytes.size()) {
            const ReadResult got = readInput(opened.file, std::span(bytes).subspan(size));
            if (got.error || got.size == 0) {
                break;
            }
            size += got.size;
        }
        closeInput(opened.file);
        return size == block.size() && std::equal(block.begin(), block.end(), bytes.begin());
    }

    std::string directory_;
    std::mutex mutex_;
    std::map<std::string, std::optional<std::string>> done_;
};

struct Settings {
    OutputSettings output;
    SortOrder sort = SortOrder::Input;
    unsigned jobs = 1;
    std::optional<std::vector<std::uint8_t>> referenceTrack;
};

// A record, formatted, with what ordering and the exit code need.
struct Outcome {
    std::uint64_t index = 0;
    int group = 0; // --sort=time: 0 finished, 1 unfinished, 2 not read whole
    unsigned hundredths = 0;
    std::string file;
    std::string line;
    std::string problem; // for standard error
    bool good = false;
};

bool sortedBefore(const Outcome& a, const Outcome& b, SortOrder sort) {
    if (sort == SortOrder::Time) {
        if (a.group != b.group) {
            return a.group < b.group;
        }
        if (a.group < 2 && a.hundredths != b.hundredths) {
            return a.hundredths < b.hundredths;
        }
    }
    if (a.file != b.file) {
        return a.file < b.file;
    }
    return a.index < b.index;
}

class Progress {
public:
    explicit Progress(bool shown) : shown_(shown), start_(std::chrono::steady_clock::now()) {}

    void update(std::uint64_t done, std::optional<std::uint64_t> total) {
        const auto now = std::chrono::steady_clock::now();
        if (!shown_ || now - start_ < PROGRESS_DELAY || now - drawnAt_ < WRITER_TICK) {
            return;
        }
        drawnAt_ = now;
        std::string line = std::to_string(done);
        if (total) {
            line += "/" + std::to_string(*total);
        }
        line += " replays";
        const std::size_t width = line.size();
        line.append(width_ > width ? width_ - width : 0, ' ');
        line.insert(line.begin(), '\r');
        line.push_back('\r');
        writeDiagnostic(line);
        width_ = std::max(width_, width);
    }

    // Before any other output on the terminal, and at the end.
    void erase() {
        if (width_ > 0) {
            std::string blank(width_ + 2, ' ');
            blank.front() = '\r';
            blank.back() = '\r';
            writeDiagnostic(blank);
            width_ = 0;
        }
    }

private:
    bool shown_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point drawnAt_{};
    std::size_t width_ = 0;
};

class Batch {
public:
    Batch(const Settings& settings, JobSource& source, TrackSaver* saver)
        : settings_(settings), source_(source), saver_(saver),
          window_(settings.sort == SortOrder::Input ? 64ULL * settings.jobs + 64 : 0),
          progress_(diagnosticsAreTerminal()) {}

    int run() {
        write(headerLine(settings_.output));
        if (settings_.jobs == 1) {
            runHere(); // no worker to hand each record over from
        } else {
            activeWorkers_ = settings_.jobs;
            std::vector<std::jthread> workers;
            workers.reserve(settings_.jobs);
            for (unsigned i = 0; i < settings_.jobs; ++i) {
                workers.emplace_back([this] { work(); });
            }
            if (window_ > 0) {
                writeInOrder();
            } else {
                waitForAll();
            }
            workers.clear();
        }
        if (window_ == 0) {
            writeSorted();
        }
        progress_.erase();
        if (const auto listError = source_.listError()) {
            writeDiagnostic("vrellix: cannot read the list of paths: " +
                            errorText(listError->errorNumber) + "\n");
            allGood_ = false;
        }
        return allGood_ ? EXIT_ALL_READ : EXIT_SOME_NOT_READ;
    }

private:
    // The one thread does it all: read, format and write each replay in turn.
    void runHere() {
        std::vector<std::uint8_t> keep;
        std::vector<std::uint8_t> scratch(READ_CHUNK);
        std::string out;
        std::string problems;
        auto flushedAt = std::chrono::steady_clock::now();
        while (true) {
            if (!source_.nextIsAtHand()) {
                write(out); // the list may keep the next path waiting: what is done is shown
                out.clear();
            }
            std::optional<Job> job = source_.next();
            if (!job) {
                break;
            }
            stopIfInterrupted();
            Outcome outcome = process(*job, keep, scratch);
            ++completed_;
            if (window_ == 0) {
                kept_.push_back(std::move(outcome));
            } else {
                take(outcome, out, problems);
            }
            const auto now = std::chrono::steady_clock::now();
            if (out.size() >= OUTPUT_CHUNK || !problems.empty() || now - flushedAt >= WRITER_TICK) {
                flushedAt = now;
                write(problems, true);
                write(out);
                out.clear();
                problems.clear();
                progress_.update(completed_, std::nullopt);
            }
        }
        stopIfInterrupted();
        write(out);
    }

    void work() {
        std::vector<std::uint8_t> keep;
        std::vector<std::uint8_t> scratch(READ_CHUNK);
        std::vector<Outcome> outcomes;
        for (std::vector<Job> jobs = takeJobs(); !jobs.empty(); jobs = takeJobs()) {
            for (const Job& job : jobs) {
                outcomes.push_back(process(job, keep, scratch));
            }
            const std::lock_guard lock(resultMutex_);
            for (Outcome& outcome : outcomes) {
                if (window_ > 0) {
                    pending_.emplace(outcome.index, std::move(outcome));
                } else {
                    kept_.push_back(std::move(outcome));
                }
            }
            completed_ += outcomes.size();
            outcomes.clear();
            // Only the record the writer waits for is worth waking it: the others would find
            // it with nothing to write yet.
            if (window_ > 0 && writerWaiting_ && pending_.contains(written_)) {
                resultReady_.notify_one();
            }
        }
        const std::lock_guard lock(resultMutex_);
        --activeWorkers_;
        resultReady_.notify_one();
    }

    // A few paths at a time, so that the workers do not take turns at the lock for each one;
    // none once the run is ending.
    std::vector<Job> takeJobs() {
        std::vector<Job> jobs;
        {
            // Waited for without the source's lock, so that the others can take theirs meanwhile.
            std::unique_lock resultLock(resultMutex_);
            windowOpen_.wait(resultLock, [this] {
                return stopping_ || window_ == 0 || handedOut_ < written_ + window_;
            });
            if (stopping_ || interruptRequested()) {
                return jobs;
            }
        }
        const std::lock_guard sourceLock(sourceMutex_);
        while (jobs.size() < JOBS_TAKEN_AT_ONCE && (jobs.empty() || source_.nextIsAtHand())) {
            std::optional<Job> job = source_.next();
            handedOut_ = source_.nextIndex();
            if (!job) {
                sourceDone_ = true;
                total_ = source_.nextIndex();
                break;
            }
            jobs.push_back(std::move(*job));
            if (window_ > 0 && handedOut_ >= written_ + window_) {
                break;
            }
        }
        return jobs;
    }

    Outcome process(const Job& job, std::vector<std::uint8_t>& keep,
                    std::vector<std::uint8_t>& scratch) {
        ReadReplay read;
        if (job.walkError) {
            read.record.file = job.path;
            read.record.errorNumber = *job.walkError;
        } else {
            read = readReplayRecord(job.path, keep, scratch);
        }
        ReplayRecord& record = read.record;
        Outcome outcome;
        outcome.index = job.index;
        outcome.file = record.file;
        if (settings_.referenceTrack && !read.trackBlock.empty()) {
            record.sameTrack =
                std::equal(read.trackBlock.begin(), read.trackBlock.end(),
                           settings_.referenceTrack->begin(), settings_.referenceTrack->end());
        }
        bool saveFailed = false;
        if (saver_ != nullptr && !read.trackBlock.empty()) {
            TrackSaver::Saved saved = saver_->save(record, read.trackBlock);
            record.savedAs = std::move(saved.savedAs);
            outcome.problem = std::move(saved.problem);
            saveFailed = !outcome.problem.empty();
        }
        outcome.good =
            record.ok && (!settings_.referenceTrack || record.sameTrack == true) && !saveFailed;
        outcome.group = !record.ok ? 2 : record.finished == true ? 0 : 1;
        outcome.hundredths = record.hundredths;
        outcome.line = recordLine(record, settings_.output);
        if (window_ == 0) {
            // Kept until the end for sorting: no spare room in a string that grows no more.
            outcome.line.shrink_to_fit();
            outcome.file.shrink_to_fit();
        }
        return outcome;
    }

    // Waits a tick for results; returns false once every worker has ended.
    bool waitForResults(std::unique_lock<std::mutex>& lock, bool inOrder) {
        writerWaiting_ = true;
        resultReady_.wait_for(lock, WRITER_TICK, [&] {
            return activeWorkers_ == 0 || interruptRequested() ||
                   (inOrder && pending_.contains(written_));
        });
        writerWaiting_ = false;
        return activeWorkers_ > 0;
    }

    void writeInOrder() {
        std::string out;
        std::string problems;
        std::vector<Outcome> ready;
        bool running = true;
        while (running) {
            {
                // Only the records are taken under the lock; the workers need it meanwhile.
                std::unique_lock lock(resultMutex_);
                running = waitForResults(lock, true);
                for (auto next = pending_.find(written_); next != pending_.end();
                     next = pending_.find(written_)) {
                    ready.push_back(std::move(pending_.extract(next).mapped()));
                    ++written_;
                }
                running = running || !pending_.empty();
                if (!ready.empty()) {
                    windowOpen_.notify_all();
                }
            }
            for (Outcome& outcome : ready) {
                take(outcome, out, problems);
            }
            ready.clear();
            stopIfInterrupted();
            write(problems, true);
            write(out);
            out.clear();
            problems.clear();
            progress_.update(completed_, sourceDone_ ? std::optional(total_.load()) : std::nullopt);
        }
    }

    void waitForAll() {
        std::unique_lock lock(resultMutex_);
        while (waitForResults(lock, false)) {
            lock.unlock();
            stopIfInterrupted();
            progress_.update(completed_, sourceDone_ ? std::optional(total_.load()) : std::nullopt);
            lock.lock();
        }
    }

    void writeSorted() {
        stopIfInterrupted();
        std::sort(kept_.begin(), kept_.end(), [this](const Outcome& a, const Outcome& b) {
            return sortedBefore(a, b, settings_.sort);
        });
        const bool ranked =
            settings_.output.format == OutputFormat::Table && settings_.sort == SortOrder::Time;
        std::string out;
        std::string problems;
        std::size_t rank = 0;
        for (std::size_t i = 0; i < kept_.size(); ++i) {
            Outcome& outcome = kept_[i];
            if (ranked) {
                // Equal times share a rank, and the next one counts the places taken.
                if (outcome.group == 0 &&
                    (i == 0 || kept_[i - 1].hundredths != outcome.hundredths)) {
                    rank = i + 1;
                }
                outcome.line =
                    rankedTableRow(outcome.group == 0 ? std::to_string(rank) : "", outcome.line);
            }
            take(outcome, out, problems);
            if (out.size() >= OUTPUT_CHUNK || i + 1 == kept_.size()) {
                stopIfInterrupted();
                write(problems, true);
                write(out);
                out.clear();
                problems.clear();
            }
        }
    }

    void take(Outcome& outcome, std::string& out, std::string& problems) {
        out += outcome.line;
        problems += outcome.problem;
        allGood_ = allGood_ && outcome.good;
        std::string().swap(outcome.line);
    }

    void write(std::string_view bytes, bool diagnostic = false) {
        if (bytes.empty()) {
            return;
        }
        progress_.erase();
        if (diagnostic) {
            writeDiagnostic(bytes);
            return;
        }
        const OutputResult written = writeOutput(bytes);
        if (written.status == OutputStatus::ReaderGone) {
            endWithoutWorkers();
            endProcessByBrokenPipe();
        }
        if (written.status == OutputStatus::Interrupted) {
            stopIfInterrupted();
        }
        if (written.status == OutputStatus::Failed) {
            endWithoutWorkers();
            writeDiagnostic("vrellix: write error: " + errorText(written.error.errorNumber) + "\n");
            endProcess(EXIT_SOME_NOT_READ);
        }
    }

    void stopIfInterrupted() {
        if (interruptRequested()) {
            endWithoutWorkers();
            progress_.erase();
            endByInterrupt();
        }
    }

    // The process is about to end: workers take no more paths, and none is saving a track, so
    // no temporary file is left. A worker may still be blocked in a read, so it is not joined.
    void endWithoutWorkers() {
        {
            const std::lock_guard lock(resultMutex_);
            stopping_ = true;
            windowOpen_.notify_all();
        }
        if (saver_ != nullptr) {
            saver_->saving().lock(); // held until the process ends
        }
    }

    const Settings& settings_;
    JobSource& source_;
    TrackSaver* saver_;
    const std::uint64_t window_; // 0: every record kept for sorting
    Progress progress_;

    std::mutex sourceMutex_;
    std::mutex resultMutex_;
    std::condition_variable windowOpen_;
    std::condition_variable resultReady_;
    bool stopping_ = false;
    unsigned activeWorkers_ = 0;
    std::atomic<std::uint64_t> written_ = 0;
    std::atomic<std::uint64_t> handedOut_ = 0; // paths taken from the source so far
    bool writerWaiting_ = false;
    std::map<std::uint64_t, Outcome> pending_;
    std::deque<Outcome> kept_; // grows without copying, or a vector's spare half
    std::atomic<std::uint64_t> completed_ = 0;
    std::atomic<bool> sourceDone_ = false;
    std::atomic<std::uint64_t> total_ = 0;
    bool allGood_ = true;
};

int usageError(std::string_view problem) {
    writeDiagnostic("vrellix: " + std::string(problem) + "\nTry 'vrellix --help'.\n");
    return EXIT_USAGE;
}

int writeInformation(std::string_view text) {
    const OutputResult written = writeOutput(text);
    if (written.status == OutputStatus::ReaderGone) {
        endProcessByBrokenPipe();
    }
    if (written.status == OutputStatus::Failed) {
        writeDiagnostic("vrellix: write error: " + errorText(written.error.errorNumber) + "\n");
        return EXIT_SOME_NOT_READ;
    }
    return EXIT_ALL_READ; // no interrupt is noted yet, so none cuts this short
}

struct ReferenceTrack {
    std::optional<std::vector<std::uint8_t>> block;
    std::optional<int> errorNumber; // the file could not be read at all
};

// The track block of --track's file: the whole file when it is exactly a track file's size,
// otherwise the block of the replay it is.
ReferenceTrack referenceTrack(const std::string& path) {
    std::vector<std::uint8_t> keep;
    std::vector<std::uint8_t> scratch(READ_CHUNK);
    const ReadReplay read = readReplayRecord(path, keep, scratch);
    if (!read.record.fileRead) {
        return {.block = std::nullopt, .errorNumber = read.record.errorNumber};
    }
    if (read.record.size == TRACK_BLOCK_SIZE) {
        return {.block = std::vector<std::uint8_t>(keep.begin(), keep.begin() + TRACK_BLOCK_SIZE),
                .errorNumber = std::nullopt};
    }
    if (read.trackBlock.empty()) {
        return {.block = std::nullopt, .errorNumber = std::nullopt};
    }
    return {.block = std::vector<std::uint8_t>(read.trackBlock.begin(), read.trackBlock.end()),
            .errorNumber = std::nullopt};
}

bool coloursWanted(ColourChoice choice) {
    if (choice != ColourChoice::Auto) {
        return choice == ColourChoice::Always;
    }
    const std::optional<std::string> noColour = environmentVariable("NO_COLOR");
    return outputIsTerminal() && (!noColour || noColour->empty()) &&
           environmentVariable("TERM") != "dumb";
}

} // namespace

int runListing(CommandLine words) {
    if (const auto unprotected = openClosedStandardDescriptors()) {
        writeDiagnostic("vrellix: cannot open the null device for a closed standard descriptor: " +
                        errorText(unprotected->errorNumber) + "\n");
        return EXIT_SOME_NOT_READ;
    }
    ListingParse parse = readListingRequest(words);
    if (!parse.problem.empty()) {
        return usageError(parse.problem);
    }
    ListingRequest& request = parse.request;
    if (request.help) {
        return writeInformation(usageText());
    }
    if (request.version) {
        return writeInformation("vrellix " + std::string(PROGRAM_VERSION) + "\n");
    }
    installInterruptHandler();

    Settings settings;
    settings.sort = request.sort;
    settings.jobs = request.jobs != 0
                        ? request.jobs
                        : std::clamp(std::thread::hardware_concurrency(), 1U, MAX_JOBS);
    settings.output = OutputSettings{
        .format = request.format,
        .trackCompared = request.trackFile.has_value(),
        .tracksSaved = request.saveTracksDir.has_value(),
        .colours = request.format == OutputFormat::Table && coloursWanted(request.colour),
        .ranked = request.format == OutputFormat::Table && request.sort == SortOrder::Time};
    if (request.trackFile) {
        const ReferenceTrack reference = referenceTrack(*request.trackFile);
        if (reference.errorNumber) {
            return usageError("cannot read '" + *request.trackFile +
                              "': " + errorText(*reference.errorNumber));
        }
        if (!reference.block) {
            return usageError("'" + *request.trackFile +
                              "' is neither a track file nor a replay with a whole track");
        }
        settings.referenceTrack = reference.block;
    }
    std::optional<InputFile> list;
    if (request.filesFrom) {
        if (*request.filesFrom == "-") {
            list = standardInput();
        } else {
            const OpenResult opened = openInputFile(*request.filesFrom);
            if (opened.error) {
                return usageError("cannot read '" + *request.filesFrom +
                                  "': " + errorText(opened.error->errorNumber));
            }
            list = opened.file;
        }
    }
    std::optional<TrackSaver> saver;
    if (request.saveTracksDir) {
        if (const auto error = makeDirectories(*request.saveTracksDir)) {
            return usageError("cannot create the directory '" + *request.saveTracksDir +
                              "': " + errorText(error->errorNumber));
        }
        saver.emplace(*request.saveTracksDir);
    }
    JobSource source(std::move(request.operands), list, request.nullSeparated ? '\0' : '\n');
    Batch batch(settings, source, saver ? &*saver : nullptr);
    return batch.run();
}

} // namespace vrellix::listing
