// The walk's count of the files it passes by: the regular files of the folders walked that are
// named neither as a replay nor as an archive, hidden names only with --hidden, never what is
// no regular file nor an operand given by name; the same with directories listed ahead on
// threads of their own.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch/path_source.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vrellix::batch {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "bytes";
}

struct Walked {
    std::vector<std::string> jobs; // relative to the folder walked
    std::uint64_t otherFiles = 0;
};

Walked walk(const std::vector<std::string>& operands, const fs::path& root, bool listAhead,
            bool hidden) {
    PathSource source(operands, std::nullopt, '\n', listAhead, hidden);
    Walked walked;
    while (const std::optional<Job> job = source.next()) {
        walked.jobs.push_back(fs::relative(job->path, root).generic_string());
    }
    walked.otherFiles = source.otherFilesPassedBy();
    return walked;
}

TEST(PathSource, CountsTheRegularFilesItPassesByInTheFoldersWalked) {
    const fs::path root =
        fs::temp_directory_path() / ("vrellix-walk-" + std::to_string(std::random_device()()));
    fs::remove_all(root);
    // Passed by: named as neither, in any folder of the walk.
    for (const char* name :
         {"alps.rpl.txt", "runs.rar", "notes", "sub/c.rpl.bak", "sub/deeper/readme.md"}) {
        touch(root / name);
    }
    // Walked: replays and archives by their names, in any letter case.
    for (const char* name : {"a.rpl", "B.RPL", "entries.zip", "sub/c.rpl", "sub/deeper/d.tar.gz"}) {
        touch(root / name);
    }
    // Hidden: walked past, and counted only with --hidden.
    for (const char* name : {".notes.txt", "._a.rpl", ".cache/other.txt", "sub/.DS_Store"}) {
        touch(root / name);
    }
    fs::create_directories(root / "folder.txt");         // a directory is no file
    const fs::path given = root.string() + "-given.txt"; // an operand of its own, outside it
    std::uint64_t links = 0;
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((root / "pipe.txt").c_str(), 0600), 0);  // no regular file
    fs::create_symlink(root / "notes", root / "link-to-notes"); // leads to one: counted
    links = 1;
#endif
    touch(given);
    const std::vector<std::string> operands = {root.string(), given.string()};
    for (const bool listAhead : {false, true}) {
        SCOPED_TRACE(listAhead ? "listed ahead" : "listed in turn");
        const Walked plain = walk(operands, root, listAhead, false);
        EXPECT_EQ(plain.jobs, (std::vector<std::string>{"B.RPL", "a.rpl", "entries.zip",
                                                        "sub/c.rpl", "sub/deeper/d.tar.gz",
                                                        "../" + given.filename().string()}));
        EXPECT_EQ(plain.otherFiles, 5 + links);
        const Walked withHidden = walk(operands, root, listAhead, true);
        EXPECT_EQ(withHidden.otherFiles, 5 + links + 3); // ._a.rpl is a replay's name
        EXPECT_EQ(walk({(root / "sub").string()}, root, listAhead, false).otherFiles, 2U);
    }
    fs::remove_all(root);
    fs::remove(given);
}

} // namespace
} // namespace vrellix::batch
