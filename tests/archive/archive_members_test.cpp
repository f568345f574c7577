// The archive reader on archives made by libarchive's writer and by 7-Zip: which members get a
// record and what it holds, in every format and through every way of reading (a seekable file,
// a pipe, after first bytes the caller has read), and the hostile ones: oversized, encrypted,
// cut short, damaged, a failing disk, a header too large to hold.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "archive/archive_members.hpp"
#include "replay/replay_decoder.hpp"
#include "support/archive_builder.hpp"
#include "support/memory_archive_source.hpp"
#include "support/replay_builder.hpp"
#include "system/tool_errors.hpp"

namespace vrellix::testing {
namespace {

using archive::ArchiveKind;
using archive::MemberRecord;
using archive::MemberRules;

using Bytes = std::vector<std::uint8_t>;

// A record as the tests compare it.
struct Outcome {
    std::optional<std::string> member;
    std::optional<int> error;
    std::optional<std::uint64_t> size;
    Bytes bytes;

    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << "{" << (outcome.member ? '"' + *outcome.member + '"' : "(archive)") << " error "
         << (outcome.error ? std::to_string(*outcome.error) : "none") << " size "
         << (outcome.size ? std::to_string(*outcome.size) : "none") << " bytes "
         << outcome.bytes.size() << "}";
}

Outcome whole(std::string member, const Bytes& bytes) {
    return {
        .member = std::move(member), .error = std::nullopt, .size = bytes.size(), .bytes = bytes};
}

Outcome failed(std::optional<std::string> member, int error,
               std::optional<std::uint64_t> size = std::nullopt) {
    return {.member = std::move(member), .error = error, .size = size, .bytes = {}};
}

class Collect final : public archive::MemberVisitor {
public:
    bool take(const MemberRecord& record) override {
        outcomes.push_back(Outcome{.member = record.member,
                                   .error = record.errorNumber,
                                   .size = record.size,
                                   .bytes = Bytes(record.bytes.begin(), record.bytes.end())});
        interrupted = interrupted || record.interrupted;
        return true;
    }
    std::vector<Outcome> outcomes;
    bool interrupted = false;
};

// How the caller hands the archive over.
enum class Way { SeekableFile, Pipe, AfterFirstBytes };

constexpr Way WAYS[] = {Way::SeekableFile, Way::Pipe, Way::AfterFirstBytes};

const char* wayName(Way way) {
    return way == Way::SeekableFile ? "seekable" : way == Way::Pipe ? "pipe" : "after first bytes";
}

std::vector<Outcome> readAll(const Bytes& archiveBytes, Way way = Way::SeekableFile,
                             MemberRules rules = {}) {
    const std::size_t firstBytes =
        way == Way::AfterFirstBytes ? std::min(archive::RECOGNITION_BYTES, archiveBytes.size()) : 0;
    MemoryArchiveSource source(archiveBytes, way != Way::Pipe, firstBytes);
    Collect collect;
    const std::span<const std::uint8_t> start = std::span(archiveBytes).first(firstBytes);
    archive::readArchiveMembers(source, start, archive::recogniseArchive(archiveBytes), rules,
                                collect);
    return collect.outcomes;
}

Bytes replay(std::uint16_t frames, std::uint32_t seed) {
    ReplayBuilder builder;
    builder.frameCount = frames;
    builder.trackSeed = seed;
    return builder.bytes();
}

// Archives made by 7-Zip and Info-ZIP's zip, in a folder of their own, from the files given.
class ToolArchives {
public:
    explicit ToolArchives(const std::vector<ArchiveMember>& files)
        : work_(std::filesystem::temp_directory_path() / "vrellix-tool-archives" /
                std::to_string(::getpid())) {
        std::filesystem::remove_all(work_);
        std::filesystem::create_directories(work_);
        for (const ArchiveMember& file : files) {
            std::ofstream(work_ / file.name, std::ios::binary)
                .write(reinterpret_cast<const char*>(file.bytes.data()),
                       static_cast<std::streamsize>(file.bytes.size()));
        }
    }
    ToolArchives(const ToolArchives&) = delete;
    ToolArchives& operator=(const ToolArchives&) = delete;
    ~ToolArchives() { std::filesystem::remove_all(work_); }

