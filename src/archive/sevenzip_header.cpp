// The 7z signature header and the header's description of streams, folders and files: property
// identifiers (one byte each, as readers take them) and numbers as the 7z format writes them (a
// number's first byte says by its leading one bits how many little-endian bytes follow). Each
// property is read as the archive reader reads it, which for some of them is not by the size
// the header gives them; forms that readers read in different ways (archive properties,
// additional streams, a property given twice) are refused rather than guessed at.
#include "archive/sevenzip_header.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace vrellix::archive {
namespace {

// A file that does not begin with these six bytes gets no header place from sevenZipHeaderPlace.
constexpr std::array<std::uint8_t, 6> SIGNATURE = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};

// Property identifiers.
constexpr std::uint8_t END = 0x00;
constexpr std::uint8_t HEADER = 0x01;
constexpr std::uint8_t ARCHIVE_PROPERTIES = 0x02;
constexpr std::uint8_t ADDITIONAL_STREAMS = 0x03;
constexpr std::uint8_t MAIN_STREAMS = 0x04;
constexpr std::uint8_t FILES = 0x05;
constexpr std::uint8_t PACK_INFO = 0x06;
constexpr std::uint8_t UNPACK_INFO = 0x07;
constexpr std::uint8_t SUBSTREAMS = 0x08;
constexpr std::uint8_t SIZE = 0x09;
constexpr std::uint8_t CRC = 0x0A;
constexpr std::uint8_t FOLDER = 0x0B;
constexpr std::uint8_t UNPACK_SIZE = 0x0C;
constexpr std::uint8_t UNPACK_STREAMS = 0x0D;
constexpr std::uint8_t EMPTY_STREAM = 0x0E;
constexpr std::uint8_t EMPTY_FILE = 0x0F;
constexpr std::uint8_t ANTI = 0x10;
constexpr std::uint8_t NAME = 0x11;
constexpr std::uint8_t CREATION_TIME = 0x12;
constexpr std::uint8_t ACCESS_TIME = 0x13;
constexpr std::uint8_t MODIFICATION_TIME = 0x14;
constexpr std::uint8_t ATTRIBUTES = 0x15;
constexpr std::uint8_t ENCODED_HEADER = 0x17;
constexpr std::uint8_t DUMMY = 0x19;

// Coders, by their identifiers' bytes read as one big-endian number.
constexpr std::uint64_t COPY = 0x00;
constexpr std::uint64_t LZMA = 0x030101;
// Identifiers differ in length, so the number is built from however many bytes the coder gives:
// the single byte 21 becomes 0x21, while 03 01 01 becomes 0x030101.
constexpr std::uint64_t LZMA2 = 0x21;
constexpr std::uint64_t PPMD = 0x030401;
constexpr std::uint64_t BCJ2 = 0x0303011B;
constexpr std::array<std::uint8_t, 2> CIPHER_FAMILY = {0x06, 0xF1}; // every cipher's first bytes
// From this code on, coderMemory answers with the largest 32-bit value instead of shifting: by the
// formula, code 40 would give 2 << 31, one more than 32 bits hold.
constexpr std::uint64_t LARGEST_LZMA2_DICTIONARY_CODE = 40;

// Far more than a folder ever has, also for the folders of a packed header.
constexpr std::uint64_t MOST_ITEMS = 64;
constexpr std::size_t MOST_CODERS = 4; // as the reader takes them
// Eight bytes is what fits in the 64-bit Coder::id; a longer identifier would lose its first bytes
// as the later ones are shifted in.
constexpr std::size_t MOST_CODER_ID_BYTES = 8;
constexpr std::uint32_t LINK_TYPE = 0xA000; // S_IFLNK in a Unix mode's type bits
constexpr std::uint32_t TYPE_BITS = 0xF000;
constexpr unsigned MODE_SHIFT = 16; // the Unix mode stands in the attributes' high half

// Goes from the last byte to the first, so that the first ends up lowest: the bytes 34 12 give
// 0x1234. Callers pass at most eight bytes, as more would be shifted out at the top. An empty span
// gives 0.
std::uint64_t littleEndian(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i > 0; --i) {
        value = value << 8 | bytes[i - 1];
    }
    return value;
}

