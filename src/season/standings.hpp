// A season's standings from its rounds' boards: each driver's score in each round (points by
// rank, the best time, or percent of the winner's time), his worst rounds dropped, totals,
// countback and shared positions, and how the table moved since the round before the last.
// Pure: entries in, standings out; no input or output, so that cases worked out by hand test it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vrellix::season {

enum class Scoring { Points, Time, Percent };

inline constexpr std::uint32_t WHOLE_PERCENT = 10000; // hundredths of a percent: 100.00

struct ScoringRules {
    Scoring scoring = Scoring::Points;
    std::vector<std::uint32_t> points = {25, 18, 15, 12, 10, 8, 6, 4, 2, 1};
    std::uint32_t dropWorst = 0; // at most rounds - 1 are dropped
};

// A driver's entry on a round's board.
struct RoundEntry {
    std::string_view driver;
    std::uint64_t rank = 0; // 1 or more; equal times share it
    std::uint32_t hundredths = 0;
    std::size_t source = 0; // what the caller knows the entry by
};

struct RoundBoard {
    std::uint32_t winner = 0;        // the best time on the board, for percent (an entry without a
                                     // driver may hold it)
    std::vector<RoundEntry> entries; // each driver once
};

struct RoundScore {
    std::uint64_t rank = 0;
    std::uint64_t score = 0; // points, hundredths, or hundredths of a percent
    std::uint32_t hundredths = 0;
    bool dropped = false;
    std::size_t source = 0;
};

enum class ChangeKind {
    None, // a season of one round, or a driver without a position now
    New,  // no position in the standings before the last round
    By,   // positions gained (negative: lost)
};

struct Change {
    ChangeKind kind = ChangeKind::None;
    std::int64_t by = 0;
};

struct Standing {
    std::string_view driver;
    std::optional<std::uint64_t> position; // none: time scoring and a counted round missed
    Change change;
    std::uint64_t total = 0;
    std::size_t entered = 0;                       // rounds with an entry, dropped ones too
    std::vector<std::optional<RoundScore>> rounds; // one per round; none where he has no entry
};

// Every driver with an entry in a round, in standings order: by position, equal positions by
// byte order of names, then (time scoring) those without one.
std::vector<Standing> rankStandings(std::span<const RoundBoard> rounds, const ScoringRules& rules);

// --top: the standings down to position top, those who share it with them; top 0 keeps
// every driver. A driver without a position (time scoring) is below every position, so cut.
std::vector<Standing> topOfStandings(std::vector<Standing> standings, std::uint64_t top);

// The positions of drivers after each round: [round][driver], each from the standings over the
// rounds up to it.
std::vector<std::vector<std::optional<std::uint64_t>>>
positionsAfterEachRound(std::span<const RoundBoard> rounds, const ScoringRules& rules,
                        std::span<const std::string_view> drivers);

} // namespace vrellix::season
