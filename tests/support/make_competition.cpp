// Writes a time-trial competition as an organiser receives it, with the tests' own builder, and
// a manifest of what it put in, so that a test can work out every board on its own:
//   make_competition DIR
// DIR/official/NAME.trk   five official tracks
// DIR/blocks/KEY.trk      every track block used, the official ones and the others: a sixth
//                         track named SPEEDWAY with another block, and HARBOUR
// DIR/entries/DRIVER/...  each driver's replays, two drivers a folder deeper (entries/late/),
//                         with ties, copies under other names, one replay sent by two drivers,
//                         cut-short files, random bytes and a large non-replay named .rpl
// DIR/manifest.json       {"replays": [{"path", "driver", "stem", "kind", "block", "track",
//                         "finished", "hundredths", "gear", "car_id"}]}, "kind" being
//                         "replay", "cut" or "junk"; "block" the file under blocks/, without
//                         ".trk"; the replays in the order they were made
// The same bytes every time.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "replay/race_time.hpp"
#include "support/file_bytes.hpp"
#include "support/replay_builder.hpp"

namespace {

using vrellix::testing::ReplayBuilder;
using vrellix::testing::writeFileBytes;
namespace fs = std::filesystem;

struct Track {
    std::string_view key; // its block's file under blocks/
    std::string_view name;
    std::uint32_t seed;
    bool official;
};

constexpr std::array<Track, 7> TRACKS = {{
    {.key = "ALPS", .name = "ALPS", .seed = 10, .official = true},
    {.key = "BEACH", .name = "BEACH", .seed = 11, .official = true},
    {.key = "CANYON", .name = "CANYON", .seed = 12, .official = true},
    {.key = "DOCKS", .name = "DOCKS", .seed = 13, .official = true},
    {.key = "SPEEDWAY", .name = "SPEEDWAY", .seed = 14, .official = true},
    {.key = "SPEEDWAY-other", .name = "SPEEDWAY", .seed = 15, .official = false},
    {.key = "HARBOUR", .name = "HARBOUR", .seed = 16, .official = false},
}};

constexpr std::array<std::string_view, 11> CARS = {"PMIN", "COUN", "FGTO", "JAGU", "LANC", "LM02",
                                                   "P962", "PC04", "VETT", "ANSX", "AUDI"};

// Folder names under entries/: the last two trimmed of their spaces as drivers.
constexpr std::array<std::string_view, 22> DRIVERS = {
    "anna", "bert", "carl", "dora", "erik",      "fay",       "gus",  "hana",
    "ivan", "jo",   "kim",  "lars", "mia",       "nils",      "olga", "per",
    "rosa", "sven", "tove", "vera", "late/xena", "late/yuri",
};

constexpr std::uint32_t SEED = 2026;
constexpr std::size_t VIDEO_BYTES = std::size_t{3} << 20;
constexpr std::size_t RANDOM_BYTES = 5000;

struct Entry {
    std::string path; // below DIR
    std::string driver;
    std::string kind = "replay";
    const Track* track = nullptr;
    ReplayBuilder race;
};

bool writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    return writeFileBytes(path, bytes);
}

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

ReplayBuilder race(const Track& track, std::uint16_t frames, bool finished, std::string_view car,
                   std::uint8_t colour, std::uint8_t gear) {
    ReplayBuilder built;
    built.trackName = std::string(track.name);
    built.trackSeed = track.seed;
    built.frameCount = frames;
    built.finished = finished;
    built.playerCar = std::string(car);
    built.playerColour = colour;
    built.playerGear = gear;
    built.opponent = static_cast<std::uint8_t>(frames % 7);
    return built;
}

std::string driverOf(std::string_view folder) {
    const std::string_view name = folder.substr(folder.rfind('/') + 1);
    return std::string(name);
}

