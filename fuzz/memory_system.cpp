// The in-memory machine behind the POSIX call layer. One run at a time; every call of the layer
// is served from the world the run was given, one call at a time whichever thread makes it, and
// the fault is injected at its call.
#include "fuzz/memory_system.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define VRELLIX_LEAK_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VRELLIX_LEAK_SANITIZER 1
#endif
#endif
#if VRELLIX_LEAK_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

#include "app/run.hpp"
#include "system/posix_calls.hpp"

namespace vrellix::memory {
namespace {

constexpr std::string_view TERMINAL_PATH = "/dev/tty";
constexpr std::string_view FULL_DEVICE_PATH = "/dev/full";
constexpr std::string_view NULL_DEVICE_PATH = "/dev/null";

// The end of a process, carried back to run().
struct ProcessEnded {
    int exitCode;
    int signal = 0;
};

enum class Channel { File, Terminal, StandardOutput, StandardError, StandardInput, NullDevice };

struct OpenFile {
    Channel channel = Channel::File;
    std::string path;
    off_t offset = 0;
    bool readable = false;
    bool writable = false;
};

// A directory opened by opendir: its entries as they were then, "." and ".." first.
struct OpenDirectory {
    struct Entry {
        std::string name;
        unsigned char type = DT_UNKNOWN;
        std::size_t number = 0;
    };
    std::vector<Entry> entries;
    std::string path;
    std::size_t at = 0;
    struct dirent current {};
};

struct Machine {
    World world;
    Outcome outcome;
    std::map<int, OpenFile> descriptors;
    std::set<OpenDirectory*> directories;
    std::map<Call, int> callCounts;
    int faultCalls = 0; // the calls that the fault could strike so far
    std::map<std::string, std::size_t> inodeNumbers;
    void (*interruptHandler)(int) = nullptr;
    unsigned randomState = 1; // getrandom's bytes: the same in every run, as fuzzing wants

    // The process: its main thread, the threads alive before it started, and its end. Guarded
    // by callMutex but for the atomics.
    pthread_t mainThread{};
    std::vector<std::string> words; // the main thread's: a thread left asleep may outlive run()
    // The main thread's stack, the machine's own: glibc hands a stack it made to the next thread
    // once its thread has ended, and a thread left asleep on a lock that lay there would be
    // woken by whatever the next one does with it.
    void* stack = nullptr;
    std::size_t stackSize = 0;

    Machine() = default;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    ~Machine() {
        if (stack != nullptr) {
            ::munmap(stack, stackSize);
        }
    }
    std::set<long> threadsBefore; // by the kernel's thread ids
    bool ended = false;
    std::atomic<std::uint64_t> callsMade = 0;
    std::mutex endMutex; // guards mainDone
    std::condition_variable endSeen;
    bool mainDone = false;
    std::atomic<bool> unwinding = false; // the main thread's stack, once the process has ended
};

Machine* machine = nullptr; // the run being started
// The run a thread belongs to: the machine that was being run when it first made a call, so
// that a thread left asleep by one run never reaches the next one's.
thread_local Machine* boundMachine = nullptr;

Machine* served() {
    if (boundMachine == nullptr) {
        boundMachine = machine;
    }
    return boundMachine;
}
// One call of the layer at a time; recursive, as a call may call another (isatty in
// terminalSize) and a fault's interrupt handler runs within its call.
std::recursive_mutex callMutex;

OpenFile channelOnly(Channel channel) {
    OpenFile file;
    file.channel = channel;
    return file;
}

} // namespace

// A name that climbs above the current directory keeps its leading "..", which names nothing
// here. Absolute names keep their "/".
std::string normalisedPath(std::string_view path) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string part(path.substr(start, slash - start));
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string text = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += (i == 0 ? "" : "/") + parts[i];
    }
    return text;
}

