// Writes a time-trial season as an organiser receives it, with the tests' own builders, and a
// manifest of what it put in, so that a test can work out every round's board and the
// standings on its own:
//   make_season DIR
// DIR/season.toml              five rounds, points scoring, driver = "top", one alias
// DIR/tracks/...               each round's own track: a track file, a replay on the track (round
//                              3), a folder that holds one track file (round 4)
// DIR/roundN/inbox/DRIVER/...  each driver's replays of round N: zips with a folder inside
//                              (anna) and without (bert), nested folders (carl, さくら Jensen),
//                              a name that an alias joins to another (Soren Jensen), names equal
//                              but for accents (Jose Garcia, José García), unfinished races,
//                              ties, in round 2 a replay of round 1's track, in round 4 a file
//                              cut short; the season excludes a replay of round 1 by its file,
//                              one of round 3 by its sha256, and in round 5 a file that is none
// DIR/manifest.json            {"rounds": [{"name", "inbox", "block"}], "aliases": {found: shown},
//                              "replays": [{"round", "file", "member", "top", "block",
//                              "kind", "finished", "hundredths"}]}: "round" counted from 0,
//                              "top" the folder below the round's inbox, "kind" "replay" or
//                              "cut" (the file ends early), "block" the key of its track;
//                              "exclusions": [{"round", "key", "reason", "file"}], "file" null
//                              for the one that names no replay
// The same bytes every time.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "digest/sha256.hpp"
#include "replay/race_time.hpp"
#include "support/archive_builder.hpp"
#include "support/file_bytes.hpp"
#include "support/replay_builder.hpp"

