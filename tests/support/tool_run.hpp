// Runs the built vrellix binary as a user would: under a pseudo-terminal that is its controlling
// terminal, with standard output on a pipe of its own, and collects both and the exit code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace vrellix::testing {

struct ToolResult {
    std::string console;        // everything drawn on the terminal, byte for byte
    std::string standardOutput; // everything written to standard output
    int exitCode = -1;          // -1 when the process did not exit normally
    int signal = 0;             // the signal that ended it, if any
};

enum class Console {
    Terminal,                // a pseudo-terminal that is the controlling terminal
    StandardError,           // no controlling terminal; standard error is a pipe
    StandardErrorClosed,     // no controlling terminal and no standard error (nothing to read)
    StandardErrorReaderGone, // no controlling terminal; standard error is a pipe nobody reads
    StandardErrorFull,       // no controlling terminal; standard error is /dev/full
};

struct ToolOptions {
    std::filesystem::path directory = std::filesystem::current_path();
    Console console = Console::Terminal;
    bool unprivileged = false; // run as nobody (only when the tests run as root)
    std::vector<std::pair<std::string, std::string>> environment = {}; // added to its own
    std::filesystem::path program = {}; // run this with the words instead of the tool
};

// The vrellix binary under test.
std::filesystem::path toolBinary();

// The first child process of pid, waited for (bounded); -1 when none appears.
pid_t firstChildOf(pid_t pid);

// Waits (bounded) until the process sleeps in the given system call number.
bool waitUntilBlockedIn(pid_t pid, long systemCall);

// True when the tests run as root and so can drop to nobody for permission tests.
bool runningAsRoot();

// Why a run with {.unprivileged = true} cannot show that lockedFile denies accessMode (R_OK,
// W_OK), or nothing when it can: as root the run drops to nobody, which must work here; as any
// other user the permission must bind that user.
std::optional<std::string> whyPermissionsCannotBeTested(const std::filesystem::path& lockedFile,
                                                        int accessMode);

class ToolRun {
public:
    ToolRun(const std::vector<std::string>& words, const ToolOptions& options);
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;
    ~ToolRun();

    pid_t pid() const { return child; }
    bool waitUntilBlockedIn(long systemCall) const {
        return testing::waitUntilBlockedIn(child, systemCall);
    }
    ToolResult finish();

private:
    pid_t child = -1;
    int consoleFd = -1;
    int outputFd = -1;
    bool finished = false;
};

inline ToolResult runTool(const std::vector<std::string>& words, const ToolOptions& options = {}) {
    return ToolRun(words, options).finish();
}

// A fresh directory for one test, removed afterwards; world-writable so that nobody can use it.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory();
    const std::filesystem::path& path() const { return root; }
    std::filesystem::path operator/(const std::string& name) const { return root / name; }

private:
    std::filesystem::path root;
};

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readFile(const std::filesystem::path& path);

} // namespace vrellix::testing
