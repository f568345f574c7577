// libFuzzer target: whole runs of the listing mode on the in-memory machine, with fuzzer-chosen
// command-line words, replay bytes (a small tree of replays made from them), machines (terminal
// or pipe, a failing call, an interrupt) and one worker or three. Every run must keep the
// listing's promises; a broken one aborts with the reason.
//
// The input is a FuzzCase (fuzz_case.hpp) whose flags mean what LISTING_* below say; the words
// follow "--jobs=1" or "--jobs=3", so every run is a listing.
#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/terminal_colours.hpp"
#include "fuzz/fuzz_case.hpp"
#include "fuzz/memory_system.hpp"
#include "listing/listing_options.hpp"
#include "replay/replay_info.hpp"

namespace vrellix::memory {
namespace {

enum ListingFlag : std::uint8_t {
    LISTING_NO_TERMINAL = 1,       // no controlling terminal: standard error is the console
    LISTING_THREE_JOBS = 2,        // --jobs=3, else --jobs=1
    LISTING_OUTPUT_TERMINAL = 4,   // standard output is the terminal
    LISTING_OUTPUT_PIPE = 8,       // standard output is a pipe (without LISTING_OUTPUT_TERMINAL)
    LISTING_PROGRESS_AT_ONCE = 16, // the progress line from the start, redrawn every tick
    LISTING_NO_COLOUR = 32,        // NO_COLOR is set
    LISTING_TRACKS_TAKEN = 64,     // "tracks" exists as a file
};

constexpr unsigned MOST_JOBS_FUZZED = 8; // more only make threads, not other paths

[[noreturn]] void broken(const char* promise, const std::vector<std::string>& words,
                         const Outcome& outcome) {
    (void)std::fprintf(stderr, "promise broken: %s (exit code %d, signal %d)\nwords:", promise,
                       outcome.exitCode, outcome.signal);
    for (const std::string& word : words) {
        (void)std::fprintf(stderr, " [%s]", word.c_str());
    }
    (void)std::fprintf(stderr, "\nconsole: %s\nstandard output: %s\n", outcome.console.c_str(),
                       outcome.standardOutput.c_str());
    std::abort();
}

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// The tree: the replay as it is, under several names (one of them hostile), on another track, cut
// short; a file that is no replay, an empty directory and lists of paths.
World listingWorld(const FuzzCase& input) {
    World world;
    const std::vector<std::uint8_t>& replay = input.replay;
    std::vector<std::uint8_t> otherTrack = replay;
    if (otherTrack.size() > 40) {
        otherTrack[40] ^= 0x5A;
    }
    const std::vector<std::uint8_t> half(replay.begin(),
                                         replay.begin() + static_cast<long>(replay.size() / 2));
    const auto file = [](std::vector<std::uint8_t> bytes) {
        return Node{.kind = NodeKind::File, .bytes = std::move(bytes)};
    };
    const Node directory{.kind = NodeKind::Directory, .bytes = {}};
    world.entries["race.rpl"] = file(replay);
    world.entries["tree"] = directory;
    world.entries["tree/a.rpl"] = file(replay);
    world.entries["tree/B.RPL"] = file(otherTrack);
    world.entries["tree/notes.txt"] = file(bytesOf("not a replay\n"));
    world.entries["tree/empty"] = directory;
    world.entries["tree/sub"] = directory;
    world.entries["tree/sub/half.rpl"] = file(half);
    world.entries["tree/sub/\x1b]0;x\x07\xe2\x80\xae\x9b.rpl"] = file(replay);
    world.entries["paths.txt"] = file(bytesOf("race.rpl\ntree/B.RPL\nmissing.rpl\n"));
    world.entries["paths0"] = file(bytesOf(std::string("tree/a.rpl\0race.rpl", 19)));
    // For --exclude-from: a replay by its path, a path that names none, a comment.
    world.entries["excluded.txt"] =
        file(bytesOf("# stewards\ntree/a.rpl\tcopied\nmissing.rpl\tnever sent\n"));
    world.standardInput = "tree/sub/half.rpl\nrace.rpl\n";
    if ((input.flags & LISTING_TRACKS_TAKEN) != 0) {
        world.entries["tracks"] = file(bytesOf("old"));
    }
    world.terminal = (input.flags & LISTING_NO_TERMINAL) == 0;
    world.standardOutput = (input.flags & LISTING_OUTPUT_TERMINAL) != 0 ? StandardOutput::Terminal
                           : (input.flags & LISTING_OUTPUT_PIPE) != 0   ? StandardOutput::Pipe
                                                                        : StandardOutput::Device;
    // A short tick, so that a run that stops waits little for its workers; the progress line
    // after a second as usual, or from the start.
    world.environment["VRELLIX_TEST_TIMING"] =
        (input.flags & LISTING_PROGRESS_AT_ONCE) != 0 ? "0,1" : "1000,5";
    if ((input.flags & LISTING_NO_COLOUR) != 0) {
        world.environment["NO_COLOR"] = "1";
    }
    world.chunk = input.chunk;
    world.fault = {.call = input.faultCall,
                   .occurrence = input.faultOccurrence,
                   .errorNumber = FUZZ_ERRNOS.at((input.faultErrno & 0x7FU) % FUZZ_ERRNOS.size()),
                   .interrupt = (input.faultErrno & 0x80U) != 0,
                   .path = {}};
    return world;
}

// The track blocks a saved track file may hold: of each replay long enough, by its layout.
std::set<std::vector<std::uint8_t>> trackBlocks(const World& world) {
    std::set<std::vector<std::uint8_t>> blocks;
    for (const auto& [name, node] : world.entries) {
        const std::vector<std::uint8_t>& bytes = node.bytes;
        const bool longHeader = bytes.size() >= 24 && bytes[22] == 20 && bytes[23] == 0;
        const std::size_t at = longHeader ? 26 : 24;
        if (bytes.size() >= at + TRACK_BLOCK_SIZE) {
            blocks.emplace(bytes.begin() + static_cast<long>(at),
                           bytes.begin() + static_cast<long>(at + TRACK_BLOCK_SIZE));
        }
    }
    return blocks;
}

// A minimal JSON reader: true when text is exactly one JSON value (RFC 8259), and an object.
class JsonCheck {
public:
    explicit JsonCheck(std::string_view text) : text_(text) {}

