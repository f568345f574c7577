// Track extraction through the real binary: the names, the bytes written, the overwrite rule,
// the replay left untouched, and the failures with their error numbers.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>
#include <sys/mount.h>

#include "support/console_texts.hpp"
#include "support/replay_builder.hpp"
#include "support/tool_run.hpp"

namespace vrellix::testing {
namespace {

constexpr std::string_view REPORT_END = "No opponent!\r\n\r\n"; // the replays here have none

// Placed in a target before a run. Reading these four bytes back shows the file was left alone;
// reading the track block shows it was replaced.
const std::vector<std::uint8_t> OLD_CONTENT = {'o', 'l', 'd', 0xFF};

// Gives every test a replay named race.rpl and, once the test is over, checks that the tool
// neither changed it nor left a temporary file.
class TrackTest : public ::testing::Test {
protected:
    TemporaryDirectory directory;
    // The bytes TearDown expects to find in race.rpl. A test that writes another replay under that
    // name must assign them here as well, or the final check fails.
    std::vector<std::uint8_t> replay = ReplayBuilder().bytes(); // track ROAD1, 26-byte header

    void SetUp() override { writeFile(directory / "race.rpl", replay); }
    // GoogleTest calls this after a failed assertion or a skip in the test body too, so these two
    // checks cover every path through a test.
    void TearDown() override {
        EXPECT_EQ(readFile(directory / "race.rpl"), replay) << "replay changed";
        // Recursive, because some tests write tracks into subdirectories.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(directory.path())) {
            EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp"))
                << "left behind: " << entry.path();
        }
    }

    // Takes the words by value because it puts the replay's name in front: run({"-t"}) starts the
    // tool with "race.rpl -t".
    ToolResult run(std::vector<std::string> words, bool unprivileged = false) {
        words.insert(words.begin(), "race.rpl");
        return runTool(words, {.directory = directory.path(), .unprivileged = unprivileged});
    }

    // The line after the report, and nothing after it but the colour reset.
    static std::string resultLine(const ToolResult& result) {
        const std::size_t end = result.console.rfind(REPORT_END);
        // A text no expectation uses, so a run that never drew its report cannot pass for one that
        // merely has no result line, which gives "".
        if (end == std::string::npos) {
            return "<no report>";
        }
        std::string rest = result.console.substr(end + REPORT_END.size());
        // Removes the closing reset so that callers can compare with the bare constants CREATED,
        // EXISTS and WOULD_REPLACE.
        if (rest.ends_with(DEFAULT_COLOURS)) {
            rest.resize(rest.size() - DEFAULT_COLOURS.size());
        }
        return rest;
    }

    static void expectFailure(const ToolResult& result, int errorNumber) {
        EXPECT_TRUE(isFailureLine(result.standardOutput, errorNumber)) << result.standardOutput;
        EXPECT_EQ(result.exitCode, errorNumber);
        // This also requires the report itself: the failure of an extraction comes after the
        // report has been drawn.
        EXPECT_EQ(resultLine(result), "") << "a failure draws no result line";
    }
};

TEST_F(TrackTest, CopiesTheBlockOfEitherLayout) {
    struct LayoutCase {
        HeaderLayout layout;
        std::size_t offset;
    };
    for (const LayoutCase row :
         {LayoutCase{HeaderLayout::Header24, 24}, LayoutCase{HeaderLayout::Header26, 26}}) {
        ReplayBuilder builder;
        builder.layout = row.layout;
        builder.finished = true;
        // Stored in the member, not in a local, so that TearDown compares with the replay of the
        // last pass.
        replay = builder.bytes();
        writeFile(directory / "race.rpl", replay);
        // Clears the track of the previous pass, which would otherwise make this run answer
        // EXISTS, as -o is not given. On the first pass there is nothing to remove, and that is no
        // error.
        std::filesystem::remove(directory / "ROAD1.trk");

        const ToolResult result = run({"-t"});
        EXPECT_EQ(resultLine(result), CREATED);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.exitCode, 0);
        // Read back from the replay itself at the layout's offset, not from the builder.
        const auto blockStart = replay.begin() + static_cast<long>(row.offset);
        // For the short header this is the TRACK_BLOCK_SIZE bytes from offset 24, for the other
        // those from offset 26. An extraction that ignored the layout would be two bytes off in
        // one of the passes.
        EXPECT_EQ(readFile(directory / "ROAD1.trk"),
                  std::vector<std::uint8_t>(blockStart, blockStart + TRACK_BLOCK_SIZE))
            << row.offset;
    }
}

