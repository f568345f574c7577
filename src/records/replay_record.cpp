// Reading and decoding one replay of a batch into its record.
#include "records/replay_record.hpp"

#include <algorithm>

#include "archive/archive_recognition.hpp"
#include "gamedata/reference_tables.hpp"
#include "replay/race_time.hpp"
#include "system/files.hpp"
#include "system/tool_errors.hpp"
#include "text/cp437.hpp"

namespace vrellix::records {
namespace {

// The car is looked up once and its number used throughout, because the colour's name and swatch
// depend on the car as well as on the byte. An unknown identifier has the number 0, which
// replayWarnings reports later.
CarFields carFields(std::string_view identifier, std::uint8_t colourByte, std::uint8_t gearByte) {
    const int carNumber = lookupCar(identifier);
    return CarFields{.carId = recordText(identifier),
                     .car = recordText(carName(carNumber, identifier)),
                     .gear = gearName(gearByte),
                     .colour = colourName(colourByte, carNumber),
                     .swatch = swatchColour(colourByte, carNumber)};
}

// Fields filled before the failure stay as they are, and a later failure replaces the number of an
// earlier one.
void fail(ReplayRecord& record, int number) {
    record.ok = false;
    record.errorNumber = number;
}

// "the player's car (XY12) is unknown", naming every field concerned.
RecordWarning unknownValues(std::string_view code, const std::vector<std::string>& fields) {
    // Two fields give "the player's car (XY12) and the opponent's car (ZZ99) are unknown". The
    // list must hold at least one field, or the text would have no subject.
    std::string text;
    for (const std::string& field : fields) {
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
    // Widened to 64 bits before the addition, so the sum is made in the type of the comparison
    // below.
    const std::uint64_t replayBytes = std::uint64_t{frameDataOffset(info.layout)} + info.frameCount;
    if (record.size > replayBytes) {
        const std::uint64_t more = record.size - replayBytes;
        warnings.push_back({.code = WARNING_SIZE,
                            .text = "the file holds " + std::to_string(more) +
                                    (more == 1 ? " byte" : " bytes") +
                                    " more than its header, its track block and its " +
                                    std::to_string(info.frameCount) + " frames"});
    }
    // Points into info and record, so it is of use only while both stay in place, as they do for
    // the length of this function.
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
    if (record.opponent) {
        cars.push_back({.whose = "the opponent's",
                        .identifier = &info.opponentCar,
                        .colour = info.opponentColour,
                        .gear = info.opponentGear,
                        .fields = &record.opponent->car});
    }
    std::vector<std::string> unknownCars;
    std::vector<std::string> unknownColours;
    std::vector<std::string> unknownGears;
    // The fields are gathered by kind and not by car, so that a replay with two unknown cars gets
    // one warning naming both.
    for (const Car& car : cars) {
        const int carNumber = lookupCar(*car.identifier);
        if (carNumber == 0) {
            unknownCars.push_back(std::string(car.whose) + " car (" + car.fields->carId + ")");
        }
        // The colour is judged for this car, so the same byte can be known for one car and unknown
        // for another.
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
    // An opponent of 0 means there is none, as in fillDecodedFields, and so is nothing unknown.
    if (info.opponent != 0 && !knownOpponent(info.opponent)) {
        warnings.push_back(
            unknownValues(WARNING_UNKNOWN_OPPONENT, {"the opponent " + byteText(info.opponent)}));
    }
    // The report holds the frame count as a signed 16-bit number: 32768 and more are negative.
    const auto signedCount = static_cast<std::int16_t>(info.frameCount);
    // A count of 40000 becomes 40000 - 65536 = -25536 and is warned of as too few, while 32767
    // stays positive and passes. The text then gives both numbers, since 40000 alone would not
    // look like few.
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

// Keeps the digests of the last few different blocks, so that replays on the same track needn't
// hash it again. A hit compares all the bytes, so it can't confuse two tracks. Nothing here locks
// the kept blocks: one object serves one thread at a time.
Sha256Result TrackDigests::digestOf(std::span<const std::uint8_t> block) {
    for (const Known& known : known_) {
        if (std::equal(block.begin(), block.end(), known.block.begin(), known.block.end())) {
            return Sha256Result{.digest = known.digest, .error = 0};
        }
    }
    Sha256 hash;
    hash.update(block);
    const Sha256Result digest = hash.finish();
    // A failed digest is not kept, so the same block is hashed anew the next time.
    if (digest.ok()) {
        Known& kept = known_.at(replacedNext_);
        kept.block.assign(block.begin(), block.end());
        kept.digest = digest.digest;
        // The slots are replaced in turn: after the last comes slot 0 again, whose block is then
        // the oldest. A hit does not change the turn.
        replacedNext_ = (replacedNext_ + 1) % KEPT;
    }
    return digest;
}

// Fills the record as far as the decoding got, so a replay cut short still shows what its start
// holds. record.size must be set before the call, because the warnings compare it with the size
// the header implies.
void fillDecodedFields(ReplayRecord& record, const ReplayDecoding& decoding,
                       TrackDigests* trackDigests) {
    record.ok = decoding.shortfall == Shortfall::None;
    if (!record.ok) {
        fail(record, ERROR_SHORT_READ);
    }
    // Without a whole header no field can be relied on; any other shortfall goes on below with ok
    // already false.
    if (decoding.shortfall == Shortfall::Header) {
        return;
    }
    const ReplayInfo& info = decoding.info;
    record.headerRead = true;
    record.layout = headerSize(info.layout);
    record.trackNameBytes = info.trackName;
    record.track = recordText(info.trackName);
    // Only a whole block is hashed. The digest of a partial one would pass for that of another
    // track.
    if (decoding.trackBlock.size() == TRACK_BLOCK_SIZE) {
        Sha256Result digest;
        if (trackDigests != nullptr) {
            digest = trackDigests->digestOf(decoding.trackBlock);
        } else {
            Sha256 hash;
            hash.update(decoding.trackBlock);
            digest = hash.finish();
        }
        if (digest.ok()) {
            record.trackSha256 = lowerHex(digest.digest);
        } else {
            // The other fields are still filled after this failure, but ok is now false, so the
            // frames' digest and the warnings are left out.
            fail(record, digest.error);
        }
    }
    record.frames = info.frameCount;
    // With too few bytes for the finish test it is not known whether the race was finished, and
    // the time depends on that, so all three fields stay unset.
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
    // Frames are hashed only when exactly as many bytes are there as the header counts, so that
    // equal digests stand for equal whole runs.
    if (record.ok && decoding.frameBytes.size() == info.frameCount) {
        Sha256 hash;
        hash.update(decoding.frameBytes);
        const Sha256Result digest = hash.finish();
        if (digest.ok()) {
            record.framesSha256 = digest.digest;
        } else {
            fail(record, digest.error);
        }
    }
    // Tested again because either digest may have failed since the start. It comes last, as the
    // warnings read the car fields filled above.
    if (record.ok) {
        record.warnings = replayWarnings(record, info);
    }
}

namespace {

// The largest replay there can be: the most the decoder keeps of one.
constexpr std::uint64_t LARGEST_REPLAY = MAX_REPLAY_BYTES_DECODED;

// One read: of anything but a regular file once it has bytes (a FIFO opened without waiting).
ReadResult readSome(InputFile file, bool regular, std::span<std::uint8_t> buffer) {
    return regular ? readInput(file, buffer) : readInputWhenReady(file, buffer);
}

// Reads the rest of an open replay whose first kept bytes are in keep, hashing all of it, and
// decodes its start. A regular file is read to its end, however long; anything else no further
// than a byte past the largest replay, which it is then larger than.
void readOpenReplay(ReadReplay& result, InputFile file, bool regular, std::size_t kept,
                    std::vector<std::uint8_t>& keep, std::vector<std::uint8_t>& scratch,
                    TrackDigests* trackDigests) {
    // The size of keep decides how much of the start is kept for decoding, so the caller must have
    // resized it already. The bytes read earlier have to enter both the hash and the size here,
    // since they are not read again.
    ReplayRecord& record = result.record;
    Sha256 hash;
    hash.update(std::span(keep).first(kept));
    record.size = kept;
    while (regular || record.size <= LARGEST_REPLAY) {
        // The start goes straight into keep; the rest passes through the fixed scratch buffer.
        std::span<std::uint8_t> target =
            kept < keep.size() ? std::span(keep).subspan(kept) : std::span(scratch);
        if (!regular) {
            // With LARGEST_REPLAY bytes read, exactly one more is asked for: if it comes, the
            // input is too large, and if the input ends, it is just the largest size. The loop's
            // condition keeps the subtraction from going below zero.
            target = target.first(
                std::min<std::uint64_t>(target.size(), LARGEST_REPLAY + 1 - record.size));
        }
        // The target must have room, so scratch may not be empty: a read of no bytes is taken for
        // the end of the file.
        const ReadResult got = readSome(file, regular, target);
        if (got.error) {
            fail(record, got.error->errorNumber);
            return;
        }
        if (got.size == 0) {
            break;
        }
        hash.update(target.first(got.size));
        record.size += got.size;
        // kept has not changed since the target was chosen, so this tells whether the bytes went
        // into keep. Those in scratch are hashed and counted, then overwritten.
        if (kept < keep.size()) {
            kept += got.size;
        }
    }
    // record.size is now LARGEST_REPLAY + 1, the point where reading stopped, however much more
    // the input may hold.
    if (record.size > LARGEST_REPLAY && !regular) {
        fail(record, ERROR_LARGER_THAN_ANY_REPLAY);
        record.sizeKnown = true;
        return;
    }
    const Sha256Result digest = hash.finish();
    if (!digest.ok()) {
        fail(record, digest.error);
        return;
    }
    record.fileRead = true;
    record.sizeKnown = true;
    record.sha256 = lowerHex(digest.digest);
    // Only the first kept bytes belong to this replay; keep is reused, and what follows them may
    // be left from an earlier file.
    const ReplayDecoding decoding = decodeReplay(std::span(keep).first(kept));
    fillDecodedFields(record, decoding, trackDigests);
    if (decoding.trackBlock.size() == TRACK_BLOCK_SIZE) {
        result.trackBlock = decoding.trackBlock;
    }
}

// Reads into buffer until it is full or the file ends: the bytes read, or the failure.
struct FilledRead {
    // A size below the buffer's with no error means that the file ended there.
    std::size_t size = 0;
    std::optional<Failure> error;
};

FilledRead fill(InputFile file, bool regular, std::span<std::uint8_t> buffer) {
    FilledRead filled;
    // One read may bring fewer bytes than asked for, as a pipe's does, so it goes on until the
    // buffer is full or a read brings none.
    while (filled.size < buffer.size()) {
        const ReadResult got = readSome(file, regular, buffer.subspan(filled.size));
        if (got.error) {
            filled.error = got.error;
            return filled;
        }
        if (got.size == 0) {
            break;
        }
        filled.size += got.size;
    }
    return filled;
}

// The archive's bytes through the platform's calls on the open file. A FIFO's next bytes may
// never come: the members' records made before are shown first.
class FileArchiveSource final : public archive::ArchiveSource {
public:
    // Borrows the open file without closing it; readInputRecords closes it once the members are
    // done.
    FileArchiveSource(InputFile file, bool regular, RecordTaker& taker)
        : file_(file), regular_(regular), taker_(taker) {}

    archive::SourceRead read(std::span<std::uint8_t> buffer) override {
        if (!regular_) {
            taker_.beforeWait();
        }
        const ReadResult got = readSome(file_, regular_, buffer);
        if (got.error) {
            return archive::SourceRead{.size = 0, .error = sourceError(*got.error)};
        }
        return archive::SourceRead{.size = got.size, .error = std::nullopt};
    }

    // Anything but a regular file can only be read forwards.
    bool canSeek() const override { return regular_; }

    archive::SourceSeek seek(std::int64_t offset, archive::SeekFrom from) override {
        // Any value other than Start and Current is passed on as 2.
        const int whence = from == archive::SeekFrom::Start     ? 0
                           : from == archive::SeekFrom::Current ? 1
                                                                : 2;
        const SeekResult moved = seekInput(file_, offset, whence);
        if (moved.error) {
            return archive::SourceSeek{.position = 0, .error = sourceError(*moved.error)};
        }
        return archive::SourceSeek{.position = moved.position, .error = std::nullopt};
    }

private:
    static archive::SourceError sourceError(const Failure& failure) {
        return archive::SourceError{.number = failure.errorNumber,
                                    .interrupted = failure.interrupted};
    }

    InputFile file_;
    bool regular_;
    RecordTaker& taker_;
};

// Each member's record, made as a file's is, handed on at once.
class MemberRecords final : public archive::MemberVisitor {
public:
    MemberRecords(const std::string& path, RecordTaker& taker, TrackDigests* trackDigests)
        : path_(path), taker_(taker), trackDigests_(trackDigests) {}

    bool take(const archive::MemberRecord& member) override {
        ReadReplay read;
        ReplayRecord& record = read.record;
        record.file = path_;
        record.member = member.member;
        // A member that could not be read still gets its record, with its size only where the
        // archive reader knows it.
        if (member.errorNumber) {
            fail(record, *member.errorNumber);
            if (member.size) {
                record.sizeKnown = true;
                record.size = *member.size;
            }
            return taker_.take(read);
        }
        Sha256 hash;
        hash.update(member.bytes);
        const Sha256Result digest = hash.finish();
        record.sizeKnown = true;
        // Set before the decoding, whose warnings compare it with the size that the header
        // implies.
        record.size = member.bytes.size();
        if (!digest.ok()) {
            fail(record, digest.error);
            return taker_.take(read);
        }
        record.fileRead = true;
        record.sha256 = lowerHex(digest.digest);
        const ReplayDecoding decoding = decodeReplay(member.bytes);
        fillDecodedFields(record, decoding, trackDigests_);
        if (decoding.trackBlock.size() == TRACK_BLOCK_SIZE) {
            read.trackBlock = decoding.trackBlock;
        }
        // The taker's answer goes back to the archive reader unchanged, here and after a failure.
        return taker_.take(read);
    }

private:
    // A reference, so the path must outlive this visitor, which lives only for one call of
    // readArchiveRecords.
    const std::string& path_;
    RecordTaker& taker_;
    TrackDigests* trackDigests_;
};

} // namespace

ReadReplay readReplayRecord(const std::string& path, std::vector<std::uint8_t>& keep,
                            std::vector<std::uint8_t>& scratch) {
    ReadReplay result;
    result.record.file = path;
    const OpenResult opened = openInputFile(path);
    if (opened.error) {
        fail(result.record, opened.error->errorNumber);
        return result;
    }
    // readOpenReplay keeps as much of the start as keep has room for, so the buffer gets its full
    // size first.
    keep.resize(MAX_REPLAY_BYTES_DECODED);
    readOpenReplay(result, opened.file, isRegularInput(opened.file), 0, keep, scratch, nullptr);
    closeInput(opened.file);
    return result;
}

void readArchiveRecords(archive::ArchiveSource& source, std::span<const std::uint8_t> alreadyRead,
                        archive::ArchiveKind kind, const std::string& path, const InputRules& rules,
                        RecordTaker& taker, TrackDigests* trackDigests) {
    // The members' records reach taker during the call below, one by one, and not as a list
    // afterwards. alreadyRead holds the bytes taken from source to recognise the archive, which a
    // source that can't seek could not give again.
    MemberRecords members(path, taker, trackDigests);
    archive::readArchiveMembers(source, alreadyRead, kind,
                                archive::MemberRules{.hidden = rules.hidden}, members);
}

void readInputRecords(const std::string& path, bool fromStandardInput, const InputRules& rules,
                      ReadBuffers& buffers, RecordTaker& taker) {
    std::vector<std::uint8_t>& keep = buffers.keep;
    keep.resize(MAX_REPLAY_BYTES_DECODED);
    InputFile file;
    bool regular = false;
    if (fromStandardInput) {
        file = standardInput();
        regular = isRegularInput(file);
        if (!regular) {
            taker.beforeWait();
        }
    } else {
        const ProbedInput probed = openInputFileWithoutWaiting(path);
        if (probed.error) {
            // A file that can't be opened still yields one record with its error, so that no input
            // is passed over in silence.
            ReadReplay failed;
            failed.record.file = path;
            fail(failed.record, probed.error->errorNumber);
            taker.take(failed);
            return;
        }
        file = probed.file;
        regular = probed.regular;
        if (!regular) {
            taker.beforeWait(); // a FIFO's first bytes may never come
        }
    }
    // Enough of the start to tell an archive by; standard input is a replay whatever it holds.
    FilledRead start;
    archive::ArchiveKind kind = archive::ArchiveKind::None;
    if (!fromStandardInput) {
        start = fill(file, regular, std::span(keep).first(archive::RECOGNITION_BYTES));
        // After a failed read the kind stays None, which leads to the single record below, where
        // the error is reported.
        if (!start.error) {
            kind = archive::recogniseArchive(std::span(keep).first(start.size));
            // The content goes before the name. A pack.zip whose start is not recognised is still
            // read as an archive because of its name, and not as a replay.
            if (kind == archive::ArchiveKind::None) {
                kind = archive::archiveKindOfName(path);
            }
        }
    }
    if (kind != archive::ArchiveKind::None) {
        FileArchiveSource source(file, regular, taker);
        readArchiveRecords(source, std::span(keep).first(start.size), kind, path, rules, taker,
                           &buffers.trackDigests);
        closeInput(file);
        return;
    }
    ReadReplay read;
    read.record.file = path;
    if (start.error) {
        fail(read.record, start.error->errorNumber);
    } else {
        // For standard input start was never filled, so its size is 0 and the reading begins with
        // an empty keep.
        readOpenReplay(read, file, regular, start.size, keep, buffers.scratch,
                       &buffers.trackDigests);
    }
    closeInput(file);
    taker.take(read);
}

} // namespace vrellix::records