    // Runs each command in the folder (with the C locale, quietly), then gives the bytes of the
    // archive they made.
    Bytes make(const std::vector<std::vector<std::string>>& commands,
               const std::string& archiveName) const {
        for (const std::vector<std::string>& words : commands) {
            EXPECT_EQ(run(words), 0) << words.front();
        }
        std::ifstream in(work_ / archiveName, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    int run(std::vector<std::string> words) const {
        std::vector<char*> argv;
        argv.reserve(words.size() + 1);
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            const int quiet = ::open("/dev/null", O_WRONLY);
            if (::chdir(work_.c_str()) != 0 || quiet < 0 || ::dup2(quiet, STDOUT_FILENO) < 0 ||
                ::setenv("LC_ALL", "C", 1) != 0) {
                ::_exit(127);
            }
            ::execvp(argv.front(), argv.data());
            ::_exit(127);
        }
        int status = -1;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
            return -1;
        }
        return WEXITSTATUS(status);
    }

    std::filesystem::path work_;
};

const ArchiveFormat FORMATS[] = {
    ArchiveFormat::Zip,      ArchiveFormat::SevenZip, ArchiveFormat::Tar,    ArchiveFormat::TarGzip,
    ArchiveFormat::TarBzip2, ArchiveFormat::TarXz,    ArchiveFormat::TarZstd};

// Members of every kind: replays in any letter case, other files, folders, an archive inside.
TEST(ArchiveMembers, EachReplayInEveryFormatAndWayAndNothingElse) {
    const Bytes first = replay(1234, 1);
    const Bytes second = replay(400, 2);
    const Bytes nested = buildArchive(ArchiveFormat::Zip, {fileMember("nested.rpl", first)});
    const std::vector<ArchiveMember> members = {
        fileMember("first.rpl", first),           fileMember("notes.txt", {'h', 'i'}),
        fileMember("inner.zip", nested),          folderMember("pack"),
        fileMember("pack/SECOND.Rpl", second),    fileMember("pack/empty.rpl", {}),
        fileMember("pack/replay.rpl.bak", first),
    };
    const std::vector<Outcome> expected = {
        whole("first.rpl", first), whole("pack/SECOND.Rpl", second), whole("pack/empty.rpl", {})};
    for (const ArchiveFormat format : FORMATS) {
        const Bytes archiveBytes = buildArchive(format, members);
        for (const Way way : WAYS) {
            SCOPED_TRACE(std::string(formatName(format)) + ", " + wayName(way));
            if (format == ArchiveFormat::SevenZip && way == Way::Pipe) {
                // A 7z header lies at the end: without seeking it cannot be reached.
                EXPECT_EQ(readAll(archiveBytes, way),
                          std::vector{failed(std::nullopt, ERROR_ARCHIVE_CUT_OFF)});
                continue;
            }
            EXPECT_EQ(readAll(archiveBytes, way), expected);
        }
    }
}

TEST(ArchiveMembers, EmptyArchivesGiveNoRecords) {
    // (An empty plain tar is zero bytes alone, which nothing tells from any other file.)
    for (const ArchiveFormat format : FORMATS) {
        if (format != ArchiveFormat::Tar) {
            SCOPED_TRACE(formatName(format));
            EXPECT_EQ(readAll(buildArchive(format, {})), std::vector<Outcome>{});
        }
    }
}

TEST(ArchiveMembers, HiddenMembersOnlyWhenAsked) {
    const Bytes bytes = replay(30, 3);
    const std::vector<std::string> names = {
        "a.rpl", ".b.rpl", "dir/.c.rpl", "__MACOSX/d.rpl", "x/__MACOSX/._e.rpl", ".git/f.rpl"};
    std::vector<ArchiveMember> members;
    members.reserve(names.size());
    for (const std::string& name : names) {
        members.push_back(fileMember(name, bytes));
    }
    for (const ArchiveFormat format : {ArchiveFormat::Zip, ArchiveFormat::TarGzip}) {
        SCOPED_TRACE(formatName(format));
        const Bytes archiveBytes = buildArchive(format, members);
        // A hidden folder's files are not hidden by their own names.
        EXPECT_EQ(readAll(archiveBytes),
                  (std::vector{whole("a.rpl", bytes), whole(".git/f.rpl", bytes)}));
        std::vector<Outcome> all;
        all.reserve(names.size());
        for (const std::string& name : names) {
            all.push_back(whole(name, bytes));
        }
        EXPECT_EQ(readAll(archiveBytes, Way::SeekableFile, MemberRules{.hidden = true}), all);
    }
}

// Names are what the archive stores, whatever they say: nothing is ever made of them but a
// record. Names beyond ASCII come out as UTF-8 in every format, also in the C locale.
TEST(ArchiveMembers, NamesAsStoredWithoutRegardToTheirPaths) {
    const Bytes bytes = replay(25, 4);
    const std::vector<std::string> names = {"../../escape.rpl", "/etc/absolute.rpl",
                                            "a/../../b.rpl", "M\xC3\xBCller \xE2\x86\x92 1.rpl"};
    std::vector<ArchiveMember> members;
    std::vector<Outcome> expected;
    members.reserve(names.size());
    expected.reserve(names.size());
    for (const std::string& name : names) {
        members.push_back(fileMember(name, bytes));
        expected.push_back(whole(name, bytes));
    }
    for (const ArchiveFormat format :
         {ArchiveFormat::Zip, ArchiveFormat::SevenZip, ArchiveFormat::Tar}) {
        SCOPED_TRACE(formatName(format));
        EXPECT_EQ(readAll(buildArchive(format, members)), expected);
    }
}

TEST(ArchiveMembers, ANameThatIsNoUtf8KeepsItsBytes) {
    const Bytes bytes = replay(25, 4);
    const std::string raw = "r\xE9sultat\xFF.rpl";
    // A tar's names are bytes; Info-ZIP stores a name it cannot read as text as its bytes.
    EXPECT_EQ(readAll(buildArchive(ArchiveFormat::Tar, {fileMember(raw, bytes)})),
              std::vector{whole(raw, bytes)});
    const ToolArchives tools({fileMember(raw, bytes)});
    EXPECT_EQ(readAll(tools.make({{"zip", "-q", "raw.zip", raw}}, "raw.zip")),
              std::vector{whole(raw, bytes)});
}

// A member of exactly the largest replay's size is read; one byte more is not, whatever its
// content, and the records after it follow.
TEST(ArchiveMembers, AMemberLargerThanAnyReplayIsAnErrorAndTheArchiveGoesOn) {
    const Bytes largest(MAX_REPLAY_BYTES_DECODED, 0x41);
    const Bytes larger(MAX_REPLAY_BYTES_DECODED + 1, 0x41);
    const Bytes after = replay(50, 5);
    for (const ArchiveFormat format : FORMATS) {
        SCOPED_TRACE(formatName(format));
        const Bytes archiveBytes = buildArchive(format, {fileMember("largest.rpl", largest),
                                                         fileMember("larger.rpl", larger),
                                                         fileMember("after.rpl", after)});
        EXPECT_EQ(readAll(archiveBytes),
                  (std::vector{whole("largest.rpl", largest),
                               failed("larger.rpl", ERROR_LARGER_THAN_ANY_REPLAY, larger.size()),
                               whole("after.rpl", after)}));
    }
}

// Where the directory or a header says where the next member begins, skipping a member reads
// none of its bytes: a large video beside the replays costs nothing.
TEST(ArchiveMembers, ASkippedMemberOfAZipIsNotRead) {
    Bytes noise(std::size_t{16} << 20);
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : noise) { // incompressible, so the zip stores it at full size
        state = state * 1103515245U + 12345U;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    const Bytes after = replay(60, 6);
    const ToolArchives tools({fileMember("video.mp4", noise), fileMember("huge.rpl", noise),
                              fileMember("after.rpl", after)});
    for (const std::string& name : {std::string("video.mp4"), std::string("huge.rpl")}) {
        SCOPED_TRACE(name);
        const Bytes archiveBytes =
            tools.make({{"zip", "-q", name + ".zip", name, "after.rpl"}}, name + ".zip");
        MemoryArchiveSource source(archiveBytes);
        Collect collect;
        archive::readArchiveMembers(source, {}, ArchiveKind::Zip, {}, collect);
        ASSERT_FALSE(collect.outcomes.empty());
        EXPECT_EQ(collect.outcomes.back(), whole("after.rpl", after));
        EXPECT_LT(source.bytesRead(), std::size_t{1} << 20);
    }
}

// A zip member whose header declares a replay's size but whose data inflates far beyond it stops
// at the limit like any other; its record says how far it was read (one byte past the largest
// replay), never the smaller size it declared, which would contradict its error.
TEST(ArchiveMembers, AMemberThatInflatesBeyondItsDeclaredSizeStopsAtTheLimit) {
    const Bytes zeros(std::size_t{64} << 20, 0);
    const Bytes after = replay(70, 7);
    Bytes archiveBytes = buildArchive(
        ArchiveFormat::Zip, {fileMember("bomb.rpl", zeros), fileMember("after.rpl", after)});
    // The first local header's uncompressed size (offset 22) says 3,848 bytes.
    ASSERT_TRUE(archiveBytes[0] == 'P' && archiveBytes[1] == 'K' && archiveBytes[2] == 3);
    const std::uint32_t declared = 3848;
    for (std::size_t i = 0; i < 4; ++i) {
        archiveBytes[22 + i] = static_cast<std::uint8_t>(declared >> (8 * i));
    }
    const std::vector<Outcome> outcomes = readAll(archiveBytes);
    ASSERT_FALSE(outcomes.empty());
    EXPECT_EQ(outcomes.front(),
              failed("bomb.rpl", ERROR_LARGER_THAN_ANY_REPLAY, MAX_REPLAY_BYTES_DECODED + 1));
    EXPECT_EQ(outcomes.back(), whole("after.rpl", after));
}

// A file written by the tests' archive builder, as bytes.
Bytes archiveFile(ArchiveFormat format,
                  const std::vector<std::pair<std::string, std::uint64_t>>& members) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "vrellix-passed" / std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "archive").string();
    writeArchiveFile(
        path, format, members.size(), [&](std::uint64_t i) { return members[i].first; },
        [&](std::uint64_t i) { return members[i].second; });
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(folder);
    return bytes;
}