TEST_F(TrackTest, NamesTheFile) {
    // Has to exist beforehand, since the tool does not create missing directories.
    std::filesystem::create_directory(directory / "sub");
    struct NameCase {
        std::vector<std::string> words;
        std::string file;
    };
    // ".trk" is added when the last part of the name has no dot: "mine" becomes mine.trk, while
    // my.track stays as it is. A -tn with nothing after it gives an empty name, hence ".trk", and
    // the word after -tn is a name even if it looks like an option.
    const NameCase rows[] = {
        {{"-t"}, "ROAD1.trk"},
        {{"-tn", "mine", "-t"}, "mine.trk"},
        {{"-t", "-tn", "my.track"}, "my.track"},
        {{"-t", "-tn", "sub/deep"}, "sub/deep.trk"},
        {{"-t", "-tn", "./sub/deeper"}, "sub/deeper.trk"}, // a "." on the way changes nothing
        {{"-t", "-tn"}, ".trk"},
        {{"-t", "-tn", "-o"}, "-o.trk"},
    };
    for (const NameCase& row : rows) {
        const ToolResult result = run(row.words);
        EXPECT_EQ(resultLine(result), CREATED) << row.file;
        EXPECT_EQ(readFile(directory / row.file), ReplayBuilder::trackBlock()) << row.file;
    }
}

TEST_F(TrackTest, TrackNamesCannotChooseAPath) {
    ReplayBuilder builder;
    // The slash would lead into a directory if it were used as it is. It becomes "_", and the two
    // control characters become the glyphs the console shows for them.
    builder.trackName = "a/b\x1b\n";
    replay = builder.bytes();
    writeFile(directory / "race.rpl", replay);
    // With this directory in place, an unchanged slash would succeed and put the file inside it,
    // so the check for emptiness below can catch that.
    std::filesystem::create_directory(directory / "a");

    EXPECT_EQ(resultLine(run({"-t"})), CREATED);
    EXPECT_EQ(readFile(directory / "a_b\u2190\u25D9.trk"), ReplayBuilder::trackBlock());
    EXPECT_TRUE(std::filesystem::is_empty(directory / "a"));
}

TEST_F(TrackTest, OptionsWithoutDashTDoNothing) {
    writeFile(directory / "ROAD1.trk", OLD_CONTENT);
    // A name without -t and -o without -t: neither asks for an extraction, so the report ends with
    // no result line and the exit code stays 0.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"-tn", "x"}, std::vector<std::string>{"-o"}}) {
        const ToolResult result = run(words);
        EXPECT_EQ(resultLine(result), "");
        EXPECT_EQ(result.exitCode, 0);
    }
    EXPECT_FALSE(std::filesystem::exists(directory / "x.trk"));
    EXPECT_EQ(readFile(directory / "ROAD1.trk"), OLD_CONTENT);
}

TEST_F(TrackTest, ExistingFilesAreReplacedOnlyWithDashO) {
    writeFile(directory / "ROAD1.trk", OLD_CONTENT);
    EXPECT_EQ(resultLine(run({"-t"})), EXISTS);
    EXPECT_EQ(readFile(directory / "ROAD1.trk"), OLD_CONTENT);

    // A link counts as taken, even one that leads nowhere; neither it nor its target changes.
    std::filesystem::create_symlink("nowhere.trk", directory / "dangling.trk");
    std::filesystem::create_symlink("ROAD1.trk", directory / "link.trk");
    EXPECT_EQ(resultLine(run({"-t", "-tn", "dangling"})), EXISTS);
    EXPECT_EQ(resultLine(run({"-t", "-tn", "link"})), EXISTS);
    // exists() follows links, so it would be true if the tool had written through the dangling
    // one.
    EXPECT_FALSE(std::filesystem::exists(directory / "nowhere.trk"));
    EXPECT_EQ(readFile(directory / "ROAD1.trk"), OLD_CONTENT);

    // Here -o comes before -t, while other tests put it after: the order of the two does not
    // matter.
    const ToolResult replaced = run({"-o", "-t"});
    EXPECT_EQ(resultLine(replaced), CREATED);
    EXPECT_EQ(replaced.exitCode, 0);
    EXPECT_EQ(readFile(directory / "ROAD1.trk"), ReplayBuilder::trackBlock());

    // "-t -tn -o": the word after -tn is the name and also counts as -o.
    writeFile(directory / "-o.trk", OLD_CONTENT);
    EXPECT_EQ(resultLine(run({"-t", "-tn", "-o"})), CREATED);
    EXPECT_EQ(readFile(directory / "-o.trk"), ReplayBuilder::trackBlock());
}

