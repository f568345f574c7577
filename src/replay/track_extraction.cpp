// Track extraction: the name, the overwrite rule and the result line; the file itself is
// written through files/whole_file.
#include "replay/track_extraction.hpp"

#include <string_view>

#include "console/console.hpp"
#include "files/whole_file.hpp"
#include "system/failure.hpp"

namespace vrellix {
namespace {

constexpr std::string_view TRACK_EXISTS = "Error: Track exists; no track was created!";

} // namespace

std::string trackFileName(const ReplayInfo& info, const SingleRunRequest& request) {
    return request.trackFileName ? *request.trackFileName
                                 : fileNameFromText(info.trackName) + ".trk";
}

void extractTrack(const ReplayDecoding& decoding, FileHandle replay,
                  const SingleRunRequest& request) {
    const std::string name = trackFileName(decoding.info, request);
    if (!request.replaceExisting && fileExists(name)) {
        writeLine(TRACK_EXISTS);
        return;
    }
    requireBytesRead(decoding.trackBlock.size(), TRACK_BLOCK_SIZE);
    const WholeFileOutcome written =
        writeWholeFile(name, decoding.trackBlock, request.replaceExisting, replay);
    switch (written.result) {
    case WholeFileResult::Written:
        writeLine("Track file successfully created!");
        return;
    case WholeFileResult::NameTaken:
        writeLine(TRACK_EXISTS);
        return;
    case WholeFileResult::IsProtected:
        writeLine("Error: Track file would replace the replay; no track was created!");
        return;
    case WholeFileResult::Failed:
        failWith(written.failure);
    }
}

} // namespace vrellix
