// --save-tracks: each distinct track block saved once into one directory, as NAME-ID.trk, NAME
// being the track name of the first replay in input order that has the block, whichever worker
// comes to it first, and ID the track's short id (records/short_track_ids: 8 hex digits, more
// when a track before it in the run shares them), with as many more digits as it takes to pass
// the saved files of other tracks with those digits that the directory held (of earlier runs).
// A block that the directory holds already under a name of the form NAME-DIGITS.trk whose
// digits begin its digest (a replay of another name came first in an earlier run, or an earlier
// version saved it with 8) counts as saved there. Any other file of that name is never
// replaced. Called by many workers at once; each input of the batch, by its index, is given to
// save for each of its records with a track block (an archive has several), then to pass once
// they are all saved.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/replay_record.hpp"
#include "records/short_track_ids.hpp"

namespace vrellix::tracks {

class TrackSaver {
public:
    // trackIds: the tracks of the run before any replay's (--track's).
    TrackSaver(std::string directory, records::ShortTrackIds trackIds)
        : directory_(std::move(directory)), trackIds_(std::move(trackIds)) {}

    struct Saved {
        std::optional<std::string> savedAs; // the track file, when saved or already there
        std::string problem; // a line for standard error when the file could not be written
    };

    // The record's track block, by its name and digest. A block not saved yet waits for the
    // inputs before this one, which may have it too.
    Saved save(std::uint64_t index, const records::ReplayRecord& record,
               std::span<const std::uint8_t> block);

    // The input's records are saved, or it had none to save.
    void pass(std::uint64_t index);

    // Waits for a save under way and lets none start again, so that a process ending now leaves
    // no temporary track file behind. For a run that is about to end. Called by a thread that
    // holds the saver's lock already (one that ran out of memory while saving, which it asks for
    // only while it has no temporary file; or that stopped it before), it returns at once.
    void stopSaving();

private:
    // Under saving_.
    void settle(std::uint64_t index);
    void listDirectoryOnce();
    std::optional<std::string> savedBefore(const std::string& name, const std::string& digest,
                                           std::span<const std::uint8_t> block);
    std::string freeName(const std::string& trackName, const std::string& digest);

    std::string directory_;
    // Guards what follows, and is held for the whole of a save: they are few and small.
    std::mutex saving_;
    std::condition_variable settled_;
    std::map<std::string, std::optional<std::string>> done_; // by track digest
    records::ShortTrackIds trackIds_;    // each block noted as it is first saved: in input order
    std::uint64_t allSettledBefore_ = 0; // every record before this index is saved or passed
    std::deque<bool> settledAfter_;      // from allSettledBefore_ on
    // The directory's track files of the saver's form by the first 8 of their digits, as it
    // held them at the first save: listed once, so that a run looks at the directory once
    // whatever its size.
    std::optional<std::map<std::string, std::vector<std::string>>> foundByDigits_;
};

} // namespace vrellix::tracks
