// The leaderboard's pieces on their own: a driver's name from a path by each form of --driver,
// and the ranking's rules on attempts made by hand (a renamed track, drivers and replays
// without one, the same bytes from one driver and from two).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "boards/board_output.hpp"
#include "boards/board_ranking.hpp"
#include "boards/driver_names.hpp"
#include "boards/name_folding.hpp"

namespace vrellix::boards {
namespace {

struct DriverCase {
    std::string_view form;
    std::string_view path;
    std::optional<std::string_view> driver;
};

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

TEST(DriverNames, EachFormOfDriver) {
    for (const DriverCase& row : DRIVER_CASES) {
        const DriverRule::Made made = DriverRule::fromOption(row.form);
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
    std::string_view form;
    std::string_view file;
    std::optional<std::string_view> member;
    std::size_t walkedFrom;
    std::optional<std::string_view> driver;
};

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

TEST(DriverNames, AliasesFromTheirFileAndTheirProblems) {
    const AliasesRead read = readDriverAliases(
        "# found\tshown\n\nSoren Jensen\tS\xc3\xb8ren Jensen\r\n anna \t Anna Berg \n"
        "anna\tAnna Berg\n",
        "names.txt");
    ASSERT_EQ(read.problem, "");
    DriverRule rule = DriverRule::fromOption("folder").rule;
    rule.setAliases(read.aliases);
    const auto driver = [&rule](std::string_view file) {
        return rule.driverOf(ReplayPlace{.file = file, .member = std::nullopt});
    };
    EXPECT_EQ(driver("in/anna/x.rpl"), "Anna Berg");
    EXPECT_EQ(driver("in/Soren Jensen/x.rpl"), "S\xc3\xb8ren Jensen");
    EXPECT_EQ(driver("in/ANNA/x.rpl"), "ANNA"); // by exact bytes
    for (const auto& [text, said] : {std::pair{"a b\n", "names.txt:1: no TAB"},
                                     std::pair{"#\n\ta\n", "names.txt:2: an empty name"},
                                     std::pair{"a\tb\na\tc\n", "names.txt:2: 'a' is given as"}}) {
        EXPECT_EQ(readDriverAliases(text, "names.txt").problem.rfind(said, 0), 0U) << text;
    }
}

TEST(NameFolding, PairsOfNamesEqualButForCaseOrAccents) {
    const std::vector<std::string_view> names = {
        "Anna", "Jose Garcia", "Jos\u00e9 Garc\u00eda", "S\xc3\xb8ren", "Soren", "anna",
        "bert", "\xff"};
    const auto pairs = similarNames(names);
    const std::vector<std::pair<std::string_view, std::string_view>> expected = {
        {"Anna", "anna"}, {"Jose Garcia", "Jos\u00e9 Garc\u00eda"}};
    EXPECT_EQ(pairs, expected); // ø is a letter of its own, not o with a mark
}

TEST(DriverNames, BadFormsAreProblems) {
    for (const std::string_view form : {"", "folders", "/", "/(x/", "/[a-/", "/x/", "x/"}) {
        EXPECT_NE(DriverRule::fromOption(form).problem, "") << form;
    }
    if (driverPatternsAvailable()) {
        EXPECT_NE(DriverRule::fromOption("/(x/").problem.find("offset 2"), std::string::npos);
    }
}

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
                   .hundredths = hundredths};
}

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
    EXPECT_EQ(boards[0].first, 5U); // ALPHA before ZED, the name of the block's first replay
    ASSERT_EQ(boards[1].entries.size(), 3U);
    const auto entry = [&](std::size_t place) {
        const RankedEntry& ranked = boards[1].entries[place];
        return std::make_tuple(ranked.rank, std::string(attempts[ranked.best].path),
                               ranked.attempts);
    };
    // Equal times by driver, or by path without one: "al" before "z.rpl".
    EXPECT_EQ(entry(0), std::make_tuple(1U, std::string("a/1.rpl"), 2U));
    EXPECT_EQ(entry(1), std::make_tuple(1U, std::string("z.rpl"), 1U));
    EXPECT_EQ(entry(2), std::make_tuple(3U, std::string("b/2.rpl"), 1U));
}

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
    EXPECT_EQ(shared[0].drivers, 2U);
    EXPECT_EQ(shared[0].attempts, (std::vector<std::size_t>{3, 4}));
}

// Records filled by hand, as the listing's workers fill them: a replay inside an archive is
// named by the archive's path and its member's, and its line holds its own record.
TEST(BoardOutput, RecordsByHandOnTheirBoards) {
    using records::OutputFormat;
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
    const std::vector<records::ReplayRecord> records = {
        finishedRecord("in/bo/1.rpl", std::nullopt, std::string(64, '1'), 500),
        finishedRecord("in/al.zip", "round1/run.rpl", std::string(64, '2'), 400),
        finishedRecord("in/al/copy.rpl", std::nullopt, std::string(64, '1'), 300)};
    BoardSettings boards{.driver = DriverRule::fromOption("folder").rule};
    const records::OutputSettings settings{.format = OutputFormat::Json};
    records::CollectedRecords facts;
    for (const records::ReplayRecord& record : records) {
        std::string packed;
        appendBoardFacts(packed, record, FoundAt{}, boards, settings);
        appendBoardLine(packed, records::recordLine(record, settings));
        facts.add(packed);
    }
    const RankedBoards ranked(facts, boards, records::ShortTrackIds());
    const std::string board = R"({"board":{"track":"ALPS","track_sha256":")" +
                              std::string(64, 'a') + R"(","official":null})";
    const std::string out = ranked.stream(settings);
    EXPECT_EQ(out.substr(0, out.find("\"record\"")),
              board + R"(,"rank":1,"driver":"al","attempts":1,)");
    EXPECT_NE(out.find(R"("record":{"file":"in/al/copy.rpl")"), std::string::npos) << out;
    // The member's driver is the folder that holds its archive, whatever folders it has inside.
    EXPECT_NE(out.find(R"("rank":2,"driver":"in","attempts":1,"record":{"file":"in/al.zip")"),
              std::string::npos)
        << out;
    EXPECT_EQ(ranked.sharedReplayLines(),
              "vrellix: the same replay was sent by 2 drivers: in/bo/1.rpl (bo), in/al/copy.rpl "
              "(al)\n");
}

} // namespace
} // namespace vrellix::boards
