// Writes a time-trial competition as an organiser receives it, with the tests' own builder, and
// a manifest of what it put in, so that a test can work out every board on its own:
//   make_competition DIR
// DIR/official/NAME.trk   five official tracks
// DIR/blocks/KEY.trk      every track block used, the official ones and the others: a sixth
//                         track named SPEEDWAY with another block, and HARBOUR
// DIR/entries/DRIVER/...  each driver's replays, two drivers a folder deeper (entries/late/),
//                         with ties, copies under other names, one replay sent by two drivers,
//                         another driver's drive under another car and colour, a time far
//                         ahead of the next, a replay with an unknown car, unfinished races, a
//                         race on a track that is no official one, a driver whose every file
//                         is cut short, cut-short files, random bytes, a large non-replay named
//                         .rpl, and files that are neither replays nor archives by their names
//                         (alps.rpl.txt, runs.rar)
// DIR/exclusions.txt      for --exclude-from: one replay by its path (its driver's only one on
//                         its board), one by its sha256 (its driver has a slower one), and a
//                         path that names no replay
// DIR/manifest.json       {"replays": [{"path", "driver", "stem", "kind", "block", "track",
//                         "finished", "hundredths", "gear", "car_id", "drive", "warnings"}],
//                         "others": [path], "exclusions": [{"key", "reason", "path"}]}, "kind"
//                         being "replay", "cut" or "junk"; "block" the file under blocks/,
//                         without ".trk"; "drive" the same text for the same frames (null for a
//                         file cut short); "warnings" the codes its replay must have; the
//                         replays in the order they were made; "others" the files the listing
//                         passes by; an exclusion's "path" that of the replay it names, or null
// The same bytes every time.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "digest/sha256.hpp"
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
    std::vector<std::string_view> warnings{};
};

// A replay the organiser excludes, and why.
struct Excluded {
    std::string path; // of the replay below DIR, or of none
    bool bySha256 = false;
    std::string reason;
};

const std::vector<Excluded> EXCLUDED = {
    {.path = "entries/quinn/docks.rpl", .bySha256 = false, .reason = "sent after the deadline"},
    {.path = "entries/ruth/canyon-fast.rpl", .bySha256 = true, .reason = "its car was changed"},
    {.path = "entries/nobody/lost.rpl", .bySha256 = false, .reason = "never sent"},
};

// Files in the drivers' folders that the listing passes by: a replay named as no replay, and an
// archive of a kind it does not read.
constexpr std::array<std::string_view, 2> OTHER_FILES = {"entries/xavi/alps.rpl.txt",
                                                         "entries/xavi/runs.rar"};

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

// Each race its own drive: the byte of its moving frames, one for each race made, so that two
// races of the same length are not the same frames.
std::uint8_t nextMovingFrame() {
    static unsigned races = 0;
    return static_cast<std::uint8_t>(0x81 + races++ % 120);
}

ReplayBuilder race(const Track& track, std::uint16_t frames, bool finished, std::string_view car,
                   std::uint8_t colour, std::uint8_t gear) {
    ReplayBuilder built;
    built.movingFrame = nextMovingFrame();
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
    // Another driver's drive under another car and colour: the same frames, other bytes.
    const ReplayBuilder joBeach = race(beach, 2150, true, "P962", 1, 0);
    add("jo", "beach.rpl", beach, joBeach);
    ReplayBuilder ivanBeach = joBeach;
    ivanBeach.playerCar = "ANSX";
    ivanBeach.playerColour = 5;
    add("ivan", "beach-mine.rpl", beach, ivanBeach);
    // A time far ahead of the next on DOCKS (about 26%), and the next one.
    const Track& docks = TRACKS[3];
    add("olga", "docks-best.rpl", docks, race(docks, 2000, true, "PC04", 3, 1));
    add("per", "docks.rpl", docks, race(docks, 2730, true, "LM02", 2, 0));
    // Excluded: quinn's only replay (by its path), ruth's faster one (by its sha256).
    add("quinn", "docks.rpl", docks, race(docks, 1500, true, "FGTO", 4, 0));
    add("ruth", "canyon-fast.rpl", canyon, race(canyon, 2050, true, "JAGU", 2, 1));
    add("ruth", "canyon-slow.rpl", canyon, race(canyon, 2600, true, "JAGU", 2, 1));
    // A car the reference has no name for, nor colours: warnings on the board.
    add("walt", "odd-car.rpl", alps, race(alps, 3100, true, "ZZ99", 1, 0));
    entries.back().warnings = {"unknown-car", "unknown-colour"};
    // An unfinished race, and a finished one on a track that is no official one.
    add("walt", "unfinished.rpl", alps, race(alps, 2500, false, "COUN", 0, 0));
    add("walt", "harbour.rpl", TRACKS[6], race(TRACKS[6], 2400, true, "COUN", 0, 0));
    // Files that are no whole replay: one of erik's, and every one of uma's.
    Entry cut{.path = "entries/erik/cut.rpl",
              .driver = "erik",
              .kind = "cut",
              .track = &alps,
              .race = race(alps, 1900, true, "AUDI", 0, 0)};
    entries.push_back(cut);
    for (const std::string_view name : {"alps.rpl", "beach.rpl"}) {
        const Track& track = name == "alps.rpl" ? alps : beach;
        entries.push_back({.path = "entries/uma/" + std::string(name),
                           .driver = "uma",
                           .kind = "cut",
                           .track = &track,
                           .race = race(track, 1800, true, "FGTO", 0, 0)});
    }
    entries.push_back(
        {.path = "entries/erik/random.rpl", .driver = "erik", .kind = "junk", .race = {}});
    entries.push_back(
        {.path = "entries/gus/video.rpl", .driver = "gus", .kind = "junk", .race = {}});
    return entries;
}

