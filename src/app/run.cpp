// The run driver: banner, replay name, existence test, open, decode, report, optional track
// extraction, close. Each step is one call into the folder that owns it.
#include "app/run.hpp"

#include "app/report.hpp"
#include "console/console.hpp"
#include "files/file_access.hpp"
#include "replay/replay_reader.hpp"
#include "replay/track_extraction.hpp"
#include "system/process.hpp"

namespace vrellix {

int runVrellix(CommandLine words) {
    installInterruptHandler();
    openConsole();
    printBanner();

    const std::string name = replayName(words);
    if (name.empty() || !fileExists(name)) {
        writeLine("There was an error!");
        endLine();
        printUsage();
        closeConsole();
        return 0;
    }

    const FileHandle replay = openForReading(name);
    const ReplayInfo info = readReplayInfo(replay);
    printReport(info);
    if (findArgument(words, "-t") > 0) {
        extractTrack(info, replay, words);
    }
    closeFile(replay);
    closeConsole();
    return 0;
}

} // namespace vrellix