namespace {

using vrellix::testing::ArchiveFormat;
using vrellix::testing::ArchiveMember;
using vrellix::testing::buildArchive;
using vrellix::testing::fileMember;
using vrellix::testing::ReplayBuilder;
using vrellix::testing::writeFileBytes;
namespace fs = std::filesystem;

struct Track {
    std::string_view key;
    std::uint32_t seed;
};

constexpr std::array<Track, 5> TRACKS = {{
    {.key = "ALPS", .seed = 20},
    {.key = "BEACH", .seed = 21},
    {.key = "CANYON", .seed = 22},
    {.key = "DOCKS", .seed = 23},
    {.key = "ESTUARY", .seed = 24},
}};

// How each driver sends his replays.
enum class Sending { Files, ZipWithFolder, ZipFlat, Nested };

struct Driver {
    std::string_view folder;  // as found below the inbox; a round may use another (below)
    std::string_view laterAs; // from round 3 on, the folder is named so ("" for the same)
    Sending sending;
};

constexpr std::array<Driver, 17> DRIVERS = {{
    {.folder = "anna", .laterAs = "", .sending = Sending::ZipWithFolder},
    {.folder = "bert", .laterAs = "", .sending = Sending::ZipFlat},
    {.folder = "carl", .laterAs = "", .sending = Sending::Nested},
    {.folder = "dora", .laterAs = "", .sending = Sending::Files},
    {.folder = "erik", .laterAs = "", .sending = Sending::Files},
    {.folder = "fay", .laterAs = "", .sending = Sending::Files},
    {.folder = "gus", .laterAs = "", .sending = Sending::Files},
    {.folder = "hana", .laterAs = "", .sending = Sending::Files},
    {.folder = "ivan", .laterAs = "", .sending = Sending::Files},
    {.folder = "jo", .laterAs = "", .sending = Sending::Files},
    {.folder = "kim", .laterAs = "", .sending = Sending::Files},
    {.folder = "lars", .laterAs = "", .sending = Sending::Files},
    {.folder = "mia", .laterAs = "", .sending = Sending::Files},
    {.folder = "nils", .laterAs = "", .sending = Sending::Files},
    {.folder = "Soren Jensen", .laterAs = "S\xc3\xb8ren Jensen", .sending = Sending::Files},
    {.folder = "\xe3\x81\x95\xe3\x81\x8f\xe3\x82\x89 Jensen",
     .laterAs = "",
     .sending = Sending::Nested},
    {.folder = "Jose Garcia",
     .laterAs = "Jos\xc3\xa9 Garc\xc3\xad"
                "a",
     .sending = Sending::Files},
}};

constexpr std::size_t ROUNDS = TRACKS.size();
constexpr std::uint32_t SEED = 2027;

struct Replay {
    std::size_t round = 0;
    std::string file;                  // below DIR
    std::optional<std::string> member; // inside file
    std::string top;
    const Track* track = nullptr;
    ReplayBuilder race;
    std::string kind = "replay"; // or "cut": the file ends inside its last frames
};

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// A race of its own bytes: maker tells the drivers' replays apart, as their own frames would.
ReplayBuilder race(const Track& track, std::uint16_t frames, bool finished, std::uint32_t car,
                   std::size_t maker) {
    constexpr std::array<std::string_view, 4> CARS = {"FGTO", "COUN", "PC04", "JAGU"};
    ReplayBuilder built;
    built.trackName = std::string(track.key);
    built.trackSeed = track.seed;
    built.frameCount = frames;
    built.finished = finished;
    built.playerCar = std::string(CARS.at(car % CARS.size()));
    built.playerColour = static_cast<std::uint8_t>(car % 7);
    built.movingFrame = static_cast<std::uint8_t>(0x81 + maker % 100);
    return built;
}

std::string roundFolder(std::size_t round) {
    return "round" + std::to_string(round + 1);
}

// Every replay of the season, in no particular order: the manifest says where each one is.
std::vector<Replay> season() {
    std::mt19937 random(SEED); // NOLINT(cert-msc32-c,cert-msc51-cpp): the same every time
    const auto pick = [&random](std::uint32_t count) {
        return static_cast<std::uint32_t>(random() % count);
    };
    std::vector<Replay> replays;
    for (std::size_t round = 0; round < ROUNDS; ++round) {
        const Track& track = TRACKS.at(round);
        for (std::size_t index = 0; index < DRIVERS.size(); ++index) {
            const Driver& driver = DRIVERS.at(index);
            // Most drivers miss a round now and then; anna and bert never do.
            if (index > 1 && pick(5) == 0) {
                continue;
            }
            const std::string folder(round >= 2 && !driver.laterAs.empty() ? driver.laterAs
                                                                           : driver.folder);
            const std::string inbox = roundFolder(round) + "/inbox/" + folder + "/";
            const std::uint32_t attempts = 1 + pick(3);
            for (std::uint32_t attempt = 0; attempt < attempts; ++attempt) {
                // Few distinct times, so that drivers tie now and then.
                const auto frames = static_cast<std::uint16_t>(2000 + 4 * pick(40));
                Replay replay{.round = round,
                              .file = {},
                              .member = std::nullopt,
                              .top = folder,
                              .track = &track,
                              .race =
                                  race(track, frames, pick(6) != 0, pick(4), index * 3 + attempt)};
                const std::string name = "attempt-" + std::to_string(attempt + 1) + ".rpl";
                switch (driver.sending) {
                case Sending::ZipWithFolder:
                    replay.file = inbox + "replays.zip";
                    replay.member =
                        attempt == 0 ? name : "round " + std::to_string(round + 1) + "/" + name;
                    break;
                case Sending::ZipFlat:
                    replay.file = inbox + folder + ".zip";
                    replay.member = name;
                    break;
                case Sending::Nested:
                    replay.file = inbox + "round " + std::to_string(round + 1) + "/tries/" + name;
                    break;
                case Sending::Files:
                    replay.file = inbox + name;
                    break;
                }
                replays.push_back(std::move(replay));
            }
        }
    }
    // Ties that are sure to be there: erik and fay share the best time of round 1 (ranks 1, 1, 3),
    // and three drivers share a time in round 2.
    const auto add = [&replays](std::size_t round, std::string_view folder, const std::string& name,
                                std::uint16_t frames) {
        const std::size_t maker = replays.size();
        const Track& track = TRACKS.at(round);
        replays.push_back(
            Replay{.round = round,
                   .file = roundFolder(round) + "/inbox/" + std::string(folder) + "/" + name,
                   .member = std::nullopt,
                   .top = std::string(folder),
                   .track = &track,
                   .race = race(track, frames, true, 1, maker)});
    };
    add(0, "erik", "best.rpl", 1900);
    add(0, "fay", "best.rpl", 1900);
    add(1, "gus", "tie.rpl", 1960);
    add(1, "hana", "tie.rpl", 1960);
    add(1, "ivan", "tie.rpl", 1960);
    // Two drivers of one round alike in everything: a shared position in the standings.
    add(4, "ola", "same.rpl", 2300);
    add(4, "pia", "same.rpl", 2300);
    // Faster than anything, and excluded: by its file in round 1, by its sha256 in round 3.
    add(0, "lars", "too-fast.rpl", 1700);
    add(2, "mia", "late.rpl", 1950);
    // Round 1's track sent in round 2, faster than anything: on no board of either round.
    const Track& first = TRACKS.front();
    replays.push_back(Replay{.round = 1,
                             .file = roundFolder(1) + "/inbox/dora/old-track.rpl",
                             .member = std::nullopt,
                             .top = "dora",
                             .track = &first,
                             .race = race(first, 1500, true, 2, 99)});
    // A file cut short in round 4: a record that is not read whole, counted on that round's line.
    Replay cut{.round = 3,
               .file = roundFolder(3) + "/inbox/kim/cut.rpl",
               .member = std::nullopt,
               .top = "kim",
               .track = &TRACKS.at(3),
               .race = race(TRACKS.at(3), 1800, true, 3, 98)};
    cut.kind = "cut";
    replays.push_back(std::move(cut));
    return replays;
}

bool writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    return writeFileBytes(path, bytes);
}

