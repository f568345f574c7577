// Ranking by sorting indexes: once into boards and drivers, once within each board by time; the
// groups of several drivers by sorting them by their digest.
#include "boards/board_ranking.hpp"

#include <algorithm>
#include <tuple>

namespace vrellix::boards {
namespace {

// The order of boards: official ones first, by their reference's name, then by the track's
// name as the board's first replay in input order has it.
auto boardKey(const Attempt& attempt) {
    // False sorts before true, so a present official name puts the board first. Without one the
    // second and third fields are equal for all, and the track's own name decides. The digest and
    // per come last, so two different boards never compare equal.
    return std::make_tuple(attempt.round, !attempt.official.has_value(),
                           attempt.official.value_or(""), attempt.track, attempt.trackSha256,
                           attempt.per);
}

// A board is one track block (and gear or car): replays of a renamed track share it.
bool sameBoard(const Attempt& a, const Attempt& b) {
    // The track's name is left out on purpose, so the boards loop must pick one replay to name the
    // board.
    return a.round == b.round && a.trackSha256 == b.trackSha256 && a.per == b.per;
}

// What orders equal times on a board: the driver, or the path of a replay without one.
std::string_view entryName(const Attempt& attempt) {
    return attempt.driver ? *attempt.driver : attempt.path;
}

// Counts by digest, so a driver who sent the same file twice has one attempt, not two.
std::size_t distinctFiles(std::span<const Attempt> attempts, std::span<const std::size_t> run) {
    std::vector<std::string_view> digests;
    digests.reserve(run.size());
    for (const std::size_t index : run) {
        digests.push_back(attempts[index].sha256);
    }
    // std::unique only drops neighbours that are equal, so the digests have to be sorted first.
    std::sort(digests.begin(), digests.end());
    return static_cast<std::size_t>(std::unique(digests.begin(), digests.end()) - digests.begin());
}

void rankEntries(std::span<const Attempt> attempts, Board& board) {
    // The attempt's index ends the key, so no two entries compare equal and the order is the same
    // on every run although std::sort is not stable.
    std::sort(board.entries.begin(), board.entries.end(),
              [&](const RankedEntry& a, const RankedEntry& b) {
                  const Attempt& left = attempts[a.best];
                  const Attempt& right = attempts[b.best];
                  return std::make_tuple(left.hundredths, entryName(left), a.best) <
                         std::make_tuple(right.hundredths, entryName(right), b.best);
              });
    for (std::size_t place = 0; place < board.entries.size(); ++place) {
        // A tied entry takes over the rank before it, and the next slower one gets its position:
        // times 6000, 6000, 6100 rank 1, 1, 3.
        const bool tied = place > 0 && attempts[board.entries[place].best].hundredths ==
                                           attempts[board.entries[place - 1].best].hundredths;
        board.entries[place].rank = tied ? board.entries[place - 1].rank : place + 1;
    }
}

} // namespace

std::vector<Board> topOfBoards(std::span<const Board> boards, std::uint64_t top) {
    std::vector<Board> kept(boards.begin(), boards.end());
    if (top > 0) {
        for (Board& board : kept) {
            // Goes by rank and not by position, so ties at the limit stay: of ranks 1, 2, 2, 4 a
            // top of 2 keeps three entries, and so does a top of 3.
            std::erase_if(board.entries,
                          [top](const RankedEntry& entry) { return entry.rank > top; });
        }
    }
    return kept;
}

std::vector<Board> rankBoards(std::span<const Attempt> attempts) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        if (attempts[i].onBoard) {
            order.push_back(i);
        }
    }
    // By board, then each driver's replays together, those that rank first, best first; the
    // first in input order stands for a driver's time that two replays share.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Attempt& left = attempts[a];
        const Attempt& right = attempts[b];
        // The first three fields are those sameBoard compares, so each board is one unbroken
        // stretch of the order. Excluded comes before the time, so that a driver's excluded replay
        // never stands ahead of a slower one that ranks.
        return std::make_tuple(left.round, left.trackSha256, left.per, !left.driver.has_value(),
                               left.driver.value_or(""), left.excluded, left.hundredths, a) <
               std::make_tuple(right.round, right.trackSha256, right.per, !right.driver.has_value(),
                               right.driver.value_or(""), right.excluded, right.hundredths, b);
    });
    std::vector<Board> boards;
    for (std::size_t start = 0; start < order.size();) {
        const Attempt& best = attempts[order[start]];
        std::size_t end = start + 1;
        // A replay without a driver is a run of its own: two of them are never taken for the same
        // person, even on one board.
        if (best.driver) {
            while (end < order.size() && sameBoard(attempts[order[end]], best) &&
                   attempts[order[end]].driver == best.driver) {
                ++end;
            }
        }
        if (boards.empty() || !sameBoard(attempts[boards.back().first], best)) {
            boards.push_back(Board{.first = order[start], .entries = {}, .notRanked = {}});
        }
        const std::span<const std::size_t> run(order.data() + start, end - start);
        Board& board = boards.back();
        // The run is ordered by time, not by input, so its earliest replay has to be searched for.
        // That index decides which track name the board is sorted by.
        board.first = std::min(board.first, *std::min_element(run.begin(), run.end()));
        // The replays that rank come first: none, and the driver is not ranked.
        std::size_t ranking = 0;
        while (ranking < run.size() && !attempts[run[ranking]].excluded) {
            ++ranking;
        }
        // The front of the run is the driver's fastest replay that counts. Excluded replays behind
        // it are not in the attempts, and the driver is not listed as not ranked. The rank of 0 is
        // a placeholder until rankEntries sets it.
        if (ranking > 0) {
            board.entries.push_back(
                RankedEntry{.best = run.front(),
                            .rank = 0,
                            .attempts = distinctFiles(attempts, run.first(ranking))});
        } else {
            // Here the whole run is excluded, so its front is the fastest excluded replay.
            board.notRanked.push_back(
                NotRankedEntry{.best = run.front(), .attempts = distinctFiles(attempts, run)});
        }
        start = end;
    }
    for (Board& board : boards) {
        rankEntries(attempts, board);
        std::sort(board.notRanked.begin(), board.notRanked.end(),
                  [&](const NotRankedEntry& a, const NotRankedEntry& b) {
                      return std::make_pair(entryName(attempts[a.best]), a.best) <
                             std::make_pair(entryName(attempts[b.best]), b.best);
                  });
    }
    // Has to wait until every run has been read, since first may still move to an earlier replay
    // with another track name. Until here the boards stand in the order of their digests.
    std::sort(boards.begin(), boards.end(), [&](const Board& a, const Board& b) {
        return boardKey(attempts[a.first]) < boardKey(attempts[b.first]);
    });
    return boards;
}

