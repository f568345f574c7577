// A season's pieces on their own: the standings' rules on rounds worked out by hand (ties and
// their shared points, countback, rounds entered, dropped rounds, shared positions, movement,
// each scoring), and a season file read into its struct.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "season/season_file.hpp"
#include "season/standings.hpp"

namespace vrellix::season {
namespace {

// A case as it reads by hand. rounds: each round's entries, "driver rank hundredths" a comma
// apart, rounds a "/" apart. expected: a line a driver in standings order, "|" apart, each
// "driver,position,total,change,rounds": position 0 for none; change as "=", "+2", "-1", "new"
// or "" for none; the rounds as each score, "[score]" when dropped and "-" where he has no
// entry, a space apart. points: "" for the default list.
struct StandingsCase {
    std::string_view name;
    Scoring scoring;
    std::string_view points;
    // May exceed the number of rounds: 5 with a single round still leaves that round's score in
    // the total.
    std::uint32_t dropWorst;
    std::string_view rounds;
    std::string_view expected;
    std::uint32_t winner = 0; // of every round, when no entry holds it (0: the best entry's)
};

// Two later tests take row 1 by its index, so a new row belongs after it. In that row c totals 4 +
// 10 = 14, while a (10 + 2) and b (6 + 6) both have 12; a goes first because he has a win and b
// has none. Movement is the old position minus the new one: c goes from 3 to 1, so "+2". Percent
// scores are rounded down: 100 * 10000 / 110 is 9090.9 and is expected as 9090.
constexpr StandingsCase STANDINGS_CASES[] = {
    {"points: a shared rank shares its points, a shared position by byte order", Scoring::Points,
     "", 0, "b 1 100, a 1 100, c 3 120", "a,1,25,,25|b,1,25,,25|c,3,15,,15"},
    {"points: countback on equal totals, more wins first; movement since round 1", Scoring::Points,
     "10 6 4 2", 0, "a 1 100, b 2 110, c 3 120, d 4 130 / c 1 100, b 2 110, d 3 120, a 4 130",
     "c,1,14,+2,4 10|a,2,12,-1,10 2|b,3,12,-1,6 6|d,4,6,=,2 4"},
    {"points: equal in countback, more rounds entered (a dropped one too) first", Scoring::Points,
     "10 6 4", 1, "a 1 100, b 1 100 / a 1 100, b 1 100 / c 1 100, d 2 110, e 3 120, a 4 130",
     "a,1,20,=,10 10 [0]|b,2,20,-1,10 10 -|c,3,10,new,- - 10|d,4,6,new,- - 6|e,5,4,new,- - 4"},
    {"points: past the list scores 0 and is still better than a round missed", Scoring::Points,
     "10", 1, "a 1 100, b 2 110 / b 1 100", "b,1,10,+1,[0] 10|a,2,10,-1,10 -"},
    {"drop_worst never drops every round", Scoring::Points, "10 6", 5, "a 1 100, b 2 110",
     "a,1,10,,10|b,2,6,,6"},
    {"time: a counted round missed, no position; those after by rounds, then total", Scoring::Time,
     "", 0, "a 1 100, d 2 105, b 3 110, c 4 120 / c 1 90, a 2 100",
     "a,1,200,=,100 100|c,2,210,+2,120 90|d,0,105,,105 -|b,0,110,,110 -"},
    {"time: the missed round is dropped first, then the slowest", Scoring::Time, "", 1,
     "a 1 100, b 2 110 / b 1 100, a 2 150 / b 1 100",
     "b,1,200,=,[110] 100 100|a,2,250,-1,100 150 -"},
    {"percent: hundredths of the winner's time over his, the winner without a driver",
     Scoring::Percent, "", 0, "a 2 110, b 3 300", "a,1,9090,,9090|b,2,3333,,3333", 100},
    {"percent: the winner scores 100.00, the totals add", Scoring::Percent, "", 0,
     "a 1 200, b 2 201 / b 1 100, a 2 300", "b,1,19950,+1,9950 10000|a,2,13333,-1,10000 3333"},
};

// The parts are views into text, so the characters behind it must outlive them. Empty parts are
// kept: "a,1,25,,25" gives five parts with the fourth empty, which is how a line says that there
// is no change. An empty text gives one empty part, not an empty list.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t at = text.find(separator);
        std::string_view part = text.substr(0, at);
        // Trimming lets the table put spaces around "/" and ",". Untrimmed, the second round of "a
        // 1 100 / c 1 100" would be " c 1 100", and splitting that at its spaces would give an
        // empty driver and shift the other fields by one.
        while (part.starts_with(' ')) {
            part.remove_prefix(1);
        }
        while (part.ends_with(' ')) {
            part.remove_suffix(1);
        }
        parts.push_back(part);
        // Without a further separator, substr has already taken all the rest, so the last part is
        // stored before the loop ends.
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

// std::stoul throws on text without a leading number, so an empty or misplaced field fails the
// test instead of counting as 0.
std::uint32_t number(std::string_view text) {
    return static_cast<std::uint32_t>(std::stoul(std::string(text)));
}

ScoringRules rulesOf(const StandingsCase& row) {
    ScoringRules rules;
    rules.scoring = row.scoring;
    rules.dropWorst = row.dropWorst;
    if (!row.points.empty()) {
        // The rules start out with a default list (rank 1 scores 25 in the first case), so it has
        // to go first; otherwise the row's own points would only be added behind it.
        rules.points.clear();
        for (const std::string_view points : split(row.points, ' ')) {
            rules.points.push_back(number(points));
        }
    }
    return rules;
}

std::vector<RoundBoard> boardsOf(const StandingsCase& row) {
    std::vector<RoundBoard> boards;
    for (const std::string_view round : split(row.rounds, '/')) {
        RoundBoard board;
        // UINT32_MAX is the start value for the minimum taken below, so the first entry's time
        // replaces it. A winner given by the row stays as it is, even when it is faster than each
        // entry: 100 against 110 and 300 in the first percent case.
        board.winner = row.winner != 0 ? row.winner : UINT32_MAX;
        const std::vector<std::string_view> entries = split(round, ',');
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Needs all three fields: at() throws when one is missing. An empty round therefore
            // cannot be written, since splitting it still gives one empty entry.
            const std::vector<std::string_view> fields = split(entries[i], ' ');
            board.entries.push_back(RoundEntry{.driver = fields.at(0),
                                               .rank = number(fields.at(1)),
                                               .hundredths = number(fields.at(2)),
                                               .source = i});
            if (row.winner == 0) {
                board.winner = std::min(board.winner, board.entries.back().hundredths);
            }
        }
        boards.push_back(std::move(board));
    }
    return boards;
}

// Turns a change back into the table's notation, so that a mismatch prints in the form in which
// the case is written.
std::string changeText(const Change& change) {
    switch (change.kind) {
    case ChangeKind::New:
        return "new";
    case ChangeKind::By: {
        // A negative change gets no sign here because std::to_string writes its own minus: -1
        // becomes "-1". Zero is "=" alone, without a digit.
        std::string text(change.by > 0 ? "+" : change.by == 0 ? "=" : "");
        if (change.by != 0) {
            text += std::to_string(change.by);
        }
        return text;
    }
    case ChangeKind::None:
        break;
    }
    return "";
}

std::string roundsText(const Standing& standing) {
    std::string text;
    for (const std::optional<RoundScore>& score : standing.rounds) {
        // Each score adds at least one character, so the text is empty only before the first
        // round, and no space leads the line.
        text += text.empty() ? "" : " ";
        // A missed round is "-" even when it is the one that drop_worst leaves out; brackets are
        // only for a dropped round that the driver entered. With one round dropped, "10 10 [0]"
        // and "10 10 -" both total 20.
        if (!score) {
            text += "-";
        } else if (score->dropped) {
            text += '[';
            text += std::to_string(score->score);
            text += ']';
        } else {
            text += std::to_string(score->score);
        }
    }
    return text;
}

TEST(Standings, CasesWorkedOutByHand) {
    for (const StandingsCase& row : STANDINGS_CASES) {
        const std::vector<RoundBoard> boards = boardsOf(row);
        const std::vector<Standing> standings = rankStandings(boards, rulesOf(row));
        const std::vector<std::string_view> expected = split(row.expected, '|');
        // Guards expected[i] below. A wrong number of drivers ends the whole test, so the cases
        // after this one are not checked in that run.
        ASSERT_EQ(standings.size(), expected.size()) << row.name;
        for (std::size_t i = 0; i < standings.size(); ++i) {
            const Standing& got = standings[i];
            const std::vector<std::string_view> want = split(expected[i], ',');
            EXPECT_EQ(got.driver, want.at(0)) << row.name << ", line " << i;
            // Real positions start at 1, which leaves 0 free to stand for a driver without one,
            // such as a driver who missed a counted round under time scoring.
            EXPECT_EQ(got.position.value_or(0), number(want.at(1))) << row.name << ": " << want[0];
            EXPECT_EQ(got.total, number(want.at(2))) << row.name << ": " << want[0];
            EXPECT_EQ(changeText(got.change), want.at(3)) << row.name << ": " << want[0];
            EXPECT_EQ(roundsText(got), want.at(4)) << row.name << ": " << want[0];
        }
    }
}

TEST(Standings, RanksAndSourcesAreTheBoards) {
    const StandingsCase& row = STANDINGS_CASES[1];
    const std::vector<Standing> standings = rankStandings(boardsOf(row), rulesOf(row));
    // Row 1 expects the order c, a, b, d, so index 1 is a, who was first in round one and fourth
    // in round two.
    const Standing& a = standings[1];
    ASSERT_TRUE(a.rounds[0] && a.rounds[1]);
    EXPECT_EQ(a.rounds[0]->rank, 1U);
    EXPECT_EQ(a.rounds[1]->rank, 4U);
    EXPECT_EQ(a.rounds[1]->hundredths, 130U);
    EXPECT_EQ(a.rounds[1]->source, 3U); // its place among the round's entries
    EXPECT_EQ(a.entered, 2U);
}

TEST(Standings, PositionsAfterEachRound) {
    const StandingsCase& row = STANDINGS_CASES[1];
    // The result follows the order of this list, not the standings, and a driver without any entry
    // still keeps his place in it.
    const std::vector<std::string_view> drivers = {"c", "a", "nobody"};
    const auto positions = positionsAfterEachRound(boardsOf(row), rulesOf(row), drivers);
    ASSERT_EQ(positions.size(), 2U);
    // After round one alone c is third with 4 points and a is first with 10; after both rounds c
    // has 14 and a has 12, so they are first and second.
    EXPECT_EQ(positions[0], (std::vector<std::optional<std::uint64_t>>{3, 1, std::nullopt}));
    EXPECT_EQ(positions[1], (std::vector<std::optional<std::uint64_t>>{1, 2, std::nullopt}));
}

TEST(SeasonFile, EveryKeyReadIntoItsPlace) {
    constexpr std::string_view TEXT = R"(title = "Winter Cup"
driver = "folder"
scoring = "percent"
points = [3, 2, 1]
drop_worst = 2

[drivers]
" Soren " = "S\u00f8ren"

[[round]]
name = "One"
track = "tracks/ALPS.trk"
replays = "one"

[[round]]
name = "Two"
track = "/abs/BEACH.trk"
replays = ["two/a", "two/b"]
)";
    const SeasonRead read = readSeason("cups/winter.toml", TEXT);
    ASSERT_EQ(read.problem, "");
    const Season& season = read.season;
    EXPECT_EQ(season.title, "Winter Cup");
    EXPECT_EQ(season.driver, "folder");
    EXPECT_EQ(season.driverAt.line, 2U);
    // Columns count from 1 and point at the value's opening quote: "driver = " takes up nine.
    EXPECT_EQ(season.driverAt.column, 10U);
    EXPECT_EQ(season.rules.scoring, Scoring::Percent);
    EXPECT_EQ(season.rules.points, (std::vector<std::uint32_t>{3, 2, 1}));
    EXPECT_EQ(season.rules.dropWorst, 2U);
    ASSERT_EQ(season.drivers.size(), 1U);
    // The spaces around the key " Soren " are gone, and the escape in the value has become the two
    // UTF-8 bytes of the letter.
    EXPECT_EQ(season.drivers[0], (std::pair<std::string, std::string>{"Soren", "S\xc3\xb8ren"}));
    ASSERT_EQ(season.rounds.size(), 2U);
    EXPECT_EQ(season.rounds[0].name, "One");
    EXPECT_EQ(season.rounds[0].track.path, "cups/tracks/ALPS.trk"); // from the file's folder
    // A single string and an array are both accepted for replays; the string becomes a list of
    // one.
    EXPECT_EQ(season.rounds[0].replays.size(), 1U);
    EXPECT_EQ(season.rounds[0].replays[0].path, "cups/one");
    // An absolute path is kept and does not get the season file's folder in front.
    EXPECT_EQ(season.rounds[1].track.path, "/abs/BEACH.trk");
    EXPECT_EQ(season.rounds[1].replays[1].path, "cups/two/b");
    EXPECT_EQ(season.rounds[1].replays[1].at.line, 18U);
    // The position is that of the second array element itself, not of the key or the bracket.
    EXPECT_EQ(season.rounds[1].replays[1].at.column, 21U);
}

TEST(SeasonFile, DefaultsAndTheTitleFromTheFileName) {
    // The file name has no folder, so the track path below stays "t" without a prefix, and the
    // title is the name without its extension.
    const SeasonRead read =
        readSeason("spring-cup.toml", "[[round]]\nname = \"R\"\ntrack = \"t\"\nreplays = \"r\"\n");
    ASSERT_EQ(read.problem, "");
    EXPECT_EQ(read.season.title, "spring-cup");
    EXPECT_EQ(read.season.driver, "top");
    EXPECT_EQ(read.season.rules.scoring, Scoring::Points);
    EXPECT_EQ(read.season.rules.points,
              (std::vector<std::uint32_t>{25, 18, 15, 12, 10, 8, 6, 4, 2, 1}));
    EXPECT_EQ(read.season.rules.dropWorst, 0U);
    EXPECT_EQ(read.season.rounds[0].track.path, "t");
}

} // namespace
} // namespace vrellix::season
