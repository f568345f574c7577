// The listing's paths: operands, the streaming walk and --files-from. See path_source.hpp.
#include "batch/path_source.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "archive/archive_recognition.hpp"
#include "system/directories.hpp"
#include "system/process.hpp"
#include "system/tool_errors.hpp"
#include "text/file_names.hpp"
#include "text/letter_case.hpp"

namespace vrellix::batch {
namespace {

constexpr std::size_t READ_CHUNK = std::size_t{64} * 1024;
// Directories listed ahead of the walk, and the threads that list them: listing is mostly the
// kernel's work, and on one thread it would hold up every worker of a large tree.
constexpr std::size_t LISTINGS_AHEAD = 32;
constexpr unsigned LISTING_THREADS = 4;

// What a sorted entry of a directory asks of the walk when its turn comes.
enum class StepKind {
    Replay,  // hand out the path
    Open,    // list a directory, at the place of its own path: its error record sorts there
    Descend, // walk the directory listed, at the place of its path with "/" appended
};

} // namespace

// A directory being walked: its entries sorted, and how far the walk has come.
struct PathSource::Directory {
    struct Step {
        std::string key; // the name, with "/" after a directory's name for its Descend
        StepKind kind = StepKind::Replay;
        std::size_t descendAt = 0;         // for Open: the index of its Descend
        std::unique_ptr<Directory> listed; // for Descend: what its Open listed
        std::shared_ptr<Listing> ahead;    // for Open: its listing, when asked for ahead
    };

    std::string path;
    std::vector<Step> steps;
    std::size_t at = 0;
    std::size_t askedUpTo = 0;    // steps before this one are asked for ahead, or passed
    std::uint64_t otherFiles = 0; // regular files named neither as a replay nor as an archive

    Directory(std::string directoryPath, DirectoryListing& listing, bool hidden)
        : path(std::move(directoryPath)) {
        for (DirectoryEntry& entry : listing.entries) {
            if (!hidden && entry.name.starts_with('.')) {
                continue; // .git, and the ._NAME files that some systems leave beside each file
            }
            if (entry.kind == EntryKind::Directory) {
                steps.push_back(Step{.key = entry.name + "/",
                                     .kind = StepKind::Descend,
                                     .descendAt = 0,
                                     .listed = nullptr,
                                     .ahead = nullptr});
                steps.push_back(Step{.key = std::move(entry.name),
                                     .kind = StepKind::Open,
                                     .descendAt = 0,
                                     .listed = nullptr,
                                     .ahead = nullptr});
            } else if (entry.kind == EntryKind::RegularFile &&
                       (isReplayName(entry.name) || archive::hasArchiveName(entry.name))) {
                steps.push_back(Step{.key = std::move(entry.name),
                                     .kind = StepKind::Replay,
                                     .descendAt = 0,
                                     .listed = nullptr,
                                     .ahead = nullptr});
            } else if (entry.kind == EntryKind::RegularFile) {
                ++otherFiles; // "alps.rpl.txt", "runs.rar": perhaps a replay sent the wrong way
            }
        }
        listing.entries = {};
        std::sort(steps.begin(), steps.end(),
                  [](const Step& a, const Step& b) { return a.key < b.key; });
        for (Step& step : steps) {
            if (step.kind == StepKind::Open) {
                const auto descend = std::lower_bound(
                    steps.begin(), steps.end(), step.key + "/",
                    [](const Step& a, const std::string& key) { return a.key < key; });
                step.descendAt = static_cast<std::size_t>(descend - steps.begin());
            }
        }
    }
};

namespace {

// A directory that cannot be listed (whole) is a job of its own, with its error, handed out
// before whatever part of it could be listed.
std::optional<Job> failedListing(const std::string& path, const DirectoryListing& listing) {
    if (!listing.error) {
        return std::nullopt;
    }
    return Job{.index = 0, .path = path, .walkError = listing.error->errorNumber};
}

} // namespace

// A directory to list, by a lister or by the walk, whichever comes to it first.
struct PathSource::Listing {
    enum class State { Asked, Begun, Done };
    std::string path;
    bool hidden = false;
    // Guarded by the listers' mutex until Done; the walk's after that.
    State state = State::Asked;
    std::unique_ptr<Directory> directory;
    std::optional<Job> failed;

