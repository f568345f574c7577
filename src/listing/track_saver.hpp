// --save-tracks: each distinct track block saved once into one directory, as NAME-XXXXXXXX.trk.
// A different file of that name is never replaced. Called by many workers at once.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "listing/replay_record.hpp"

namespace vrellix::listing {

class TrackSaver {
public:
    explicit TrackSaver(std::string directory) : directory_(std::move(directory)) {}

    struct Saved {
        std::optional<std::string> savedAs; // the track file, when saved or already there
        std::string problem; // a line for standard error when the file could not be written
    };

    // The record's track block, by its name and digest.
    Saved save(const ReplayRecord& record, std::span<const std::uint8_t> block);

    // Waits for a save under way and lets none start again, so that a process ending now leaves
    // no temporary track file behind. For a run that is about to end.
    void stopSaving();

private:
    std::string directory_;
    // Guards done_, and is held for the whole of a save: they are few and small.
    std::mutex saving_;
    std::map<std::string, std::optional<std::string>> done_; // by track digest
};

} // namespace vrellix::listing