std::vector<std::uint8_t> randomBytes(std::size_t size, std::mt19937& random) {
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(random() & 0xFFU);
    }
    return bytes;
}

std::vector<std::uint8_t> bytesOf(const Entry& entry, std::mt19937& random) {
    if (entry.kind == "junk") {
        return randomBytes(entry.path.ends_with("video.rpl") ? VIDEO_BYTES : RANDOM_BYTES, random);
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
    std::string exclusions = "# Replays that never rank, for --exclude-from: KEY, a TAB, why.\n\n";
    std::string excluded = "\"exclusions\":[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        const std::vector<std::uint8_t> bytes = bytesOf(entry, random);
        if (!writeFile(directory / entry.path, bytes)) {
            return 1;
        }
        for (const Excluded& exclusion : EXCLUDED) {
            if (exclusion.path != entry.path) {
                continue;
            }
            vrellix::Sha256 hash;
            hash.update(bytes);
            const std::string key =
                exclusion.bySha256 ? vrellix::lowerHex(hash.finish().digest) : exclusion.path;
            exclusions += key + "\t" + exclusion.reason + "\n";
            excluded += excluded.back() == '[' ? "{\"key\":" : ",{\"key\":";
            excluded += jsonString(key);
            excluded += ",\"reason\":";
            excluded += jsonString(exclusion.reason);
            excluded += ",\"path\":";
            excluded += jsonString(exclusion.path);
            excluded += '}';
        }
        const std::string name = fs::path(entry.path).filename().string();
        manifest += "{\"path\":" + jsonString(entry.path) +
                    ",\"driver\":" + jsonString(entry.driver) +
                    ",\"stem\":" + jsonString(name.substr(0, name.rfind('.'))) +
                    ",\"kind\":" + jsonString(entry.kind);
        if (entry.track != nullptr) {
            const ReplayBuilder& built = entry.race;
            manifest +=
                ",\"block\":" + jsonString(entry.track->key) +
                ",\"track\":" + jsonString(entry.track->name) +
                ",\"finished\":" + (built.finished ? "true" : "false") + ",\"hundredths\":" +
                std::to_string(vrellix::raceHundredths(built.frameCount, built.finished)) +
                ",\"gear\":" + jsonString(built.playerGear == 0 ? "manual" : "auto") +
                ",\"car_id\":" + jsonString(built.playerCar) + ",\"drive\":" +
                (entry.kind == "replay" ? jsonString(std::to_string(built.frameCount) + "/" +
                                                     (built.finished ? "finished" : "unfinished") +
                                                     "/" + std::to_string(built.movingFrame))
                                        : std::string("null"));
        }
        manifest += ",\"warnings\":[";
        for (const std::string_view code : entry.warnings) {
            manifest += code == entry.warnings.front() ? "" : ",";
            manifest += jsonString(code);
        }
        manifest += i + 1 < entries.size() ? "]},\n" : "]}\n";
    }
    // The exclusions that name no replay come last in the file.
    for (const Excluded& exclusion : EXCLUDED) {
        if (std::none_of(entries.begin(), entries.end(),
                         [&](const Entry& entry) { return entry.path == exclusion.path; })) {
            exclusions += exclusion.path + "\t" + exclusion.reason + "\n";
            excluded += excluded.back() == '[' ? "{\"key\":" : ",{\"key\":";
            excluded += jsonString(exclusion.path);
            excluded += ",\"reason\":";
            excluded += jsonString(exclusion.reason);
            excluded += ",\"path\":null}";
        }
    }
    manifest += "],\n\"others\":[";
    for (const std::string_view other : OTHER_FILES) {
        // A replay's bytes under a name that is no replay's, and random bytes as an archive.
        const std::vector<std::uint8_t> bytes = other.ends_with(".txt")
                                                    ? entries.front().race.bytes()
                                                    : randomBytes(RANDOM_BYTES, random);
        if (!writeFile(directory / other, bytes)) {
            return 1;
        }
        manifest += other == OTHER_FILES.front() ? "" : ",";
        manifest += jsonString(other);
    }
    manifest += "],\n";
    manifest += excluded;
    manifest += "]}\n";
    if (!writeFile(directory / "exclusions.txt",
                   std::vector<std::uint8_t>(exclusions.begin(), exclusions.end()))) {
        return 1;
    }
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
