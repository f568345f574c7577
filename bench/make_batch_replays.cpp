// Writes replays for the listing's benchmark and for the record checks, with the tests' own
// builder, so that every replay used is one this project made.
//   make_batch_replays DIR COUNT   COUNT races like real ones, the same for the same COUNT
//   make_batch_replays --oddities DIR   a few odd and broken replays, one of each kind
//   make_batch_replays --track-name=NAME FILE   the demo race on a track of that name
//   make_batch_replays --twin-tracks DIR   first.rpl and second.rpl, finished races on two
//       tracks of one name, TWIN, whose blocks' SHA-256 begin with the same 8 hex digits
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "digest/sha256.hpp"
#include "support/file_bytes.hpp"
#include "support/replay_builder.hpp"

namespace {

using vrellix::HeaderLayout;
using vrellix::testing::ReplayBuilder;
using vrellix::testing::writeFileBytes;

struct Track {
    std::string_view name;
    std::uint32_t seed; // of its block: five tracks, five blocks
};

constexpr std::array<Track, 5> TRACKS = {{
    {.name = "DEMO", .seed = 0},
    {.name = "ROAD1", .seed = 1},
    {.name = "HILLS", .seed = 2},
    {.name = "CITY8", .seed = 3},
    {.name = "OVAL", .seed = 4},
}};

// The eleven cars of the game and two it never writes; the unknown ones are rarer.
constexpr std::array<std::string_view, 13> CARS = {
    "PMIN",
    "COUN",
    "FGTO",
    "JAGU",
    "LANC",
    "LM02",
    "P962",
    "PC04",
    "VETT",
    "ANSX",
    "AUDI",
    "ZZ99",
    std::string_view("\x01\xff\0Q", 4),
};

constexpr std::uint16_t FEWEST_FRAMES = 400;
constexpr std::uint16_t MOST_FRAMES = 6000;
constexpr std::uint32_t BATCH_SEED = 1989;

// mt19937's sequence is fixed by the standard; the distributions are not, so none is used.
ReplayBuilder batchRace(std::mt19937& random) {
    const auto pick = [&random](std::uint32_t count) { return random() % count; };
    ReplayBuilder race;
    const Track& track = TRACKS.at(pick(TRACKS.size()));
    race.trackName = std::string(track.name);
    race.trackSeed = track.seed;
    race.layout = pick(3) == 0 ? HeaderLayout::Header24 : HeaderLayout::Header26;
    race.playerCar = std::string(CARS.at(pick(20) == 0 ? 11 + pick(2) : pick(11)));
    race.playerColour = static_cast<std::uint8_t>(pick(50) == 0 ? 7 + pick(249) : pick(7));
    race.playerGear = static_cast<std::uint8_t>(pick(2));
    race.opponent = static_cast<std::uint8_t>(pick(7)); // 0: alone on the track
    race.opponentCar = std::string(CARS.at(pick(20) == 0 ? 11 + pick(2) : pick(11)));
    race.opponentColour = static_cast<std::uint8_t>(pick(7));
    race.opponentGear = static_cast<std::uint8_t>(pick(2));
    race.frameCount =
        static_cast<std::uint16_t>(FEWEST_FRAMES + pick(MOST_FRAMES - FEWEST_FRAMES + 1));
    // A 24-byte header whose count is exactly 20 would read as the other layout; none is below 400.
    race.finished = pick(5) != 0;
    race.movingFrame = static_cast<std::uint8_t>(1 + pick(255));
    return race;
}

std::string padded(unsigned value, std::size_t width) {
    std::string digits = std::to_string(value);
    return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

int writeBatch(const std::filesystem::path& directory, unsigned count) {
    // The same replays every time, so that figures measured on different days compare.
    std::mt19937 random(BATCH_SEED); // NOLINT(cert-msc32-c,cert-msc51-cpp)
    for (unsigned i = 0; i < count; ++i) {
        const ReplayBuilder race = batchRace(random);
        // One folder per hundred, and now and then the extension in capitals.
        const std::string name =
            padded(i / 100, 3) + "/race-" + padded(i, 6) + (i % 97 == 0 ? ".RPL" : ".rpl");
        const std::filesystem::path path = directory / name;
        std::filesystem::create_directories(path.parent_path());
        if (!writeFileBytes(path, race.bytes())) {
            return 1;
        }
    }
    return 0;
}

struct Oddity {
    std::string_view name;
    ReplayBuilder race;
    std::size_t cutTo = SIZE_MAX; // the file's length, when it is cut short
};

std::vector<Oddity> oddities() {
    ReplayBuilder finished = vrellix::testing::demoRace();
    ReplayBuilder alone;
    alone.layout = HeaderLayout::Header24;
    alone.opponent = 0;
    ReplayBuilder hostile;
    hostile.trackName = std::string("\x1b[2J\"\\\x07\x08\n\r", 10).substr(0, 8);
    hostile.playerCar = std::string("\0\x7f\xff\x0a", 4);
    hostile.opponent = 9;
    hostile.opponentCar = "\"\\/\t";
    hostile.playerColour = 200;
    hostile.playerGear = 7;
    ReplayBuilder brief;
    brief.frameCount = 19;
    brief.finished = true;
    ReplayBuilder unfinishedInTail = finished;
    unfinishedInTail.finished = false;
    const std::size_t tailOf = vrellix::frameDataOffset(finished.layout) + finished.frameCount - 20;
    return {
        {.name = "finished.rpl", .race = finished},
        {.name = "alone-24.rpl", .race = alone},
        {.name = "hostile.rpl", .race = hostile},
        {.name = "brief.rpl", .race = brief},
        {.name = "cut-in-header.rpl", .race = finished, .cutTo = 23},
        {.name = "cut-in-long-header.rpl", .race = finished, .cutTo = 25},
        {.name = "cut-in-block.rpl", .race = finished, .cutTo = 1000},
        {.name = "cut-in-block-brief.rpl", .race = brief, .cutTo = 1000},
        {.name = "cut-in-tail.rpl", .race = finished, .cutTo = tailOf + 10},
        {.name = "cut-in-tail-moving.rpl", .race = unfinishedInTail, .cutTo = tailOf + 10},
        {.name = "empty.rpl", .race = finished, .cutTo = 0},
    };
}

int writeOddities(const std::filesystem::path& directory) {
    std::filesystem::create_directories(directory);
    for (const Oddity& oddity : oddities()) {
        std::vector<std::uint8_t> bytes = oddity.race.bytes();
        bytes.resize(std::min(bytes.size(), oddity.cutTo));
        if (!writeFileBytes(directory / oddity.name, bytes)) {
            return 1;
        }
    }
    return 0;
}

// The demo race on TWIN, its block's last four bytes replaced by variant.
std::vector<std::uint8_t> twinRace(std::uint32_t variant, std::uint16_t extraFrames) {
    ReplayBuilder race = vrellix::testing::demoRace();
    race.trackName = "TWIN";
    race.frameCount = static_cast<std::uint16_t>(race.frameCount + extraFrames);
    std::vector<std::uint8_t> bytes = race.bytes();
    const std::size_t blockEnd = vrellix::frameDataOffset(race.layout);
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[blockEnd - 4 + i] = static_cast<std::uint8_t>(variant >> (8 * i));
    }
    return bytes;
}

// Tries variants of one block in order until two give SHA-256 digests of the same first 32
// bits: about 80,000 tries by the birthday bound, the same two every time.
int writeTwinTracks(const std::filesystem::path& directory) {
    const std::size_t blockEnd = vrellix::frameDataOffset(vrellix::testing::demoRace().layout);
    std::unordered_map<std::uint32_t, std::uint32_t> variantByStart;
    for (std::uint32_t variant = 0;; ++variant) {
        const std::vector<std::uint8_t> race = twinRace(variant, 0);
        vrellix::Sha256 hash;
        hash.update(std::span(race).subspan(blockEnd - vrellix::TRACK_BLOCK_SIZE,
                                            vrellix::TRACK_BLOCK_SIZE));
        const vrellix::Sha256Result digest = hash.finish();
        if (!digest.ok()) {
            return 1;
        }
        const std::uint32_t start = static_cast<std::uint32_t>(digest.digest[0]) << 24U |
                                    static_cast<std::uint32_t>(digest.digest[1]) << 16U |
                                    static_cast<std::uint32_t>(digest.digest[2]) << 8U |
                                    digest.digest[3];
        const auto [earlier, first] = variantByStart.try_emplace(start, variant);
        if (!first) {
            std::filesystem::create_directories(directory);
            return writeFileBytes(directory / "first.rpl", twinRace(earlier->second, 0)) &&
                           writeFileBytes(directory / "second.rpl", twinRace(variant, 100))
                       ? 0
                       : 1;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    unsigned count = 0;
    if (words.size() == 2 && words[0] == "--oddities") {
        return writeOddities(words[1]);
    }
    if (words.size() == 2 && words[0] == "--twin-tracks") {
        return writeTwinTracks(words[1]);
    }
    constexpr std::string_view TRACK_NAME = "--track-name=";
    if (words.size() == 2 && words[0].starts_with(TRACK_NAME)) {
        ReplayBuilder race = vrellix::testing::demoRace();
        race.trackName = std::string(words[0].substr(TRACK_NAME.size()));
        return writeFileBytes(std::filesystem::path(words[1]), race.bytes()) ? 0 : 1;
    }
    if (words.size() == 2 &&
        std::from_chars(words[1].data(), words[1].data() + words[1].size(), count).ec ==
            std::errc{}) {
        return writeBatch(words[0], count);
    }
    (void)std::fputs(
        "usage: make_batch_replays DIR COUNT\n       make_batch_replays --oddities DIR\n"
        "       make_batch_replays --track-name=NAME FILE\n"
        "       make_batch_replays --twin-tracks DIR\n",
        stderr);
    return 2;
}
