// Track extraction. The block is copied in one read and one write; a replay that ends inside
// its block leaves a track file with the bytes up to its end, then fails with error 100.
#include "replay/track_extraction.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "console/console.hpp"
#include "system/failure.hpp"

namespace vrellix {
namespace {

constexpr std::string_view TRACK_EXTENSION = ".trk";

void copyTrackBlock(FileHandle replay, HeaderLayout layout, FileHandle trackFile) {
    std::array<std::uint8_t, TRACK_BLOCK_SIZE> block{};
    seekTo(replay, trackBlockOffset(layout));
    const std::size_t bytesRead = readUpTo(replay, block);
    writeAll(trackFile, std::span(block).first(bytesRead));
    requireBytesRead(bytesRead, block.size());
}

} // namespace

std::string trackFileName(const ReplayInfo& info, CommandLine words) {
    const int nameOption = findArgument(words, "-tn");
    if (nameOption == 0) {
        return fileNameFromText(info.trackName) + std::string(TRACK_EXTENSION);
    }
    const auto nameAt = static_cast<std::size_t>(nameOption); // the word after "-tn"
    std::string name = nameAt < words.size() ? std::string(words[nameAt]) : std::string();
    if (name.find('.') == std::string::npos) {
        name += TRACK_EXTENSION;
    }
    return name;
}

void extractTrack(const ReplayInfo& info, FileHandle replay, CommandLine words) {
    constexpr std::string_view TRACK_EXISTS = "Error: Track exists; no track was created!";
    const std::string name = trackFileName(info, words);
    const bool replaceExisting = findArgument(words, "-o") > 0;
    if (!replaceExisting && fileExists(name)) {
        writeLine(TRACK_EXISTS);
        return;
    }
    const CreatedFile created = createFile(name, replaceExisting, replay);
    switch (created.result) {
    case CreateResult::NameTaken:
        writeLine(TRACK_EXISTS);
        return;
    case CreateResult::IsProtected:
        writeLine("Error: Track file would replace the replay; no track was created!");
        return;
    case CreateResult::Created:
        break;
    }
    copyTrackBlock(replay, info.layout, created.file);
    closeFile(created.file);
    writeLine("Track file successfully created!");
}

} // namespace vrellix