    bool isObject() {
        skipSpace();
        if (at_ >= text_.size() || text_[at_] != '{' || !value(0)) {
            return false;
        }
        skipSpace();
        return at_ == text_.size();
    }

private:
    static constexpr int DEEPEST = 64;

    void skipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    bool take(char expected) {
        skipSpace();
        if (at_ < text_.size() && text_[at_] == expected) {
            ++at_;
            return true;
        }
        return false;
    }

    bool literal(std::string_view word) {
        if (text_.substr(at_).starts_with(word)) {
            at_ += word.size();
            return true;
        }
        return false;
    }

    bool string() {
        if (!take('"')) {
            return false;
        }
        while (at_ < text_.size()) {
            const auto byte = static_cast<unsigned char>(text_[at_++]);
            if (byte == '"') {
                return true;
            }
            if (byte < 0x20) {
                return false;
            }
            if (byte == '\\') {
                if (at_ >= text_.size()) {
                    return false;
                }
                const char escaped = text_[at_++];
                if (escaped == 'u') {
                    for (int i = 0; i < 4; ++i) {
                        if (at_ >= text_.size() ||
                            std::isxdigit(static_cast<unsigned char>(text_[at_++])) == 0) {
                            return false;
                        }
                    }
                } else if (std::string_view("\"\\/bfnrt").find(escaped) == std::string_view::npos) {
                    return false;
                }
            }
        }
        return false;
    }

    bool digits() {
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            ++at_;
        }
        return at_ > start;
    }

