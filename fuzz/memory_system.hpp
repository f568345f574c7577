// An in-memory machine for whole runs of the tool inside one process: files and directories,
// the terminal, the standard streams and the process's threads, with faults injected at chosen
// calls. It implements the
// POSIX call layer (system/posix_calls.hpp) for builds that define VRELLIX_POSIX_STAND_IN; the
// tool's own adapters run unchanged on top of it. Used by the fuzzing target and the in-process
// tests; never part of the tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vrellix::memory {

// The calls a fault can be injected into, counted separately.
enum class Call {
    Open,
    Read,
    Write,
    Close,
    Stat,
    Lstat,
    Fstat,
    Fsync,
    Fchmod,
    Unlink,
    Rename,
    Link,
    Opendir,
    Readdir,
    Mkdir,
    None
};

struct Fault {
    Call call = Call::None;
    int occurrence = 1;     // the Nth call of that kind fails (counted from 1)
    int errorNumber = 0;    // errno of the failure; 0: the call does not fail
    bool interrupt = false; // a keyboard interrupt arrives just before the call fails (or, with
                            // errorNumber 0, while it does what it is asked)
    // When given, only calls about this entry count: its normalised path for calls that name
    // one (the new name for link and rename), what it is open on for calls on a descriptor
    // ("/dev/stdin", "/dev/stdout", "/dev/stderr", "/dev/tty" for the standard streams).
    std::string path;
};

enum class NodeKind { File, Directory, FullDevice };

struct Node {
    NodeKind kind = NodeKind::File;
    std::vector<std::uint8_t> bytes;
};

enum class StandardError { Open, Closed, ReaderGone, Full };

// What standard output is open on. A pipe takes a write of up to PIPE_BUF bytes whole, as a
// real one does, however small World::chunk is.
enum class StandardOutput { Device, Pipe, Terminal };

struct World {
    // Paths relative to the current directory, normalised ("./a//b" is "a/b"); "/dev/full" is
    // always there. Directories hold whatever has their path as its prefix.
    std::map<std::string, Node> entries;
    bool terminal = true; // "/dev/tty" opens; standard error is then the terminal too
    StandardError standardError = StandardError::Open;
    std::size_t chunk = 0; // most bytes a single read or write moves; 0: no limit
    std::map<std::string, std::string> environment; // what getenv finds
    StandardOutput standardOutput = StandardOutput::Device;
    std::string standardInput; // what reads of standard input find
    Fault fault;
};

struct Outcome {
    int exitCode = -1;   // -1 when a signal ended the process
    int signal = 0;      // the signal that ended it
    std::string console; // the terminal's bytes, or standard error's without one
    std::string standardOutput;
    std::map<std::string, Node> entries; // the files as the run left them
    bool faultHit = false;               // the fault was injected
    bool consoleFaulted = false;         // at a write to the console
    bool standardOutputFaulted = false;  // at a write to standard output
    int openDescriptors = 0;             // files and directories (not the console) left open
    std::map<Call, int> callCounts;      // the calls made, of each kind that a fault can strike
    bool endedByReturn = false;          // the run returned its exit code (no _exit, no signal)
    // Threads of the run that had not ended when the process did, and never ended: they wait
    // for something that no thread of the ended process does any more (as they may in a real
    // process, which takes them with it). The run's memory is kept for them.
    bool threadsLeftWaiting = false;
};

// "a/./b//c" is "a/b/c" and "a/../b" is "b": the form of the names in World::entries.
std::string normalisedPath(std::string_view path);

// Runs the tool with these command-line words on the world, as its process would: to the end
// of the run or of the process. The tool runs on a thread of its own, its main thread; the
// process ends when that returns or any thread ends it: from then on no call of the layer
// changes the world, and the run's threads are waited for before its main thread's stack is
// unwound. One run at a time.
Outcome run(const World& world, const std::vector<std::string>& words);

} // namespace vrellix::memory
