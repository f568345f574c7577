// The listing's track saver: writes whole track files through system/whole_file, never
// replacing a name.
#include "tracks/track_saver.hpp"

#include <algorithm>
#include <vector>

#include "digest/sha256.hpp"
#include "replay/replay_info.hpp"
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

// The file's bytes when it is a regular file of a track block's size, else nothing. Only such a
// file is read: a FIFO or a device by that name would make the saver, and a run ending
// meanwhile, wait for it.
std::optional<std::vector<std::uint8_t>> trackFileBytes(const std::string& name) {
    if (!isRegularFileOfSize(name, TRACK_BLOCK_SIZE)) {
        return std::nullopt;
    }
    const OpenResult opened = openInputFile(name);
    if (opened.error) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(TRACK_BLOCK_SIZE + 1);
    std::size_t size = 0;
    while (size < bytes.size()) {
        const ReadResult got = readInput(opened.file, std::span(bytes).subspan(size));
        if (got.error || got.size == 0) {
            break;
        }
        size += got.size;
    }
    closeInput(opened.file);
    if (size != TRACK_BLOCK_SIZE) {
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

bool holdsExactly(const std::string& name, std::span<const std::uint8_t> block) {
    const std::optional<std::vector<std::uint8_t>> bytes = trackFileBytes(name);
    return bytes && std::equal(block.begin(), block.end(), bytes->begin(), bytes->end());
}

// Whether the file is a track file whose block's SHA-256 begins with digits: the saved track of
// another run, of a track that shares those digits with this one.
bool holdsTrackOf(const std::string& name, std::string_view digits) {
    const std::optional<std::vector<std::uint8_t>> bytes = trackFileBytes(name);
    if (!bytes) {
        return false;
    }
    Sha256 hash;
    hash.update(*bytes);
    const Sha256Result digest = hash.finish();
    return digest.ok() && lowerHex(digest.digest).starts_with(digits);
}

constexpr std::size_t LEAST_DIGITS = records::SHORT_TRACK_ID_DIGITS;
constexpr std::size_t ALL_DIGITS = 64;
constexpr std::string_view TRACK_EXTENSION = ".trk";

// The fingerprint digits of a name of the saver's form, NAME-DIGITS.trk with 8 to 64 lower-case
// hex digits after the last "-", or "".
std::string_view digitsOfSavedName(std::string_view name) {
    if (!name.ends_with(TRACK_EXTENSION)) {
        return {};
    }
    const std::string_view stem = name.substr(0, name.size() - TRACK_EXTENSION.size());
    const std::size_t dash = stem.rfind('-');
    if (dash == std::string_view::npos || dash == 0) {
        return {};
    }
    const std::string_view digits = stem.substr(dash + 1);
    const bool hex = std::all_of(digits.begin(), digits.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
    return hex && digits.size() >= LEAST_DIGITS && digits.size() <= ALL_DIGITS ? digits
                                                                               : std::string_view{};
}

std::string savedName(const std::string& trackName, std::string_view digits) {
    return trackName + "-" + std::string(digits) + std::string(TRACK_EXTENSION);
}

} // namespace

void TrackSaver::listDirectoryOnce() {
    if (foundByDigits_) {
        return;
    }
    foundByDigits_.emplace();
    DirectoryListing listing = listDirectory(directory_);
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    for (DirectoryEntry& entry : listing.entries) {
        const std::string_view digits = digitsOfSavedName(entry.name);
        if (entry.kind == EntryKind::RegularFile && !digits.empty()) {
            (*foundByDigits_)[std::string(digits.substr(0, LEAST_DIGITS))].push_back(
                std::move(entry.name));
        }
    }
}

// A file of the saver's form that holds the block under digits that begin its digest: the one
// the saver would name, else the first in byte order.
std::optional<std::string> TrackSaver::savedBefore(const std::string& name,
                                                   const std::string& digest,
                                                   std::span<const std::uint8_t> block) {
    const auto found = foundByDigits_->find(digest.substr(0, LEAST_DIGITS));
    if (found == foundByDigits_->end()) {
        return std::nullopt;
    }
    std::vector<std::string> candidates;
    for (const std::string& other : found->second) {
        if (digest.starts_with(digitsOfSavedName(other))) {
            std::string path = joinPath(directory_, other);
            if (path == name) {
                candidates.insert(candidates.begin(), std::move(path));
            } else {
                candidates.push_back(std::move(path));
            }
        }
    }
    for (const std::string& path : candidates) {
        if (holdsExactly(path, block)) {
            return path;
        }
    }
    return std::nullopt;
}

// The track's name with its short id, or with as many more digits as it takes to pass the
// saved tracks of earlier runs that share those digits: a track of the same name whose digits
// another run gave to a different track is still saved. Any other file keeps its name from the
// track, which then is not saved. Two tracks of this run never come to the same name: a name has
// at least the digits of its track's id, which differ from those of every track before it.
std::string TrackSaver::freeName(const std::string& trackName, const std::string& digest) {
    std::size_t digits = trackIds_.digitsOf(digest);
    const auto found = foundByDigits_->find(digest.substr(0, LEAST_DIGITS));
    const auto anotherTrack = [&](std::string_view shortId) {
        const std::string name = savedName(trackName, shortId);
        return found != foundByDigits_->end() &&
               std::find(found->second.begin(), found->second.end(), name) != found->second.end() &&
               holdsTrackOf(joinPath(directory_, name), shortId);
    };
    while (digits < ALL_DIGITS && anotherTrack(std::string_view(digest).substr(0, digits))) {
        ++digits;
    }
    return joinPath(directory_, savedName(trackName, digest.substr(0, digits)));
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
    // Every track before this one in input order is noted: its short id is the run's.
    trackIds_.note(digest);
    listDirectoryOnce();
    const std::string trackName = fileNameFromText(record.trackNameBytes);
    Saved saved;
    if (std::optional<std::string> before = savedBefore(
            joinPath(directory_, savedName(trackName, trackIds_.shortId(digest))), digest, block)) {
        saved.savedAs = std::move(before);
        done_.emplace(digest, saved.savedAs);
        settled_.notify_all();
        return saved;
    }
    const std::string name = freeName(trackName, digest);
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