// What passing over members costs is bounded by the bytes it inflates: a member that would take
// more than MOST_BYTES_PASSED_OVER to pass over ends the archive with one record of error 170,
// found while it is inflated (a compressed tar; a zip member whose size only its data
// descriptor says) or before (a 7z, whose header says where each member lies). One within the
// bound is passed over, and the replay after it is read.
TEST(ArchiveMembers, PassingOverMoreThanTheBoundEndsTheArchive) {
    const Bytes after = replay(90, 9);
    const std::uint64_t past = archive::MOST_BYTES_PASSED_OVER + 1;
    const Outcome ended = failed(std::nullopt, ERROR_ARCHIVE_TOO_MUCH_TO_INFLATE);
    for (const ArchiveFormat format : {ArchiveFormat::TarGzip, ArchiveFormat::TarBzip2,
                                       ArchiveFormat::TarXz, ArchiveFormat::TarZstd}) {
        SCOPED_TRACE(formatName(format));
        EXPECT_EQ(readAll(compressedTarOfHugeMember(format, "video.mp4", past,
                                                    {fileMember("after.rpl", after)})),
                  std::vector{ended});
    }
    const std::uint64_t within = archive::MOST_BYTES_PASSED_OVER - (std::uint64_t{1} << 16);
    EXPECT_EQ(readAll(compressedTarOfHugeMember(ArchiveFormat::TarZstd, "video.mp4", within,
                                                {fileMember("after.rpl", after)})),
              std::vector{whole("after.rpl", after)});
    // What an oversized replay inflates to beyond what is read of it counts too.
    EXPECT_EQ(readAll(compressedTarOfHugeMember(ArchiveFormat::TarZstd, "huge.rpl", past,
                                                {fileMember("after.rpl", after)})),
              (std::vector{failed("huge.rpl", ERROR_LARGER_THAN_ANY_REPLAY, past), ended}));
    // libarchive's writer gives a zip member a data descriptor, and a 7z one folder of all.
    const Bytes zeros(100, 0);
    for (const ArchiveFormat format : {ArchiveFormat::Zip, ArchiveFormat::SevenZip}) {
        SCOPED_TRACE(formatName(format));
        EXPECT_EQ(readAll(archiveFile(format, {{"video.mp4", past}, {"after.rpl", 100}})),
                  std::vector{ended});
        EXPECT_EQ(readAll(archiveFile(format, {{"video.mp4", 1'000'000}, {"after.rpl", 100}})),
                  std::vector{whole("after.rpl", zeros)});
    }
}