std::vector<std::optional<std::uint32_t>>
farAhead(std::span<const Attempt> attempts, const Board& board, std::uint32_t thresholdTenths) {
    std::vector<std::optional<std::uint32_t>> ahead(board.entries.size());
    if (thresholdTenths == 0) {
        return ahead;
    }
    // Relies on rankEntries having sorted and ranked the entries. When every entry shares rank 1
    // there is no next time to compare with, and nothing is marked.
    const auto next = std::find_if(board.entries.begin(), board.entries.end(),
                                   [](const RankedEntry& entry) { return entry.rank > 1; });
    if (next == board.entries.end()) {
        return ahead;
    }
    // Widened to 64 bits for the products below. This time is strictly greater than that of rank
    // 1, so the gap cannot wrap and the divisor is not zero.
    const std::uint64_t nextTime = attempts[next->best].hundredths;
    for (std::size_t place = 0; place < board.entries.size(); ++place) {
        if (board.entries[place].rank != 1) {
            break;
        }
        const std::uint64_t time = attempts[board.entries[place].best].hundredths;
        // More than P percent below: (next - time) / next > P / 100, in whole numbers.
        const std::uint64_t gap = nextTime - time;
        // With a threshold of 50 and a next time of 6000, a time of 5700 gives 300000 on both
        // sides and is not marked; 5699 gives 301000 and is.
        if (gap * 1000 > std::uint64_t{thresholdTenths} * nextTime) {
            // Adding half the divisor rounds to the nearest: a gap of 301 on 6000 gives 608000 /
            // 12000, so 50. A value equal to the threshold can thus appear on a marked entry. The
            // gap is at most the next time, so the result is at most 1000 and fits.
            ahead[place] = static_cast<std::uint32_t>((gap * 2000 + nextTime) / (2 * nextTime));
        }
    }
    return ahead;
}

