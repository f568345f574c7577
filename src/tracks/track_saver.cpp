// The listing's track saver: writes whole track files through system/whole_file, never
// replacing a name.
#include "tracks/track_saver.hpp"

#include <algorithm>
#include <vector>

#include "system/directories.hpp"
#include "system/error_text.hpp"
#include "system/files.hpp"
#include "system/whole_file.hpp"
#include "text/file_names.hpp"

namespace vrellix::tracks {

using records::ReplayRecord;
namespace {

// Whether this thread holds the saver's lock: in save() or pass() (where it is released only
// while the thread waits, and asks for no memory), or for good once it stopped the saving.
thread_local bool holdsSaving = false;

class HoldingSaving {
public:
    HoldingSaving() { holdsSaving = true; }
    HoldingSaving(const HoldingSaving&) = delete;
    HoldingSaving& operator=(const HoldingSaving&) = delete;
    ~HoldingSaving() { holdsSaving = false; }
};

// Only a regular file of the block's size is read: a FIFO or a device by that name would make
// the saver, and a run ending meanwhile, wait for it.
bool holdsExactly(const std::string& name, std::span<const std::uint8_t> block) {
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

constexpr std::size_t DIGITS = 8;
constexpr std::string_view TRACK_EXTENSION = ".trk";

// The fingerprint digits of a name of the saver's form, NAME-XXXXXXXX.trk, or "".
std::string_view digitsOfSavedName(std::string_view name) {
    const std::size_t tail = 1 + DIGITS + TRACK_EXTENSION.size();
    if (name.size() <= tail || !name.ends_with(TRACK_EXTENSION) ||
        name[name.size() - tail] != '-') {
        return {};
    }
    const std::string_view digits = name.substr(name.size() - tail + 1, DIGITS);
    const bool hex = std::all_of(digits.begin(), digits.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
    return hex ? digits : std::string_view{};
}

} // namespace

// The name the saver would give the block, when it holds the block; otherwise another file of
// the saver's form with the same digits that holds it, the first in byte order.
std::optional<std::string> TrackSaver::savedBefore(const std::string& name,
                                                   const std::string& digest,
                                                   std::span<const std::uint8_t> block) {
    if (!foundByDigits_) {
        foundByDigits_.emplace();
        DirectoryListing listing = listDirectory(directory_);
        std::sort(listing.entries.begin(), listing.entries.end(),
                  [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
        for (DirectoryEntry& entry : listing.entries) {
            const std::string_view digits = digitsOfSavedName(entry.name);
            if (entry.kind == EntryKind::RegularFile && !digits.empty()) {
                (*foundByDigits_)[std::string(digits)].push_back(std::move(entry.name));
            }
        }
    }
    const auto found = foundByDigits_->find(digest.substr(0, DIGITS));
    if (found == foundByDigits_->end()) {
        return std::nullopt;
    }
    if (holdsExactly(name, block)) {
        return name;
    }
    for (const std::string& other : found->second) {
        const std::string path = joinPath(directory_, other);
        if (path != name && holdsExactly(path, block)) {
            return path;
        }
    }
    return std::nullopt;
}

TrackSaver::Saved TrackSaver::save(std::uint64_t index, const ReplayRecord& record,
                                   std::span<const std::uint8_t> block) {
    std::unique_lock lock(saving_);
    const HoldingSaving holding;
    const std::string& digest = *record.trackSha256;
    // An earlier record with the same block names its file; none can come once all are settled.
    settled_.wait(lock, [&] { return allSettledBefore_ >= index || done_.contains(digest); });
    if (const auto known = done_.find(digest); known != done_.end()) {
        return Saved{.savedAs = known->second, .problem = {}};
    }
    const std::string name =
        joinPath(directory_, fileNameFromText(record.trackNameBytes) + "-" +
                                 digest.substr(0, DIGITS) + std::string(TRACK_EXTENSION));
    Saved saved;
    if (std::optional<std::string> before = savedBefore(name, digest, block)) {
        saved.savedAs = std::move(before);
        done_.emplace(digest, saved.savedAs);
        settled_.notify_all();
        return saved;
    }
    const WholeFileOutcome written = writeWholeFile(name, block, false, std::nullopt);
    if (written.result == WholeFileResult::Written ||
        (written.result == WholeFileResult::NameTaken && holdsExactly(name, block))) {
        saved.savedAs = name;
    } else if (written.result == WholeFileResult::Failed && written.failure.interrupted) {
        // The run ends by the interrupt, and says nothing of what it left unsaved.
    } else if (written.result == WholeFileResult::Failed) {
        saved.problem =
            "vrellix: cannot save '" + name + "': " + errorText(written.failure.errorNumber) + "\n";
    } else {
        saved.problem = "vrellix: cannot save '" + name +
                        "': another file has that name, and is left as it is\n";
    }
    done_.emplace(digest, saved.savedAs);
    settled_.notify_all(); // the records after this one with the same block
    return saved;
}

void TrackSaver::pass(std::uint64_t index) {
    const std::lock_guard lock(saving_);
    const HoldingSaving holding;
    settle(index);
}

void TrackSaver::settle(std::uint64_t index) {
    if (index < allSettledBefore_) {
        return;
    }
    const std::uint64_t after = index - allSettledBefore_;
    if (settledAfter_.size() <= after) {
        settledAfter_.resize(after + 1, false);
    }
    settledAfter_[after] = true;
    bool moved = false;
    while (!settledAfter_.empty() && settledAfter_.front()) {
        settledAfter_.pop_front();
        ++allSettledBefore_;
        moved = true;
    }
    if (moved) {
        settled_.notify_all();
    }
}

void TrackSaver::stopSaving() {
    if (!holdsSaving) {
        saving_.lock(); // held until the process ends
        holdsSaving = true;
    }
}

} // namespace vrellix::tracks