TEST_F(TrackTest, NeverReplacesTheReplay) {
    // A hard link is the same file under another name with no link to follow, so comparing paths
    // could not reveal it.
    std::filesystem::create_hard_link(directory / "race.rpl", directory / "hard.trk");
    std::filesystem::create_symlink("race.rpl", directory / "soft.trk");
    // All four names contain a dot, so no extension is added and each leads to the replay itself.
    for (const std::string name : {"race.rpl", "hard.trk", "soft.trk", "./race.rpl"}) {
        const ToolResult result = run({"-t", "-tn", name, "-o"});
        // -o is given, so an existing target is no obstacle in itself; the refusal comes from the
        // target being the replay. It counts as an answer and not as a failure, hence exit code 0
        // and empty standard output.
        EXPECT_EQ(resultLine(result), WOULD_REPLACE) << name;
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.standardOutput, "");
    }
}

TEST_F(TrackTest, LongNamesAreUsedWhole) {
    // Cut to 79 characters, either name would lose its end and name another file.
    const std::string replayWord(100, 'r');
    const std::string trackWord(90, 't');
    writeFile(directory / (replayWord + ".rpl"), replay);
    // Calls runTool directly because the fixture's run() would put race.rpl in front of the long
    // replay name.
    const ToolResult result =
        runTool({replayWord, "-t", "-tn", trackWord}, {.directory = directory.path()});
    EXPECT_EQ(resultLine(result), CREATED);
    EXPECT_EQ(readFile(directory / (trackWord + ".trk")), ReplayBuilder::trackBlock());
}

TEST_F(TrackTest, NeverReplacesAReplayItMayNotWrite) {
    std::filesystem::permissions(directory / "race.rpl", std::filesystem::perms(0444));
    if (const auto why = whyPermissionsCannotBeTested(directory / "race.rpl", W_OK)) {
        GTEST_SKIP() << *why;
    }
    const ToolResult result = run({"-t", "-tn", "race.rpl", "-o"}, true);
    // The answer is the refusal and not error 13, so the replay is recognised even where writing
    // to it would be denied.
    EXPECT_EQ(resultLine(result), WOULD_REPLACE);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.exitCode, 0);
}

TEST_F(TrackTest, ReplayEndingInsideItsBlockLeavesNoTrackFile) {
    ReplayBuilder builder;
    builder.frameCount = 3; // too few frames for the finish test to read past the header
    replay = builder.bytes();
    // The whole 26-byte header and the first 1000 bytes of the block: enough for the report, too
    // little for the track.
    replay.resize(26 + 1000);
    writeFile(directory / "race.rpl", replay);

    expectFailure(run({"-t"}), 100);
    EXPECT_FALSE(std::filesystem::exists(directory / "ROAD1.trk")) << "a broken track was left";
    // The same failure with a track already in place: -o must not cost the old file when the new
    // bytes cannot be read in full.
    writeFile(directory / "ROAD1.trk", OLD_CONTENT);
    expectFailure(run({"-t", "-o"}), 100);
    EXPECT_EQ(readFile(directory / "ROAD1.trk"), OLD_CONTENT);
}

TEST_F(TrackTest, FailuresOfTheTrackFile) {
    std::filesystem::create_directory(directory / "ROAD1.trk");
    // Every write to /dev/full fails for lack of space, which gives a full disk without having to
    // fill one.
    std::filesystem::create_symlink("/dev/full", directory / "full.trk");
    struct FailureCase {
        std::vector<std::string> words;
        int errorNumber;
    };
    // 2 and 21 are the errno values for a missing path and for a directory. The full device is
    // reported as 101, the number a full file system gives as well.
    const FailureCase rows[] = {
        {{"-t", "-tn", "missing/new"}, 2},
        {{"-t"}, 21}, // a directory counts as absent, and cannot be created over
        {{"-t", "-o"}, 21},
        {{"-t", "-tn", "sub/"}, 21}, // named as a directory
        {{"-t", "-tn", "sub/", "-o"}, 21},
        {{"-t", "-tn", "full", "-o"}, 101}, // a device, through a link, is written in place
    };
    for (const FailureCase& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.words));
        expectFailure(run(row.words), row.errorNumber);
    }
    EXPECT_TRUE(std::filesystem::is_directory(directory / "ROAD1.trk"));
    EXPECT_FALSE(std::filesystem::exists(directory / "missing"));
    EXPECT_FALSE(std::filesystem::exists(directory / "sub"));
    // Still a link, so the tool wrote to the device and did not put a regular file in the link's
    // place.
    EXPECT_TRUE(std::filesystem::is_symlink(directory / "full.trk"));
}

