// Command-line lookups, the single-replay run's request and the names it gives.
#include "app/command_line.hpp"

#include "text/file_names.hpp"

namespace vrellix {

int findArgument(CommandLine words, std::string_view word) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == word) {
            // The result is the index plus one, which keeps 0 free to mean that the word is
            // absent.
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

std::string withDefaultExtension(std::string_view name, std::string_view extension) {
    std::string result(name);
    // Only the last component is searched for a dot, so "old.runs/lap" still gets the extension
    // although its directory has one.
    if (!endsInDirectorySeparator(name) && fileNamePart(name).find('.') == std::string_view::npos) {
        result += extension;
    }
    return result;
}

SingleRunRequest readSingleRunRequest(CommandLine words) {
    SingleRunRequest request;
    if (!words.empty()) {
        request.replayName = withDefaultExtension(words.front(), ".rpl");
    }
    request.extractTrack = findArgument(words, "-t") > 0;
    if (const int nameOption = findArgument(words, "-tn"); nameOption > 0) {
        // The 1-based position of "-tn" is also the 0-based index of the word after it: in {"lap",
        // "-tn", "mine"} it is 2, and words[2] is "mine". The size test below covers a "-tn" that
        // stands last.
        const auto nameAt = static_cast<std::size_t>(nameOption); // the word after "-tn"
        request.trackFileName = withDefaultExtension(
            nameAt < words.size() ? words[nameAt] : std::string_view(), ".trk");
    }
    request.replaceExisting = findArgument(words, "-o") > 0;
    return request;
}

std::string trackFileName(const ReplayInfo& info, const SingleRunRequest& request) {
    // A "-tn" name is used without passing through fileNameFromText, which is applied only to the
    // name stored in the replay.
    return request.trackFileName ? *request.trackFileName
                                 : fileNameFromText(info.trackName) + ".trk";
}

} // namespace vrellix