    void list() {
        DirectoryListing found = listDirectory(path);
        failed = failedListing(path, found);
        directory = std::make_unique<Directory>(path, found, hidden);
    }
};

// Threads that list the directories the walk asks for ahead, in the order asked.
class PathSource::Listers {
public:
    // As many as the system can start: a listing that no lister begins, the walk lists itself.
    Listers() {
        try {
            for (unsigned i = 0; i < LISTING_THREADS; ++i) {
                threads_.emplace_back([this] { work(); });
            }
        } catch (const std::system_error&) {
        }
    }
    Listers(const Listers&) = delete;
    Listers& operator=(const Listers&) = delete;

    ~Listers() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
            asked_.notify_all();
        }
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

    std::shared_ptr<Listing> ask(std::string path, bool hidden) {
        auto listing = std::make_shared<Listing>();
        listing->path = std::move(path);
        listing->hidden = hidden;
        const std::lock_guard lock(mutex_);
        queue_.push_back(listing);
        asked_.notify_one();
        return listing;
    }

    // The listing, once done; listed here when no lister has begun it.
    void collect(Listing& listing) {
        std::unique_lock lock(mutex_);
        if (listing.state == Listing::State::Asked) {
            listing.state = Listing::State::Begun; // the listers pass it by
            lock.unlock();
            listing.list();
            return;
        }
        done_.wait(lock, [&] { return listing.state == Listing::State::Done; });
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        while (true) {
            asked_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            const std::shared_ptr<Listing> listing = std::move(queue_.front());
            queue_.pop_front();
            if (listing->state != Listing::State::Asked) {
                continue;
            }
            listing->state = Listing::State::Begun;
            lock.unlock();
            listing->list();
            lock.lock();
            listing->state = Listing::State::Done;
            done_.notify_all();
        }
    }

