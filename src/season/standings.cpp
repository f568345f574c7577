// The standings by sorting drivers once: a driver's rounds scored, the worst of them dropped, and
// drivers compared by total, countback and rounds entered, all of which a case by hand can say.
#include "season/standings.hpp"

#include <algorithm>
#include <limits>
#include <map>

namespace vrellix::season {
namespace {

// Turns the rounds' boards into standings by gathering each driver's entries into a row with one
// slot per round, choosing the rounds to drop, totalling the rest and sorting the drivers with one
// comparison that also decides shared positions. The public functions run that same calculation
// over prefixes of the rounds: the whole season and all but its last round to get the movement, or
// every prefix in turn to get the position history. Nothing is kept between calls. Driver names
// stay views of the caller's text throughout, so that text must outlive the results.
constexpr std::uint64_t NO_RANK = std::numeric_limits<std::uint64_t>::max();

bool higherIsBetter(Scoring scoring) {
    return scoring != Scoring::Time;
}

std::uint64_t scoreOf(const RoundEntry& entry, const RoundBoard& board, const ScoringRules& rules) {
    switch (rules.scoring) {
    case Scoring::Points:
        // Ranks count from 1, so rank 3 takes points[2], 15 by the default table. Testing for rank
        // 0 first keeps the subtraction from wrapping, and a rank past the table's end scores 0.
        return entry.rank >= 1 && entry.rank <= rules.points.size() ? rules.points[entry.rank - 1]
                                                                    : 0;
    case Scoring::Time:
        return entry.hundredths;
    case Scoring::Percent:
        if (entry.hundredths == 0) { // no time can beat it
            return WHOLE_PERCENT;
        }
        // Widened before multiplying, since 32 bits would overflow once the winner's time passed
        // 429496 hundredths. The division rounds down: a winner of 6000 against 6400 gives 9375,
        // that is 93.75 percent.
        return std::uint64_t{WHOLE_PERCENT} * board.winner / entry.hundredths;
    }
    return 0;
}

// True when a is worse than b: a missed round first, then the worse score, then the worse
// rank; of rounds alike, the earlier one.
bool worseRound(const std::optional<RoundScore>& a, std::size_t aRound,
                const std::optional<RoundScore>& b, std::size_t bRound, Scoring scoring) {
    if (a.has_value() != b.has_value()) {
        return !a.has_value();
    }
    if (a && a->score != b->score) {
        return higherIsBetter(scoring) ? a->score < b->score : a->score > b->score;
    }
    // Equal scores can hide different ranks: 12th and 15th both score 0 by the default points, and
    // the 15th is the one to drop, which leaves the better rank for countback.
    if (a && a->rank != b->rank) {
        return a->rank > b->rank;
    }
    // std::sort is not stable, so this last test is what makes the choice between rounds alike the
    // same on every run.
    return aRound < bRound;
}

// Working record for one driver while sorting; only its standing reaches the caller.
struct Ranked {
    Standing standing;
    bool countsWhole = true;          // every counted round has an entry
    std::vector<std::uint64_t> ranks; // of the counted rounds entered, best first
};

Ranked scoreDriver(std::string_view driver, std::span<const RoundBoard> rounds,
                   const std::vector<std::optional<RoundScore>>& scores,
                   const ScoringRules& rules) {
    Ranked ranked;
    Standing& standing = ranked.standing;
    standing.driver = driver;
    standing.rounds = scores;
    // At least one round is left to count: dropWorst 5 over three rounds drops 2. The test for no
    // rounds keeps size() - 1 from wrapping.
    const std::size_t dropping =
        std::min<std::size_t>(rules.dropWorst, rounds.empty() ? 0 : rounds.size() - 1);
    std::vector<std::size_t> order(scores.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // Worst first, so the rounds to drop are the front of order. With points of 25, none and 18
    // the order is rounds 1, 2, 0, and a single drop takes the missed round.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return worseRound(scores[a], a, scores[b], b, rules.scoring);
    });
    std::vector<bool> dropped(scores.size(), false);
    for (std::size_t i = 0; i < dropping; ++i) {
        dropped[order[i]] = true;
    }
    for (std::size_t round = 0; round < scores.size(); ++round) {
        std::optional<RoundScore>& score = standing.rounds[round];
        if (score) {
            ++standing.entered;
            score->dropped = dropped[round];
        }
        if (dropped[round]) {
            continue;
        }
        // A missed round that counts adds nothing to the total. Under points or percent that is
        // its whole cost; under time scoring it also takes away the driver's position.
        if (!score) {
            ranked.countsWhole = false;
            continue;
        }
        standing.total += score->score;
        ranked.ranks.push_back(score->rank);
    }
    std::sort(ranked.ranks.begin(), ranked.ranks.end());
    return ranked;
}

// Countback: the counted ranks best first, compared in order; a rank missing is worse than any.
int compareCountback(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        // Padding the shorter list makes an extra finish an advantage: {1, 3} against {1, 3, 7}
        // compares NO_RANK with 7, and the second driver stands ahead.
        const std::uint64_t left = i < a.size() ? a[i] : NO_RANK;
        const std::uint64_t right = i < b.size() ? b[i] : NO_RANK;
        if (left != right) {
            return left < right ? -1 : 1;
        }
    }
    return 0;
}

