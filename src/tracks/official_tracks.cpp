// Reading the references of --track: a track file is exactly one block; any other file is read
// as a replay, whose block it gives when that is whole.
#include "tracks/official_tracks.hpp"

#include <algorithm>
#include <map>

#include "digest/sha256.hpp"
#include "records/replay_record.hpp"
#include "system/directories.hpp"
#include "system/error_text.hpp"
#include "text/file_names.hpp"
#include "text/letter_case.hpp"

namespace vrellix::tracks {

using records::ReadReplay;
using records::readReplayRecord;
using records::ReplayRecord;

namespace {

constexpr std::size_t READ_CHUNK = std::size_t{64} * 1024;

std::string quoted(std::string_view text) {
    std::string quotedText(1, '\'');
    quotedText += text;
    quotedText += '\'';
    return quotedText;
}

// A track file's or a replay's name: ".trk" or ".rpl" in any letter case.
bool isReferenceName(std::string_view name) {
    return endsWithInAnyCase(name, ".trk") || endsWithInAnyCase(name, ".rpl");
}

// "ALPS" of "official/ALPS.trk": the file name without what its last "." begins.
std::string referenceName(std::string_view path) {
    const std::string_view name = fileNamePart(path);
    const std::size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

struct Block {
    std::optional<std::string> trackSha256;
    std::string problem;
};

// The digest of the track block of one file, or why it has none.
Block blockOf(const std::string& path) {
    std::vector<std::uint8_t> keep;
    std::vector<std::uint8_t> scratch(READ_CHUNK);
    const ReadReplay read = readReplayRecord(path, keep, scratch);
    const ReplayRecord& record = read.record;
    if (!record.fileRead) {
        return {.trackSha256 = std::nullopt,
                .problem = "cannot read " + quoted(path) + ": " +
                           errorText(record.errorNumber.value_or(0))};
    }
    if (record.size == TRACK_BLOCK_SIZE) {
        return {.trackSha256 = record.sha256, .problem = {}}; // the file is the block
    }
    if (!record.trackSha256) {
        return {.trackSha256 = std::nullopt,
                .problem =
                    quoted(path) + " is neither a track file nor a replay with a whole track"};
    }
    return {.trackSha256 = record.trackSha256, .problem = {}};
}

// The files of one PATH in their order: itself, or a directory's track files and replays.
struct Files {
    std::vector<std::string> paths;
    std::string problem;
};

Files filesOf(const std::string& path) {
    if (!isDirectory(path)) {
        return {.paths = {path}, .problem = {}};
    }
    const DirectoryListing listing = listDirectory(path);
    if (listing.error) {
        return {.paths = {},
                .problem = "cannot read the directory " + quoted(path) + ": " +
                           errorText(listing.error->errorNumber)};
    }
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : listing.entries) {
        if (entry.kind == EntryKind::RegularFile && isReferenceName(entry.name)) {
            names.push_back(entry.name);
        }
    }
    if (names.empty()) {
        return {.paths = {},
                .problem = quoted(path) + " holds no track file (*.trk) and no replay (*.rpl)"};
    }
    std::sort(names.begin(), names.end());
    Files files;
    for (const std::string& name : names) {
        files.paths.push_back(joinPath(path, name));
    }
    return files;
}

} // namespace

OfficialTracks readOfficialTracks(const std::vector<std::string>& paths) {
    OfficialTracks official;
    struct Named {
        std::string trackSha256;
        std::string file;
    };
    std::map<std::string, Named> byName; // every reference, the ones whose block came before too
    for (const std::string& path : paths) {
        Files files = filesOf(path);
        if (!files.problem.empty()) {
            return {.tracks = {}, .problem = std::move(files.problem)};
        }
        for (std::string& file : files.paths) {
            const Block block = blockOf(file);
            if (!block.trackSha256) {
                return {.tracks = {}, .problem = block.problem};
            }
            std::string name = referenceName(file);
            const auto [named, added] =
                byName.try_emplace(name, Named{.trackSha256 = *block.trackSha256, .file = file});
            if (!added && named->second.trackSha256 != *block.trackSha256) {
                return {.tracks = {},
                        .problem = quoted(named->second.file) + " and " + quoted(file) +
                                   " are two different tracks of the one name " + quoted(name)};
            }
            if (!officialName(official.tracks, *block.trackSha256)) {
                official.tracks.push_back({.name = std::move(name),
                                           .trackSha256 = *block.trackSha256,
                                           .file = std::move(file)});
            }
        }
    }
    return official;
}

std::optional<std::string_view> officialName(const std::vector<OfficialTrack>& tracks,
                                             std::string_view trackSha256) {
    for (const OfficialTrack& track : tracks) {
        if (track.trackSha256 == trackSha256) {
            return track.name;
        }
    }
    return std::nullopt;
}

} // namespace vrellix::tracks
