// libFuzzer target: whole single-replay runs of the tool on fuzzer-chosen replay bytes,
// command-line words and machines (terminal or not, a file in the way, a failing call), through
// the tool's own code down to the POSIX call layer, which the in-memory machine serves. Every
// run must keep the tool's promises; a broken one aborts with the reason.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "console/terminal_colours.hpp"
#include "fuzz/fuzz_case.hpp"
#include "fuzz/memory_system.hpp"
#include "replay/replay_info.hpp"
#include "system/process.hpp"
#include "tests/support/console_texts.hpp"

namespace vrellix::memory {
namespace {

[[noreturn]] void broken(const char* promise, const Outcome& outcome) {
    (void)std::fprintf(stderr, "promise broken: %s (exit code %d)\nconsole: ", promise,
                       outcome.exitCode);
    for (const char byte : outcome.console) {
        (void)std::fprintf(stderr, "%02x", static_cast<unsigned char>(byte));
    }
    (void)std::fprintf(stderr, "\nstandard output: %s\n", outcome.standardOutput.c_str());
    std::abort();
}

// Raw bytes that steer a terminal: C0 controls other than the tool's own line ends (CR LF), DEL,
// C1 controls in UTF-8, and escape sequences other than the tool's colours. A console whose
// write failed may end inside one of the colours or a line end: the rest could not be sent.
const char* steeringByte(std::string_view console, bool consoleFailed) {
    for (std::size_t i = 0; i < console.size(); ++i) {
        const auto byte = static_cast<unsigned char>(console[i]);
        if (byte == 0x1B) {
            const std::string_view rest = console.substr(i);
            const auto ownColour = [&](std::string_view colour) {
                return rest.starts_with(colour) || (consoleFailed && colour.starts_with(rest));
            };
            const bool own =
                ownColour(TERMINAL_DEFAULT_FOREGROUND) ||
                std::any_of(TERMINAL_FOREGROUNDS.begin(), TERMINAL_FOREGROUNDS.end(), ownColour);
            if (!own) {
                return "an escape sequence that is not one of the tool's colours";
            }
        } else if (byte == '\r' && (console.substr(i).starts_with("\r\n") ||
                                    (consoleFailed && i + 1 == console.size()))) {
            ++i; // the tool's own line end
        } else if (byte < 0x20 || byte == 0x7F) {
            return "a raw control byte on the console";
        } else if (byte == 0xC2 && i + 1 < console.size() &&
                   static_cast<unsigned char>(console[i + 1]) < 0xA0) {
            return "a C1 control on the console";
        }
    }
    return nullptr;
}

bool hasWord(const FuzzCase& input, std::string_view word) {
    return std::find(input.words.begin(), input.words.end(), word) != input.words.end();
}

void checkPromises(const FuzzCase& input, const World& before, const Outcome& outcome) {
    if (outcome.signal != 0 && outcome.signal != SIGINT) {
        broken("the process died by a signal other than SIGINT", outcome);
    }
    // Ended by the keyboard interrupt: SIGINT itself, as a calling shell needs to see it.
    const int code = outcome.signal == SIGINT ? EXIT_INTERRUPTED : outcome.exitCode;
    if (code < 0 || code > 255) {
        broken("an exit code outside 0-255", outcome);
    }
    if (outcome.exitCode == EXIT_INTERRUPTED) {
        broken("an interrupt ended the process with an exit code instead of SIGINT", outcome);
    }
    if (code == 0 || code == EXIT_INTERRUPTED) {
        if (!outcome.standardOutput.empty()) {
            broken("standard output holds something after a run without failure", outcome);
        }
    } else if (!outcome.standardOutputFaulted &&
               !testing::isFailureLine(outcome.standardOutput, code)) {
        broken("standard output is not exactly the runtime-error line of the exit code", outcome);
    }
    const bool consoleIntact =
        !outcome.consoleFaulted && before.standardError == StandardError::Open;
    if (const char* promise = steeringByte(outcome.console, !consoleIntact)) {
        broken(promise, outcome);
    }
    if (consoleIntact) {
        if (code != EXIT_INTERRUPTED && !outcome.console.starts_with("Vrellix version ")) {
            broken("the console does not start with the banner", outcome);
        }
        const std::size_t lastEscape = outcome.console.rfind('\x1b');
        if (lastEscape != std::string::npos &&
            !outcome.console.substr(lastEscape).starts_with(TERMINAL_DEFAULT_FOREGROUND)) {
            broken("the console's colours are not restored at the end", outcome);
        }
        const bool colourRefused = (input.flags & FuzzCase::NO_COLOUR) != 0;
        if (colourRefused && lastEscape != std::string::npos) {
            broken("an escape sequence was sent with NO_COLOR set", outcome);
        }
        std::string_view text = outcome.console;
        if (text.ends_with(TERMINAL_DEFAULT_FOREGROUND)) {
            text.remove_suffix(TERMINAL_DEFAULT_FOREGROUND.size());
        }
        if (code == EXIT_INTERRUPTED && !text.ends_with(testing::INTERRUPTED)) {
            broken("an interrupted run does not end its console with \"^C\"", outcome);
        }
    }
    if (code == 0 && outcome.openDescriptors != 0) {
        broken("a file is left open after a run that ended normally", outcome);
    }

    // The replay never changes; at most the track file is written, only with -t, only as the
    // replay's whole track block, an existing file only with -o, and no temporary file is left.
    const auto replay = outcome.entries.find(std::string(FUZZ_REPLAY_NAME));
    if (replay == outcome.entries.end() || replay->second.bytes != input.replay ||
        replay->second.kind != NodeKind::File) {
        broken("the replay changed", outcome);
    }
    const bool longHeader =
        input.replay.size() >= 24 && input.replay[22] == 20 && input.replay[23] == 0;
    // Where the block starts, or the replay's end if it is shorter than its header.
    const std::size_t blockAt = std::min<std::size_t>(longHeader ? 26 : 24, input.replay.size());
    const std::span<const std::uint8_t> block =
        std::span(input.replay)
            .subspan(blockAt)
            .first(std::min(TRACK_BLOCK_SIZE, input.replay.size() - blockAt));
    int written = 0;
    for (const auto& [name, node] : outcome.entries) {
        const auto old = before.entries.find(name);
        if (old != before.entries.end() && old->second.kind == node.kind &&
            old->second.bytes == node.bytes) {
            continue;
        }
        ++written;
        if (!hasWord(input, "-t")) {
            broken("a file was written without -t", outcome);
        }
        if (old != before.entries.end() && !hasWord(input, "-o")) {
            broken("an existing file was changed without -o", outcome);
        }
        if (name.ends_with(".tmp")) {
            broken("a temporary file was left behind", outcome);
        }
        if (node.kind != NodeKind::File || block.size() != TRACK_BLOCK_SIZE ||
            !std::equal(node.bytes.begin(), node.bytes.end(), block.begin(), block.end())) {
            broken("a written file is not the replay's whole track block", outcome);
        }
    }
    if (written > 1) {
        broken("more than one file was written", outcome);
    }
}

} // namespace
} // namespace vrellix::memory

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vrellix::memory;
    FuzzCase input = FuzzCase::decode(std::span(data, size));
    // A first word of "--" selects the listing mode, whose workers and promises are another
    // matter (its own tests run the real binary); here such a word names a replay, as a user
    // reaches one: "./--name".
    if (!input.words.empty() && input.words.front().starts_with("--")) {
        input.words.front().insert(0, "./");
    }
    const World world = input.world();
    const Outcome outcome = run(world, input.words);
    checkPromises(input, world, outcome);
    return 0;
}
