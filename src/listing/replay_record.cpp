// Reading and decoding one replay of a batch into its record.
#include "listing/replay_record.hpp"

#include "gamedata/reference_tables.hpp"
#include "replay/race_time.hpp"
#include "system/files.hpp"
#include "system/tool_errors.hpp"
#include "text/cp437.hpp"

namespace vrellix::listing {
namespace {

CarFields carFields(std::string_view identifier, std::uint8_t colourByte, std::uint8_t gearByte) {
    const int carNumber = lookupCar(identifier);
    return CarFields{.carId = recordText(identifier),
                     .car = recordText(carName(carNumber, identifier)),
                     .gear = gearName(gearByte),
                     .colour = colourName(colourByte, carNumber),
                     .swatch = swatchColour(colourByte, carNumber)};
}

void fail(ReplayRecord& record, int number) {
    record.ok = false;
    record.errorNumber = number;
}

} // namespace

void fillDecodedFields(ReplayRecord& record, const ReplayDecoding& decoding) {
    record.ok = decoding.shortfall == Shortfall::None;
    if (!record.ok) {
        fail(record, ERROR_SHORT_READ);
    }
    if (decoding.shortfall == Shortfall::Header) {
        return;
    }
    const ReplayInfo& info = decoding.info;
    record.headerRead = true;
    record.layout = headerSize(info.layout);
    record.trackNameBytes = info.trackName;
    record.track = recordText(info.trackName);
    if (decoding.trackBlock.size() == TRACK_BLOCK_SIZE) {
        Sha256 hash;
        hash.update(decoding.trackBlock);
        const Sha256Result digest = hash.finish();
        if (digest.ok()) {
            record.trackSha256 = lowerHex(digest.digest);
        } else {
            fail(record, digest.error);
        }
    }
    record.frames = info.frameCount;
    if (decoding.shortfall != Shortfall::FinishTest) {
        record.finished = info.finished;
        record.hundredths = raceHundredths(info.frameCount, info.finished);
        record.time = formatHundredths(record.hundredths);
    }
    record.player = carFields(info.playerCar, info.playerColour, info.playerGear);
    if (info.opponent != 0) {
        record.opponent = OpponentFields{
            .number = info.opponent,
            .name = opponentName(info.opponent),
            .car = carFields(info.opponentCar, info.opponentColour, info.opponentGear)};
    }
}

ReadReplay readReplayRecord(const std::string& path, std::vector<std::uint8_t>& keep,
                            std::vector<std::uint8_t>& scratch) {
    ReadReplay result;
    ReplayRecord& record = result.record;
    record.file = path;
    const OpenResult opened = openInputFile(path);
    if (opened.error) {
        fail(record, opened.error->errorNumber);
        return result;
    }
    keep.resize(MAX_REPLAY_BYTES_DECODED);
    std::size_t kept = 0;
    Sha256 hash;
    std::optional<Failure> readError;
    while (true) {
        // The start goes straight into keep; the rest passes through the fixed scratch buffer.
        const std::span<std::uint8_t> target =
            kept < keep.size() ? std::span(keep).subspan(kept) : std::span(scratch);
        const ReadResult got = readInput(opened.file, target);
        if (got.error) {
            readError = got.error;
            break;
        }
        if (got.size == 0) {
            break;
        }
        hash.update(target.first(got.size));
        record.size += got.size;
        if (kept < keep.size()) {
            kept += got.size;
        }
    }
    closeInput(opened.file);
    if (readError) {
        fail(record, readError->errorNumber);
        return result;
    }
    const Sha256Result digest = hash.finish();
    if (!digest.ok()) {
        fail(record, digest.error);
        return result;
    }
    record.fileRead = true;
    record.sha256 = lowerHex(digest.digest);
    const ReplayDecoding decoding = decodeReplay(std::span(keep).first(kept));
    fillDecodedFields(record, decoding);
    if (decoding.trackBlock.size() == TRACK_BLOCK_SIZE) {
        result.trackBlock = decoding.trackBlock;
    }
    return result;
}

} // namespace vrellix::listing