// A tar header that libarchive takes with a warning (here a pax path record longer than it
// reads, which it ignores) gives its member a record of its own, whatever name it is left with,
// and the archive goes on: such a member was once passed over in silence.
TEST(ArchiveMembers, AHeaderReadWithAWarningGivesItsMemberARecord) {
    const Bytes bytes = replay(40, 14);
    const std::string longName = std::string(1'000'000, 'a') + ".rpl";
    const std::vector<Outcome> outcomes = readAll(buildArchive(
        ArchiveFormat::Tar, {fileMember(longName, bytes), fileMember("after.rpl", bytes)}));
    ASSERT_EQ(outcomes.size(), 2U);
    EXPECT_EQ(outcomes[0].error, ERROR_MEMBER_UNREADABLE);
    ASSERT_TRUE(outcomes[0].member);
    EXPECT_NE(*outcomes[0].member, longName);
    EXPECT_EQ(outcomes[1], whole("after.rpl", bytes));
}

// A zip's members each encrypted or not, by the traditional method or AES; a 7z's data, or with
// -mhe its names too. None is read without the passphrase, which the tool never has, and the
// members that are not encrypted are read.
TEST(ArchiveMembers, EncryptedMembersAreErrorsAndTheOthersAreRead) {
    const Bytes bytes = replay(80, 8);
    const ToolArchives tools({fileMember("traditional.rpl", bytes), fileMember("aes.rpl", bytes),
                              fileMember("open.rpl", bytes), fileMember("race.rpl", bytes)});
    const Bytes zip = tools.make(
        {{"7z", "a", "-bd", "-tzip", "-psecret", "-mem=ZipCrypto", "mixed.zip", "traditional.rpl"},
         {"7z", "a", "-bd", "-tzip", "-psecret", "-mem=AES256", "mixed.zip", "aes.rpl"},
         {"zip", "-q", "mixed.zip", "open.rpl"}},
        "mixed.zip");
    for (const Way way : WAYS) {
        SCOPED_TRACE(wayName(way));
        // (7-Zip keeps a zip's members in the order of their names.)
        EXPECT_EQ(readAll(zip, way), (std::vector{failed("aes.rpl", ERROR_ENCRYPTED_MEMBER),
                                                  failed("traditional.rpl", ERROR_ENCRYPTED_MEMBER),
                                                  whole("open.rpl", bytes)}));
    }
    EXPECT_EQ(readAll(tools.make(
                  {{"7z", "a", "-bd", "-psecret", "-mhe=off", "data.7z", "race.rpl"}}, "data.7z")),
              std::vector{failed("race.rpl", ERROR_ENCRYPTED_MEMBER)});
    EXPECT_EQ(readAll(tools.make(
                  {{"7z", "a", "-bd", "-psecret", "-mhe=on", "names.7z", "race.rpl"}}, "names.7z")),
              std::vector{failed(std::nullopt, ERROR_ENCRYPTED_MEMBER)});
}