constexpr std::string_view SEASON_FILE = R"(# A season that make_season wrote.
title = "Winter Cup 2026"
driver = "top"
scoring = "points"
points = [25, 18, 15, 12, 10, 8, 6, 4, 2, 1]
drop_worst = 0

[drivers]
"Soren Jensen" = "S\u00f8ren Jensen"

[[round]]
name = "Round 1"
track = "tracks/ALPS.trk"
replays = "round1/inbox"
exclude = [{file = "round1/inbox/lars/too-fast.rpl", reason = "its frames were edited"}]

[[round]]
name = "Round 2"
track = "tracks/BEACH.trk"
replays = ["round2/inbox"]

[[round]]
name = "Round 3"
track = "tracks/canyon-reference.rpl"
replays = ["round3/inbox"]
exclude = [{sha256 = "MIA-LATE-SHA256", reason = "sent after the deadline"}]

[[round]]
name = "Round 4"
track = "tracks/docks"
replays = "round4/inbox"

[[round]]
name = "Round 5"
track = "tracks/ESTUARY.trk"
replays = "round5/inbox"
exclude = [{file = "round5/inbox/nobody/lost.rpl", reason = "never sent"}]
)";

// The exclusions of the season file, as the manifest names them.
struct SeasonExclusion {
    std::size_t round;
    std::string_view file; // below DIR
    bool bySha256;
    std::string_view reason;
};
constexpr std::array<SeasonExclusion, 3> EXCLUSIONS = {{
    {.round = 0,
     .file = "round1/inbox/lars/too-fast.rpl",
     .bySha256 = false,
     .reason = "its frames were edited"},
    {.round = 2,
     .file = "round3/inbox/mia/late.rpl",
     .bySha256 = true,
     .reason = "sent after the deadline"},
    {.round = 4, .file = "round5/inbox/nobody/lost.rpl", .bySha256 = false, .reason = "never sent"},
}};
constexpr std::string_view SHA256_MARK = "MIA-LATE-SHA256";