namespace {

// Groups of attempts alike by key (within a round) from two or more drivers, and, with
// distinctFilesWanted, sent as two or more distinct files; the groups in input order.
template <typename Key>
std::vector<SharedReplay> groupsFromSeveralDrivers(std::span<const Attempt> attempts, Key key,
                                                   bool distinctFilesWanted) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        // An empty key means there is no digest, and grouping by it would join unrelated replays.
        // Being on a board is not asked for, so replays that are on none are compared too.
        if (attempts[i].readWhole && attempts[i].driver && !attempts[i].excluded &&
            !key(attempts[i]).empty()) {
            order.push_back(i);
        }
    }
    // Stable, so that equal keys keep their input order: each group's attempts come out ascending
    // and its front is its earliest, which the last sort needs.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::make_tuple(attempts[a].round, key(attempts[a])) <
               std::make_tuple(attempts[b].round, key(attempts[b]));
    });
    // Takes its list by value because sorting it would otherwise disturb the caller's.
    const auto distinct = [](std::vector<std::string_view> values) {
        std::sort(values.begin(), values.end());
        return static_cast<std::size_t>(std::unique(values.begin(), values.end()) - values.begin());
    };
    std::vector<SharedReplay> groups;
    for (std::size_t start = 0; start < order.size();) {
        std::size_t end = start + 1;
        while (end < order.size() && key(attempts[order[end]]) == key(attempts[order[start]]) &&
               attempts[order[end]].round == attempts[order[start]].round) {
            ++end;
        }
        std::vector<std::string_view> drivers;
        std::vector<std::string_view> files;
        for (std::size_t i = start; i < end; ++i) {
            drivers.push_back(*attempts[order[i]].driver);
            files.push_back(attempts[order[i]].sha256);
        }
        const std::size_t senders = distinct(std::move(drivers));
        // Several replays from one driver make no group. With distinctFilesWanted, two drivers who
        // sent one identical file make none either, as they count as a single digest.
        if (senders >= 2 && (!distinctFilesWanted || distinct(std::move(files)) >= 2)) {
            groups.push_back(
                SharedReplay{.attempts = {order.begin() + static_cast<std::ptrdiff_t>(start),
                                          order.begin() + static_cast<std::ptrdiff_t>(end)},
                             .drivers = senders});
        }
        start = end;
    }
    // Each attempt is in one group at most, so no two fronts are equal and the order is settled.
    std::sort(groups.begin(), groups.end(), [](const SharedReplay& a, const SharedReplay& b) {
        return a.attempts.front() < b.attempts.front();
    });
    return groups;
}

} // namespace

// The key is the file's digest itself, so a group holds exactly one distinct file; asking for two
// would drop every group.
std::vector<SharedReplay> replaysFromSeveralDrivers(std::span<const Attempt> attempts) {
    return groupsFromSeveralDrivers(
        attempts, [](const Attempt& attempt) { return attempt.sha256; }, false);
}

// Asking for two distinct files leaves out a drive that was only passed on as the same bytes,
// which replaysFromSeveralDrivers already finds.
std::vector<SharedReplay> drivesFromSeveralDrivers(std::span<const Attempt> attempts) {
    return groupsFromSeveralDrivers(
        attempts, [](const Attempt& attempt) { return attempt.framesSha256; }, true);
}

} // namespace vrellix::boards