// Every prefix of an archive: the records of the whole archive, as far as they go, then at most
// one failure that ends it. Never a crash, a record of bytes that are not the member's, or more.
TEST(ArchiveMembers, EveryPrefixGivesTheWholeRecordsThenOneFailure) {
    const Bytes a(300, 0x61);
    const Bytes b(200, 0x62);
    for (const ArchiveFormat format : FORMATS) {
        SCOPED_TRACE(formatName(format));
        const Bytes archiveBytes = buildArchive(
            format, {fileMember("a.rpl", a), fileMember("skip.txt", b), fileMember("b.rpl", b)});
        const std::vector<Outcome> full = readAll(archiveBytes);
        ASSERT_EQ(full, (std::vector{whole("a.rpl", a), whole("b.rpl", b)}));
        for (std::size_t size = 0; size < archiveBytes.size(); ++size) {
            const Bytes cut(archiveBytes.begin(),
                            archiveBytes.begin() + static_cast<std::ptrdiff_t>(size));
            const std::vector<Outcome> got = readAll(cut);
            SCOPED_TRACE("cut at " + std::to_string(size));
            std::size_t same = 0;
            while (same < got.size() && same < full.size() && got[same] == full[same]) {
                ++same;
            }
            ASSERT_LE(got.size(), same + 1);
            if (got.size() == same + 1) {
                const Outcome& last = got.back();
                ASSERT_TRUE(last.error == ERROR_ARCHIVE_CUT_OFF ||
                            last.error == ERROR_MEMBER_UNREADABLE);
                ASSERT_TRUE(last.bytes.empty());
            }
        }
    }
}