    std::mutex mutex_; // guards the queue, stopping_ and every listing's state
    std::condition_variable asked_;
    std::condition_variable done_;
    std::deque<std::shared_ptr<Listing>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

namespace {

// A path of the list as its job: a line loses the CR of a CR LF end; a line that holds a NUL
// (which no name can) is an error of its own, never cut there. An empty path is no job.
std::optional<Job> listedJob(std::string path, char separator) {
    if (separator == '\n' && path.ends_with('\r')) {
        path.pop_back();
    }
    if (path.empty()) {
        return std::nullopt;
    }
    const bool holdsNul = separator != '\0' && path.find('\0') != std::string::npos;
    return Job{.index = 0,
               .path = std::move(path),
               .walkError = holdsNul ? std::optional<int>(ERROR_NUL_IN_LIST) : std::nullopt,
               .standardInput = false};
}

} // namespace

bool isReplayName(std::string_view name) {
    return endsWithInAnyCase(name, ".rpl");
}

PathSource::PathSource(std::vector<std::string> operands, std::optional<InputFile> list,
                       char separator, bool listAhead, bool hidden)
    : operands_(std::move(operands)), list_(list), separator_(separator), listAhead_(listAhead),
      hidden_(hidden) {}

PathSource::~PathSource() = default;

std::optional<Job> PathSource::next() {
    if (peeked_) {
        std::optional<Job> job = std::move(peeked_);
        peeked_.reset();
        return job;
    }
    if (std::optional<Job> job = nextWalkedOrOperand()) {
        return job;
    }
    return nextListed();
}

bool PathSource::nextIsAtHand() {
    if (!peeked_) {
        peeked_ = nextWalkedOrOperand();
    }
    return peeked_ || !list_ || pending_.find(separator_, pendingAt_) != std::string::npos;
}

std::optional<Job> PathSource::nextWalkedOrOperand() {
    while (true) {
        if (std::optional<Job> walked = nextWalked()) {
            return walked;
        }
        if (operandAt_ == operands_.size()) {
            return std::nullopt;
        }
        const std::size_t index = operandAt_++;
        std::string& operand = operands_[index];
        if (operand == "-") {
            return Job{.index = 0,
                       .path = "-",
                       .walkError = std::nullopt,
                       .standardInput = true,
                       .operand = index};
        }
        if (isDirectory(operand)) {
            if (std::optional<Job> failed = startWalk(std::move(operand))) {
                failed->operand = index;
                return failed;
            }
            continue;
        }
        return Job{.index = 0,
                   .path = std::move(operand),
                   .walkError = std::nullopt,
                   .standardInput = false,
                   .operand = index};
    }
}

std::optional<Job> PathSource::startWalk(std::string directory) {
    // Every path of the walk begins as a name joined to the directory does.
    walkedFrom_ = joinPath(directory, "x").size() - 1;
    DirectoryListing listing = listDirectory(directory);
    std::optional<Job> failed = failedListing(directory, listing);
    enter(std::make_unique<Directory>(std::move(directory), listing, hidden_));
    return failed;
}

// A directory listed is counted when the walk comes to it, not when it is listed ahead.
void PathSource::enter(std::unique_ptr<Directory> directory) {
    otherFilesPassedBy_ += directory->otherFiles;
    walk_.push_back(std::move(directory));
    askAhead();
}

std::optional<Job> PathSource::nextWalked() {
    while (!walk_.empty()) {
        Directory& directory = *walk_.back();
        if (directory.at == directory.steps.size()) {
            walk_.pop_back();
            continue;
        }
        Directory::Step& step = directory.steps[directory.at++];
        if (step.kind == StepKind::Descend) {
            if (step.listed) {
                enter(std::move(step.listed));
            }
            continue;
        }
        if (step.kind == StepKind::Replay) {
            return Job{.index = 0,
                       .path = joinPath(directory.path, step.key),
                       .walkError = std::nullopt,
                       .standardInput = false,
                       .operand = operandAt_ - 1,
                       .walkedFrom = walkedFrom_};
        }
        // Listed now and walked at its Descend: names such as "a.rpl" or "a-b.rpl" of the same
        // directory come between "a" and "a/" in byte order.
        std::shared_ptr<Listing> listing = std::move(step.ahead);
        if (listing) {
            listers_->collect(*listing);
            --listingsAhead_;
        } else {
            listing = std::make_shared<Listing>();
            listing->path = joinPath(directory.path, step.key);
            listing->hidden = hidden_;
            listing->list();
        }
        directory.steps[step.descendAt].listed = std::move(listing->directory);
        askAhead();
        if (listing->failed) {
            listing->failed->operand = operandAt_ - 1;
            listing->failed->walkedFrom = walkedFrom_;
            return std::move(listing->failed);
        }
    }
    return std::nullopt;
}

// Asks for the listings the walk will want next: the directories of the innermost directory
// still to come, then those of the one around it, and so on out.
void PathSource::askAhead() {
    if (!listAhead_) {
        return;
    }
    for (auto directory = walk_.rbegin();
         directory != walk_.rend() && listingsAhead_ < LISTINGS_AHEAD; ++directory) {
        Directory& walked = **directory;
        walked.askedUpTo = std::max(walked.askedUpTo, walked.at);
        for (; walked.askedUpTo < walked.steps.size() && listingsAhead_ < LISTINGS_AHEAD;
             ++walked.askedUpTo) {
            Directory::Step& step = walked.steps[walked.askedUpTo];
            if (step.kind == StepKind::Open && !step.ahead) {
                if (!listers_) {
                    listers_ = std::make_unique<Listers>();
                }
                step.ahead = listers_->ask(joinPath(walked.path, step.key), hidden_);
                ++listingsAhead_;
            }
        }
    }
}

std::optional<Job> PathSource::nextListed() {
    while (list_) {
        const std::size_t end = pending_.find(separator_, pendingAt_);
        if (end != std::string::npos) {
            std::string path = pending_.substr(pendingAt_, end - pendingAt_);
            pendingAt_ = end + 1;
            if (std::optional<Job> job = listedJob(std::move(path), separator_)) {
                return job;
            }
            continue;
        }
        pending_.erase(0, pendingAt_);
        pendingAt_ = 0;
        chunk_.resize(READ_CHUNK);
        // A keyboard interrupt noted since the last look would not cut short a read that waits
        // for a list that never comes: it ends the list here, just before the read.
        const ReadResult got = interruptRequested() ? ReadResult{.size = 0, .error = interruption()}
                                                    : readInput(*list_, chunk_);
        if (got.error || got.size == 0) {
            if (got.error) {
                listError_ = got.error;
            }
            closeInput(*list_);
            list_.reset();
            std::string last; // a last path without its separator
            last.swap(pending_);
            return listedJob(std::move(last), separator_);
        }
        pending_.append(reinterpret_cast<const char*>(chunk_.data()), got.size);
    }
    return std::nullopt;
}

} // namespace vrellix::batch