// A bounds-checked reading position over bytes that it does not own, so the buffer must outlive
// it. A read that runs past the end returns nothing. The position never passes the end of the
// bytes, which keeps the subtractions in take() and left() from wrapping.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::optional<std::uint8_t> byte() {
        if (at_ >= bytes_.size()) {
            return std::nullopt;
        }
        return bytes_[at_++];
    }

    // Each leading one bit of the first byte announces one more byte, and the bits after the first
    // zero bit become the number's highest part. For 81 02, the top bit is set, so 02 is read as
    // the low byte; the next bit is clear, so the remaining 1 goes to bit 8, and the result is
    // 0x102, or 258. A first byte of FF has no zero bit: the loop runs out and the eight bytes
    // that follow are the whole value.
    std::optional<std::uint64_t> number() {
        const std::optional<std::uint8_t> first = byte();
        if (!first) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        std::uint8_t mask = 0x80;
        for (unsigned i = 0; i < 8; ++i) {
            if ((*first & mask) == 0) {
                const std::uint64_t high = *first & (mask - 1U);
                return value | high << (8 * i);
            }
            const std::optional<std::uint8_t> next = byte();
            if (!next) {
                return std::nullopt;
            }
            value |= std::uint64_t{*next} << (8 * i);
            mask = static_cast<std::uint8_t>(mask >> 1);
        }
        return value;
    }

    std::optional<std::span<const std::uint8_t>> take(std::uint64_t count) {
        // The comparison is made in 64 bits and against what is left, before count is narrowed or
        // added to the position, so that a huge count from the header is turned down instead of
        // wrapping. A failed take leaves the position where it was.
        if (count > bytes_.size() - at_) {
            return std::nullopt;
        }
        const auto taken = bytes_.subspan(at_, static_cast<std::size_t>(count));
        at_ += static_cast<std::size_t>(count);
        return taken;
    }

    bool skip(std::uint64_t count) { return take(count).has_value(); }

    // count bits, the first in a byte's highest bit.
    std::optional<std::vector<bool>> bits(std::uint64_t count) {
        // Rounds up to whole bytes: 10 items take two bytes, and item 9 is then bit 0x40 of the
        // second. The bytes are taken before the vector is made, so the allocation is never larger
        // than the input justifies. The count must be bounded by the caller, since adding 7 to one
        // near the 64-bit limit would wrap.
        const auto packed = take((count + 7) / 8);
        if (!packed) {
            return std::nullopt;
        }
        std::vector<bool> values(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = ((*packed)[i / 8] & (0x80U >> (i % 8))) != 0;
        }
        return values;
    }

    // "All defined" (a non-zero byte), else a bit for each of count items: which are defined.
    std::optional<std::vector<bool>> defined(std::uint64_t count) {
        const std::optional<std::uint8_t> all = byte();
        if (!all) {
            return std::nullopt;
        }
        // This form takes no further bytes however large count is, so nothing in the input limits
        // the vector. Callers therefore pass counts that have already been held to a maximum.
        if (*all != 0) {
            return std::vector<bool>(static_cast<std::size_t>(count), true);
        }
        return bits(count);
    }

    // A CRC list of count items: which are defined, then four bytes a defined one.
    bool skipDigests(std::uint64_t count) {
        const auto which = defined(count);
        // With 3 items of which 2 are defined, this skips 8 bytes after the bits. The values
        // themselves are not checked here.
        return which &&
               skip(4 * static_cast<std::uint64_t>(std::count(which->begin(), which->end(), true)));
    }

    std::size_t left() const { return bytes_.size() - at_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// One coder while its folder is being read. The properties are a view into the header's bytes,
// which is why readFolder copies what must last into the Folder.
struct Coder {
    std::uint64_t id = 0;
    std::span<const std::uint8_t> properties;
};

// A folder, as far as what follows needs it: its coders are read and forgotten.
struct Folder {
    std::uint64_t outputs = 0;
    // An index among the outputs of all the folder's coders, counted in the order the coders are
    // stored; readUnpackInfo uses it to pick the folder's size from the sizes of all outputs.
    std::uint64_t finalOutput = 0; // the output that is no other coder's input: the data
    std::uint64_t packedStreams = 0;
    // Index into Streams::packSizes of the first of this folder's packedStreams, which lie there
    // one after another.
    std::uint64_t firstPackStream = 0;
    std::uint64_t size = 0;          // of the folder's unpacked data
    std::uint64_t memory = 0;        // the most a coder's dictionary or model asks for
    std::uint64_t sideStreams = 0;   // with BCJ2: what its side streams may hold, at most
    std::uint64_t unpackStreams = 0; // what the substreams say; 0 without them
    std::uint64_t firstCoder = 0;
    std::size_t coders = 0;
    std::array<std::uint8_t, 5> properties{}; // the first coder's, as far as they go
    std::size_t propertiesSize = 0;
    bool bcj2 = false;
    bool encrypted = false;
    // Set when the unpack information holds a digest for the folder. readSubstreams needs it,
    // because a folder with a single stream and a known digest has no second one in the
    // substreams.
    bool digestDefined = false;
};

// What readStreams gathers. The sections depend on one another: folders are matched against
// packSizes, and streamSizes is worked out from the folders. Without a substreams section
// streamSizes stays empty, and placeEntries then fails on the first entry that has data.
struct Streams {
    std::vector<std::uint64_t> packSizes;
    std::uint64_t packPosition = 0;
    std::vector<Folder> folders;
    std::vector<std::uint64_t> streamSizes; // every unpacked stream, folder after folder
};

// The memory a coder's properties ask of its decoder: a dictionary, or a model.
std::uint64_t coderMemory(const Coder& coder) {
    const std::span<const std::uint8_t> properties = coder.properties;
    constexpr std::size_t FIVE_BYTE_PROPERTIES = 5;
    // Both coders keep a 32-bit little-endian size in bytes 1 to 4, after one byte of other
    // settings. Shorter properties fall through and count as 0.
    if ((coder.id == LZMA || coder.id == PPMD) && properties.size() >= FIVE_BYTE_PROPERTIES) {
        return littleEndian(properties.subspan(1, 4));
    }
    if (coder.id == LZMA2 && !properties.empty()) {
        const std::uint64_t code = properties[0];
        if (code >= LARGEST_LZMA2_DICTIONARY_CODE) {
            return std::numeric_limits<std::uint32_t>::max();
        }
        // An LZMA2 dictionary is 2 or 3 times a power of two, chosen by the code's lowest bit:
        // code 24 gives 2 << 23, or 16 MiB, and code 25 gives 3 << 23, or 24 MiB.
        return (2 | (code & 1)) << (code / 2 + 11);
    }
    return 0;
}

// Reads the header the way the reader does; the first problem decides the verdict.
class HeaderReader {
public:
    explicit HeaderReader(std::span<const std::uint8_t> bytes) : cursor_(bytes) {}

    // The same cursor that the read methods advance, by reference, so a caller may mix direct
    // reads with calls to the reader and stay in step.
    Cursor& cursor() { return cursor_; }

    // False once the header is found wanting; verdict() says how.
    bool refuse() {
        // Returning false lets a method fail with "return refuse()", or with "id == END ||
        // refuse()" on its last line, and record the reason in the same step.
        verdict_ = SevenZipVerdict::Refused;
        return false;
    }
    bool tooMany() {
        verdict_ = SevenZipVerdict::TooManyEntries;
        return false;
    }
    SevenZipVerdict verdict() const { return verdict_; }

    // A count, within most: nothing (and the verdict) otherwise.
    std::optional<std::uint64_t> countAtMost(std::uint64_t most, bool tooManyEntries) {
        // A number that cannot be read is refused whatever tooManyEntries says; the flag chooses
        // the verdict just for a number that is too large. A value equal to most is accepted, and
        // so is 0, which callers that need at least one must test themselves.
        const auto value = cursor_.number();
        if (!value) {
            refuse();
            return std::nullopt;
        }
        if (*value > most) {
            if (tooManyEntries) {
                tooMany();
            } else {
                refuse();
            }
            return std::nullopt;
        }
        return value;
    }

    bool expect(std::uint8_t id) {
        const auto got = cursor_.byte();
        // At the end of the bytes got is empty and equals no identifier, so a cut-off header is
        // refused here too. The byte is consumed whether or not it matches.
        return got == id || refuse();
    }

    bool readPackInfo(Streams& streams, std::uint64_t most) {
        const auto position = cursor_.number();
        if (!position) {
            return refuse();
        }
        // Counted from the end of the signature header, not from the start of the file;
        // sevenZipStoredHeader adds that header's size.
        streams.packPosition = *position;
        const auto count = countAtMost(most, true);
        if (!count) {
            return false;
        }
        if (*count == 0 || !expect(SIZE)) {
            return refuse();
        }
        // Reserving by a number from the header is acceptable here because countAtMost has already
        // held it to most.
        streams.packSizes.reserve(static_cast<std::size_t>(*count));
        for (std::uint64_t i = 0; i < *count; ++i) {
            const auto size = cursor_.number();
            if (!size) {
                return refuse();
            }
            streams.packSizes.push_back(*size);
        }
        auto id = cursor_.byte();
        if (id == CRC) {
            if (!cursor_.skipDigests(*count)) {
                return refuse();
            }
            id = cursor_.byte();
        }
        return id == END || refuse();
    }

    // Reads one folder in the order it is stored: the coders, then the pairs that bind one coder's
    // input to another's output, then the indexes of the packed streams. Sizes and digests come
    // later in the header, after all the folders, and are filled in by readUnpackInfo.
    bool readFolder(Folder& folder) {
        const auto coders = cursor_.number();
        if (!coders || *coders == 0 || *coders > MOST_CODERS) {
            return refuse();
        }
        std::uint64_t inputs = 0;
        for (std::uint64_t i = 0; i < *coders; ++i) {
            const auto flags = cursor_.byte();
            constexpr std::uint8_t ID_SIZE = 0x0F;
            constexpr std::uint8_t COMPLEX = 0x10;
            constexpr std::uint8_t PROPERTIES = 0x20;
            constexpr std::uint8_t ALTERNATIVES = 0x80; // never written, not read by any reader
            if (!flags || (*flags & ALTERNATIVES) != 0 ||
                (*flags & ID_SIZE) > MOST_CODER_ID_BYTES) {
                return refuse();
            }
            const auto id = cursor_.take(*flags & ID_SIZE);
            if (!id) {
                return refuse();
            }
            Coder coder;
            for (const std::uint8_t part : *id) {
                coder.id = coder.id << 8 | part;
            }
            // Compared on the raw bytes, not on the number, so that the family is recognised
            // whatever the identifier's length: 06 F1 07 01 matches by its first two bytes.
            const bool cipher =
                id->size() >= 2 && (*id)[0] == CIPHER_FAMILY[0] && (*id)[1] == CIPHER_FAMILY[1];
            // A coder without the COMPLEX flag has one input and one output, and the header does
            // not spell that out.
            std::uint64_t in = 1;
            std::uint64_t out = 1;
            if ((*flags & COMPLEX) != 0) {
                const auto inCount = cursor_.number();
                const auto outCount = cursor_.number();
                // Bounded before they are summed: with at most MOST_CODERS coders of MOST_ITEMS
                // each, a folder has no more than 256 inputs and 256 outputs, which also bounds
                // the searches further down.
                if (!inCount || !outCount || *inCount > MOST_ITEMS || *outCount > MOST_ITEMS) {
                    return refuse();
                }
                in = *inCount;
                out = *outCount;
            }
            if ((*flags & PROPERTIES) != 0) {
                const auto size = cursor_.number();
                const auto properties = size ? cursor_.take(*size) : std::nullopt;
                if (!properties) {
                    return refuse();
                }
                coder.properties = *properties;
            }
            // Only the first coder is kept, as sevenZipStoredHeader names a coder just for a
            // folder that has a single one. Properties longer than the array are cut to its five
            // bytes.
            if (i == 0) {
                folder.firstCoder = coder.id;
                folder.propertiesSize = std::min(coder.properties.size(), folder.properties.size());
                std::copy_n(coder.properties.begin(), folder.propertiesSize,
                            folder.properties.begin());
            }
            // The largest single demand, not the sum: coders asking for 16 MiB and 64 MiB leave 64
            // MiB here.
            folder.memory = std::max(folder.memory, coderMemory(coder));
            folder.bcj2 = folder.bcj2 || coder.id == BCJ2;
            folder.encrypted = folder.encrypted || cipher;
            inputs += in;
            folder.outputs += out;
        }
        folder.coders = static_cast<std::size_t>(*coders);
        // A folder has one binding fewer than it has outputs, and each binding uses up an input.
        // With fewer inputs than bindings, the subtraction that gives packedStreams below would
        // wrap to a huge number.
        if (folder.outputs == 0 || inputs < folder.outputs - 1) {
            return refuse();
        }
        std::vector<std::uint64_t> boundInputs;
        std::vector<std::uint64_t> boundOutputs;
        // Written as i + 1 < outputs, this reads outputs - 1 pairs, and none for a folder with one
        // output.
        for (std::uint64_t i = 0; i + 1 < folder.outputs; ++i) {
            const auto in = cursor_.number();
            const auto out = cursor_.number();
            if (!in || !out) {
                return refuse();
            }
            boundInputs.push_back(*in);
            boundOutputs.push_back(*out);
        }
        // The last output that feeds no coder is the folder's data.
        folder.finalOutput = folder.outputs;
        // Searches from the highest index down; finalOutput equal to outputs means that none is
        // found yet. With 2 outputs of which output 0 is bound, n = 2 finds output 1 unbound and
        // the loop ends. There is always one to find, since there are fewer bindings than outputs.
        for (std::uint64_t n = folder.outputs; n > 0 && folder.finalOutput == folder.outputs; --n) {
            if (std::find(boundOutputs.begin(), boundOutputs.end(), n - 1) == boundOutputs.end()) {
                folder.finalOutput = n - 1;
            }
        }
        // The inputs that no coder feeds come from the file. Three coders of one input each and a
        // BCJ2 coder of four have 7 inputs and 4 outputs, so 3 are bound and 4 packed streams
        // remain.
        folder.packedStreams = inputs - boundInputs.size();
        if (folder.packedStreams == 1) {
            bool unbound = false;
            for (std::uint64_t i = 0; i < inputs && !unbound; ++i) {
                unbound = std::find(boundInputs.begin(), boundInputs.end(), i) == boundInputs.end();
            }
            if (!unbound) {
                return refuse();
            }
        } else {
            // The indexes are stored only when the number of packed streams is not one, as a
            // single one can be worked out from the bindings. They are read to move the cursor
            // past them, and not kept.
            for (std::uint64_t i = 0; i < folder.packedStreams; ++i) {
                if (!cursor_.number()) {
                    return refuse();
                }
            }
        }
        return true;
    }

    // Goes over the folders several times because the header is laid out that way: first every
    // folder's coders, then the sizes of every output, then the digests. The pack information must
    // have been read before, as the folders' packed streams are checked against packSizes.
    bool readUnpackInfo(Streams& streams, std::uint64_t most) {
        if (!expect(FOLDER)) {
            return false;
        }
        const auto count = countAtMost(most, true);
        if (!count) {
            return false;
        }
        if (cursor_.byte() != 0) { // folders kept elsewhere: never written
            return refuse();
        }
        streams.folders.resize(static_cast<std::size_t>(*count));
        for (Folder& folder : streams.folders) {
            if (!readFolder(folder)) {
                return false;
            }
        }
        std::uint64_t packIndex = 0;
        for (Folder& folder : streams.folders) {
            folder.firstPackStream = packIndex;
            packIndex += folder.packedStreams;
            // Checked before the loop below indexes packSizes, so each folder's run of packed
            // streams is known to exist. With folders of 1 and 4 packed streams, the second starts
            // at index 1 and packSizes must hold at least 5 sizes.
            if (packIndex > streams.packSizes.size()) {
                return refuse();
            }
            // The side streams of BCJ2 are the folder's packed streams but its first, or, for
            // the form of four coders, two coders' outputs: all are counted.
            for (std::uint64_t i = 1; folder.bcj2 && i < folder.packedStreams; ++i) {
                folder.sideStreams +=
                    std::min(streams.packSizes[folder.firstPackStream + i], SEVEN_ZIP_HEADER_LIMIT);
            }
        }
        if (!expect(UNPACK_SIZE)) {
            return false;
        }
        constexpr std::uint64_t FOUR_CODER_FORM_OUTPUTS = 4;
        for (Folder& folder : streams.folders) {
            // A size is stored for every output, also for those that merely feed another coder, so
            // all must be read to stay in step even though just the final one becomes the folder's
            // size.
            for (std::uint64_t i = 0; i < folder.outputs; ++i) {
                const auto size = cursor_.number();
                if (!size) {
                    return refuse();
                }
                if (i == folder.finalOutput) {
                    folder.size = *size;
                }
                if (folder.bcj2 && folder.outputs == FOUR_CODER_FORM_OUTPUTS && i < 2) {
                    folder.sideStreams += std::min(*size, SEVEN_ZIP_HEADER_LIMIT);
                }
            }
        }
        auto id = cursor_.byte();
        if (id == CRC) {
            const auto which = cursor_.defined(*count);
            if (!which) {
                return refuse();
            }
            for (std::size_t i = 0; i < streams.folders.size(); ++i) {
                streams.folders[i].digestDefined = (*which)[i];
                if ((*which)[i] && !cursor_.skip(4)) {
                    return refuse();
                }
            }
            id = cursor_.byte();
        }
        return id == END || refuse();
    }

    // Splits each folder's data into the streams of single files and fills streamSizes. Needs the
    // folders with their sizes and digestDefined, hence comes after readUnpackInfo. If the section
    // does not say how many streams there are, each folder has one.
    bool readSubstreams(Streams& streams) {
        for (Folder& folder : streams.folders) {
            folder.unpackStreams = 1;
        }
        auto type = cursor_.byte();
        std::uint64_t total = streams.folders.size();
        if (type == UNPACK_STREAMS) {
            total = 0;
            for (Folder& folder : streams.folders) {
                const auto count = countAtMost(SEVEN_ZIP_MOST_ENTRIES, true);
                if (!count) {
                    return false;
                }
                if (*count == 0) {
                    return refuse(); // data that is no file's: no writer makes it
                }
                folder.unpackStreams = *count;
                total += *count;
                if (total > SEVEN_ZIP_MOST_ENTRIES) {
                    return tooMany();
                }
            }
            type = cursor_.byte();
        }
        // Sizes may be left out only when every folder holds one stream, whose size is the
        // folder's own; with more, there would be no telling where one file ends and the next
        // begins.
        if (type != SIZE && std::any_of(streams.folders.begin(), streams.folders.end(),
                                        [](const Folder& f) { return f.unpackStreams > 1; })) {
            return refuse();
        }
        streams.streamSizes.reserve(static_cast<std::size_t>(total));
        for (const Folder& folder : streams.folders) {
            std::uint64_t sum = 0;
            // Starts at 1 because the last stream's size is not stored; it is what remains of the
            // folder. A folder of 100 bytes with 3 streams stores, say, 30 and 50, and the third
            // gets 20. A folder with one stream stores nothing and gets the whole 100.
            for (std::uint64_t i = 1; i < folder.unpackStreams && type == SIZE; ++i) {
                const auto size = cursor_.number();
                // Tested before adding, as a sum that wrapped could slip under folder.size in the
                // check below.
                if (!size || *size > std::numeric_limits<std::uint64_t>::max() - sum) {
                    return refuse();
                }
                sum += *size;
                streams.streamSizes.push_back(*size);
            }
            if (folder.size < sum) {
                return refuse();
            }
            streams.streamSizes.push_back(folder.size - sum);
        }
        if (type == SIZE) {
            type = cursor_.byte();
        }
        if (type == CRC) {
            std::uint64_t digests = 0;
            for (const Folder& folder : streams.folders) {
                // Counts the digests still owed: a folder with one stream whose digest is known
                // adds none. With one such folder and another of 3 streams, the list has 3 items.
                // A wrong count would misplace every read that follows.
                if (folder.unpackStreams != 1 || !folder.digestDefined) {
                    digests += folder.unpackStreams;
                }
            }
            if (digests == 0 || !cursor_.skipDigests(digests)) {
                return refuse();
            }
            type = cursor_.byte();
        }
        return type == END || refuse();
    }

    // Reads the three sections, each of which may be missing but which must come in this order: an
    // identifier out of turn matches none of the remaining tests and is refused by the last line.
    // most bounds both the packed streams and the folders.
    bool readStreams(Streams& streams, std::uint64_t most) {
        auto id = cursor_.byte();
        if (id == PACK_INFO) {
            if (!readPackInfo(streams, most)) {
                return false;
            }
            id = cursor_.byte();
        }
        if (id == UNPACK_INFO) {
            if (!readUnpackInfo(streams, most)) {
                return false;
            }
            id = cursor_.byte();
        }
        if (id == SUBSTREAMS) {
            if (!readSubstreams(streams)) {
                return false;
            }
            id = cursor_.byte();
        }
        return id == END || refuse();
    }

    // A time of every file that has one: which, whether they lie elsewhere, and eight bytes each.
    bool skipTimes(std::uint64_t files) {
        // Follows the property's own layout and ignores its stated size. A non-zero external byte
        // is followed by a number, and eight bytes for each defined time are skipped in either
        // case.
        const auto which = cursor_.defined(files);
        const auto external = cursor_.byte();
        if (!which || !external || (*external != 0 && !cursor_.number())) {
            return refuse();
        }
        return cursor_.skip(8 * static_cast<std::uint64_t>(
                                    std::count(which->begin(), which->end(), true))) ||
               refuse();
    }

private:
    Cursor cursor_;
    SevenZipVerdict verdict_ = SevenZipVerdict::Refused;
};

// Folders whose decoding holds more than is bounded: a dictionary or model too large, or the
// three side streams of BCJ2 (which the reader holds whole) too long.
bool costsTooMuch(const Streams& streams) {
    return std::any_of(streams.folders.begin(), streams.folders.end(), [](const Folder& folder) {
        // A folder exactly at either limit still passes.
        return folder.memory > SEVEN_ZIP_MOST_CODER_MEMORY ||
               folder.sideStreams > SEVEN_ZIP_MOST_SIDE_STREAMS;
    });
}

// Each entry's folder and place in it, as the reader assigns them: entries with data take the
// folders' streams in turn; one without data inside a folder's run takes that folder.
bool placeEntries(const Streams& streams, const std::vector<bool>& emptyStream,
                  const std::vector<std::uint32_t>& attributes,
                  std::vector<SevenZipEntry>& entries) {
    std::size_t stream = 0;
    std::size_t folder = 0;
    std::uint64_t inFolder = 0;
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SevenZipEntry& entry = entries[i];
        // Without an empty-stream property, every entry is taken to have data.
        const bool hasStream = emptyStream.empty() || !emptyStream[i];
        if (hasStream) {
            if (stream >= streams.streamSizes.size()) {
                return false;
            }
            entry.size = streams.streamSizes[stream++];
            const std::uint32_t mode = attributes[i] >> MODE_SHIFT;
            // Attributes of 0xA1FF0000 shift down to 0xA1FF, whose type bits are 0xA000: a link.
            // Its data is the link's target, so an overlong one fails the whole placement.
            entry.link = (mode & TYPE_BITS) == LINK_TYPE;
            if (entry.link && entry.size > SEVEN_ZIP_LONGEST_LINK) {
                return false;
            }
        }
        // An entry without data that comes between folders, or before the first, belongs to none
        // and keeps the folder and offset it was made with.
        if (!hasStream && inFolder == 0) {
            continue;
        }
        if (inFolder == 0) {
            if (folder >= streams.folders.size()) {
                return false;
            }
            offset = 0;
        }
        entry.folder = static_cast<std::uint32_t>(folder);
        if (!hasStream) {
            entry.offset = offset;
            continue;
        }
        entry.offset = offset;
        // Cannot wrap, because readSubstreams has made sure that a folder's stream sizes add up to
        // exactly the folder's size.
        offset += entry.size;
        if (++inFolder >= streams.folders[folder].unpackStreams) {
            ++folder;
            inFolder = 0;
        }
    }
    return true;
}

} // namespace

