// Track extraction: the overwrite rule and the block's completeness; the file itself is written
// through system/whole_file.
#include "replay/track_extraction.hpp"

#include "system/tool_errors.hpp"
#include "system/whole_file.hpp"

namespace vrellix {
namespace {

TrackOutcome outcome(TrackResult result) {
    return {.result = result, .failure = {}};
}

} // namespace

TrackOutcome extractTrack(const ReplayDecoding& decoding, InputFile replay,
                          std::string_view fileName, bool replaceExisting) {
    // Asked before the block's size, so an existing file gives Exists even for a cut replay. This
    // goes for the replay's own name too, unless replacing was asked for.
    if (!replaceExisting && fileExists(fileName)) {
        return outcome(TrackResult::Exists);
    }
    // Must come before the write, which would otherwise make a file of a partial block.
    if (decoding.trackBlock.size() < TRACK_BLOCK_SIZE) {
        return {.result = TrackResult::Failed,
                .failure = {.errorNumber = ERROR_SHORT_READ,
                            .interrupted = false,
                            .site = std::source_location::current()}};
    }
    // The replay is handed over as the file to protect. NameTaken is still possible after the
    // check above, since a file may appear in between.
    const WholeFileOutcome written =
        writeWholeFile(fileName, decoding.trackBlock, replaceExisting, replay);
    switch (written.result) {
    case WholeFileResult::Written:
        return outcome(TrackResult::Created);
    case WholeFileResult::NameTaken:
        return outcome(TrackResult::Exists);
    case WholeFileResult::IsProtected:
        return outcome(TrackResult::WouldReplaceReplay);
    case WholeFileResult::Failed:
        break;
    }
    return {.result = TrackResult::Failed, .failure = written.failure};
}

} // namespace vrellix