int writeSeason(const fs::path& directory) {
    for (const Track& track : TRACKS) {
        const std::vector<std::uint8_t> block = ReplayBuilder::trackBlock(track.seed);
        const std::string key(track.key);
        const fs::path path = key == "CANYON"  ? directory / "blocks" / "CANYON.trk"
                              : key == "DOCKS" ? directory / "tracks" / "docks" / "DOCKS.trk"
                                               : directory / "tracks" / (key + ".trk");
        if (!writeFile(path, block) || !writeFile(directory / "blocks" / (key + ".trk"), block)) {
            return 1;
        }
    }
    if (!writeFile(directory / "tracks" / "canyon-reference.rpl",
                   race(TRACKS[2], 3000, true, 0, 0).bytes())) {
        return 1;
    }
    const std::vector<Replay> replays = season();
    std::map<std::string, std::vector<ArchiveMember>> archives;
    std::string manifest = "{\"rounds\":[";
    for (std::size_t round = 0; round < ROUNDS; ++round) {
        manifest += round == 0 ? "" : ",";
        manifest += "{\"name\":" + jsonString("Round " + std::to_string(round + 1)) +
                    ",\"inbox\":" + jsonString(roundFolder(round) + "/inbox") +
                    ",\"block\":" + jsonString(TRACKS.at(round).key) + "}";
    }
    manifest += "],\n\"aliases\":{\"Soren Jensen\":\"S\xc3\xb8ren Jensen\"},\n\"replays\":[\n";
    for (std::size_t i = 0; i < replays.size(); ++i) {
        const Replay& replay = replays[i];
        std::vector<std::uint8_t> bytes = replay.race.bytes();
        if (replay.kind == "cut") {
            bytes.resize(bytes.size() - 10);
        }
        if (replay.member) {
            archives[replay.file].push_back(fileMember(*replay.member, bytes));
        } else if (!writeFile(directory / replay.file, bytes)) {
            return 1;
        }
        const ReplayBuilder& built = replay.race;
        manifest +=
            "{\"round\":" + std::to_string(replay.round) + ",\"file\":" + jsonString(replay.file) +
            ",\"member\":" + (replay.member ? jsonString(*replay.member) : std::string("null")) +
            ",\"top\":" + jsonString(replay.top) + ",\"kind\":" + jsonString(replay.kind) +
            ",\"block\":" + jsonString(replay.track->key) +
            ",\"finished\":" + (built.finished ? "true" : "false") + ",\"hundredths\":" +
            std::to_string(vrellix::raceHundredths(built.frameCount, built.finished));
        manifest += i + 1 < replays.size() ? "},\n" : "}\n";
    }
    manifest += "],\n\"exclusions\":[";
    std::string seasonFile(SEASON_FILE);
    for (const SeasonExclusion& exclusion : EXCLUSIONS) {
        const auto named = std::find_if(replays.begin(), replays.end(), [&](const Replay& replay) {
            return replay.file == exclusion.file && !replay.member;
        });
        std::string key(exclusion.file);
        if (exclusion.bySha256 && named != replays.end()) {
            vrellix::Sha256 hash;
            hash.update(named->race.bytes());
            key = vrellix::lowerHex(hash.finish().digest);
            seasonFile.replace(seasonFile.find(SHA256_MARK), SHA256_MARK.size(), key);
        }
        manifest += exclusion.round == 0 ? "{\"round\":" : ",{\"round\":";
        manifest += std::to_string(exclusion.round);
        manifest += ",\"key\":";
        manifest += jsonString(key);
        manifest += ",\"reason\":";
        manifest += jsonString(exclusion.reason);
        manifest += ",\"file\":";
        manifest += named != replays.end() ? jsonString(exclusion.file) : std::string("null");
        manifest += '}';
    }
    manifest += "]}\n";
    for (const auto& [file, members] : archives) {
        if (!writeFile(directory / file, buildArchive(ArchiveFormat::Zip, members))) {
            return 1;
        }
    }
    return writeFile(directory / "manifest.json",
                     std::vector<std::uint8_t>(manifest.begin(), manifest.end())) &&
                   writeFile(directory / "season.toml",
                             std::vector<std::uint8_t>(seasonFile.begin(), seasonFile.end()))
               ? 0
               : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        (void)std::fputs("usage: make_season DIR\n", stderr);
        return 2;
    }
    return writeSeason(argv[1]);
}
