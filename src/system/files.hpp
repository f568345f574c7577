// Files read by the tool: replays, track files to compare, lists of paths. They are opened for
// reading only and never written: the tool never changes a file it reads. Every call that can
// fail returns its Failure; none ends the run. One implementation per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "system/failure.hpp"

namespace vrellix {

// Paths are UTF-8 (on POSIX the bytes of the name as they stand).
struct InputFile {
    std::intptr_t native = -1;
    bool standardInput = false; // the process's own, which closeInput leaves open
};

struct OpenResult {
    InputFile file;
    std::optional<Failure> error;
};

// Opens an existing file for reading only; it never becomes the controlling terminal and is
// never created.
OpenResult openInputFile(const std::string& path);
InputFile standardInput();

// Opens a file as openInputFile does, but never waits to do it (as the open of a FIFO would wait
// for its writer), and says whether it is a regular file. Anything else (a FIFO, a device) is
// read by readInputWhenReady, which waits for its bytes.
struct ProbedInput {
    InputFile file;
    bool regular = false;
    std::optional<Failure> error;
};
ProbedInput openInputFileWithoutWaiting(const std::string& path);

// True when the open file is a regular file: one that ends, and that can be moved in.
bool isRegularInput(InputFile file);

// Moves a regular file's position, as lseek does (whence 0: from the start, 1: from the
// current position, 2: from the end); returns the new position from the start.
struct SeekResult {
    std::uint64_t position = 0;
    std::optional<Failure> error;
};
SeekResult seekInput(InputFile file, std::int64_t offset, int whence);

struct ReadResult {
    std::size_t size = 0; // 0 at the end of the file
    std::optional<Failure> error;
};

// One read into the buffer. A read cut short by a signal is retried unless the keyboard
// interrupt is pending; then it fails as interrupted.
ReadResult readInput(InputFile file, std::span<std::uint8_t> buffer);

// One read of a file opened by openInputFileWithoutWaiting, once it has bytes or has ended: a
// FIFO without a writer yet waits for one, as a reader that opened it waiting would. The wait
// fails as interrupted by the keyboard interrupt.
ReadResult readInputWhenReady(InputFile file, std::span<std::uint8_t> buffer);

// Closes a file opened by openInputFile; standard input is left open.
std::optional<Failure> closeInput(InputFile file) noexcept;

// Why name designates no file that could be read as a replay: nothing by that name, a
// directory, or a failed look-up; nothing when it does.
std::optional<Failure> lookUpFile(std::string_view name);

// True when name designates an existing entry that is not a directory. Any failure to look it
// up (no such file, no access, a name too long) means it does not exist.
bool fileExists(std::string_view name);

// True when path itself (not a link) is a regular file of exactly size bytes: a file that could
// be read without waiting, as a FIFO or a device would make a reader wait.
bool isRegularFileOfSize(const std::string& path, std::uint64_t size);

// True when two names lead to one file, however they are spelled: the same existing file (links
// followed), or, for names of no file yet, the same name in the same directory (a link in the
// last part followed, as a write through it would). A name that cannot be looked at leads to no
// file another can share.
bool leadToTheSameFile(std::string_view first, std::string_view second);

} // namespace vrellix
