// The platform calls of the listing mode and no others: reading replays and lists of paths,
// standard output and standard error, the terminal and environment tests, and the end of a run
// whose reader went away. Failures are returned, never acted on, so one bad replay cannot end a
// batch. One implementation per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vrellix::listing {

// A failed call: the error number the single-replay run would end with for it (errorNumberFor),
// and whether the keyboard interrupt cut it short.
struct SystemError {
    int number = 0;
    bool interrupted = false;
};

// Paths are UTF-8 (on POSIX the bytes of the name as they stand).
struct InputFile {
    std::intptr_t native = -1;
};

struct OpenResult {
    InputFile file;
    std::optional<SystemError> error;
};

// Opens an existing file for reading only; it never becomes the controlling terminal and is
// never created.
OpenResult openInputFile(const std::string& path);
InputFile standardInput();

struct ReadResult {
    std::size_t size = 0; // 0 at the end of the file
    std::optional<SystemError> error;
};

// One read; an interrupted read is retried unless the keyboard interrupt is pending.
ReadResult readInput(InputFile file, std::span<std::uint8_t> buffer);

// Closes a file opened by openInputFile; standard input is left open.
void closeInput(InputFile file) noexcept;

enum class OutputStatus { Written, ReaderGone, Failed };

struct OutputResult {
    OutputStatus status = OutputStatus::Written;
    SystemError error; // when Failed
};

// All of bytes to standard output, however many writes it takes: once started, a line is
// never left half written, even when the keyboard interrupt comes in between.
OutputResult writeOutput(std::string_view bytes);

// Standard error; failures are ignored, as there is nowhere left to report them.
void writeDiagnostic(std::string_view bytes) noexcept;

bool outputIsTerminal();
bool diagnosticsAreTerminal();

// The variable's value, or nothing when it is not set.
std::optional<std::string> environmentVariable(const char* name);

// An entry of a directory: a link counts as what it leads to when that is a regular file, and
// as Other when it leads to a directory, so that a walk never follows one.
enum class EntryKind { RegularFile, Directory, Other };

struct DirectoryEntry {
    std::string name;
    EntryKind kind = EntryKind::Other;
};

struct DirectoryListing {
    std::vector<DirectoryEntry> entries; // without "." and ".."
    std::optional<SystemError> error;    // the directory could not be read (whole)
};

DirectoryListing listDirectory(const std::string& path);

// True when path leads to a directory (through links too).
bool isDirectory(const std::string& path);

// True when path itself (not a link) is a regular file of exactly size bytes: a file that could
// be read without waiting, as a FIFO or a device would make a reader wait.
bool isRegularFileOfSize(const std::string& path, std::uint64_t size);

// path below directory, with one separator between them.
std::string joinPath(const std::string& directory, const std::string& name);

// Makes the directory and any missing parents; an existing directory is fine.
std::optional<SystemError> makeDirectories(const std::string& path);

// The text of an error number of the platform (strerror).
std::string systemErrorText(int number);

// Ends the process after the keyboard interrupt: on POSIX by SIGINT, the terminal having echoed
// the "^C"; on Windows, where nothing echoes it, "^C" on the console and exit code 255.
[[noreturn]] void endByInterrupt();

} // namespace vrellix::listing
