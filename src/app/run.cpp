// The run driver. A first word of "--" hands the run to the listing mode; anything else is the
// single-replay run: banner, replay name, existence test, open, read, decode, report, optional
// track extraction, close. Each step is one call into the folder that owns it; the checked
// calls end the run on a failure.
#include "app/run.hpp"

#include <array>

#include "app/checked_calls.hpp"
#include "app/command_line.hpp"
#include "app/report.hpp"
#include "app/run_end.hpp"
#include "listing/listing_run.hpp"
#include "replay/replay_decoder.hpp"
#include "replay/track_extraction.hpp"
#include "system/process.hpp"
#include "system/tool_errors.hpp"

namespace vrellix {
namespace {

using ReplayBuffer = std::array<std::uint8_t, MAX_REPLAY_BYTES_DECODED>;

// Reads the replay once, from its start, until the decoding has all it looks at or the file
// ends; a pipe or a FIFO is read like any file. Never more than decoding can use.
std::span<const std::uint8_t> readReplay(InputFile replay, ReplayBuffer& buffer) {
    std::size_t size = 0;
    while (size < buffer.size()) {
        const std::size_t got = readSome(replay, std::span(buffer).subspan(size));
        if (got == 0) {
            break;
        }
        size += got;
        if (decodeReplay(std::span(buffer).first(size)).shortfall == Shortfall::None) {
            break;
        }
    }
    return std::span(buffer).first(size);
}

void showUsage() {
    writeLine("There was an error!");
    endLine();
    printUsage();
}

// Saves the track and draws the line that says what happened.
void saveTrack(const ReplayDecoding& decoding, InputFile replay, const SingleRunRequest& request) {
    constexpr std::string_view TRACK_EXISTS = "Error: Track exists; no track was created!";
    const TrackOutcome saved = extractTrack(decoding, replay, trackFileName(decoding.info, request),
                                            request.replaceExisting);
    switch (saved.result) {
    case TrackResult::Created:
        writeLine("Track file successfully created!");
        return;
    case TrackResult::Exists:
        writeLine(TRACK_EXISTS);
        return;
    case TrackResult::WouldReplaceReplay:
        writeLine("Error: Track file would replace the replay; no track was created!");
        return;
    case TrackResult::Failed:
        failWith(saved.failure);
    }
}

} // namespace

int runVrellix(CommandLine words) {
    // A first word of "--" selects the listing mode; a replay of such a name is ./--name.
    if (!words.empty() && words.front().starts_with("--")) {
        return listing::runListing(words);
    }
    installInterruptHandler();
    openConsole();
    printBanner();

    const SingleRunRequest request = readSingleRunRequest(words);
    if (request.replayName.empty()) {
        showUsage();
        closeConsole();
        return 0;
    }
    if (const auto missing = lookUpFile(request.replayName)) {
        showUsage();
        if (!missing->interrupted) {
            closeConsole(); // the usage is drawn, or its own failure ends the run first
        }
        failWith(*missing); // an interrupt still draws its "^C" on the open console
    }

    const InputFile replay = openForReading(request.replayName);
    ReplayBuffer buffer;
    const ReplayDecoding decoding = decodeReplay(readReplay(replay, buffer));
    // A header or a finish test cut short ends the run before anything of the report.
    if (decoding.shortfall == Shortfall::Header || decoding.shortfall == Shortfall::FinishTest) {
        failRun(ERROR_SHORT_READ);
    }
    printReport(decoding.info);
    if (request.extractTrack) {
        saveTrack(decoding, replay, request);
    }
    closeFile(replay);
    closeConsole();
    return 0;
}

} // namespace vrellix