// A damaged member of a zip is its own error and the next member is read; damage in a stream
// that holds them all, or in a 7z header, ends the archive.
TEST(ArchiveMembers, DamageEndsAMemberOrTheArchive) {
    const Bytes a(3000, 0x61);
    const Bytes b = replay(100, 10);
    const ToolArchives tools({fileMember("a.rpl", a), fileMember("b.rpl", b)});
    struct Row {
        const char* name;
        Bytes archiveBytes;
        double at; // the byte flipped, as a share of the archive's size
        std::vector<Outcome> expected;
    };
    const Row rows[] = {
        {"stored zip",
         tools.make({{"zip", "-q", "-0", "stored.zip", "a.rpl", "b.rpl"}}, "stored.zip"),
         0.25,
         {failed("a.rpl", ERROR_MEMBER_UNREADABLE), whole("b.rpl", b)}},
        {"deflated zip",
         tools.make({{"zip", "-q", "-9", "deflated.zip", "a.rpl", "b.rpl"}}, "deflated.zip"),
         0.5,
         {whole("a.rpl", a), failed("b.rpl", ERROR_MEMBER_UNREADABLE)}},
        {"tar.gz",
         buildArchive(ArchiveFormat::TarGzip, {fileMember("a.rpl", a), fileMember("b.rpl", b)}),
         0.2,
         {failed(std::nullopt, ERROR_ARCHIVE_CUT_OFF)}},
        {"tar.xz",
         buildArchive(ArchiveFormat::TarXz, {fileMember("a.rpl", a), fileMember("b.rpl", b)}),
         0.2,
         {failed(std::nullopt, ERROR_ARCHIVE_CUT_OFF)}},
        {"7z header",
         buildArchive(ArchiveFormat::SevenZip, {fileMember("a.rpl", a), fileMember("b.rpl", b)}),
         0.99,
         {failed(std::nullopt, ERROR_ARCHIVE_CUT_OFF)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes damaged = row.archiveBytes;
        damaged[static_cast<std::size_t>(row.at * static_cast<double>(damaged.size()))] ^= 0x55;
        EXPECT_EQ(readAll(damaged), row.expected);
    }
}

// A read that fails (a bad disk, the interrupt) ends the archive with the reader's own error.
TEST(ArchiveMembers, AFailingReaderEndsTheArchiveWithItsError) {
    const Bytes a = replay(1234, 11);
    const Bytes b = replay(1234, 12);
    for (const ArchiveFormat format :
         {ArchiveFormat::Zip, ArchiveFormat::TarZstd, ArchiveFormat::SevenZip}) {
        for (const bool interrupt : {false, true}) {
            SCOPED_TRACE(std::string(formatName(format)) + (interrupt ? ", interrupted" : ""));
            const Bytes archiveBytes =
                buildArchive(format, {fileMember("a.rpl", a), fileMember("b.rpl", b)});
            MemoryArchiveSource source(archiveBytes);
            source.failAt(archiveBytes.size() / 2, {.number = 161, .interrupted = interrupt});
            Collect collect;
            archive::readArchiveMembers(source, {}, archive::recogniseArchive(archiveBytes), {},
                                        collect);
            ASSERT_FALSE(collect.outcomes.empty());
            EXPECT_EQ(collect.outcomes.back().error, 161);
            EXPECT_EQ(collect.interrupted, interrupt);
        }
    }
}

// A 7z reader holds the whole header: one that would take more than a few MiB once unpacked is
// refused before it is read.
TEST(ArchiveMembers, A7zHeaderTooLargeToHoldEndsTheArchive) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "vrellix-many" / std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "many.7z").string();
    writeArchiveFile(
        path, ArchiveFormat::SevenZip, 40000,
        [](std::uint64_t i) { return std::string(100, 'n') + std::to_string(i) + ".rpl"; },
        [](std::uint64_t) { return 0; });
    std::ifstream in(path, std::ios::binary);
    const Bytes archiveBytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    std::filesystem::remove_all(folder);
    EXPECT_EQ(readAll(archiveBytes), std::vector{failed(std::nullopt, ERROR_ARCHIVE_CUT_OFF)});
}

