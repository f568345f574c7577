// Runs a command and writes its own peak memory, in KiB, into a file: what a test compares with
// a bound. A test's Python process cannot ask the kernel for it itself: a child it forks carries
// the parent's pages until it runs the command, and the kernel counts those in the child's peak.
// This small program is the one that forks.
//   peak_memory FILE COMMAND [ARG]...
// Ends as the command ended: with its exit code, or by its signal.
#include <csignal>
#include <cstdio>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        (void)std::fputs("usage: peak_memory FILE COMMAND [ARG]...\n", stderr);
        return 2;
    }
    const pid_t child = fork();
    if (child < 0) {
        std::perror("peak_memory: fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        std::perror("peak_memory: exec");
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        std::perror("peak_memory: wait4");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr || std::fprintf(out, "%ld\n", usage.ru_maxrss) < 0 ||
        std::fclose(out) != 0) {
        std::perror("peak_memory: the figure's file");
        return 2;
    }
    if (WIFSIGNALED(status)) {
        (void)std::signal(WTERMSIG(status), SIG_DFL);
        (void)std::raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
