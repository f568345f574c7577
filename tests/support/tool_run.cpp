// Pseudo-terminal runs of the vrellix binary for the end-to-end tests.
#include "support/tool_run.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace vrellix::testing {
namespace {

// Starts a program in a child process, catches what it writes to its console and to standard
// output, and reports how it ended. The ToolRun constructor sets up the descriptors, forks and
// executes; finish() reads both streams to their end and then waits for the child. A run dropped
// before finish() completes is killed and reaped by the destructor. The other functions let a test
// wait for a state of a running process, work in a directory of its own and judge whether
// permission tests mean anything here.
constexpr uid_t NOBODY = 65534;

// Ends a forked child with write and _exit, so that the test runner's exit handlers and buffered
// output are not run a second time in the copy. The text goes to whatever standard error is by
// then.
[[noreturn]] void childFails(const char* what) {
    const std::string message =
        std::string("test child: ") + what + ": " + std::strerror(errno) + "\n";
    const ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
    (void)ignored; // the child is failing anyway
    ::_exit(127);
}

// Gives up root for nobody, groups first; false (with errno) when any step fails.
bool droppedToNobody() {
    // setuid comes last because it gives up the right to make the other two calls; && stops at the
    // first failure, so errno still belongs to it.
    return ::setgroups(0, nullptr) == 0 && ::setgid(NOBODY) == 0 && ::setuid(NOBODY) == 0;
}

// Both descriptors are read until they close, whichever fills first.
void drain(int consoleFd, int outputFd, std::string& console, std::string& output) {
    std::array<pollfd, 2> watched = {{{consoleFd, POLLIN, 0}, {outputFd, POLLIN, 0}}};
    std::array<std::string*, 2> into = {&console, &output};
    int open = (consoleFd >= 0 ? 1 : 0) + (outputFd >= 0 ? 1 : 0);
    std::array<char, 4096> buffer{};
    while (open > 0) {
        // The limit is on silence, not on the whole run: each round starts a new 10 s. The
        // exception leaves finished false, so ToolRun's destructor still kills the child.
        if (::poll(watched.data(), watched.size(), 10000) <= 0) {
            throw std::runtime_error("the tool produced no output for 10 s");
        }
        for (std::size_t i = 0; i < watched.size(); ++i) {
            // A hang-up or an error shows in revents without being asked for, so a closed writer
            // also gets past this test and is recognised by read.
            if (watched[i].fd < 0 || watched[i].revents == 0) {
                continue;
            }
            const ssize_t got = ::read(watched[i].fd, buffer.data(), buffer.size());
            if (got > 0) {
                into[i]->append(buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) { // a pty master reports EIO once closed
                watched[i].fd = -1;
                --open;
            }
        }
    }
}

} // namespace

std::filesystem::path toolBinary() {
    return VRELLIX_BINARY;
}

bool runningAsRoot() {
    return ::geteuid() == 0;
}

std::optional<std::string> whyPermissionsCannotBeTested(const std::filesystem::path& lockedFile,
                                                        int accessMode) {
    if (!runningAsRoot()) {
        if (::access(lockedFile.c_str(), accessMode) == 0) {
            return "permissions are not enforced for this user";
        }
        return std::nullopt;
    }
    // The drop cannot be undone, so a forked child tries it and the test process stays root. Only
    // a normal exit with code 0 counts as success.
    const pid_t probe = ::fork();
    if (probe == 0) {
        ::_exit(droppedToNobody() ? 0 : 1);
    }
    int status = 0;
    if (probe < 0 || ::waitpid(probe, &status, 0) != probe || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return "running as root, but cannot drop privileges to nobody (uid 65534) here";
    }
    return std::nullopt;
}

ToolRun::ToolRun(const std::vector<std::string>& words, const ToolOptions& options) {
    std::filesystem::path binary = options.program.empty() ? toolBinary() : options.program;
    if (options.unprivileged && runningAsRoot()) {
        // nobody may not reach the build tree: run a copy from the test directory.
        const auto copy = options.directory / ".vrellix-under-test";
        std::filesystem::copy_file(binary, copy, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(copy, std::filesystem::perms(0755));
        binary = copy;
    }
    // argv will hold pointers into these strings, so argvText must not change once they are taken.
    std::vector<std::string> argvText = {binary.string()};
    argvText.insert(argvText.end(), words.begin(), words.end());
    std::vector<char*> argv;
    argv.reserve(argvText.size() + 1);
    for (std::string& word : argvText) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    std::array<int, 2> output{};
    if (::pipe(output.data()) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (options.console == Console::Terminal) {
        termios raw{};
        ::cfmakeraw(&raw); // the bytes the tool writes arrive unchanged: no CR added, no echo
        winsize size{.ws_row = 25, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0};
        // forkpty puts the child's standard input, output and error on the new terminal; its
        // output is moved to the pipe further down. Both processes go on from here, the new one
        // with child equal to 0.
        child = ::forkpty(&consoleFd, nullptr, &raw, &size);
    } else {
        // Standard error on a pipe: read as the console, or with its reader gone.
        const bool errorsOnPipe = options.console == Console::StandardError ||
                                  options.console == Console::StandardErrorReaderGone;
        std::array<int, 2> errors = {-1, -1};
        if (errorsOnPipe && ::pipe(errors.data()) != 0) {
            throw std::runtime_error("pipe failed");
        }
        if (options.console == Console::StandardErrorReaderGone) {
            ::close(errors[0]); // the only reader, gone before the tool starts: writes get EPIPE
            errors[0] = -1;
        }
        child = ::fork();
        if (child == 0) {
            ::setsid(); // no controlling terminal at all
            const int nothing = ::open("/dev/null", O_RDONLY);
            // If the runner had its own standard input closed, open returns 0 and the descriptor
            // is already in place; closing it would undo that.
            if (nothing != STDIN_FILENO) {
                ::dup2(nothing, STDIN_FILENO);
                ::close(nothing);
            }
            switch (options.console) {
            case Console::StandardErrorClosed:
                ::close(STDERR_FILENO);
                break;
            case Console::StandardErrorFull: {
                const int full = ::open("/dev/full", O_WRONLY);
                if (full != STDERR_FILENO) {
                    ::dup2(full, STDERR_FILENO);
                    ::close(full);
                }
                break;
            }
            default: // standard error on the pipe
                ::dup2(errors[1], STDERR_FILENO);
                ::close(errors[1]);
                if (errors[0] >= 0) {
                    ::close(errors[0]);
                }
                break;
            }
        } else if (errorsOnPipe) {
            ::close(errors[1]);
            if (options.console == Console::StandardError) {
                consoleFd = errors[0];
            }
        }
    }
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        // The directory is entered with the runner's rights, before any drop. Because exec comes
        // later, a relative options.program is looked up from options.directory.
        if (::chdir(options.directory.c_str()) != 0) {
            childFails("chdir");
        }
        if (options.unprivileged && runningAsRoot() && !droppedToNobody()) {
            childFails("cannot drop privileges");
        }
        // Whatever the test runner ignores, the run starts as a user's would.
        (void)::signal(SIGINT, SIG_DFL);
        for (const auto& [name, value] : options.environment) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        ::execv(argv[0], argv.data());
        childFails("exec");
    }
    ::close(output[1]);
    // The parent's write end has to be closed by now: while a copy of it is open the pipe does not
    // end, and drain would run into its time limit.
    outputFd = output[0];
}

ToolRun::~ToolRun() {
    // After finish() the process is reaped and its number may belong to another one, so it must
    // not be signalled any more.
    if (!finished && child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    for (const int fd : {consoleFd, outputFd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

pid_t firstChildOf(pid_t pid) {
    const std::string path =
        "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    // 500 tries 10 ms apart give the child about 5 s to appear. A missing or empty list just means
    // another try.
    for (int attempt = 0; attempt < 500; ++attempt) {
        std::ifstream children(path);
        pid_t first = -1;
        if (children >> first) {
            return first;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

bool waitUntilBlockedIn(pid_t pid, long systemCall) {
    const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
    for (int attempt = 0; attempt < 500; ++attempt) {
        std::ifstream status(path);
        long number = -1;
        // The file starts with a number while the process is blocked. For a running one it holds a
        // word, the extraction fails and number becomes 0, so the stream must be tested before the
        // number.
        if (status >> number && number == systemCall) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

ToolResult ToolRun::finish() {
    ToolResult result;
    // Reading comes before waiting, as a child that writes to a full pipe cannot exit until
    // somebody reads. Call finish() once per run: the child is reaped here.
    drain(consoleFd, outputFd, result.console, result.standardOutput);
    int status = 0;
    ::waitpid(child, &status, 0);
    finished = true;
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vrellix-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    root = pattern;
    // mkdtemp makes the directory for its owner alone, and the user nobody could not enter it
    // without this step.
    std::filesystem::permissions(root, std::filesystem::perms::all);
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace vrellix::testing
