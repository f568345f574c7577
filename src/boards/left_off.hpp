// Why a replay of a leaderboard's run is on no board, and the count of a run's replays by it:
// each replay once, under the first reason that applies, so that the parts add up to the whole.
// Codes, words and counts only: the facts that decide a reason are board_output's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vrellix::boards {

// In the order in which they are looked at: a replay is counted under the first that applies.
enum class LeftOff : std::uint8_t {
    None, // on a board
    NotReadWhole,
    NoOfficialTrack, // with --track (without --all-tracks) or in a season's round
    Unfinished,
    Excluded, // by the organiser, with a reason
};

// "not-read-whole", "no-official-track", "unfinished", "excluded"; "" for None. Fixed codes,
// never renamed once released.
std::string_view leftOffCode(LeftOff reason);

struct ReplaysAccounted {
    std::uint64_t replays = 0;
    std::uint64_t onBoards = 0; // every replay on a board, best or not
    std::uint64_t notReadWhole = 0;
    std::uint64_t noOfficialTrack = 0;
    std::uint64_t unfinished = 0;
    std::uint64_t excluded = 0;

    void count(LeftOff reason);
    bool allOnBoards() const { return onBoards == replays; }
};

// "12 replays: 9 on the boards; 1 could not be read whole, 2 excluded": the parts after "on
// the boards" only when they are not 0, and after them the parts given in more (", " between
// them), for the --strict counts.
std::string accountedText(const ReplaysAccounted& accounted, std::string_view more = "");

} // namespace vrellix::boards