// Negative when a stands before b; 0 when they share a position.
int compareRanked(const Ranked& a, const Ranked& b, Scoring scoring) {
    const bool aPlaced = a.countsWhole || scoring != Scoring::Time;
    const bool bPlaced = b.countsWhole || scoring != Scoring::Time;
    if (aPlaced != bPlaced) {
        return aPlaced ? -1 : 1;
    }
    if (!aPlaced) { // neither has a position: more rounds finished, then the lower total
        if (a.standing.entered != b.standing.entered) {
            return a.standing.entered > b.standing.entered ? -1 : 1;
        }
        // A driver without a position missed more rounds than are dropped, and missed rounds are
        // dropped first, so all he entered is in his total. With entered equal, both totals
        // therefore cover the same number of rounds.
        if (a.standing.total != b.standing.total) {
            return a.standing.total < b.standing.total ? -1 : 1;
        }
        return 0;
    }
    if (a.standing.total != b.standing.total) {
        const bool aBetter = higherIsBetter(scoring) ? a.standing.total > b.standing.total
                                                     : a.standing.total < b.standing.total;
        return aBetter ? -1 : 1;
    }
    if (const int countback = compareCountback(a.ranks, b.ranks); countback != 0) {
        return countback;
    }
    // Still undecided here means the counted ranks are alike, so entered differs only through
    // dropped rounds: with one drop, ranks 1, 2 and 9 stand ahead of ranks 1, 2 and a miss if the
    // totals agree.
    if (a.standing.entered != b.standing.entered) {
        return a.standing.entered > b.standing.entered ? -1 : 1;
    }
    return 0;
}