// A tar of the oldest layout has no signature: a file read as an archive by its name goes to the
// reader its name says.
TEST(ArchiveRecognition, AnArchiveWithoutASignatureIsReadByItsName) {
    const Bytes bytes = replay(40, 13);
    const Bytes old = buildArchive(ArchiveFormat::OldTar, {fileMember("race.rpl", bytes)});
    ASSERT_EQ(archive::recogniseArchive(old), ArchiveKind::None);
    MemoryArchiveSource source(old);
    Collect collect;
    archive::readArchiveMembers(source, {}, archive::archiveKindOfName("round/old.TAR"), {},
                                collect);
    EXPECT_EQ(collect.outcomes, std::vector{whole("race.rpl", bytes)});
}

TEST(ArchiveRecognition, EveryFormatTheWriterMakesIsRecognised) {
    const ArchiveKind kinds[] = {ArchiveKind::Zip,     ArchiveKind::SevenZip, ArchiveKind::Tar,
                                 ArchiveKind::GzipTar, ArchiveKind::Bzip2Tar, ArchiveKind::XzTar,
                                 ArchiveKind::ZstdTar};
    for (std::size_t i = 0; i < std::size(FORMATS); ++i) {
        SCOPED_TRACE(formatName(FORMATS[i]));
        const Bytes archiveBytes = buildArchive(FORMATS[i], {fileMember("a.rpl", replay(20, 1))});
        EXPECT_EQ(archive::recogniseArchive(archiveBytes), kinds[i]);
    }
}

} // namespace
} // namespace vrellix::testing
