// Reading and decoding one replay of a batch into its record.
#include "listing/replay_record.hpp"

#include "gamedata/reference_tables.hpp"
#include "replay/race_time.hpp"
#include "system/files.hpp"
#include "system/tool_errors.hpp"
#include "text/cp437.hpp"

namespace vrellix::listing {
namespace {

// Turns one replay file into a record in a single pass: the whole file is hashed and measured,
// while only its start is kept for decoding. readReplayRecord reads, closes and hashes, then hands
// the decoded start to fillDecodedFields, which fills the record as far as the decoding reached.
// Warnings come last and only for a record still ok, because they quote car fields and the file
// size set before them. A failure is kept in the record itself, so the caller gets a record back
// either way.
CarFields carFields(std::string_view identifier, std::uint8_t colourByte, std::uint8_t gearByte) {
    const int carNumber = lookupCar(identifier);
    return CarFields{.carId = recordText(identifier),
                     .car = recordText(carName(carNumber, identifier)),
                     .gear = gearName(gearByte),
                     .colour = colourName(colourByte, carNumber),
                     .swatch = swatchColour(colourByte, carNumber)};
}

// A later failure overwrites the number of an earlier one, so a failed track digest replaces
// ERROR_SHORT_READ. Fields already filled stay as they are.
void fail(ReplayRecord& record, int number) {
    record.ok = false;
    record.errorNumber = number;
}

// "the player's car (XY12) is unknown", naming every field concerned.
RecordWarning unknownValues(std::string_view code, const std::vector<std::string>& fields) {
    std::string text;
    for (const std::string& field : fields) {
        // Two fields are joined as "the player's car (XY12) and the opponent's car (ZZ99) are
        // unknown"; an empty text marks the first field, which takes no joint.
        text += text.empty() ? "" : " and ";
        text += field;
    }
    text += fields.size() == 1 ? " is unknown" : " are unknown";
    return {.code = code, .text = std::move(text)};
}

std::string byteText(std::uint8_t value) {
    return "(byte " + std::to_string(value) + ")";
}

// What a real replay written by the game would not have, judged as the report shows the
// replay: a value is unknown where the report says "Unknown ...".
std::vector<RecordWarning> replayWarnings(const ReplayRecord& record, const ReplayInfo& info) {
    std::vector<RecordWarning> warnings;
    // Uses the size of the whole file, not of the kept start. If the frames began at byte 1000 and
    // numbered 500, a file of 1501 bytes would hold 1 byte more. The test below also keeps the
    // unsigned subtraction from wrapping.
    const std::uint64_t replayBytes = std::uint64_t{frameDataOffset(info.layout)} + info.frameCount;
    if (record.size > replayBytes) {
        const std::uint64_t more = record.size - replayBytes;
        warnings.push_back({.code = WARNING_SIZE,
                            .text = "the file holds " + std::to_string(more) +
                                    (more == 1 ? " byte" : " bytes") +
                                    " more than its header, its track block and its " +
                                    std::to_string(info.frameCount) + " frames"});
    }
    // Points into info and record instead of copying, so a Car must not outlive this call.
    struct Car {
        std::string_view whose;
        const std::string* identifier;
        std::uint8_t colour;
        std::uint8_t gear;
        const CarFields* fields;
    };
    std::vector<Car> cars{{.whose = "the player's",
                           .identifier = &info.playerCar,
                           .colour = info.playerColour,
                           .gear = info.playerGear,
                           .fields = &record.player}};
    // The opponent's car is judged only where fillDecodedFields has made one.
    if (record.opponent) {
        cars.push_back({.whose = "the opponent's",
                        .identifier = &info.opponentCar,
                        .colour = info.opponentColour,
                        .gear = info.opponentGear,
                        .fields = &record.opponent->car});
    }
    // Gathered by kind, so that two cars with the same trouble share one warning.
    std::vector<std::string> unknownCars;
    std::vector<std::string> unknownColours;
    std::vector<std::string> unknownGears;
    for (const Car& car : cars) {
        // The number is 0 for an unknown car. It is also needed for the colour, which is judged
        // for the car it is on.
        const int carNumber = lookupCar(*car.identifier);
        if (carNumber == 0) {
            unknownCars.push_back(std::string(car.whose) + " car (" + car.fields->carId + ")");
        }
        if (!knownColour(car.colour, carNumber)) {
            unknownColours.push_back(std::string(car.whose) + " colour " + byteText(car.colour));
        }
        if (!knownGear(car.gear)) {
            unknownGears.push_back(std::string(car.whose) + " gear mode " + byteText(car.gear));
        }
    }
    for (const auto& [code, fields] : {std::pair{WARNING_UNKNOWN_CAR, &unknownCars},
                                       std::pair{WARNING_UNKNOWN_COLOUR, &unknownColours},
                                       std::pair{WARNING_UNKNOWN_GEAR, &unknownGears}}) {
        if (!fields->empty()) {
            warnings.push_back(unknownValues(code, *fields));
        }
    }
    // Number 0 means a race without an opponent, which is nothing to warn about.
    if (info.opponent != 0 && !knownOpponent(info.opponent)) {
        warnings.push_back(
            unknownValues(WARNING_UNKNOWN_OPPONENT, {"the opponent " + byteText(info.opponent)}));
    }
    // The report holds the frame count as a signed 16-bit number: 32768 and more are negative.
    const auto signedCount = static_cast<std::int16_t>(info.frameCount);
    // The comparison is signed, so a count of 40000 becomes -25536 and is warned about like a very
    // short replay; the text then names both numbers.
    if (signedCount < static_cast<std::int16_t>(FINISH_TAIL_FRAMES)) {
        std::string count = std::to_string(info.frameCount) + " frames";
        if (signedCount < 0) {
            count = "a frame count of " + std::to_string(info.frameCount) + " (" +
                    std::to_string(signedCount) + " as the report reads it)";
        }
        warnings.push_back({.code = WARNING_FEW_FRAMES,
                            .text = count + ", fewer than the " +
                                    std::to_string(FINISH_TAIL_FRAMES) +
                                    " frames the finish test reads"});
    }
    return warnings;
}

} // namespace

// Needs record.size set beforehand, since the size warning compares it with the decoded layout.
// After a shortfall the fields that could be decoded are still filled, though the record is not
// ok.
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
    // A block cut short is not hashed, since its digest would match no whole track.
    if (decoding.trackBlock.size() == TRACK_BLOCK_SIZE) {
        Sha256 hash;
        hash.update(decoding.trackBlock);
        const Sha256Result digest = hash.finish();
        if (digest.ok()) {
            record.trackSha256 = lowerHex(digest.digest);
        } else {
            // The remaining fields are filled all the same; only the warnings are skipped.
            fail(record, digest.error);
        }
    }
    record.frames = info.frameCount;
    // When the frames ran out for the finish test, the frame count is still given but the finish
    // and the time derived from it are not.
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
    // Asks record.ok again, not the shortfall, because a failed track digest may have cleared it
    // above.
    if (record.ok) {
        record.warnings = replayWarnings(record, info);
    }
}

// A read of no bytes counts as the end of the file, so scratch must not be empty. The track block
// is returned only when it is whole.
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
    // A buffer used for an earlier replay may still hold its bytes, so only the first kept bytes
    // are valid, and only those are decoded.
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
        // Must come before the next read, which may overwrite scratch.
        hash.update(target.first(got.size));
        record.size += got.size;
        // Repeats the test that chose the target, with kept not yet changed. Once keep is full,
        // only the size and the hash go on.
        if (kept < keep.size()) {
            kept += got.size;
        }
    }
    // Closed before the error is looked at, so a failed read closes the file too.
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
    // Set only after a complete read and digest. A replay that then proves too short keeps this
    // true while ok is false.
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
