// The memory that reading an archive takes, measured on a process of its own (archive_probe)
// that reads a file as the listing will: a zip bomb of one member of 1 GiB of zeros, and archives
// of a million and of 300,000 members. The largest resident size is the bound asserted; the time
// is measured by bench/archive.sh, never asserted. Under the sanitizers, whose shadow memory
// is most of any process, only the records are checked.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "archive/archive_members.hpp"
#include "archive/sevenzip_header.hpp"
#include "support/archive_builder.hpp"
#include "support/file_bytes.hpp"
#include "support/sevenzip_builder.hpp"
#include "system/tool_errors.hpp"

namespace vrellix::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string memberName(std::string_view folder, std::uint64_t index) {
    std::string name(folder);
    name += std::to_string(index);
    name += ".rpl";
    return name;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

constexpr long MEMORY_BOUND_KIB = long{32} * 1024;

struct ProbeRun {
    std::string output;
    long maxResidentKiB = 0;
    int status = -1;
};

ProbeRun probe(const std::string& path) {
    ProbeRun run;
    std::string out = path;
    out += ".out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = VRELLIX_ARCHIVE_PROBE;
    std::string argument = path;
    std::array<char*, 3> argv = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (waitpid(child, &status, 0) == child) {
        run.status = status;
    }
    if (FILE* file = std::fopen(out.c_str(), "r")) {
        std::array<char, 256> line{};
        while (std::fgets(line.data(), line.size(), file) != nullptr) {
            const std::string_view text = line.data();
            if (text.starts_with("peak ")) {
                run.maxResidentKiB = std::strtol(line.data() + 5, nullptr, 10);
            } else {
                run.output += line.data();
            }
        }
        (void)std::fclose(file);
    }
    std::filesystem::remove(out);
    return run;
}

class ArchiveMemory : public ::testing::Test {
protected:
    void SetUp() override {
        work_ =
            std::filesystem::temp_directory_path() / "vrellix-memory" / std::to_string(getpid());
        std::filesystem::create_directories(work_);
    }
    void TearDown() override { std::filesystem::remove_all(work_); }

    std::string path(const char* name) const { return (work_ / name).string(); }