namespace {

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

Node* find(const std::string& path) {
    const auto entry = served()->world.entries.find(path);
    return entry == served()->world.entries.end() ? nullptr : &entry->second;
}

// Whether the directory that would hold path is there: errno for the lookup, or 0.
int parentError(const std::string& path) {
    const std::string parent = parentOf(path);
    if (parent.empty() || parent == "/dev") {
        return 0;
    }
    if (parent.front() == '/' || parent.starts_with("..")) {
        return ENOENT;
    }
    const Node* directory = find(parent);
    if (directory == nullptr) {
        return ENOENT;
    }
    return directory->kind == NodeKind::Directory ? 0 : ENOTDIR;
}

// Counts the call; true when the fault strikes it (errno is then set). A fault given a path
// counts only the calls about that path.
bool faultStrikes(Call call, std::string_view path = {}) {
    const Fault& fault = served()->world.fault;
    ++served()->callCounts[call];
    if (fault.call != call || (!fault.path.empty() && fault.path != path) ||
        fault.occurrence != ++served()->faultCalls) {
        return false;
    }
    served()->outcome.faultHit = true;
    if (fault.interrupt && served()->interruptHandler != nullptr) {
        served()->interruptHandler(SIGINT);
    }
    if (fault.errorNumber == 0) {
        return false; // only the interrupt came
    }
    errno = fault.errorNumber;
    return true;
}

int fail(int errorNumber) {
    errno = errorNumber;
    return -1;
}

// Held through each call of the layer. Once the process has ended, calls of its threads still
// running fail (ended() says so) and change nothing: a real process would be gone.
class Serving {
public:
    Serving() : lock_(callMutex) { served()->callsMade.fetch_add(1); }
    bool ended() const {
        if (served()->ended) {
            errno = EIO;
        }
        return served()->ended;
    }

private:
    std::unique_lock<std::recursive_mutex> lock_;
};

// The lowest free number, as the kernel hands them out.
int newDescriptor(OpenFile file) {
    int descriptor = 0;
    while (served()->descriptors.contains(descriptor)) {
        ++descriptor;
    }
    served()->descriptors[descriptor] = std::move(file);
    return descriptor;
}

OpenFile* descriptorEntry(int descriptor) {
    const auto entry = served()->descriptors.find(descriptor);
    return entry == served()->descriptors.end() ? nullptr : &entry->second;
}

// The name a fault gives for what a descriptor is open on.
std::string descriptorName(int descriptor) {
    const OpenFile* file = descriptorEntry(descriptor);
    if (file == nullptr) {
        return {};
    }
    switch (file->channel) {
    case Channel::File:
        return file->path;
    case Channel::StandardInput:
        return "/dev/stdin";
    case Channel::StandardOutput:
        return "/dev/stdout";
    case Channel::StandardError:
        return "/dev/stderr";
    case Channel::Terminal:
        return std::string(TERMINAL_PATH);
    case Channel::NullDevice:
        return std::string(NULL_DEVICE_PATH);
    }
    return {};
}

std::size_t limited(std::size_t size) {
    const std::size_t chunk = served()->world.chunk;
    return chunk == 0 ? size : std::min(size, chunk);
}

void describe(const Node& node, struct stat* entry, std::size_t number) {
    *entry = {};
    entry->st_dev = 1;
    entry->st_ino = static_cast<ino_t>(number + 1);
    entry->st_nlink = 1;
    entry->st_mode = node.kind == NodeKind::Directory ? S_IFDIR | 0755
                     : node.kind == NodeKind::File    ? S_IFREG | 0644
                                                      : S_IFCHR | 0666;
    entry->st_size = static_cast<off_t>(node.bytes.size());
}

// The inode number of an entry: handed out when its name is first looked at and kept for the
// run, so that it stays the same while other entries come and go and no two names share one, as
// on a real file system.
std::size_t numberOf(const std::string& path) {
    auto& numbers = served()->inodeNumbers;
    return numbers.try_emplace(path, numbers.size() + 1).first->second;
}

int statPath(const char* path, struct stat* entry) {
    if (path[0] == '\0') {
        return fail(ENOENT);
    }
    const std::string name = normalisedPath(path);
    if (name.empty()) { // the current directory
        describe(Node{.kind = NodeKind::Directory, .bytes = {}}, entry, 0);
        return 0;
    }
    if (const int error = parentError(name); error != 0) {
        return fail(error);
    }
    const Node* node = find(name);
    if (node == nullptr) {
        return fail(ENOENT);
    }
    describe(*node, entry, numberOf(name));
    return 0;
}

ssize_t writeTo(std::string& sink, const void* bytes, std::size_t size) {
    const std::size_t part = limited(size);
    sink.append(static_cast<const char*>(bytes), part);
    return static_cast<ssize_t>(part);
}

} // namespace

namespace {

// How many threads this process has now, as the kernel counts them.
std::size_t threadCount() {
    const int status = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (status < 0) {
        return 0;
    }
    std::array<char, 4096> text{};
    const ssize_t got = ::read(status, text.data(), text.size() - 1);
    ::close(status);
    const char* at = got > 0 ? std::strstr(text.data(), "\nThreads:") : nullptr;
    std::size_t count = 0;
    if (at != nullptr) {
        const char* digits = at + std::strlen("\nThreads:\t");
        std::from_chars(digits, text.data() + text.size(), count);
    }
    return count;
}

// The threads of this process now, by the kernel's thread ids.
std::set<long> liveThreads() {
    std::set<long> threads;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) {
        return threads;
    }
    while (const struct dirent* task = ::readdir(tasks)) {
        const std::string_view name = task->d_name;
        long id = 0;
        if (std::from_chars(name.data(), name.data() + name.size(), id).ec == std::errc() &&
            id > 0) {
            threads.insert(id);
        }
    }
    ::closedir(tasks);
    return threads;
}