std::optional<SevenZipHeaderPlace> sevenZipHeaderPlace(std::span<const std::uint8_t> start) {
    // The length is tested first, as std::equal reads six bytes of start without a check of its
    // own.
    if (start.size() < SEVEN_ZIP_SIGNATURE_HEADER_SIZE ||
        !std::equal(SIGNATURE.begin(), SIGNATURE.end(), start.begin())) {
        return std::nullopt;
    }
    const std::uint64_t offset = littleEndian(start.subspan(12, 8));
    const std::uint64_t size = littleEndian(start.subspan(20, 8));
    constexpr auto FARTHEST = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Keeps the header's end within a signed 64-bit file position. The first test must come first:
    // it guarantees that the subtraction in the second does not wrap.
    if (offset > FARTHEST - SEVEN_ZIP_SIGNATURE_HEADER_SIZE ||
        size > FARTHEST - SEVEN_ZIP_SIGNATURE_HEADER_SIZE - offset) {
        return std::nullopt;
    }
    return SevenZipHeaderPlace{.offset = SEVEN_ZIP_SIGNATURE_HEADER_SIZE + offset, .size = size};
}

// Tells whether the header lies plain in the file or packed, and in the latter case where its data
// is and how to decode it. stored may be just the beginning of the header, while storedSize is its
// full length. On failure the result is returned as it was made, before storage is set.
SevenZipStoredHeader sevenZipStoredHeader(std::span<const std::uint8_t> stored,
                                          std::uint64_t storedSize) {
    HeaderReader reader(
        stored.first(static_cast<std::size_t>(std::min<std::uint64_t>(stored.size(), storedSize))));
    SevenZipStoredHeader header;
    const auto kind = reader.cursor().byte();
    if (kind == HEADER) {
        header.storage = SevenZipStorage::Plain;
        header.size = storedSize;
        return header;
    }
    Streams streams;
    if (kind != ENCODED_HEADER || !reader.readStreams(streams, MOST_ITEMS) ||
        streams.folders.empty() || streams.packSizes.empty()) {
        return header;
    }
    // The header is the first folder's data, packed in the first stream.
    const Folder& folder = streams.folders.front();
    constexpr auto FARTHEST = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (streams.packPosition > FARTHEST - SEVEN_ZIP_SIGNATURE_HEADER_SIZE) {
        return header;
    }
    header.storage = SevenZipStorage::Packed;
    header.packedOffset = SEVEN_ZIP_SIGNATURE_HEADER_SIZE + streams.packPosition;
    header.packedSize = streams.packSizes.front();
    header.size = folder.size;
    // Tested before the number of coders, so that a cipher anywhere in the folder decides, also
    // when it is chained with a compressor.
    if (folder.encrypted) {
        header.coder = SevenZipCoder::Encrypted;
    } else if (folder.coders == 1 && folder.packedStreams == 1) {
        header.coder = folder.firstCoder == COPY    ? SevenZipCoder::Copy
                       : folder.firstCoder == LZMA  ? SevenZipCoder::Lzma
                       : folder.firstCoder == LZMA2 ? SevenZipCoder::Lzma2
                                                    : SevenZipCoder::Other;
        header.properties.assign(folder.properties.begin(),
                                 folder.properties.begin() +
                                     static_cast<std::ptrdiff_t>(folder.propertiesSize));
    }
    return header;
}