    static void expectBounded(const ProbeRun& run) {
        EXPECT_EQ(run.status, 0);
        EXPECT_GT(run.maxResidentKiB, 0);
        if (!SANITIZED) {
            EXPECT_LT(run.maxResidentKiB, MEMORY_BOUND_KIB);
        }
    }

private:
    std::filesystem::path work_;
};

TEST_F(ArchiveMemory, AZipBombIsOneErrorInLittleMemory) {
    const std::string bomb = path("bomb.zip");
    writeArchiveFile(
        bomb, ArchiveFormat::Zip, 1, [](std::uint64_t) { return "zeros.rpl"; },
        [](std::uint64_t) { return std::uint64_t{1} << 30; });
    ASSERT_LT(std::filesystem::file_size(bomb), std::uint64_t{8} << 20);
    const ProbeRun run = probe(bomb);
    EXPECT_EQ(run.output, "records 1\nerror 163 1\nlast error size 1073741824\n");
    expectBounded(run);
}

// A million members in flat memory: every tenth a replay, so that all of them are read and the
// replays are as many records as an archive gives; with every one a replay, the records stop
// there with one of error 169.
TEST_F(ArchiveMemory, AMillionMembersInFlatMemory) {
    static_assert(archive::MOST_ARCHIVE_RECORDS == 100'000);
    for (const std::uint64_t every : {std::uint64_t{10}, std::uint64_t{1}}) {
        SCOPED_TRACE("a replay every " + std::to_string(every));
        const std::string many = path("many.tar.zst");
        writeArchiveFile(
            many, ArchiveFormat::TarZstd, 1000000,
            [every](std::uint64_t i) {
                return i % every == 0 ? memberName("round/m", i) : "round/notes.txt";
            },
            [](std::uint64_t) { return 0; });
        ASSERT_LT(std::filesystem::file_size(many), std::uint64_t{16} << 20);
        const ProbeRun run = probe(many);
        EXPECT_EQ(run.output, every == 10 ? "records 100000\nlast error size 0\n"
                                          : "records 100001\nerror 169 1\nlast error size 0\n");
        expectBounded(run);
    }
}

// A zip read from a seekable file is read as a stream of its members: its directory, which
// holds every member, is never taken in whole.
TEST_F(ArchiveMemory, AZipOfManyMembersInFlatMemory) {
    const std::string many = path("many.zip");
    writeArchiveFile(
        many, ArchiveFormat::Zip, 300000,
        [](std::uint64_t i) { return i % 3 == 0 ? memberName("round/m", i) : "round/notes.txt"; },
        [](std::uint64_t) { return 0; });
    const ProbeRun run = probe(many);
    EXPECT_EQ(run.output, "records 100000\nlast error size 0\n");
    expectBounded(run);
}

// The worst a 7z header may cost that is still read: as many entries as one may declare, with
// names of two letters.
TEST_F(ArchiveMemory, A7zHeaderJustWithinTheLimitIsReadInBoundedMemory) {
    const std::string many = path("short-names.7z");
    writeArchiveFile(
        many, ArchiveFormat::SevenZip, archive::SEVEN_ZIP_MOST_ENTRIES,
        [](std::uint64_t i) {
            return std::string{static_cast<char>('a' + i % 26),
                               static_cast<char>('a' + i / 26 % 26)};
        },
        [](std::uint64_t) { return 0; });
    const ProbeRun run = probe(many);
    EXPECT_EQ(run.output, "records 0\nlast error size 0\n");
    expectBounded(run);
}

// A 7z of a million members has a header far beyond what is held: refused before it is read.
TEST_F(ArchiveMemory, A7zOfAMillionMembersIsRefusedInLittleMemory) {
    const std::string many = path("many.7z");
    writeArchiveFile(
        many, ArchiveFormat::SevenZip, 1000000, [](std::uint64_t i) { return memberName("m", i); },
        [](std::uint64_t) { return 0; });
    const ProbeRun run = probe(many);
    EXPECT_EQ(run.output, "records 1\nerror 165 1\nlast error size 0\n");
    expectBounded(run);
}

// A 7z of a few hundred bytes whose packed header declares 16 million folders, or 8 million
// empty files, costs what any 7z does: the reader took some 90 bytes for each entry declared
// (1.4 GB), and gave 8 million records of the files. The declaration alone is one record.
TEST_F(ArchiveMemory, A7zHeaderThatDeclaresMillionsOfEntriesIsOneRecordInLittleMemory) {
    struct Row {
        const char* name;
        std::uint64_t entries;
        bool files;
    };
    const Row rows[] = {
        {"16 million folders", 16'000'000, false},
        {"8 million empty files", 8'000'000, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes archiveBytes =
            sevenZipWithHeader(emptyEntriesHeader(row.entries, row.files), true);
        ASSERT_LT(archiveBytes.size(), 1024U);
        const std::string declared = path("declared.7z");
        ASSERT_TRUE(writeFileBytes(declared, archiveBytes));
        const ProbeRun run = probe(declared);
        EXPECT_EQ(run.output, "records 1\nerror 169 1\nlast error size 0\n");
        expectBounded(run);
    }
    // As many as may be declared are read: each empty file, nameless, one record of error 168.
    const std::string most = path("most.7z");
    ASSERT_TRUE(writeFileBytes(
        most, sevenZipWithHeader(emptyEntriesHeader(archive::SEVEN_ZIP_MOST_ENTRIES, true), true)));
    const ProbeRun run = probe(most);
    EXPECT_EQ(run.output, "records 100000\nerror 168 100000\nlast error size 0\n");
    expectBounded(run);
}

// Passing over a member costs a bounded time: the bytes inflated end at MOST_BYTES_PASSED_OVER,
// however large the member (here 40 GiB of zeros in a compressed tar of a few kilobytes, which
// took minutes), with one record of error 170. (The time is measured by bench/archive.sh.)
TEST_F(ArchiveMemory, AHugeMemberOfACompressedTarIsPassedOverAsFarAsTheBound) {
    const std::vector<ArchiveMember> after = {fileMember("after.rpl", Bytes(100, 0))};
    for (const ArchiveFormat format : {ArchiveFormat::TarBzip2, ArchiveFormat::TarXz}) {
        SCOPED_TRACE(formatName(format));
        const std::string huge = path("huge") + "." + std::string(formatName(format));
        ASSERT_TRUE(writeFileBytes(
            huge, compressedTarOfHugeMember(format, "video.mp4", std::uint64_t{40} << 30, after)));
        const ProbeRun run = probe(huge);
        EXPECT_EQ(run.output, "records 1\nerror 170 1\nlast error size 0\n");
        expectBounded(run);
    }
}

// The probe is linked as the tool is (in a static build, with the libraries' start-up functions
// deferred to the first archive): every format is read through it.
TEST_F(ArchiveMemory, EveryFormatIsReadAsTheToolIsLinked) {
    const ArchiveFormat formats[] = {ArchiveFormat::Zip,      ArchiveFormat::SevenZip,
                                     ArchiveFormat::Tar,      ArchiveFormat::TarGzip,
                                     ArchiveFormat::TarBzip2, ArchiveFormat::TarXz,
                                     ArchiveFormat::TarZstd};
    for (const ArchiveFormat format : formats) {
        SCOPED_TRACE(formatName(format));
        const std::string archivePath = path("two") + "." + std::string(formatName(format));
        writeArchiveFile(
            archivePath, format, 2, [](std::uint64_t i) { return memberName("r", i); },
            [](std::uint64_t i) { return 1000 * i + 30; });
        EXPECT_EQ(probe(archivePath).output, "records 2\nlast error size 0\n");
    }
}

} // namespace
} // namespace vrellix::testing