// A thread's state: 'R' running, 'S' asleep, and so on; '?' when it is gone.
char threadState(long id) {
    const std::string path = "/proc/self/task/" + std::to_string(id) + "/stat";
    const int stat = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (stat < 0) {
        return '?';
    }
    std::array<char, 512> text{};
    const ssize_t got = ::read(stat, text.data(), text.size() - 1);
    ::close(stat);
    // "id (name) state ...": the name may hold spaces and parentheses, not the state.
    const std::string_view line(text.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
    const std::size_t nameEnd = line.rfind(')');
    return nameEnd != std::string_view::npos && nameEnd + 2 < line.size() ? line[nameEnd + 2] : '?';
}

// Notes the end of the process, once: the world as it is now is the outcome.
void noteEnd(int exitCode, int signal, bool byReturn) {
    const std::lock_guard lock(callMutex);
    if (served()->ended) {
        return;
    }
    served()->ended = true;
    Outcome& outcome = served()->outcome;
    outcome.exitCode = exitCode;
    outcome.signal = signal;
    outcome.endedByReturn = byReturn;
    outcome.entries = served()->world.entries;
    outcome.callCounts = served()->callCounts;
    outcome.entries.erase(std::string(FULL_DEVICE_PATH));
    outcome.openDescriptors =
        static_cast<int>(served()->directories.size()) +
        static_cast<int>(
            std::count_if(served()->descriptors.begin(), served()->descriptors.end(),
                          [](const auto& entry) { return entry.second.channel == Channel::File; }));
}

enum class Settled { Ended, Asleep };

// Once the process has ended: waits until the run's threads but this one have ended (Ended), or
// are all asleep, twice in a row, with no call made and no thread come or gone in between
// (Asleep): no thread of the ended process is left to wake them.
Settled runThreadsSettle() {
    using Clock = std::chrono::steady_clock;
    constexpr auto AT_MOST = std::chrono::seconds(10);
    const auto start = Clock::now();
    const long self = static_cast<long>(::gettid());
    std::set<long> before;
    bool asleepBefore = false;
    std::uint64_t callsBefore = 0;
    // The common case, seen without a look at every thread: no more threads than before the run
    // and this one.
    const std::size_t expected =
        served()->threadsBefore.size() + (served()->threadsBefore.contains(self) ? 0 : 1);
    while (Clock::now() - start < AT_MOST) {
        if (threadCount() <= expected) {
            return Settled::Ended;
        }
        const std::uint64_t calls = served()->callsMade.load();
        std::set<long> others;
        bool allAsleep = true;
        for (const long id : liveThreads()) {
            if (id != self && !served()->threadsBefore.contains(id)) {
                others.insert(id);
                allAsleep = allAsleep && threadState(id) == 'S';
            }
        }
        if (others.empty()) {
            return Settled::Ended;
        }
        if (allAsleep && asleepBefore && calls == callsBefore && others == before) {
            return Settled::Asleep;
        }
        asleepBefore = allAsleep;
        callsBefore = calls;
        before = std::move(others);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Settled::Asleep;
}

// On the main thread, once the process has ended: true when the other threads of the run have
// ended, false when some are left asleep.
bool otherThreadsEnded() {
    return runThreadsSettle() == Settled::Ended;
}

void noteThreadsLeft() {
    const std::lock_guard lock(callMutex);
    served()->outcome.threadsLeftWaiting = true;
}

// _exit or death by a signal. The main thread unwinds its stack back to run() once the other
// threads have ended or fallen asleep for good: unwinding ends those that its destructors end
// (they join them), and where a destructor waits for one that never wakes, run() sees the
// main thread asleep too and leaves it there, with its stack. Any other thread stops where it
// is, as the process is gone.
[[noreturn]] void endProcess(int exitCode, int signal) {
    noteEnd(exitCode, signal, false);
    if (pthread_equal(pthread_self(), served()->mainThread) == 0) {
        while (true) {
            std::this_thread::sleep_for(std::chrono::hours(1));
        }
    }
    static_cast<void>(otherThreadsEnded()); // those left asleep are seen at the end of run()
    served()->unwinding = true;
    throw ProcessEnded{.exitCode = exitCode, .signal = signal};
}

void* runMainThread(void* machineOfRun) {
    Machine& current = *static_cast<Machine*>(machineOfRun);
    boundMachine = &current;
    const std::vector<std::string_view> views(current.words.begin(), current.words.end());
    try {
        const int exitCode = runVrellix(views);
        noteEnd(exitCode, 0, true);
        // A run that returned has nothing left to end its threads.
        if (!otherThreadsEnded()) {
            noteThreadsLeft();
        }
    } catch (const ProcessEnded&) {
        // noted by endProcess
    }
    {
        const std::lock_guard lock(current.endMutex);
        current.mainDone = true;
    }
    current.endSeen.notify_all();
    return nullptr;
}

// Runs that ended with threads asleep for good: the machine, and the stack that its main thread
// ran on, stay for them until the process ends, past the destructors of statics too.
std::vector<std::unique_ptr<Machine>>& keptForThreadsLeft() {
    static auto* kept = new std::vector<std::unique_ptr<Machine>>; // never destroyed
    return *kept;
}

void keepForThreadsLeft(std::unique_ptr<Machine> kept) {
#if VRELLIX_LEAK_SANITIZER
    // What the asleep threads and the main thread's frames still point to is in use: the leak
    // checker is told to look there, as it does on the stacks that glibc makes.
    __lsan_register_root_region(kept->stack, kept->stackSize);
#endif
    keptForThreadsLeft().push_back(std::move(kept));
}

} // namespace

Outcome run(const World& world, const std::vector<std::string>& words) {
    auto owned = std::make_unique<Machine>();
    Machine& current = *owned;
    current.world = world;
    current.world.entries[std::string(FULL_DEVICE_PATH)] =
        Node{.kind = NodeKind::FullDevice, .bytes = {}};
    current.descriptors[0] = channelOnly(Channel::StandardInput);
    current.descriptors[1] = channelOnly(Channel::StandardOutput);
    if (world.standardError != StandardError::Closed) {
        current.descriptors[2] = channelOnly(Channel::StandardError);
    }
    // A sanitizer may start a thread of its own at the process's first thread creation: it
    // comes before the first run's count, not into it.
    static const bool threadMadeOnce = [] {
        std::thread([] {}).join();
        return true;
    }();
    static_cast<void>(threadMadeOnce);
    current.threadsBefore = liveThreads();
    machine = &current;
    boundMachine = &current;
    current.words = words;
    constexpr std::size_t MAIN_STACK_SIZE = std::size_t{8} << 20; // as glibc's own
    current.stackSize = MAIN_STACK_SIZE;
    current.stack = ::mmap(nullptr, MAIN_STACK_SIZE, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (current.stack == MAP_FAILED) {
        current.stack = nullptr;
        throw std::system_error(errno, std::generic_category(), "the main thread's stack");
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, current.stack, MAIN_STACK_SIZE);
    int started = 0;
    {
        // Under the lock, so that no call of the main thread comes before it is known as such.
        const std::lock_guard lock(callMutex);
        started = pthread_create(&current.mainThread, &attributes, runMainThread, &current);
    }
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        throw std::system_error(started, std::generic_category(), "the main thread");
    }
    bool mainAsleep = false;
    while (true) {
        std::unique_lock lock(current.endMutex);
        if (current.endSeen.wait_for(lock, std::chrono::milliseconds(10),
                                     [&] { return current.mainDone; })) {
            break;
        }
        lock.unlock();
        if (current.unwinding && runThreadsSettle() == Settled::Asleep) {
            mainAsleep = !current.mainDone;
            break;
        }
    }
    boundMachine = nullptr;
    machine = nullptr;
    if (mainAsleep) {
        pthread_detach(current.mainThread);
        const std::lock_guard lock(callMutex);
        current.outcome.threadsLeftWaiting = true;
        Outcome outcome = current.outcome;
        keepForThreadsLeft(std::move(owned));
        return outcome;
    }
    pthread_join(current.mainThread, nullptr);
    // Threads that the main thread's unwinding neither ended nor waited for.
    boundMachine = &current;
    if (current.unwinding && runThreadsSettle() == Settled::Asleep) {
        current.outcome.threadsLeftWaiting = true;
    }
    boundMachine = nullptr;
    if (current.outcome.threadsLeftWaiting) {
        const std::lock_guard lock(callMutex);
        Outcome outcome = current.outcome;
        keepForThreadsLeft(std::move(owned));
        return outcome;
    }

    machine = nullptr;
    return std::move(current.outcome);
}

} // namespace vrellix::memory