TEST_F(TrackTest, ReplacingGoesThroughLinksAndKeepsThePermissions) {
    writeFile(directory / "ROAD1.trk", OLD_CONTENT);
    // Under the common umask of 022 a newly created file would have 0640's group bits but also be
    // readable by others, so a replacement that lost the old permissions would show.
    std::filesystem::permissions(directory / "ROAD1.trk", std::filesystem::perms(0640));
    std::filesystem::create_symlink("ROAD1.trk", directory / "link.trk");

    const ToolResult result = run({"-t", "-tn", "link", "-o"});
    EXPECT_EQ(resultLine(result), CREATED);
    EXPECT_TRUE(std::filesystem::is_symlink(directory / "link.trk")) << "the link was replaced";
    EXPECT_EQ(readFile(directory / "ROAD1.trk"), ReplayBuilder::trackBlock());
    EXPECT_EQ(std::filesystem::status(directory / "ROAD1.trk").permissions(),
              std::filesystem::perms(0640));

    // A link to nowhere is written through as well: its target is created.
    std::filesystem::create_symlink("made.trk", directory / "dangling.trk");
    EXPECT_EQ(resultLine(run({"-t", "-tn", "dangling", "-o"})), CREATED);
    // The target is relative, so it is created beside the link, in the link's own directory.
    EXPECT_EQ(readFile(directory / "made.trk"), ReplayBuilder::trackBlock());
    EXPECT_TRUE(std::filesystem::is_symlink(directory / "dangling.trk"));
}

TEST_F(TrackTest, AFullDiskLeavesNothingNewAndNothingChanged) {
    std::filesystem::create_directory(directory / "small");
    // The mount needs root, and size=4k caps what the file system can hold, so a track block finds
    // no room in it.
    if (::mount("vrellix-test", (directory / "small").c_str(), "tmpfs", 0, "size=4k") != 0) {
        GTEST_SKIP() << "cannot mount a small file system here (needs root): "
                     << std::strerror(errno);
    }
    writeFile(directory / "small" / "ROAD1.trk", OLD_CONTENT);
    std::vector<std::uint8_t> filler(4096 - OLD_CONTENT.size(), 'x');
    std::ofstream(directory / "small" / "filler", std::ios::binary)
        .write(reinterpret_cast<const char*>(filler.data()), static_cast<long>(filler.size()));
    // Results are gathered first and judged only after the unmount: a failed check cannot leave
    // the file system mounted, and the directory can be removed. What lies in a tmpfs is lost when
    // it is unmounted, so it has to be read before that.
    const ToolResult created = run({"-t", "-tn", "small/new"});
    const ToolResult replaced = run({"-t", "-tn", "small/ROAD1", "-o"});
    const bool newExists = std::filesystem::exists(directory / "small" / "new.trk");
    const auto old = readFile(directory / "small" / "ROAD1.trk");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(directory / "small")) {
        left.push_back(entry.path().filename().string());
    }
    ::umount((directory / "small").c_str());
    expectFailure(created, 101);
    expectFailure(replaced, 101);
    EXPECT_FALSE(newExists);
    EXPECT_EQ(old, OLD_CONTENT);
    // Directory entries come in no fixed order. Sorting by bytes puts the capital R before the
    // small f.
    std::sort(left.begin(), left.end());
    // An exact list, so neither a partial new.trk nor a temporary file may remain. TearDown could
    // not find one here, because the file system is gone by then.
    EXPECT_EQ(left, (std::vector<std::string>{"ROAD1.trk", "filler"}));
}

TEST_F(TrackTest, ReadOnlyTrackFileWithDashO) {
    writeFile(directory / "ROAD1.trk", OLD_CONTENT);
    std::filesystem::permissions(directory / "ROAD1.trk", std::filesystem::perms(0444));
    if (const auto why = whyPermissionsCannotBeTested(directory / "ROAD1.trk", W_OK)) {
        GTEST_SKIP() << *why;
    }
    // -o permits replacing a file but does not override its permissions. The directory is
    // writable, so a rename over the track would have succeeded; the tool has to respect the
    // file's own mode.
    expectFailure(run({"-t", "-o"}, true), 13);
    EXPECT_EQ(readFile(directory / "ROAD1.trk"), OLD_CONTENT);
}

TEST_F(TrackTest, ReadOnlyFileSystem) {
    std::filesystem::create_directory(directory / "ro");
    // Mounted read-only from the start, so the file system is empty and creating the track is what
    // must fail.
    if (::mount("vrellix-test", (directory / "ro").c_str(), "tmpfs", MS_RDONLY, nullptr) != 0) {
        GTEST_SKIP() << "cannot mount a read-only file system here (needs root): "
                     << std::strerror(errno);
    }
    const ToolResult result = run({"-t", "-tn", "ro/new"});
    ::umount((directory / "ro").c_str());
    // The tool reports its own number 150 here, not the errno value 30 that Linux uses for a
    // read-only file system.
    expectFailure(result, 150);
}

} // namespace
} // namespace vrellix::testing
