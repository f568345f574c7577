// Runs the built vrellix binary as a user would: under a pseudo-terminal that is its controlling
// terminal, with standard output on a pipe of its own, and collects both and the exit code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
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
    Terminal,     // a pseudo-terminal that is the controlling terminal
    StandardError // no controlling terminal; standard error is a pipe
};

struct ToolOptions {
    std::filesystem::path directory = std::filesystem::current_path();
    Console console = Console::Terminal;
    bool unprivileged = false; // run as nobody (only when the tests run as root)
};

// The vrellix binary under test.
std::filesystem::path toolBinary();

// True when the tests run as root and so can drop to nobody for permission tests.
bool runningAsRoot();

class ToolRun {
public:
    ToolRun(const std::vector<std::string>& words, const ToolOptions& options);
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;
    ~ToolRun();

    pid_t pid() const { return child; }
    // Waits (bounded) until the process sleeps in the given system call number.
    bool waitUntilBlockedIn(long systemCall) const;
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
