// The boards of a leaderboard from what is known of each replay: grouped by round (of a season),
// by track (and by gear or car), each driver ranked once by the best time of that driver's replays,
// equal times sharing a rank, and the drivers whose every replay on a board was excluded; the
// replays whose same bytes, or the same drive under other bytes, came from several drivers; and
// a winner far ahead of the next driver. Pure: views in, indexes out, so that the same ranking
// serves every output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vrellix::boards {

// What the ranking needs of one replay; the replays are given in input order.
struct Attempt {
    std::string_view path; // orders the entries of equal times that have no driver
    std::optional<std::string_view> driver;
    std::string_view sha256; // of the whole file; empty when it was not read
    bool readWhole = false;
    bool onBoard = false;                     // read whole, finished, on a track that is ranked
    std::optional<std::string_view> official; // the reference's name of its track
    std::string_view track;
    std::string_view trackSha256;
    std::string_view per; // the gear or the car identifier of --per, or ""
    std::uint32_t hundredths = 0;
    std::uint32_t round = 0;       // of a season, counted from 0: each round's boards are its own
    bool excluded = false;         // by the organiser: it never ranks, and stands for no driver
    std::string_view framesSha256; // the digest's bytes, of a replay read whole; "" without
};

struct RankedEntry {
    std::size_t best = 0; // the attempt whose record stands for the entry
    std::uint64_t rank = 0;
    std::size_t attempts = 0; // the driver's distinct replays (by sha256) on the board
};

// A driver (or a replay without one) whose every replay on a board was excluded.
struct NotRankedEntry {
    std::size_t best = 0;     // the excluded attempt that would have stood for the entry
    std::size_t attempts = 0; // its distinct excluded replays (by sha256) on the board
};

struct Board {
    std::size_t first = 0; // an attempt of the board, for its track, official name and per
    std::vector<RankedEntry> entries;      // by rank, then by driver (or path), byte order
    std::vector<NotRankedEntry> notRanked; // by driver (or path), byte order
};

// Boards in order: by round, then official ones by reference name, then by track name,
// track_sha256 and per. A board is made of the attempts onBoard, excluded ones too: a board
// whose every replay was excluded has no entries and its not ranked ones.
std::vector<Board> rankBoards(std::span<const Attempt> attempts);

// --top: the boards with only their entries of rank top or better, those tied at the last such
// rank with them, and their not ranked entries as they are; top 0 keeps every entry.
std::vector<Board> topOfBoards(std::span<const Board> boards, std::uint64_t top);

// How far ahead of the next rank each entry of rank 1 is, in tenths of a percent of the next
// rank's time (rounded to the nearest), when it is more than thresholdTenths ahead; nothing for
// the other entries, for a board without a second rank, and for a threshold of 0. One value per
// entry of the board.
std::vector<std::optional<std::uint32_t>>
farAhead(std::span<const Attempt> attempts, const Board& board, std::uint32_t thresholdTenths);

// The same bytes read whole from two or more drivers of one round: the attempts with a driver
// that are not excluded, in input order, of each such sha256, the groups in the order of their
// first attempt.
struct SharedReplay {
    std::vector<std::size_t> attempts;
    std::size_t drivers = 0;
};
std::vector<SharedReplay> replaysFromSeveralDrivers(std::span<const Attempt> attempts);

// The same drive (framesSha256) under other bytes from two or more drivers of one round: of
// each such drive sent as at least two distinct files, the attempts with a driver that are not
// excluded, in input order, the groups in the order of their first attempt.
std::vector<SharedReplay> drivesFromSeveralDrivers(std::span<const Attempt> attempts);

} // namespace vrellix::boards
