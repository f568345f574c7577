// One replay of a batch as the listing reports it: what could be read of the file, decoded by
// the same decoder as the single-replay run, with the fingerprints of the file and its track.
// Reading never ends the run: a failure becomes the record's error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_members.hpp"
#include "digest/sha256.hpp"
#include "replay/replay_decoder.hpp"

namespace vrellix::records {

// A car's identifier and the report's texts for it, in UTF-8.
struct CarFields {
    std::string carId;
    std::string car;
    std::string gear;
    std::string colour;
    int swatch = 0; // the sample's palette colour
};

struct OpponentFields {
    std::uint8_t number = 0;
    std::string name;
    CarFields car;
};

// Something that a real replay written by the game would not have: a fixed code, never
// renamed once released, and a one-line English text.
struct RecordWarning {
    std::string_view code;
    std::string text;
};

// The codes, in the order a record lists its warnings.
inline constexpr std::string_view WARNING_SIZE = "size";
inline constexpr std::string_view WARNING_UNKNOWN_CAR = "unknown-car";
inline constexpr std::string_view WARNING_UNKNOWN_COLOUR = "unknown-colour";
inline constexpr std::string_view WARNING_UNKNOWN_GEAR = "unknown-gear";
inline constexpr std::string_view WARNING_UNKNOWN_OPPONENT = "unknown-opponent";
inline constexpr std::string_view WARNING_FEW_FRAMES = "few-frames";

struct ReplayRecord {
    std::string file;
    std::optional<std::string> member; // the path inside the archive, for an archive's member
    bool ok = false;
    std::optional<int> errorNumber;

    bool fileRead = false;  // size and sha256 are known
    bool sizeKnown = false; // size is known (always when fileRead)
    std::uint64_t size = 0;
    std::string sha256;

    bool headerRead = false; // the header fields below are known
    unsigned layout = 0;
    std::string trackNameBytes; // as in the replay, for the track file's name
    std::string track;          // UTF-8
    std::optional<std::string> trackSha256;
    std::optional<bool> sameTrack;       // with --track, when the block was read whole
    std::optional<std::string> official; // with --track: the name of the reference it equals
    bool saveAsked = false;              // --save-tracks given
    std::optional<std::string> savedAs;  // the track file, when saved or already there
    std::uint16_t frames = 0;
    std::optional<bool> finished; // when the finish test decided
    std::string time;
    unsigned hundredths = 0;
    CarFields player;
    std::optional<OpponentFields> opponent;

    // "file" of the first replay in input order with the same sha256. Known only in input
    // order: the worker that reads a replay leaves it unset, and the writing thread fills it
    // into the record's line and cells (ListingOutputs, by FirstCopies).
    std::optional<std::string> duplicateOf;
    std::vector<RecordWarning> warnings; // in the order of their codes

    // SHA-256 of the frame bytes, the frame count's bytes after the track block, of a replay
    // read whole that holds all of them: the drive itself, whatever the car, the colours and
    // the bytes after it.
    std::optional<Sha256Digest> framesSha256;
    // "file" of the first replay in input order with the same frames under other bytes (other
    // cars or colours), filled in by the writing thread as duplicateOf is (by SameFrames).
    std::optional<std::string> sameFramesAs;
};

// The digests of the track blocks that one reader hashed last: the replays of a batch are
// mostly on a few tracks, and a block found among them, byte for byte, is not hashed again.
class TrackDigests {
public:
    // The digest of a whole track block, or why the platform gave none.
    Sha256Result digestOf(std::span<const std::uint8_t> block);

private:
    static constexpr std::size_t KEPT = 8; // more than the tracks of most competitions
    struct Known {
        std::vector<std::uint8_t> block; // empty until one is kept here
        Sha256Digest digest{};
    };
    std::array<Known, KEPT> known_{};
    std::size_t replacedNext_ = 0;
};

// The decoded fields of a replay's bytes (at most MAX_REPLAY_BYTES_DECODED of its start), and
// the warnings of a replay read whole; record.size is the whole file's, set before. A track
// block among trackDigests' is not hashed again.
void fillDecodedFields(ReplayRecord& record, const ReplayDecoding& decoding,
                       TrackDigests* trackDigests = nullptr);

// Reads one replay: the whole file hashed in one pass with a fixed buffer, its start kept in
// keep for decoding. The track block (whole or not) is returned as a view into keep.
struct ReadReplay {
    ReplayRecord record;
    std::span<const std::uint8_t> trackBlock; // whole, or empty
};

ReadReplay readReplayRecord(const std::string& path, std::vector<std::uint8_t>& keep,
                            std::vector<std::uint8_t>& scratch);

// Where the records of one input go, each as soon as it is read: one for a replay, one for
// each replay of an archive (its track block valid during the call).
class RecordTaker {
public:
    RecordTaker() = default;
    RecordTaker(const RecordTaker&) = delete;
    RecordTaker& operator=(const RecordTaker&) = delete;
    virtual ~RecordTaker() = default;

    // False: no more records are wanted (the run is ending).
    virtual bool take(ReadReplay& read) = 0;
    // Before a read that may wait for ever (a FIFO, a device).
    virtual void beforeWait() = 0;
};

struct InputRules {
    bool hidden = false; // also an archive's members named like hidden files
};

// The buffers one reader uses again for every input.
struct ReadBuffers {
    std::vector<std::uint8_t> keep;
    std::vector<std::uint8_t> scratch;
    TrackDigests trackDigests;
};

// The records of the replays in an archive that recogniseArchive called kind, each made as a
// replay file's is, with path as "file" (see readArchiveMembers for source and alreadyRead).
void readArchiveRecords(archive::ArchiveSource& source, std::span<const std::uint8_t> alreadyRead,
                        archive::ArchiveKind kind, const std::string& path, const InputRules& rules,
                        RecordTaker& taker, TrackDigests* trackDigests = nullptr);

// Reads one input: an archive, recognised by its first bytes (or, when they say nothing, by its
// name), gives a record for each replay in it; anything else is one replay. Standard input is
// always one replay. A file that is not a regular one (a FIFO, a device) is read no further than
// one byte past the largest replay.
void readInputRecords(const std::string& path, bool fromStandardInput, const InputRules& rules,
                      ReadBuffers& buffers, RecordTaker& taker);

} // namespace vrellix::records