    bool number() {
        literal("-");
        if (!literal("0") && !digits()) {
            return false;
        }
        if (literal(".") && !digits()) {
            return false;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (!literal("+")) {
                literal("-");
            }
            return digits();
        }
        return true;
    }

    bool value(int depth) {
        skipSpace();
        if (at_ >= text_.size() || depth > DEEPEST) {
            return false;
        }
        const char first = text_[at_];
        if (first == '{' || first == '[') {
            const char close = first == '{' ? '}' : ']';
            ++at_;
            if (take(close)) {
                return true;
            }
            do {
                if (first == '{' && (!string() || !take(':'))) {
                    return false;
                }
                if (!value(depth + 1)) {
                    return false;
                }
            } while (take(','));
            return take(close);
        }
        if (first == '"') {
            return string();
        }
        if (literal("true") || literal("false") || literal("null")) {
            return true;
        }
        return number();
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// A byte that would steer a terminal, in a table: a C0 control but the line end, DEL, a C1
// control in UTF-8, or an escape sequence other than the tool's colours. On the console the
// progress line's carriage returns are the tool's own too.
bool steersATerminal(std::string_view text, bool console = false) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0x1B) {
            const std::string_view rest = text.substr(i);
            const bool own =
                rest.starts_with(TERMINAL_DEFAULT_FOREGROUND) ||
                std::any_of(TERMINAL_FOREGROUNDS.begin(), TERMINAL_FOREGROUNDS.end(),
                            [&](std::string_view colour) { return rest.starts_with(colour); });
            if (!own) {
                return true;
            }
        } else if ((byte < 0x20 && byte != '\n' && (byte != '\r' || !console)) || byte == 0x7F ||
                   (byte == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
            return true;
        }
    }
    return false;
}

void checkRecords(records::OutputFormat format, std::string_view records,
                  const std::vector<std::string>& words, const Outcome& outcome) {
    switch (format) {
    case records::OutputFormat::Json: {
        std::size_t start = 0;
        while (start < records.size()) {
            const std::size_t end = std::min(records.find('\n', start), records.size());
            if (!JsonCheck(records.substr(start, end - start)).isObject()) {
                broken("a JSON line that is no JSON object", words, outcome);
            }
            start = end + 1;
        }
        break;
    }
    case records::OutputFormat::Table:
        if (steersATerminal(records)) {
            broken("a raw control byte or a foreign escape sequence in the table", words, outcome);
        }
        break;
    case records::OutputFormat::Csv:
        if (records.find('\0') != std::string_view::npos) {
            broken("a NUL byte in the CSV", words, outcome);
        }
        break;
    case records::OutputFormat::Markdown:
    case records::OutputFormat::BBCode:
        if (steersATerminal(records)) { // a post is read on a terminal before it is posted
            broken("a raw control byte in the Markdown or the BBCode", words, outcome);
        }
        break;
    case records::OutputFormat::Html:
    case records::OutputFormat::Xlsx:
        break;
    }
}

void checkPromises(const World& before, const std::vector<std::string>& words,
                   const listing::ListingParse& parse, const Outcome& outcome) {
    const bool interrupted = before.fault.interrupt && outcome.faultHit;
    if (outcome.signal != 0) {
        const bool readerGone = outcome.signal == SIGPIPE && outcome.standardOutputFaulted &&
                                before.fault.errorNumber == EPIPE;
        if (!(outcome.signal == SIGINT && interrupted) && !readerGone) {
            broken("death by a signal that nothing sent", words, outcome);
        }
    } else if (outcome.exitCode < 0 || outcome.exitCode > 3) {
        broken("an exit code other than 0, 1, 2 and 3", words, outcome);
    }
    if (outcome.endedByReturn && (outcome.openDescriptors != 0 || outcome.threadsLeftWaiting)) {
        broken("a file left open or a thread left running by a run that returned", words, outcome);
    }
    if (outcome.exitCode == 2 && !outcome.standardOutput.empty()) {
        broken("standard output holds something after a wrong command line", words, outcome);
    }

    const listing::ListingRequest& request = parse.request;
    const bool usable = parse.problem.empty() && !request.help && !request.version;
    // A write to standard output that failed may leave a line cut where the failure struck; so
    // may an interrupt between the pieces of a write that only a pipe takes whole.
    const bool cutAllowed = outcome.standardOutputFaulted ||
                            (interrupted && before.standardOutput != StandardOutput::Pipe);
    const std::string& out = outcome.standardOutput;
    if (!cutAllowed && !out.empty() && !out.ends_with('\n')) {
        broken("standard output ends inside a line", words, outcome);
    }
    const listing::RequestedOutput* standard = usable ? request.standardOutput() : nullptr;
    if (standard != nullptr && !standard->file && !cutAllowed) {
        checkRecords(standard->format, out, words, outcome);
    }
    if (usable && standard == nullptr && !out.empty()) {
        broken("standard output holds something though every output names a file", words, outcome);
    }
    // The console may show the words as they were typed: only data must not steer it.
    const bool wordsSteer = std::any_of(
        words.begin(), words.end(), [](std::string_view word) { return steersATerminal(word); });
    if (!wordsSteer && !outcome.consoleFaulted && before.standardError == StandardError::Open &&
        steersATerminal(outcome.console, true)) {
        broken("a raw control byte or a foreign escape sequence on the console", words, outcome);
    }

    // The tree never changes but for a file --force may replace; what is new is a whole track
    // file, an output's file, or a directory for the tracks; no temporary file is left.
    const std::set<std::vector<std::uint8_t>> blocks = trackBlocks(before);
    std::map<std::string, records::OutputFormat> outputFiles;
    for (const listing::RequestedOutput& output :
         usable ? request.outputs : std::vector<listing::RequestedOutput>()) {
        if (output.file) {
            outputFiles.emplace(normalisedPath(*output.file), output.format);
        }
    }
    for (const auto& [name, node] : outcome.entries) {
        const auto outputFile = outputFiles.find(name);
        if (name.ends_with(".tmp") && node.kind != NodeKind::Directory &&
            outputFile == outputFiles.end()) {
            broken("a temporary file was left behind", words, outcome);
        }
        const auto old = before.entries.find(name);
        const bool unchanged = old != before.entries.end() && old->second.kind == node.kind &&
                               old->second.bytes == node.bytes;
        if (unchanged || node.kind == NodeKind::Directory) {
            continue;
        }
        if (outputFile != outputFiles.end() &&
            (old == before.entries.end() || request.replaceFiles)) {
            const std::string_view written(reinterpret_cast<const char*>(node.bytes.data()),
                                           node.bytes.size());
            if (!written.empty() && !written.ends_with('\n')) {
                broken("the output file ends inside a line", words, outcome);
            }
            checkRecords(outputFile->second, written, words, outcome);
            continue;
        }
        if (old != before.entries.end()) {
            broken("an existing file was changed", words, outcome);
        }
        if (!request.saveTracksDir || !name.ends_with(".trk") || !blocks.contains(node.bytes)) {
            broken("a new file that is neither the output nor a whole track file", words, outcome);
        }
    }
}

} // namespace
} // namespace vrellix::memory

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vrellix::memory;
    const FuzzCase input = FuzzCase::decode(std::span(data, size));
    std::vector<std::string> words = {(input.flags & LISTING_THREE_JOBS) != 0 ? "--jobs=3"
                                                                              : "--jobs=1"};
    words.insert(words.end(), input.words.begin(), input.words.end());
    const std::vector<std::string_view> views(words.begin(), words.end());
    const vrellix::listing::ListingParse parse = vrellix::listing::readListingRequest(views);
    if (parse.request.jobs > MOST_JOBS_FUZZED) {
        return -1; // not added to the corpus
    }
    const World world = listingWorld(input);
    const Outcome outcome = run(world, words);
    checkPromises(world, words, parse, outcome);
    return 0;
}