// Takes the header once it is unpacked, beginning with its HEADER byte. Readable is set just where
// the header has been followed to its end; the other ways out leave the verdict as made, or take
// the reader's, which can tell too many entries from a refusal.
SevenZipContents readSevenZipContents(std::span<const std::uint8_t> header) {
    HeaderReader reader(header);
    Cursor& cursor = reader.cursor();
    SevenZipContents contents;
    if (!reader.expect(HEADER)) {
        return contents;
    }
    Streams streams;
    auto id = cursor.byte();
    if (id == ARCHIVE_PROPERTIES || id == ADDITIONAL_STREAMS) {
        return contents; // never written by 7-Zip, and read differently by readers
    }
    if (id == MAIN_STREAMS) {
        if (!reader.readStreams(streams, SEVEN_ZIP_MOST_ENTRIES)) {
            contents.verdict = reader.verdict();
            return contents;
        }
        id = cursor.byte();
    }
    // Comes before the files are looked at, so that no entries are handed out for folders that are
    // too costly to decode.
    if (costsTooMuch(streams)) {
        return contents;
    }
    if (id == END) { // no files: the reader looks for the header's end after this one
        if (reader.expect(END)) {
            contents.verdict = SevenZipVerdict::Readable;
        }
        return contents;
    }
    if (id != FILES) {
        return contents;
    }
    const auto files = reader.countAtMost(SEVEN_ZIP_MOST_ENTRIES, true);
    if (!files) {
        contents.verdict = reader.verdict();
        return contents;
    }
    std::vector<bool> emptyStream;
    std::uint64_t emptyStreams = 0;
    bool emptyFileSeen = false;
    bool antiSeen = false;
    bool namesSeen = false;
    bool attributesSeen = false;
    // Files without stored attributes keep 0, which placeEntries does not take for a link.
    std::vector<std::uint32_t> attributes(static_cast<std::size_t>(*files), 0);
    while (true) {
        const auto type = cursor.byte();
        if (!type) {
            return contents;
        }
        if (*type == END) {
            break;
        }
        const auto size = cursor.number();
        // A stated size must fit in what is left for every property, also for those that are then
        // read by their own layout and not by this size.
        if (!size || *size > cursor.left()) {
            return contents;
        }
        switch (*type) {
        case EMPTY_STREAM: {
            // A second empty-stream property is refused, as it would change the count that
            // EMPTY_FILE and ANTI have been read by.
            auto bits = emptyStream.empty() ? cursor.bits(*files) : std::nullopt;
            if (!bits) {
                return contents;
            }
            emptyStream = std::move(*bits);
            emptyStreams = static_cast<std::uint64_t>(
                std::count(emptyStream.begin(), emptyStream.end(), true));
            break;
        }
        case EMPTY_FILE:
        case ANTI: {
            bool& seen = *type == EMPTY_FILE ? emptyFileSeen : antiSeen;
            // These properties hold one bit for each entry without data, not for each file: with 5
            // files of which 2 have no data, 2 bits. Their layout therefore depends on an
            // EMPTY_STREAM read earlier; while there is none, they are passed over by their stated
            // size.
            if (emptyStreams == 0) {
                if (!cursor.skip(*size)) {
                    return contents;
                }
                break;
            }
            if (seen || !cursor.bits(emptyStreams)) {
                return contents;
            }
            seen = true;
            break;
        }
        case CREATION_TIME:
        case ACCESS_TIME:
        case MODIFICATION_TIME:
            if (!reader.skipTimes(*files)) {
                return contents;
            }
            break;
        case NAME:
            // Names are skipped and not kept, so the entries from here are told apart by their
            // position alone.
            if (namesSeen || *size == 0 || !cursor.skip(*size)) {
                return contents;
            }
            namesSeen = true;
            break;
        case ATTRIBUTES: {
            const auto all = cursor.byte();
            const auto external = cursor.byte(); // taken, and not looked at, by the reader
            if (attributesSeen || !all || !external) {
                return contents;
            }
            attributesSeen = true;
            // One of two layouts: a non-zero byte means that every file has attributes and no bits
            // follow; otherwise a bit for each file comes first, then four bytes for each file
            // whose bit is set.
            const auto which =
                *all != 0 ? std::optional(std::vector<bool>(static_cast<std::size_t>(*files), true))
                          : cursor.bits(*files);
            if (!which) {
                return contents;
            }
            for (std::size_t i = 0; i < attributes.size(); ++i) {
                const auto value = (*which)[i] ? cursor.take(4) : std::nullopt;
                if ((*which)[i] && !value) {
                    return contents;
                }
                if (value) {
                    attributes[i] = static_cast<std::uint32_t>(littleEndian(*value));
                }
            }
            break;
        }
        case DUMMY:
        default:
            // A property not known here is passed over by its stated size, the same as padding.
            if (!cursor.skip(*size)) {
                return contents;
            }
            break;
        }
    }
    if (!reader.expect(END)) { // the header's own end
        return contents;
    }
    contents.entries.resize(static_cast<std::size_t>(*files));
    // Done after the loop because it needs emptyStream and attributes complete, and the properties
    // may come in any order.
    if (!placeEntries(streams, emptyStream, attributes, contents.entries)) {
        // Drops the entries placed before the failure, so that a caller does not get a partial
        // list.
        contents.entries.clear();
        return contents;
    }
    contents.verdict = SevenZipVerdict::Readable;
    return contents;
}

} // namespace vrellix::archive