namespace vrellix::posix {

using memory::Call;
using memory::NodeKind;
using memory::served;

int open(const char* path, int flags, mode_t /*mode*/) {
    const memory::Serving serving;
    if (serving.ended()) {
        return -1;
    }
    if (memory::faultStrikes(Call::Open, memory::normalisedPath(path))) {
        return -1;
    }
    const bool writing = (flags & O_ACCMODE) != O_RDONLY;
    if (path == memory::TERMINAL_PATH) {
        if (!served()->world.terminal) {
            return memory::fail(ENXIO);
        }
        return memory::newDescriptor(memory::channelOnly(memory::Channel::Terminal));
    }
    if (path == memory::NULL_DEVICE_PATH) {
        memory::OpenFile device = memory::channelOnly(memory::Channel::NullDevice);
        device.readable = (flags & O_ACCMODE) != O_WRONLY;
        device.writable = writing;
        return memory::newDescriptor(device);
    }
    const std::string name = memory::normalisedPath(path);
    if (name.empty()) {
        return memory::fail(path[0] == '\0' ? ENOENT : EISDIR);
    }
    if (const int error = memory::parentError(name); error != 0) {
        return memory::fail(error);
    }
    memory::Node* node = memory::find(name);
    if (node != nullptr && (flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) {
        return memory::fail(EEXIST);
    }
    if (node == nullptr) {
        if ((flags & O_CREAT) == 0) {
            return memory::fail(ENOENT);
        }
        if (name.front() == '/') {
            return memory::fail(EACCES);
        }
        node = &served()->world.entries[name];
    }
    if (node->kind == NodeKind::Directory && writing) {
        return memory::fail(EISDIR);
    }
    if ((flags & O_TRUNC) != 0 && writing && node->kind == NodeKind::File) {
        node->bytes.clear();
    }
    return memory::newDescriptor({.channel = memory::Channel::File,
                                  .path = name,
                                  .offset = 0,
                                  .readable = !writing || (flags & O_ACCMODE) == O_RDWR,
                                  .writable = writing});
}

ssize_t read(int descriptor, void* buffer, std::size_t size) {
    const memory::Serving serving;
    if (serving.ended()) {
        return -1;
    }
    if (memory::faultStrikes(Call::Read, memory::descriptorName(descriptor))) {
        return -1;
    }
    memory::OpenFile* file = memory::descriptorEntry(descriptor);
    if (file != nullptr && file->channel == memory::Channel::NullDevice && file->readable) {
        return 0;
    }
    if (file != nullptr && file->channel == memory::Channel::StandardInput) {
        const std::string& input = served()->world.standardInput;
        const auto offset = static_cast<std::size_t>(file->offset);
        const std::size_t part =
            offset >= input.size() ? 0 : memory::limited(std::min(size, input.size() - offset));
        std::memcpy(buffer, input.data() + offset, part);
        file->offset += static_cast<off_t>(part);
        return static_cast<ssize_t>(part);
    }
    if (file == nullptr || file->channel != memory::Channel::File || !file->readable) {
        return memory::fail(EBADF);
    }
    const memory::Node* node = memory::find(file->path);
    if (node->kind == NodeKind::Directory) {
        return memory::fail(EISDIR);
    }
    const auto offset = static_cast<std::size_t>(file->offset);
    if (offset >= node->bytes.size()) {
        return 0;
    }
    const std::size_t part = memory::limited(std::min(size, node->bytes.size() - offset));
    std::memcpy(buffer, node->bytes.data() + offset, part);
    file->offset += static_cast<off_t>(part);
    return static_cast<ssize_t>(part);
}

ssize_t write(int descriptor, const void* bytes, std::size_t size) {
    const memory::Serving serving;
    if (serving.ended()) {
        return -1;
    }
    memory::OpenFile* file = memory::descriptorEntry(descriptor);
    if (memory::faultStrikes(Call::Write, memory::descriptorName(descriptor))) {
        served()->outcome.consoleFaulted =
            file != nullptr && (file->channel == memory::Channel::Terminal ||
                                file->channel == memory::Channel::StandardError);
        served()->outcome.standardOutputFaulted =
            file != nullptr && file->channel == memory::Channel::StandardOutput;
        return -1;
    }
    if (file == nullptr) {
        return memory::fail(EBADF);
    }
    switch (file->channel) {
    case memory::Channel::Terminal:
        return memory::writeTo(served()->outcome.console, bytes, size);
    case memory::Channel::StandardOutput:
        if (served()->world.standardOutput == memory::StandardOutput::Pipe && size <= PIPE_BUF) {
            served()->outcome.standardOutput.append(static_cast<const char*>(bytes), size);
            return static_cast<ssize_t>(size);
        }
        return memory::writeTo(served()->outcome.standardOutput, bytes, size);
    case memory::Channel::StandardError:
        switch (served()->world.standardError) {
        case memory::StandardError::ReaderGone:
            return memory::fail(EPIPE);
        case memory::StandardError::Full:
            return memory::fail(ENOSPC);
        default:
            return memory::writeTo(served()->outcome.console, bytes, size);
        }
    case memory::Channel::StandardInput:
        return memory::fail(EBADF);
    case memory::Channel::NullDevice:
        return file->writable ? static_cast<ssize_t>(size) : memory::fail(EBADF);
    case memory::Channel::File:
        break;
    }
    if (!file->writable) {
        return memory::fail(EBADF);
    }
    memory::Node* node = memory::find(file->path);
    if (node->kind == NodeKind::FullDevice) {
        return memory::fail(ENOSPC);
    }
    const std::size_t part = memory::limited(size);
    const auto offset = static_cast<std::size_t>(file->offset);
    if (node->bytes.size() < offset + part) {
        node->bytes.resize(offset + part);
    }
    std::memcpy(node->bytes.data() + offset, bytes, part);
    file->offset += static_cast<off_t>(part);
    return static_cast<ssize_t>(part);
}

int close(int descriptor) {
    const memory::Serving serving;
    if (serving.ended()) {
        return -1;
    }
    if (memory::faultStrikes(Call::Close, memory::descriptorName(descriptor))) {
        // As on Linux, the descriptor is gone even when close reports a failure.
        served()->descriptors.erase(descriptor);
        return -1;
    }
    if (served()->descriptors.erase(descriptor) == 0) {
        return memory::fail(EBADF);
    }
    return 0;
}

int stat(const char* path, struct stat* entry) {
    const memory::Serving serving;
    if (serving.ended()) {
        return -1;
    }
    if (memory::faultStrikes(Call::Stat, memory::normalisedPath(path))) {
        return -1;
    }
    return memory::statPath(path, entry);
}

int lstat(const char* path, struct stat* entry) {
    const memory::Serving serving;
    if (serving.ended()) {
        return -1;
    }
    if (memory::faultStrikes(Call::Lstat, memory::normalisedPath(path))) {
        return -1;
    }
    return memory::statPath(path, entry);
}

int fstat(int descriptor, struct stat* entry) {
    const memory::Serving serving;
    if (serving.ended()) {
        return -1;
    }
    if (memory::faultStrikes(Call::Fstat, memory::descriptorName(descriptor))) {
        return -1;
    }
    const memory::OpenFile* file = memory::descriptorEntry(descriptor);
    if (file == nullptr) {
        return memory::fail(EBADF);
    }
    if (file->channel != memory::Channel::File) {
        memory::describe(memory::Node{.kind = NodeKind::FullDevice, .bytes = {}}, entry, 100000);
        if (file->channel == memory::Channel::StandardOutput &&
            served()->world.standardOutput == memory::StandardOutput::Pipe) {
            entry->st_mode = S_IFIFO | 0600;
        }
        return 0;
    }
    memory::describe(*memory::find(file->path), entry, memory::numberOf(file->path));
    return 0;
}

off_t lseek(int descriptor, off_t offset, int whence) {
    memory::OpenFile* file = memory::descriptorEntry(descriptor);
    if (file == nullptr) {
        return memory::fail(EBADF);
    }
    if (file->channel != memory::Channel::File) {
        return memory::fail(ESPIPE);
    }
    const auto size = static_cast<off_t>(memory::find(file->path)->bytes.size());
    const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->offset : size;
    if (whence < SEEK_SET || whence > SEEK_END || base + offset < 0) {
        return memory::fail(EINVAL);
    }
    file->offset = base + offset;
    return file->offset;
}

int fsync(int descriptor) {
    const memory::Serving serving;
    if (serving.ended()) {
        return -1;
    }
    if (memory::faultStrikes(Call::Fsync, memory::descriptorName(descriptor))) {
        return -1;
    }
    const memory::OpenFile* file = memory::descriptorEntry(descriptor);
    return file == nullptr ? memory::fail(EBADF) : 0;
}

int fchmod(int descriptor, mode_t /*mode*/) {
    const memory::Serving serving;
    if (serving.ended()) {
        return -1;
    }
    if (memory::faultStrikes(Call::Fchmod, memory::descriptorName(descriptor))) {
        return -1;
    }
    const memory::OpenFile* file = memory::descriptorEntry(descriptor);
    return file == nullptr || file->channel != memory::Channel::File ? memory::fail(EBADF) : 0;
}

int unlink(const char* path) {
    const memory::Serving serving;
    if (serving.ended()) {
        return -1;
    }
    if (memory::faultStrikes(Call::Unlink, memory::normalisedPath(path))) {
        return -1;
    }
    const std::string name = memory::normalisedPath(path);
    const memory::Node* node = memory::find(name);
    if (node == nullptr) {
        return memory::fail(ENOENT);
    }
    if (node->kind == NodeKind::Directory) {
        return memory::fail(EISDIR);
    }
    served()->world.entries.erase(name);
    return 0;
}

namespace {

// rename(2), link(2) and renameat2 with RENAME_NOREPLACE on the in-memory entries.
int moveEntry(const char* from, const char* to, bool replace, bool keepSource) {
    const std::string source = memory::normalisedPath(from);
    const std::string target = memory::normalisedPath(to);
    const memory::Node* node = memory::find(source);
    if (node == nullptr) {
        return memory::fail(ENOENT);
    }
    if (const int error = memory::parentError(target); error != 0) {
        return memory::fail(error);
    }
    if (target.empty() || target.front() == '/') {
        return memory::fail(target.empty() ? EBUSY : EXDEV);
    }
    if (const memory::Node* existing = memory::find(target)) {
        if (!replace) {
            return memory::fail(EEXIST);
        }
        if (existing->kind == NodeKind::Directory) {
            return memory::fail(EISDIR);
        }
    }
    memory::Node moved = *node;
    if (!keepSource) {
        served()->world.entries.erase(source);
        served()->inodeNumbers[target] = memory::numberOf(source);
    }
    served()->world.entries[target] = std::move(moved);
    return 0;
}

} // namespace

int link(const char* existing, const char* created) {
    const memory::Serving serving;
    if (serving.ended()) {
        return -1;
    }
    if (memory::faultStrikes(Call::Link, memory::normalisedPath(created))) {
        return -1;
    }
    return moveEntry(existing, created, false, true);
}

int rename(const char* from, const char* to) {
    const memory::Serving serving;
    if (serving.ended()) {
        return -1;
    }
    if (memory::faultStrikes(Call::Rename, memory::normalisedPath(to))) {
        return -1;
    }
    return moveEntry(from, to, true, false);
}

int renameNoReplace(const char* from, const char* to) {
    const memory::Serving serving;
    if (serving.ended()) {
        return -1;
    }
    if (memory::faultStrikes(Call::Rename, memory::normalisedPath(to))) {
        return -1;
    }
    return moveEntry(from, to, false, false);
}

int mkdir(const char* path, mode_t /*mode*/) {
    const memory::Serving serving;
    if (serving.ended() || memory::faultStrikes(Call::Mkdir, memory::normalisedPath(path))) {
        return -1;
    }
    const std::string name = memory::normalisedPath(path);
    if (name.empty() || name == "/" || name == "/dev" || memory::find(name) != nullptr) {
        return memory::fail(EEXIST);
    }
    if (const int error = memory::parentError(name); error != 0) {
        return memory::fail(error);
    }
    if (name.front() == '/') {
        return memory::fail(EACCES);
    }
    served()->world.entries[name] = memory::Node{.kind = NodeKind::Directory, .bytes = {}};
    return 0;
}

// The entries are handed out in the reverse of their order by name, "." and ".." first: a walk
// must sort them itself, as on a real file system.
DIR* opendir(const char* path) {
    const memory::Serving serving;
    if (serving.ended() || memory::faultStrikes(Call::Opendir, memory::normalisedPath(path))) {
        return nullptr;
    }
    const std::string name = memory::normalisedPath(path);
    if (path[0] == '\0') {
        errno = ENOENT;
        return nullptr;
    }
    if (!name.empty()) {
        if (const int error = memory::parentError(name); error != 0) {
            errno = error;
            return nullptr;
        }
        const memory::Node* node = memory::find(name);
        if (node == nullptr || node->kind != NodeKind::Directory) {
            errno = node == nullptr ? ENOENT : ENOTDIR;
            return nullptr;
        }
    }
    auto directory = std::make_unique<memory::OpenDirectory>();
    directory->path = name;
    directory->entries.push_back({.name = ".", .type = DT_DIR, .number = 0});
    directory->entries.push_back({.name = "..", .type = DT_DIR, .number = 0});
    const std::string prefix = name.empty() ? std::string() : name + "/";
    const auto& entries = served()->world.entries;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const std::string& full = entry->first;
        if (!full.starts_with(prefix) || full.size() == prefix.size() || full.front() == '/' ||
            full.find('/', prefix.size()) != std::string::npos) {
            continue;
        }
        const NodeKind kind = entry->second.kind;
        directory->entries.push_back(
            {.name = full.substr(prefix.size()),
             .type = static_cast<unsigned char>(kind == NodeKind::Directory ? DT_DIR
                                                : kind == NodeKind::File    ? DT_REG
                                                                            : DT_CHR),
             .number = memory::numberOf(full)});
    }
    memory::OpenDirectory* opened = directory.release();
    served()->directories.insert(opened);
    return reinterpret_cast<DIR*>(opened);
}

struct dirent* readdir(DIR* directory) {
    const memory::Serving serving;
    if (serving.ended()) {
        return nullptr;
    }
    auto* opened = reinterpret_cast<memory::OpenDirectory*>(directory);
    if (!served()->directories.contains(opened)) {
        errno = EBADF;
        return nullptr;
    }
    if (memory::faultStrikes(Call::Readdir, opened->path)) {
        return nullptr;
    }
    if (opened->at == opened->entries.size()) {
        return nullptr; // the end, errno untouched
    }
    const memory::OpenDirectory::Entry& entry = opened->entries[opened->at++];
    opened->current = {};
    opened->current.d_ino = static_cast<ino_t>(entry.number + 1);
    opened->current.d_type = entry.type;
    const std::size_t length = std::min(entry.name.size(), sizeof opened->current.d_name - 1);
    std::memcpy(opened->current.d_name, entry.name.data(), length);
    return &opened->current;
}

int closedir(DIR* directory) {
    const memory::Serving serving;
    auto* opened = reinterpret_cast<memory::OpenDirectory*>(directory);
    if (served()->directories.erase(opened) == 0) {
        return memory::fail(EBADF);
    }
    delete opened; // NOLINT(cppcoreguidelines-owning-memory): made by opendir alone
    return 0;
}

ssize_t readlink(const char* /*path*/, char* /*buffer*/, std::size_t /*size*/) {
    const memory::Serving serving;
    return memory::fail(EINVAL); // the in-memory machine has no links
}

ssize_t getrandom(void* buffer, std::size_t size, unsigned /*flags*/) {
    const memory::Serving serving;
    if (serving.ended()) {
        return -1;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (std::size_t i = 0; i < size; ++i) {
        served()->randomState = served()->randomState * 1103515245U + 12345U;
        bytes[i] = static_cast<unsigned char>(served()->randomState >> 16);
    }
    return static_cast<ssize_t>(size);
}

const char* getenv(const char* name) {
    const memory::Serving serving;
    const auto entry = served()->world.environment.find(name);
    return entry == served()->world.environment.end() ? nullptr : entry->second.c_str();
}

int raise(int signal) {
    memory::endProcess(-1, signal);
}

int poll(struct pollfd* descriptors, nfds_t count, int /*timeoutMilliseconds*/) {
    const memory::Serving serving;
    if (serving.ended()) {
        return -1;
    }
    int ready = 0;
    // Every descriptor of the machine has its bytes at hand, and room for more.
    for (nfds_t i = 0; i < count; ++i) {
        const bool known = memory::descriptorEntry(descriptors[i].fd) != nullptr;
        constexpr short ASKED = POLLIN | POLLOUT;
        descriptors[i].revents =
            !known ? short{POLLNVAL} : static_cast<short>(descriptors[i].events & ASKED);
        ready += descriptors[i].revents != 0 ? 1 : 0;
    }
    return ready;
}

uid_t geteuid() {
    return 0; // the owner of every entry (describe leaves st_uid 0); there are no links here
}

int isatty(int descriptor) {
    const memory::Serving serving;
    if (serving.ended()) {
        return 0;
    }
    const memory::OpenFile* file = memory::descriptorEntry(descriptor);
    const bool terminal =
        file != nullptr &&
        (file->channel == memory::Channel::Terminal ||
         (file->channel == memory::Channel::StandardError && served()->world.terminal) ||
         (file->channel == memory::Channel::StandardOutput &&
          served()->world.standardOutput == memory::StandardOutput::Terminal));
    if (!terminal) {
        errno = file == nullptr ? EBADF : ENOTTY;
    }
    return terminal ? 1 : 0;
}

int terminalSize(int descriptor, struct winsize* size) {
    const memory::Serving serving;
    if (serving.ended()) {
        return -1;
    }
    if (isatty(descriptor) != 1) {
        return -1;
    }
    *size = {.ws_row = 25, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0};
    return 0;
}

int sigaction(int signal, const struct sigaction* action, struct sigaction* previous) {
    const memory::Serving serving;
    if (serving.ended()) {
        return -1;
    }
    if (previous != nullptr) {
        *previous = {};
    }
    if (signal == SIGINT && action != nullptr) {
        served()->interruptHandler = action->sa_handler;
    }
    return 0;
}

void exitImmediately(int exitCode) {
    memory::endProcess(exitCode, 0);
}

} // namespace vrellix::posix
