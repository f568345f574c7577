// The leaderboard's pieces on their own: a driver's name from a path by each form of --driver,
// and the ranking's rules on attempts made by hand (a renamed track, drivers and replays
// without one, the same bytes from one driver and from two, the same drive under other bytes,
// excluded replays, a winner far ahead), the count of the replays left off in words, and
// records by hand through every output of the boards.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "boards/board_output.hpp"
#include "boards/board_ranking.hpp"
#include "boards/driver_names.hpp"
#include "boards/left_off.hpp"
#include "boards/name_folding.hpp"

namespace vrellix::boards {
namespace {

// One row for the test below: a form of --driver, a replay's path and the name expected. A driver
// of nullopt means that no name is found, which is a different result from an empty name.
struct DriverCase {
    std::string_view form;
    std::string_view path;
    std::optional<std::string_view> driver;
};

// The bytes \xff\xfe stand in a literal of their own because a hex escape takes as many hex digits
// as follow it: joined to "anna", the second would read on into the a. In "\xc3\x85sa" the s is no
// hex digit, so that literal needs no split.
constexpr DriverCase DRIVER_CASES[] = {
    {"folder", "entries/anna/run.rpl", "anna"},
    {"folder", "entries/late/xena//run.rpl", "xena"},
    {"folder", "entries/ Bo Lind /run.rpl", "Bo Lind"}, // trimmed
    {"folder", "entries/   /run.rpl", std::nullopt},    // nothing left after trimming
    {"folder", "run.rpl", std::nullopt},                // no folder part
    {"folder", "/run.rpl", std::nullopt},
    {"folder", "./run.rpl", std::nullopt}, // no folder's own name
    {"file", "entries/anna/ Best lap .RPL", "Best lap"},
    {"file", "entries/anna/run.final.rpl", "run.final"},
    {"file", "entries/anna/.rpl", std::nullopt},
    {"/entries\\/([^\\/]+)\\//", "x/entries/anna/run.rpl", "anna"},
    {"/entries\\/([^\\/]+)\\//", "run.rpl", std::nullopt}, // no match
    {"/(a)|(b)/", "b.rpl", std::nullopt},                  // the first group took no part
    {"/([a-z]+)\\//",
     "\xff\xfe"
     "anna/run.rpl",
     "anna"}, // bytes that are no UTF-8 are passed
    {"/-(\\p{L}+)\\.rpl$/", "x/run-\xc3\x85sa.rpl", "\xc3\x85sa"}, // UTF-8 letters
};

// Each form is made into a rule first, and the rule is then asked about a path that is no
// archive's member. A form that holds no usable rule shows in made.problem, so that is checked
// before the rule is used.
TEST(DriverNames, EachFormOfDriver) {
    for (const DriverCase& row : DRIVER_CASES) {
        const DriverRule::Made made = DriverRule::fromOption(row.form);
        // A form that starts with a slash is a pattern, and a build may lack patterns. The row
        // then checks that the problem says so and goes no further, since there is no rule to ask;
        // the folder and file rows run in either build.
        if (row.form.starts_with("/") && !driverPatternsAvailable()) {
            EXPECT_NE(made.problem.find("not available"), std::string::npos) << made.problem;
            continue;
        }
        ASSERT_EQ(made.problem, "") << row.form;
        const std::optional<std::string> driver =
            made.rule.driverOf(ReplayPlace{.file = row.path, .member = std::nullopt});
        EXPECT_EQ(driver, row.driver ? std::optional<std::string>(*row.driver) : std::nullopt)
            << row.form << " on " << row.path;
    }
}

// Where a replay was found: an archive's member is its archive's folder's, whatever folders it
// has inside; top is the first folder below the operand walked, else the folder that holds it.
struct PlaceCase {
    // The form of --driver, as in DriverCase.
    std::string_view form;
    std::string_view file;
    // The path inside the archive that file names; nullopt when file is the replay itself.
    std::optional<std::string_view> member;
    // The offset in file at which the part below the walked operand starts: 6 for "inbox/" and 7
    // for "in/box/". It is 0 when no folder was walked to reach the file.
    std::size_t walkedFrom;
    std::optional<std::string_view> driver;
};

// With "inbox/anna/round 1/x.rpl" and offset 6, top looks at "anna/round 1/x.rpl" and takes
// "anna", where folder would take "round 1". With "inbox/x.rpl" nothing but the file's name is
// left after the offset, so the name falls back to "inbox". The pattern row matches only if the
// archive's path and the member's are joined by a slash, as "in/a.zip/anna/x.rpl".
constexpr PlaceCase PLACE_CASES[] = {
    {"folder", "inbox/anna/replays.zip", "round 1/x.rpl", 0, "anna"},
    {"folder", "inbox/anna/replays.zip", "x.rpl", 0, "anna"},
    {"folder", "replays.zip", "anna/x.rpl", 0, std::nullopt}, // no folder holds the archive
    {"top", "inbox/anna/round 1/x.rpl", std::nullopt, 6, "anna"},
    {"top", "inbox/anna/replays.zip", "sub/x.rpl", 6, "anna"},
    {"top", "in/box/ Bo /a/b/c.rpl", std::nullopt, 7, "Bo"}, // trimmed
    {"top", "inbox/x.rpl", std::nullopt, 6, "inbox"},        // directly in the operand
    {"top", "inbox/replays.zip", "anna/x.rpl", 6, "inbox"},
    {"top", "inbox/anna/x.rpl", std::nullopt, 0, "anna"}, // named or listed: its folder
    {"file", "in/a.zip", "r/ Best lap .rpl", 0, "Best lap"},
    {"/zip\\/([^\\/]+)\\//", "in/a.zip", "anna/x.rpl", 0, "anna"}, // the member's path too
};

TEST(DriverNames, FromWhereTheReplayWasFound) {
    for (const PlaceCase& row : PLACE_CASES) {
        const DriverRule::Made made = DriverRule::fromOption(row.form);
        // What a pattern says when patterns are missing is checked in EachFormOfDriver, so here
        // such rows are just passed over.
        if (row.form.starts_with("/") && !driverPatternsAvailable()) {
            continue;
        }
        ASSERT_EQ(made.problem, "") << row.form;
        const std::optional<std::string> driver = made.rule.driverOf(
            ReplayPlace{.file = row.file, .member = row.member, .walkedFrom = row.walkedFrom});
        EXPECT_EQ(driver, row.driver ? std::optional<std::string>(*row.driver) : std::nullopt)
            << row.form << " on " << row.file << " " << row.member.value_or("");
    }
}

// Covers reading the aliases, using them on a name the rule has found, and the place named when a
// line is bad.
TEST(DriverNames, AliasesFromTheirFileAndTheirProblems) {
    // The text holds the odd lines that are accepted: a comment, an empty line, a line ending in
    // CR LF, names with spaces around them, and "anna" given twice. The repeat is no problem
    // because both lines give the same shown name.
    const AliasesRead read = readDriverAliases(
        "# found\tshown\n\nSoren Jensen\tS\xc3\xb8ren Jensen\r\n anna \t Anna Berg \n"
        "anna\tAnna Berg\n",
        "names.txt");
    ASSERT_EQ(read.problem, "");
    DriverRule rule = DriverRule::fromOption("folder").rule;
    rule.setAliases(read.aliases);
    // Takes the rule by reference, after its aliases are set. A lookup finds the folder's name
    // first and then replaces it if it has an alias, so "in/anna/x.rpl" goes by way of "anna" to
    // "Anna Berg".
    const auto driver = [&rule](std::string_view file) {
        return rule.driverOf(ReplayPlace{.file = file, .member = std::nullopt});
    };
    EXPECT_EQ(driver("in/anna/x.rpl"), "Anna Berg");
    EXPECT_EQ(driver("in/Soren Jensen/x.rpl"), "S\xc3\xb8ren Jensen");
    EXPECT_EQ(driver("in/ANNA/x.rpl"), "ANNA"); // by exact bytes
    // Problems carry the line's number in the file, and comments count as lines: after "#" the
    // line with the empty name is number 2. A name given again with another shown name is a
    // problem at the second line, not the first.
    for (const auto& [text, said] : {std::pair{"a b\n", "names.txt:1: no TAB"},
                                     std::pair{"#\n\ta\n", "names.txt:2: an empty name"},
                                     std::pair{"a\tb\na\tc\n", "names.txt:2: 'a' is given as"}}) {
        // rfind with position 0 can match at the very start only, so this checks that the problem
        // begins with the wanted words and leaves the rest of its text free.
        EXPECT_EQ(readDriverAliases(text, "names.txt").problem.rfind(said, 0), 0U) << text;
    }
}

TEST(NameFolding, PairsOfNamesEqualButForCaseOrAccents) {
    const std::vector<std::string_view> names = {
        "Anna", "Jose Garcia", "Jos\u00e9 Garc\u00eda", "S\xc3\xb8ren", "Soren", "anna",
        "bert", "\xff"};
    // "bert" has no partner, and "\xff", which is no valid UTF-8, has to pass through without
    // failing or pairing with another name.
    const auto pairs = similarNames(names);
    // The name that comes earlier in the input stands first in its pair. Each pair shows one kind
    // of difference: letter case in the first, accents in the second.
    const std::vector<std::pair<std::string_view, std::string_view>> expected = {
        {"Anna", "anna"}, {"Jose Garcia", "Jos\u00e9 Garc\u00eda"}};
    EXPECT_EQ(pairs, expected); // ø is a letter of its own, not o with a mark
}

// The forms fail for different reasons: empty, an unknown word, a lone slash, an unclosed group,
// an unclosed class, a pattern without a group to take the name from, and one without its leading
// slash. They are problems whether or not patterns are available, so this loop needs no check for
// that.
TEST(DriverNames, BadFormsAreProblems) {
    for (const std::string_view form : {"", "folders", "/", "/(x/", "/[a-/", "/x/", "x/"}) {
        EXPECT_NE(DriverRule::fromOption(form).problem, "") << form;
    }
    // The offset counts within the pattern, without the slash that opens the form: "(x" is two
    // characters long, and the missing bracket is noticed at its end, 2.
    if (driverPatternsAvailable()) {
        EXPECT_NE(DriverRule::fromOption("/(x/").problem.find("offset 2"), std::string::npos);
    }
}

// Makes an attempt that was read whole, stands on a board, is not excluded and has no official
// track. The tests change single fields afterwards, so a test's own lines show what matters to it.
// The block, not the track's name, decides which board the attempt goes to.
Attempt finished(std::string_view path, std::optional<std::string_view> driver,
                 std::string_view sha256, std::string_view track, std::string_view block,
                 std::uint32_t hundredths) {
    return Attempt{.path = path,
                   .driver = driver,
                   .sha256 = sha256,
                   .readWhole = true,
                   .onBoard = true,
                   .official = std::nullopt,
                   .track = track,
                   .trackSha256 = block,
                   .per = "",
                   .hundredths = hundredths,
                   .round = 0,
                   .excluded = false,
                   .framesSha256 = ""};
}

// On block k1, "al" has three replays but two attempts, since s2 comes twice. His best time is
// also reached twice, and the earlier a/1.rpl stands for him rather than a/2.rpl.
TEST(BoardRanking, OneBoardPerBlockEachDriverOnceTiesShared) {
    std::vector<Attempt> attempts = {
        finished("b/2.rpl", "bo", "s1", "ZED", "k1", 900),
        finished("a/1.rpl", "al", "s2", "ZED", "k1", 800),
        finished("a/2.rpl", "al", "s3", "RENAMED", "k1", 800), // same block, same best: first
        finished("a/3.rpl", "al", "s2", "ZED", "k1", 800),     // a copy: no attempt of its own
        finished("z.rpl", std::nullopt, "s4", "ZED", "k1", 800),
        finished("c.rpl", std::nullopt, "s5", "ALPHA", "k2", 500),
    };
    attempts.push_back(attempts[0]);
    attempts.back().onBoard = false; // unfinished, say: on no board, and no attempt
    const std::vector<Board> boards = rankBoards(attempts);
    ASSERT_EQ(boards.size(), 2U);
    // A board's first is an index into attempts, here c.rpl at 5. The other board goes by the name
    // ZED, from attempt 0, although a later replay of the same block calls the track RENAMED.
    EXPECT_EQ(boards[0].first, 5U); // ALPHA before ZED, the name of the block's first replay
    ASSERT_EQ(boards[1].entries.size(), 3U);
    // Turns an entry of the ZED board into rank, path and attempts. The path is looked up through
    // best, which is an index into attempts as well.
    const auto entry = [&](std::size_t place) {
        const RankedEntry& ranked = boards[1].entries[place];
        return std::make_tuple(ranked.rank, std::string(attempts[ranked.best].path),
                               ranked.attempts);
    };
    // Equal times by driver, or by path without one: "al" before "z.rpl".
    EXPECT_EQ(entry(0), std::make_tuple(1U, std::string("a/1.rpl"), 2U));
    // A replay without a driver is ranked by itself, with one attempt.
    EXPECT_EQ(entry(1), std::make_tuple(1U, std::string("z.rpl"), 1U));
    // Two entries share rank 1, so the next rank is 3 and not 2.
    EXPECT_EQ(entry(2), std::make_tuple(3U, std::string("b/2.rpl"), 1U));
}

// The board without an official name comes last although its track, AAA, would sort before the
// others. Between the official two, ALPS goes before BETA; by track name MMM and ZZZ would give
// the same order, so it is AAA that shows the two groups are kept apart.
TEST(BoardRanking, OfficialBoardsFirstByTheirName) {
    std::vector<Attempt> attempts = {
        finished("1.rpl", "x", "s1", "AAA", "k1", 100),
        finished("2.rpl", "x", "s2", "ZZZ", "k2", 100),
        finished("3.rpl", "x", "s3", "MMM", "k3", 100),
    };
    attempts[1].official = "BETA";
    attempts[2].official = "ALPS";
    const std::vector<Board> boards = rankBoards(attempts);
    ASSERT_EQ(boards.size(), 3U);
    EXPECT_EQ(boards[0].first, 2U);
    EXPECT_EQ(boards[1].first, 1U);
    EXPECT_EQ(boards[2].first, 0U);
}

// The bytes "same" come from one named driver and from a replay without a driver, which makes no
// group. The bytes "other" come from al and bo, and from cy, whose replay is taken out below.
TEST(BoardRanking, TheSameBytesFromTwoDriversNotFromOne) {
    std::vector<Attempt> attempts = {
        finished("a/1.rpl", "al", "same", "T", "k", 1),
        finished("a/copy.rpl", "al", "same", "T", "k", 1),
        finished("n.rpl", std::nullopt, "same", "T", "k", 1), // no driver: not looked at
        finished("a/mine.rpl", "al", "other", "T", "k", 1),
        finished("b/mine.rpl", "bo", "other", "T", "k", 1),
        finished("c/mine.rpl", "cy", "other", "T", "k", 1),
    };
    attempts[5].readWhole = false; // not read whole: not looked at
    attempts[5].onBoard = false;
    const std::vector<SharedReplay> shared = replaysFromSeveralDrivers(attempts);
    ASSERT_EQ(shared.size(), 1U);
    // Counts the different drivers, while the list of attempts holds indices in input order: 3 is
    // al's and 4 is bo's.
    EXPECT_EQ(shared[0].drivers, 2U);
    EXPECT_EQ(shared[0].attempts, (std::vector<std::size_t>{3, 4}));
}

// Exclusion is applied before the best time is chosen: al's 100 is passed over and his 300 ranks.
// Drivers left with no other replay go to notRanked, so that they still show on the board.
TEST(BoardRanking, ExcludedReplaysNeverRankAndADriverLeftWithoutOneIsNotRanked) {
    std::vector<Attempt> attempts = {
        finished("a/fast.rpl", "al", "s1", "T", "k", 100), // excluded: a/slow.rpl ranks instead
        finished("a/slow.rpl", "al", "s2", "T", "k", 300),
        finished("b/1.rpl", "bo", "s3", "T", "k", 200), // both of bo's excluded: not ranked
        finished("b/2.rpl", "bo", "s4", "T", "k", 150),
        finished("b/copy.rpl", "bo", "s4", "T", "k", 150),   // a copy: one attempt
        finished("n.rpl", std::nullopt, "s5", "T", "k", 50), // nobody's, excluded
        finished("c/1.rpl", "cy", "s6", "U", "k2", 400),     // a board of excluded ones only
    };
    for (const std::size_t excluded : {0U, 2U, 3U, 4U, 5U, 6U}) {
        attempts[excluded].excluded = true;
    }
    const std::vector<Board> boards = rankBoards(attempts);
    // The board on k2 exists even though its one replay is excluded; an exclusion empties a
    // board's ranking but does not remove the board.
    ASSERT_EQ(boards.size(), 2U);
    ASSERT_EQ(boards[0].entries.size(), 1U);
    EXPECT_EQ(boards[0].entries[0].best, 1U);
    EXPECT_EQ(boards[0].entries[0].rank, 1U); // the excluded take no rank
    // The excluded a/fast.rpl does not count among al's attempts once he has a replay that ranks.
    EXPECT_EQ(boards[0].entries[0].attempts, 1U);
    ASSERT_EQ(boards[0].notRanked.size(), 2U); // by name: "bo", then "n.rpl"
    // The best of bo's excluded replays is the 150 at index 3, not the equal copy at index 4.
    // Order here is by name and not by time, or n.rpl with its 50 would come first.
    EXPECT_EQ(boards[0].notRanked[0].best, 3U);
    // For a driver who is not ranked the excluded replays are what is counted: s3 and s4, with the
    // copy of s4 left out.
    EXPECT_EQ(boards[0].notRanked[0].attempts, 2U);
    EXPECT_EQ(boards[0].notRanked[1].best, 5U);
    EXPECT_TRUE(boards[1].entries.empty());
    ASSERT_EQ(boards[1].notRanked.size(), 1U);
    EXPECT_EQ(boards[1].notRanked[0].best, 6U);
}

// The lead is measured against the time of the next rank: (10000 - 7400) / 10000 is 26.0%, held as
// 260 tenths. The threshold is compared before rounding, which is why 5.01% passes a threshold of
// 5.0% and still reads 50. For 1 and 3 the lead is 2/3, so 667.
TEST(BoardRanking, FarAheadOfTheNextRankOnly) {
    const struct {
        std::vector<std::uint32_t> times;
        std::uint32_t thresholdTenths;
        // One value for each entry of the board, nullopt for an entry that is not marked. Those
        // who tie for first each get the mark.
        std::vector<std::optional<std::uint32_t>> ahead;
    } rows[] = {
        {{7400, 10000, 10100}, 50, {260, std::nullopt, std::nullopt}}, // 26.0%
        {{9500, 10000}, 50, {std::nullopt, std::nullopt}},             // 5.0%: not more
        {{9499, 10000}, 50, {50, std::nullopt}},                       // 5.01%, shown 5.0
        {{9000, 10000}, 0, {std::nullopt, std::nullopt}},              // 0: never
        {{9000, 10000}, 1000, {std::nullopt, std::nullopt}},           // 100%: never
        {{9000, 9000, 10000}, 50, {100, 100, std::nullopt}},           // a tie: the next rank
        {{9000, 9000}, 50, {std::nullopt, std::nullopt}},              // no second rank
        {{9000}, 50, {std::nullopt}},
        {{1, 3}, 50, {667, std::nullopt}}, // rounded to the nearest tenth
    };
    for (const auto& row : rows) {
        std::vector<Attempt> attempts;
        for (std::size_t i = 0; i < row.times.size(); ++i) {
            // Path and bytes are the same in each attempt, yet each gets an entry of its own
            // because there is no driver to gather them under. With one driver's name they would
            // fold into a single entry and no lead could be measured.
            attempts.push_back(finished("x.rpl", std::nullopt, "s", "T", "k", row.times[i]));
        }
        const std::vector<Board> boards = rankBoards(attempts);
        ASSERT_EQ(boards.size(), 1U);
        EXPECT_EQ(farAhead(attempts, boards[0], row.thresholdTenths), row.ahead)
            << row.times.front() << " at " << row.thresholdTenths;
    }
}

// The pairs of attempts share a drive each, d1 to d4, and only the d1 pair is to be reported: it
// alone has two drivers, different bytes and no exclusion. Identical bytes are left to
// replaysFromSeveralDrivers, so the same pair is not reported twice.
TEST(BoardRanking, TheSameDriveUnderOtherBytesFromTwoDrivers) {
    std::vector<Attempt> attempts = {
        finished("a/1.rpl", "al", "bytes1", "T", "k", 1), // al's drive ...
        finished("b/1.rpl", "bo", "bytes2", "T", "k", 1), // ... under bo's car
        finished("a/2.rpl", "al", "bytes3", "T", "k", 2), // one driver, two cars: no group
        finished("a/3.rpl", "al", "bytes4", "T", "k", 2),
        finished("c/1.rpl", "cy", "bytes5", "T", "k", 3), // two drivers, one file: shared only
        finished("d/1.rpl", "di", "bytes5", "T", "k", 3),
        finished("e/1.rpl", "ed", "bytes6", "T", "k", 4), // the other is excluded
        finished("f/1.rpl", "fy", "bytes7", "T", "k", 4),
    };
    // Matched to attempts by index, so a row added above needs its drive added here.
    const std::string_view drives[] = {"d1", "d1", "d2", "d2", "d3", "d3", "d4", "d4"};
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        attempts[i].framesSha256 = drives[i];
    }
    attempts[7].excluded = true;
    const std::vector<SharedReplay> groups = drivesFromSeveralDrivers(attempts);
    ASSERT_EQ(groups.size(), 1U);
    EXPECT_EQ(groups[0].attempts, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(groups[0].drivers, 2U);
    // The two functions split the cases between them: the d3 pair has the same bytes and shows
    // here, not among the drives.
    EXPECT_EQ(replaysFromSeveralDrivers(attempts).size(), 1U); // cy's and di's bytes
    attempts[5].excluded = true;                               // an excluded replay counts for none
    // With di's replay excluded, cy is the only driver left with those bytes, and the group is
    // gone.
    EXPECT_TRUE(replaysFromSeveralDrivers(attempts).empty());
}

// Reasons with a count of zero are not written, but the caller's own words in more are added as
// they stand, "0 with warnings" included. They follow the last reason after a comma, or the
// semicolon directly if there is no reason.
TEST(LeftOff, TheCountInWords) {
    const struct {
        ReplaysAccounted counts;
        std::string_view more;
        std::string_view text;
    } rows[] = {
        {{.replays = 3, .onBoards = 3}, "", "3 replays: 3 on the boards"},
        {{.replays = 1, .onBoards = 0, .notReadWhole = 1},
         "",
         "1 replay: 0 on the boards; 1 could not be read whole"},
        {{.replays = 12,
          .onBoards = 7,
          .notReadWhole = 1,
          .noOfficialTrack = 1,
          .unfinished = 1,
          .excluded = 2},
         "",
         "12 replays: 7 on the boards; 1 could not be read whole, 1 on no official track, 1 "
         "unfinished, 2 excluded"},
        {{.replays = 5, .onBoards = 4, .excluded = 1},
         "0 with warnings, 2 duplicates",
         "5 replays: 4 on the boards; 1 excluded, 0 with warnings, 2 duplicates"},
        {{.replays = 5, .onBoards = 5},
         "1 with warnings, 0 duplicates",
         "5 replays: 5 on the boards; 1 with warnings, 0 duplicates"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(accountedText(row.counts, row.more), row.text);
    }
    // LeftOff::None counts as on the boards, so six calls give 2 + 1 + 1 + 1 + 1. The reasons are
    // counted in another order than the text gives them, which shows that the text keeps its own
    // fixed order.
    ReplaysAccounted counted;
    for (const LeftOff reason : {LeftOff::None, LeftOff::Excluded, LeftOff::Unfinished,
                                 LeftOff::NoOfficialTrack, LeftOff::NotReadWhole, LeftOff::None}) {
        counted.count(reason);
    }
    EXPECT_EQ(accountedText(counted), "6 replays: 2 on the boards; 1 could not be read whole, 1 on "
                                      "no official track, 1 unfinished, 1 excluded");
}

// Records filled by hand, as the listing's workers fill them: a replay inside an archive is
// named by the archive's path and its member's, and its line holds its own record; every output
// of the boards from them, with an exclusion, an unfinished race and marks.
TEST(BoardOutput, RecordsByHandOnTheirBoards) {
    using records::OutputFormat;
    // The track and its block are the same for each record, so the records meet on one board. The
    // time's text holds whole seconds below ten: 500 hundredths become "00:05.00".
    const auto finishedRecord = [](std::string file, std::optional<std::string> member,
                                   std::string sha256, unsigned hundredths) {
        records::ReplayRecord record;
        record.file = std::move(file);
        record.member = std::move(member);
        record.ok = record.fileRead = record.headerRead = true;
        record.sha256 = std::move(sha256);
        record.track = "ALPS";
        record.trackSha256 = std::string(64, 'a');
        record.finished = true;
        record.hundredths = hundredths;
        record.time = "00:0" + std::to_string(hundredths / 100) + ".00";
        record.player = {.carId = "COUN",
                         .car = "Lamborghini Countach",
                         .gear = "auto",
                         .colour = "red",
                         .swatch = 4};
        return record;
    };
    // Times fall from first to last, so neither the order of the input nor its reverse is the
    // order of the ranking once records 3 and 4 drop out. The first and third hold the same bytes
    // under different folders, which gives the shared mark. Later lines change records by index,
    // so their order matters.
    std::vector<records::ReplayRecord> records = {
        finishedRecord("in/bo/1.rpl", std::nullopt, std::string(64, '1'), 500),
        finishedRecord("in/al.zip", "round1/run.rpl", std::string(64, '2'), 400),
        finishedRecord("in/al/copy.rpl", std::nullopt, std::string(64, '1'), 300),
        finishedRecord("in/cy/x.rpl", std::nullopt, std::string(64, '3'), 200),
        finishedRecord("in/dd/y.rpl", std::nullopt, std::string(64, '4'), 100)};
    records[4].finished = false;
    // The mark for warnings is to show the code and not this text.
    records[1].warnings.push_back({.code = "unknown-car", .text = "x"});
    BoardSettings boards{.driver = DriverRule::fromOption("folder").rule};
    // The first line excludes cy's replay with a reason that is shown later; the second matches no
    // record and has to be reported with its file and line number.
    boards.exclusions = {
        readExclusions("in/cy/x.rpl\ttoo fast\nin/no.rpl\tnever\n", "ex.txt").exclusions};
    boards.leftOff = true;
    // Takes the records through the steps of a listing: facts first, then the record's lines, both
    // into one packed string that is added once per record. The caller owns facts, which therefore
    // outlives the boards returned.
    const auto ranked = [&](OutputFormat format, records::CollectedRecords& facts) {
        const records::OutputSettings settings{.format = format};
        for (const records::ReplayRecord& record : records) {
            std::string packed;
            appendBoardFacts(packed, record, FoundAt{}, boards, format == OutputFormat::Table);
            // A table gets no record line; JSON and CSV each fill their own argument of
            // appendBoardLines and leave the other empty.
            const std::string line = format == OutputFormat::Table
                                         ? std::string()
                                         : records::recordLine(record, settings);
            appendBoardLines(packed, format == OutputFormat::Json ? line : "",
                             format == OutputFormat::Csv ? line : "");
            facts.add(packed);
        }
        return std::make_unique<RankedBoards>(facts, boards, records::ShortTrackIds());
    };
    records::CollectedRecords jsonFacts;
    const std::unique_ptr<RankedBoards> json = ranked(OutputFormat::Json, jsonFacts);
    const std::string board = R"({"board":{"track":"ALPS","track_sha256":")" +
                              std::string(64, 'a') + R"(","official":null})";
    std::vector<std::string> lines;
    const std::string out = json->stream(records::OutputSettings{.format = OutputFormat::Json});
    // Cuts the stream into lines and each line before its record, so that the comparison below
    // covers just what the boards add.
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        lines.push_back(line.substr(0, line.find(",\"record\":")));
        at = end + 1;
    }
    // The text itself contains a bracket followed by a quote, which would end a plain raw string;
    // the x in the delimiter prevents that. The senders stand in the order of the records, not by
    // rank.
    const std::string shared =
        R"x({"code":"shared","text":"the same replay was sent by 2 drivers: )x"
        R"x(in/bo/1.rpl (bo), in/al/copy.rpl (al)"})x";
    // Ranks follow 3.00, 4.00 and 5.00 seconds. The lead is (400 - 300) / 400, or 25.0%; cy's 2.00
    // is excluded and dd's 1.00 unfinished, so neither is measured against. An excluded replay
    // gives two lines, one on its board without a rank and one among those left off, while an
    // unfinished one gives the second only.
    const std::vector<std::string> wanted = {
        board + R"(,"rank":1,"driver":"al","attempts":1,"marks":[)" + shared +
            R"(,{"code":"far-ahead","text":"25.0% ahead of the next driver"}],"excluded":null)",
        // The member's driver is the folder that holds its archive, whatever folders it has.
        board + R"(,"rank":2,"driver":"in","attempts":1,"marks":[{"code":"warnings",)"
                R"("text":"warnings: unknown-car"}],"excluded":null)",
        board + R"(,"rank":3,"driver":"bo","attempts":1,"marks":[)" + shared +
            R"(],"excluded":null)",
        board + R"x(,"rank":null,"driver":"cy","attempts":1,"marks":[],"excluded":"too fast")x",
        R"x({"left_off":{"code":"excluded","text":"too fast"},"driver":"cy")x",
        R"x({"left_off":{"code":"unfinished","text":"the race was not finished"},"driver":"dd")x",
    };
    EXPECT_EQ(lines, wanted) << out;
    EXPECT_NE(out.find(R"("record":{"file":"in/al/copy.rpl")"), std::string::npos) << out;
    EXPECT_EQ(json->sharedReplayLines(),
              "vrellix: the same replay was sent by 2 drivers: in/bo/1.rpl (bo), in/al/copy.rpl "
              "(al)\n");
    EXPECT_EQ(json->unmatchedExclusionLines(), "vrellix: ex.txt:2: no replay matches in/no.rpl\n");
    // The ranked al, in and bo, the excluded cy and the unfinished dd add up to the five records.
    const std::vector<ReplaysAccounted> accounted = json->accounted(1);
    ASSERT_EQ(accounted.size(), 1U);
    EXPECT_EQ(accountedText(accounted[0]), "5 replays: 3 on the boards; 1 unfinished, 1 excluded");

    records::CollectedRecords csvFacts;
    const std::string csv = ranked(OutputFormat::Csv, csvFacts)
                                ->stream(records::OutputSettings{.format = OutputFormat::Csv});
    // The boards' columns stand before those of the record, whose names start with record_.
    EXPECT_EQ(csv.substr(0, csv.find(",record_")),
              "board_track,board_track_sha256,board_official,rank,driver,attempts,marks,excluded");
    // Marks are given by their codes, joined by a semicolon so that they stay in one field. The
    // empty field after them is the exclusion.
    EXPECT_NE(csv.find(",1,al,1,shared;far-ahead,,in/al/copy.rpl,"), std::string::npos) << csv;
    // Rank and marks are empty here, and the reason fills the last of the boards' columns.
    EXPECT_NE(csv.find(",,cy,1,,too fast,in/cy/x.rpl,"), std::string::npos) << csv;

    records::CollectedRecords tableFacts;
    const std::string table = ranked(OutputFormat::Table, tableFacts)
                                  ->stream(records::OutputSettings{.format = OutputFormat::Table});
    EXPECT_NE(table.find("in/al/copy.rpl  (shared, far-ahead)\n"), std::string::npos) << table;
    EXPECT_NE(table.find("\nnot ranked:\n-     cy"), std::string::npos) << table;
    EXPECT_NE(table.find("in/cy/x.rpl  (excluded: too fast)\n"), std::string::npos) << table;
    // The replays left off come after an empty line, under a heading with their number. Columns
    // are as wide as their longest value, so "excluded" is padded to the width of "unfinished"
    // before the gap of two spaces.
    EXPECT_NE(table.find("\n\nLEFT OFF  2 replays on no board\nREASON      DRIVER  FILE\n"
                         "excluded    cy      in/cy/x.rpl  (too fast)\n"
                         "unfinished  dd      in/dd/y.rpl  (the race was not finished)\n"),
              std::string::npos)
        << table;
}

} // namespace
} // namespace vrellix::boards