std::vector<Entry> competition() {
    std::mt19937 random(SEED); // NOLINT(cert-msc32-c,cert-msc51-cpp): the same every time
    const auto pick = [&random](std::uint32_t count) {
        return static_cast<std::uint32_t>(random() % count);
    };
    std::vector<Entry> entries;
    const auto add = [&](const std::string& folder, const std::string& file, const Track& track,
                         const ReplayBuilder& built) {
        entries.push_back({.path = "entries/" + folder + "/" + file,
                           .driver = driverOf(folder),
                           .kind = "replay",
                           .track = &track,
                           .race = built});
    };
    // Ordinary attempts: one to four each, on any track.
    for (const std::string_view folder : DRIVERS) {
        const std::uint32_t attempts = 1 + pick(4);
        for (std::uint32_t i = 0; i < attempts; ++i) {
            const Track& track = TRACKS.at(pick(static_cast<std::uint32_t>(TRACKS.size())));
            const auto frames = static_cast<std::uint16_t>(3000 + pick(3000));
            add(std::string(folder), "run-" + std::to_string(i) + ".rpl", track,
                race(track, frames, pick(5) != 0,
                     CARS.at(pick(static_cast<std::uint32_t>(CARS.size()))),
                     static_cast<std::uint8_t>(pick(7)), static_cast<std::uint8_t>(pick(2))));
        }
    }
    const Track& alps = TRACKS[0];
    const Track& beach = TRACKS[1];
    const Track& canyon = TRACKS[2];
    // The best time on ALPS shared by two drivers (ranks 1, 1, 3); anna's in the Countach,
    // with her file copied twice as browsers and file managers name copies.
    const ReplayBuilder annaAlps = race(alps, 2000, true, "COUN", 2, 1);
    add("anna", "alps.rpl", alps, annaAlps);
    add("anna", "alps (1).rpl", alps, annaAlps);
    add("anna", "Copy of alps.rpl", alps, annaAlps);
    add("bert", "alps.rpl", alps, race(alps, 2000, true, "FGTO", 0, 0));
    add("carl", "alps.rpl", alps, race(alps, 2001, true, "COUN", 5, 0));
    // Two different replays of one driver with the same best time: the first in input order.
    add("anna", "beach-a.rpl", beach, race(beach, 2100, true, "JAGU", 1, 0));
    add("anna", "beach-b.rpl", beach, race(beach, 2100, true, "JAGU", 3, 0));
    // One replay sent by two drivers, each as his own.
    const ReplayBuilder doraCanyon = race(canyon, 2200, true, "VETT", 4, 1);
    add("dora", "canyon.rpl", canyon, doraCanyon);
    add("carl", "mine.rpl", canyon, doraCanyon);
    // Drivers whose folder's name has spaces around it and characters beyond ASCII.
    add(" Bo Lind ", "speedway.rpl", TRACKS[4], race(TRACKS[4], 2300, true, "LANC", 6, 1));
    add("Felix \xc3\x85ngstr\xc3\xb6m", "speedway.rpl", TRACKS[5],
        race(TRACKS[5], 2250, true, "PMIN", 0, 1));
    // Files that are no whole replay.
    Entry cut{.path = "entries/erik/cut.rpl",
              .driver = "erik",
              .kind = "cut",
              .track = &alps,
              .race = race(alps, 1900, true, "AUDI", 0, 0)};
    entries.push_back(cut);
    entries.push_back(
        {.path = "entries/erik/random.rpl", .driver = "erik", .kind = "junk", .race = {}});
    entries.push_back(
        {.path = "entries/gus/video.rpl", .driver = "gus", .kind = "junk", .race = {}});
    return entries;
}

std::vector<std::uint8_t> bytesOf(const Entry& entry, std::mt19937& random) {
    if (entry.kind == "junk") {
        std::vector<std::uint8_t> bytes(entry.path.ends_with("video.rpl") ? VIDEO_BYTES
                                                                          : RANDOM_BYTES);
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>(random() & 0xFFU);
        }
        return bytes;
    }
    std::vector<std::uint8_t> bytes = entry.race.bytes();
    if (entry.kind == "cut") {
        bytes.resize(bytes.size() - 10); // inside the last 20 frames
    }
    return bytes;
}

int writeCompetition(const fs::path& directory) {
    for (const Track& track : TRACKS) {
        const std::vector<std::uint8_t> block = ReplayBuilder::trackBlock(track.seed);
        if (!writeFile(directory / "blocks" / (std::string(track.key) + ".trk"), block) ||
            (track.official &&
             !writeFile(directory / "official" / (std::string(track.name) + ".trk"), block))) {
            return 1;
        }
    }
    std::mt19937 random(SEED + 1); // NOLINT(cert-msc32-c,cert-msc51-cpp)
    std::string manifest = "{\"replays\":[\n";
    const std::vector<Entry> entries = competition();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        if (!writeFile(directory / entry.path, bytesOf(entry, random))) {
            return 1;
        }
        const std::string name = fs::path(entry.path).filename().string();
        manifest += "{\"path\":" + jsonString(entry.path) +
                    ",\"driver\":" + jsonString(entry.driver) +
                    ",\"stem\":" + jsonString(name.substr(0, name.rfind('.'))) +
                    ",\"kind\":" + jsonString(entry.kind);
        if (entry.track != nullptr) {
            const ReplayBuilder& built = entry.race;
            manifest += ",\"block\":" + jsonString(entry.track->key) +
                        ",\"track\":" + jsonString(entry.track->name) +
                        ",\"finished\":" + (built.finished ? "true" : "false") +
                        ",\"hundredths\":" +
                        std::to_string(vrellix::raceHundredths(built.frameCount, built.finished)) +
                        ",\"gear\":" + jsonString(built.playerGear == 0 ? "manual" : "auto") +
                        ",\"car_id\":" + jsonString(built.playerCar);
        }
        manifest += i + 1 < entries.size() ? "},\n" : "}\n";
    }
    manifest += "]}\n";
    return writeFile(directory / "manifest.json",
                     std::vector<std::uint8_t>(manifest.begin(), manifest.end()))
               ? 0
               : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        (void)std::fputs("usage: make_competition DIR\n", stderr);
        return 2;
    }
    return writeCompetition(argv[1]);
}
