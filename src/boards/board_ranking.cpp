// Ranking by sorting indexes: once into boards and drivers, once within each board by time.
#include "boards/board_ranking.hpp"

#include <algorithm>
#include <tuple>

namespace vrellix::boards {
namespace {

// The order of boards: official ones first, by their reference's name, then by the track's
// name as the board's first replay in input order has it.
auto boardKey(const Attempt& attempt) {
    return std::make_tuple(attempt.round, !attempt.official.has_value(),
                           attempt.official.value_or(""), attempt.track, attempt.trackSha256,
                           attempt.per);
}

// A board is one track block (and gear or car): replays of a renamed track share it.
bool sameBoard(const Attempt& a, const Attempt& b) {
    return a.round == b.round && a.trackSha256 == b.trackSha256 && a.per == b.per;
}

// What orders equal times on a board: the driver, or the path of a replay without one.
std::string_view entryName(const Attempt& attempt) {
    return attempt.driver ? *attempt.driver : attempt.path;
}

std::size_t distinctFiles(std::span<const Attempt> attempts, std::span<const std::size_t> run) {
    std::vector<std::string_view> digests;
    digests.reserve(run.size());
    for (const std::size_t index : run) {
        digests.push_back(attempts[index].sha256);
    }
    std::sort(digests.begin(), digests.end());
    return static_cast<std::size_t>(std::unique(digests.begin(), digests.end()) - digests.begin());
}

void rankEntries(std::span<const Attempt> attempts, Board& board) {
    std::sort(board.entries.begin(), board.entries.end(),
              [&](const RankedEntry& a, const RankedEntry& b) {
                  const Attempt& left = attempts[a.best];
                  const Attempt& right = attempts[b.best];
                  return std::make_tuple(left.hundredths, entryName(left), a.best) <
                         std::make_tuple(right.hundredths, entryName(right), b.best);
              });
    for (std::size_t place = 0; place < board.entries.size(); ++place) {
        const bool tied = place > 0 && attempts[board.entries[place].best].hundredths ==
                                           attempts[board.entries[place - 1].best].hundredths;
        board.entries[place].rank = tied ? board.entries[place - 1].rank : place + 1;
    }
}

} // namespace

std::vector<Board> rankBoards(std::span<const Attempt> attempts) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        if (attempts[i].onBoard) {
            order.push_back(i);
        }
    }
    // By board, then each driver's replays together, best first; the first in input order
    // stands for a driver's time that two replays share.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Attempt& left = attempts[a];
        const Attempt& right = attempts[b];
        return std::make_tuple(left.round, left.trackSha256, left.per, !left.driver.has_value(),
                               left.driver.value_or(""), left.hundredths, a) <
               std::make_tuple(right.round, right.trackSha256, right.per, !right.driver.has_value(),
                               right.driver.value_or(""), right.hundredths, b);
    });
    std::vector<Board> boards;
    for (std::size_t start = 0; start < order.size();) {
        const Attempt& best = attempts[order[start]];
        std::size_t end = start + 1;
        if (best.driver) {
            while (end < order.size() && sameBoard(attempts[order[end]], best) &&
                   attempts[order[end]].driver == best.driver) {
                ++end;
            }
        }
        if (boards.empty() || !sameBoard(attempts[boards.back().first], best)) {
            boards.push_back(Board{.first = order[start], .entries = {}});
        }
        const std::span<const std::size_t> run(order.data() + start, end - start);
        boards.back().first =
            std::min(boards.back().first, *std::min_element(run.begin(), run.end()));
        boards.back().entries.push_back(
            RankedEntry{.best = order[start], .rank = 0, .attempts = distinctFiles(attempts, run)});
        start = end;
    }
    for (Board& board : boards) {
        rankEntries(attempts, board);
    }
    std::sort(boards.begin(), boards.end(), [&](const Board& a, const Board& b) {
        return boardKey(attempts[a.first]) < boardKey(attempts[b.first]);
    });
    return boards;
}

std::vector<SharedReplay> replaysFromSeveralDrivers(std::span<const Attempt> attempts) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        if (attempts[i].readWhole && attempts[i].driver) {
            order.push_back(i);
        }
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::make_tuple(attempts[a].round, attempts[a].sha256) <
               std::make_tuple(attempts[b].round, attempts[b].sha256);
    });
    std::vector<SharedReplay> shared;
    for (std::size_t start = 0; start < order.size();) {
        std::size_t end = start + 1;
        while (end < order.size() && attempts[order[end]].sha256 == attempts[order[start]].sha256 &&
               attempts[order[end]].round == attempts[order[start]].round) {
            ++end;
        }
        std::vector<std::string_view> drivers;
        for (std::size_t i = start; i < end; ++i) {
            drivers.push_back(*attempts[order[i]].driver);
        }
        std::sort(drivers.begin(), drivers.end());
        const auto distinct =
            static_cast<std::size_t>(std::unique(drivers.begin(), drivers.end()) - drivers.begin());
        if (distinct >= 2) {
            shared.push_back(
                SharedReplay{.attempts = {order.begin() + static_cast<std::ptrdiff_t>(start),
                                          order.begin() + static_cast<std::ptrdiff_t>(end)},
                             .drivers = distinct});
        }
        start = end;
    }
    std::sort(shared.begin(), shared.end(), [](const SharedReplay& a, const SharedReplay& b) {
        return a.attempts.front() < b.attempts.front();
    });
    return shared;
}

} // namespace vrellix::boards