// The standings without their movement.
std::vector<Standing> placed(std::span<const RoundBoard> rounds, const ScoringRules& rules) {
    std::map<std::string_view, std::vector<std::optional<RoundScore>>> byDriver;
    for (std::size_t round = 0; round < rounds.size(); ++round) {
        for (const RoundEntry& entry : rounds[round].entries) {
            std::vector<std::optional<RoundScore>>& scores = byDriver[entry.driver];
            // Gives every driver a slot for every round, empty until an entry fills it;
            // scoreDriver indexes scores and rounds alike and relies on this.
            scores.resize(rounds.size());
            scores[round] = RoundScore{.rank = entry.rank,
                                       .score = scoreOf(entry, rounds[round], rules),
                                       .hundredths = entry.hundredths,
                                       .dropped = false,
                                       .source = entry.source};
        }
    }
    std::vector<Ranked> drivers;
    drivers.reserve(byDriver.size());
    for (const auto& [driver, scores] : byDriver) {
        drivers.push_back(scoreDriver(driver, rounds, scores, rules));
    }
    std::sort(drivers.begin(), drivers.end(), [&](const Ranked& a, const Ranked& b) {
        const int order = compareRanked(a, b, rules.scoring);
        // The name settles only the order of the rows. Position sharing below asks compareRanked
        // alone, so drivers it finds equal still share.
        return order != 0 ? order < 0 : a.standing.driver < b.standing.driver;
    });
    std::vector<Standing> standings;
    standings.reserve(drivers.size());
    for (std::size_t place = 0; place < drivers.size(); ++place) {
        // The move empties the rounds vector but leaves total and entered readable, and ranks is
        // outside the standing. compareRanked reads only those and countsWhole, so it still works
        // on moved entries below; a comparison that read rounds would not.
        Standing standing = std::move(drivers[place].standing);
        const bool hasPosition = drivers[place].countsWhole || rules.scoring != Scoring::Time;
        if (hasPosition) {
            const bool shared =
                place > 0 && compareRanked(drivers[place - 1], drivers[place], rules.scoring) == 0;
            // Positions after a tie skip ahead, as in 1, 1, 3. Comparing with the previous driver
            // is enough because equals are adjacent after the sort.
            standing.position = shared ? standings.back().position : place + 1;
        }
        standings.push_back(std::move(standing));
    }
    return standings;
}

} // namespace

std::vector<Standing> topOfStandings(std::vector<Standing> standings, std::uint64_t top) {
    if (top > 0) {
        std::erase_if(standings, [top](const Standing& standing) {
            return !standing.position || *standing.position > top;
        });
    }
    return standings;
}

std::vector<Standing> rankStandings(std::span<const RoundBoard> rounds, const ScoringRules& rules) {
    std::vector<Standing> standings = placed(rounds, rules);
    // Without an earlier table each change stays None; this also keeps the subtraction below from
    // wrapping when there are no rounds.
    if (rounds.size() < 2) {
        return standings;
    }
    std::map<std::string_view, std::uint64_t> before;
    // The earlier table is worked out afresh, drops included: with dropWorst 2, three rounds drop
    // two but the first two rounds drop only one.
    for (const Standing& earlier : placed(rounds.first(rounds.size() - 1), rules)) {
        if (earlier.position) {
            before.emplace(earlier.driver, *earlier.position);
        }
    }
    for (Standing& standing : standings) {
        if (!standing.position) {
            continue;
        }
        const auto earlier = before.find(standing.driver);
        // Missing from before means either no entry until the last round or, under time scoring,
        // entries but no position. Otherwise moving from 5th to 2nd gives 3, and from 2nd to 5th
        // gives -3, hence the signed casts.
        standing.change = earlier == before.end()
                              ? Change{.kind = ChangeKind::New, .by = 0}
                              : Change{.kind = ChangeKind::By,
                                       .by = static_cast<std::int64_t>(earlier->second) -
                                             static_cast<std::int64_t>(*standing.position)};
    }
    return standings;
}

std::vector<std::vector<std::optional<std::uint64_t>>>
positionsAfterEachRound(std::span<const RoundBoard> rounds, const ScoringRules& rules,
                        std::span<const std::string_view> drivers) {
    std::vector<std::vector<std::optional<std::uint64_t>>> positions;
    // Each prefix is ranked from scratch, since a later round can change which earlier ones are
    // dropped. The work thus grows with the square of the number of rounds.
    for (std::size_t upTo = 1; upTo <= rounds.size(); ++upTo) {
        std::map<std::string_view, std::uint64_t> found;
        for (const Standing& standing : placed(rounds.first(upTo), rules)) {
            if (standing.position) {
                found.emplace(standing.driver, *standing.position);
            }
        }
        std::vector<std::optional<std::uint64_t>> after;
        after.reserve(drivers.size());
        for (const std::string_view driver : drivers) {
            const auto at = found.find(driver);
            // Keeps one value per requested driver, in the caller's order, even before his first
            // entry or while time scoring gives him no position.
            after.push_back(at == found.end() ? std::nullopt
                                              : std::optional<std::uint64_t>(at->second));
        }
        positions.push_back(std::move(after));
    }
    return positions;
}

} // namespace vrellix::season
