// An exclusion file read into its list: each form of a good line and the place it keeps, each
// way a line can be wrong named at its place; and the matcher: by digest, by path and by an
// archive's member, the first line that names a replay, and the lines that named none.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "boards/exclusions.hpp"

namespace vrellix::boards {
namespace {

// Feeds small exclusion lists as text to readExclusions and compares each entry's kind, key,
// reason and place, or the single problem that replaces the list. The read list then goes to an
// ExclusionMatcher, which is asked about one replay after another and remembers which entries
// matched, so unmatched() means something only after those queries. makeExclusion builds the same
// kind of entry without a line of text, and unmatchedExclusionLine turns an entry into the message
// for the console. SHA_A and SHA_B serve as digest keys throughout.
const std::string SHA_A(64, 'a');
// 63 letters and one decimal digit make up the 64 hex digits that a digest key needs.
const std::string SHA_B = std::string(63, 'b') + "0";

TEST(Exclusions, EachFormOfAGoodLineWithItsPlace) {
    // The byte order mark has to be skipped, or the first line would not start with '#' and would
    // fail for want of a TAB. Blank and comment lines give no entry but still count, so the first
    // entry is at out.txt:3 and the member's line, after a blank and a comment, at out.txt:7.
    const std::string text = "\xEF\xBB\xBF# checked by the stewards\n"
                             "\n"
                             "entries/anna/alps.rpl\tsame drive as bob's\r\n" +
                             std::string(64, 'A') + "\t  time far ahead  \n" +
                             "   \n"
                             "#entries/old.rpl\tno longer\n"
                             "entries/pack.zip \u00bb round1/carl.rpl\tsent twice\n"
                             " spaced name .rpl\treason\twith a TAB\n"
                             "J\xFCrgen.rpl\tbytes that are no UTF-8"; // no line end at the end
    const ExclusionsRead read = readExclusions(text, "out.txt");
    ASSERT_EQ(read.problem, "");
    struct Wanted {
        Exclusion::Key kind;
        std::string key, reason, place;
    };
    // Only the first TAB divides a line, so "reason\twith a TAB" keeps its own. The reason loses
    // the blanks around it and the carriage return, while a path keeps its leading space and its
    // bytes as they are. A digest is folded to lower case: 64 times 'A' becomes SHA_A.
    const Wanted wanted[] = {
        {Exclusion::Key::Path, "entries/anna/alps.rpl", "same drive as bob's", "out.txt:3"},
        {Exclusion::Key::Sha256, SHA_A, "time far ahead", "out.txt:4"},
        {Exclusion::Key::Path, "entries/pack.zip \u00bb round1/carl.rpl", "sent twice",
         "out.txt:7"},
        {Exclusion::Key::Path, " spaced name .rpl", "reason\twith a TAB", "out.txt:8"},
        {Exclusion::Key::Path, "J\xFCrgen.rpl", "bytes that are no UTF-8", "out.txt:9"},
    };
    // Stops the test on a wrong count, since the loop would otherwise index past the end of the
    // list.
    ASSERT_EQ(read.exclusions.size(), std::size(wanted));
    for (std::size_t i = 0; i < std::size(wanted); ++i) {
        const Exclusion& got = read.exclusions[i];
        EXPECT_EQ(got.kind, wanted[i].kind) << i;
        EXPECT_EQ(got.key, wanted[i].key) << i;
        EXPECT_EQ(got.reason, wanted[i].reason) << i;
        EXPECT_EQ(got.place, wanted[i].place) << i;
    }
    // A text without entries is a valid list, not a problem.
    EXPECT_TRUE(readExclusions("", "empty.txt").exclusions.empty());
    EXPECT_EQ(readExclusions("# nothing\n\n", "empty.txt").problem, "");
}

TEST(Exclusions, EachWrongLineIsAProblemAtItsPlace) {
    const struct {
        std::string line;
        std::string problem;
    } rows[] = {
        {"entries/anna.rpl too fast", "x.txt:2: no TAB between the replay and the reason"},
        {"entries/anna.rpl\t", "x.txt:2: no reason after the TAB"},
        {"entries/anna.rpl\t \t ", "x.txt:2: no reason after the TAB"},
        {"\ttoo fast", "x.txt:2: '' is neither a SHA-256 of 64 hex digits nor a replay's path: "
                       "no replay before the TAB"},
        {std::string("a") + '\0' + "b.rpl\tzero",
         std::string("x.txt:2: 'a") + '\0' +
             "b.rpl' is neither a SHA-256 of 64 hex digits nor a replay's path: a zero byte, "
             "which no path holds"},
        {"\u00bb m.rpl\tx", ""}, // no separator of spaces: a name like any other
        {" \u00bb m.rpl\tx", "x.txt:2: ' \u00bb m.rpl' is neither a SHA-256 of 64 hex digits nor "
                             "a replay's path: an archive's member without the archive or "
                             "without the member"},
        {"pack.zip \u00bb \tx", "x.txt:2: 'pack.zip \u00bb ' is neither a SHA-256 of 64 hex "
                                "digits nor a replay's path: an archive's member without the "
                                "archive or without the member"},
    };
    // The row's line always stands second, between a good line and one without a TAB, so its
    // problem is named at x.txt:2.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        // A good line before it, and one after it that is never read.
        const ExclusionsRead read =
            readExclusions(SHA_A + "\tfirst\n" + row.line + "\nno tab here\n", "x.txt");
        // A row without a problem holds a good line, so reading goes on and stops at the third
        // line instead. This proves the row was accepted, which an empty list alone could not
        // show.
        if (row.problem.empty()) {
            EXPECT_EQ(read.problem, "x.txt:3: no TAB between the replay and the reason");
        } else {
            EXPECT_EQ(read.problem, row.problem);
        }
        // One wrong line voids the whole list: even the good first entry is not handed out.
        EXPECT_TRUE(read.exclusions.empty());
    }
}

TEST(Exclusions, TheFirstLineThatNamesAReplayAndTheLinesThatNamedNone) {
    const ExclusionsRead read =
        readExclusions(SHA_A +
                           "\tby digest\n"
                           "entries/bob/alps.rpl\tby path\n"
                           "pack.zip \u00bb round1/carl.rpl\tby member\n"
                           "entries/anna/alps.rpl\tthe digest's replay, again by path\n"
                           "J\xFCrgen.rpl\tby its bytes\n"
                           "J\uFFFDrgen.rpl\tas the record shows it\n"
                           "entries/never.rpl\tnamed no replay\n" +
                           SHA_B + "\tnor this digest\n" + SHA_A + "\tthe same digest again\n",
                       "out.txt");
    ASSERT_EQ(read.problem, "");
    // Matches pile up in this one matcher over all the queries below, so adding or removing a
    // query can change what unmatched() returns at the end.
    ExclusionMatcher matcher(read.exclusions);
    const auto reason = [&matcher](std::optional<std::string_view> sha256, std::string_view file,
                                   const std::optional<std::string>& member = std::nullopt) {
        // A null pointer means that no entry names the replay; it becomes "-", which is no reason
        // in this list.
        const Exclusion* found = matcher.excluding(sha256, file, member);
        return found != nullptr ? found->reason : std::string("-");
    };
    const std::string other(64, 'c');
    EXPECT_EQ(reason(other, "entries/carl/alps.rpl"), "-");
    EXPECT_EQ(reason(SHA_A, "entries/anna/alps.rpl"), "by digest"); // the first of three
    EXPECT_EQ(reason(SHA_A, "entries/anna/copy.rpl"), "by digest");
    EXPECT_EQ(reason(other, "entries/bob/alps.rpl"), "by path");
    EXPECT_EQ(reason(std::nullopt, "entries/bob/alps.rpl"), "by path"); // a file not read
    // The archive and its member are compared as one name, joined by the spaced separator. Neither
    // half alone matches, as the next two queries show.
    EXPECT_EQ(reason(other, "pack.zip", "round1/carl.rpl"), "by member");
    EXPECT_EQ(reason(other, "pack.zip"), "-");
    EXPECT_EQ(reason(other, "round1/carl.rpl"), "-");
    EXPECT_EQ(reason(other, "J\xFCrgen.rpl"), "by its bytes");
    EXPECT_EQ(reason(other, "J\xFErgen.rpl"), "as the record shows it");
    EXPECT_EQ(reason(std::string(64, 'A'), "a.rpl"), "-"); // records hold lower case
    std::vector<std::string> none;
    for (const Exclusion* exclusion : matcher.unmatched()) {
        none.push_back(unmatchedExclusionLine(*exclusion));
    }
    EXPECT_EQ(none,
              (std::vector<std::string>{"vrellix: out.txt:7: no replay matches entries/never.rpl\n",
                                        "vrellix: out.txt:8: no replay matches " + SHA_B + "\n"}));
}

// An exclusion given elsewhere (a season's round) by its key's kind: checked as a line would be.
TEST(Exclusions, MadeOneByOneWithTheProblemsOfALine) {
    using Key = Exclusion::Key;
    // The caller states the kind, so a path given as a digest is an error here, whereas in a list
    // it would simply be read as a path. The problems carry no place in front, unlike those of a
    // list.
    const struct {
        Key kind;
        std::string key, reason, madeKey, problem;
    } rows[] = {
        {Key::Sha256, std::string(64, 'A'), " late ", SHA_A, ""},
        {Key::Path, "in/pack.zip \u00bb a.rpl", "twice", "in/pack.zip \u00bb a.rpl", ""},
        {Key::Sha256, "entries/a.rpl", "x", "", "'entries/a.rpl' is no SHA-256 of 64 hex digits"},
        {Key::Sha256, std::string(63, 'a'), "x", "",
         "'" + std::string(63, 'a') + "' is no SHA-256 of 64 hex digits"},
        {Key::Path, "", "x", "", "an empty path names no replay"},
        {Key::Path, " \u00bb a.rpl", "x", "",
         "' \u00bb a.rpl' is no replay's path: an archive's member without the archive or "
         "without the member"},
        {Key::Path, "a.rpl", "  ", "", "no reason for the exclusion"},
    };
    for (const auto& row : rows) {
        const ExclusionMade made = makeExclusion(row.kind, row.key, row.reason, "s.toml:4:3");
        EXPECT_EQ(made.problem, row.problem) << row.key;
        if (row.problem.empty()) {
            EXPECT_EQ(made.exclusion.key, row.madeKey);
            // " late " is the only good row whose reason has blanks to trim.
            EXPECT_EQ(made.exclusion.reason,
                      std::string(row.reason == " late " ? "late" : row.reason));
            EXPECT_EQ(made.exclusion.place, "s.toml:4:3");
        }
    }
}

TEST(Exclusions, TheLineOfAnExclusionThatMatchedNothingCannotSteerATerminal) {
    // The key holds a screen-clearing escape sequence and a right-to-left override, and the place
    // a line feed, since a file name can contain one. Both parts must be made visible: ESC becomes
    // an arrow, the override is spelled out as <U+202E>, and the line feed becomes a glyph,
    // leaving one real line end.
    const Exclusion hostile{.kind = Exclusion::Key::Path,
                            .key = "a\x1b[2J\u202Eb.rpl",
                            .reason = "x",
                            .place = "list\n.txt:3"};
    EXPECT_EQ(unmatchedExclusionLine(hostile),
              "vrellix: list\u25D9.txt:3: no replay matches a\u2190[2J<U+202E>b.rpl\n");
}

} // namespace
} // namespace vrellix::boards
