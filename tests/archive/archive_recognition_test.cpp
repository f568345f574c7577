// Telling archives from replays by their first bytes and their names, the rules on member names,
// and the 7z header sizes: pure functions of bytes and names, the same on every platform.
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_members.hpp"
#include "archive/archive_recognition.hpp"
#include "archive/member_rules.hpp"
#include "archive/sevenzip_header.hpp"
#include "support/memory_archive_source.hpp"
#include "support/replay_builder.hpp"
#include "system/tool_errors.hpp"

namespace vrellix::testing {
namespace {

using archive::ArchiveKind;
using Bytes = std::vector<std::uint8_t>;

// The size is a least length: shorter text is padded with zero bytes and longer text is kept
// whole. A plain literal ends at its first zero byte, so "\x1F\x8B\x08\x00" with size 20 gives
// three bytes from the text and 17 from the padding. The xz row passes its length, 6, to keep its
// own zero.
Bytes bytesOf(std::string_view text, std::size_t size = 0) {
    Bytes bytes(text.begin(), text.end());
    bytes.resize(std::max(size, bytes.size()), 0);
    return bytes;
}

// A tar header block for name, its checksum right or off by one.
Bytes tarHeader(bool rightSum) {
    Bytes block = bytesOf("race.rpl", 512);
    const std::string_view magic = "ustar\0"
                                   "00";
    std::copy(magic.begin(), magic.end(), block.begin() + 257);
    // The checksum counts its own eight bytes as spaces, 8 * 32 = 256 of the sum, so they are
    // filled before the loop and get their digits after it.
    std::fill(block.begin() + 148, block.begin() + 156, ' ');
    unsigned sum = 0;
    for (const std::uint8_t byte : block) {
        sum += byte;
    }
    // Six octal digits, a zero byte and a space, as tar writes it.
    std::array<char, 8> field{};
    (void)std::snprintf(field.data(), field.size(), "%06o", rightSum ? sum : sum + 1);
    // snprintf has put its closing zero in field[6], which leaves field[7] for the space. Six
    // digits are enough: 512 bytes of 255 sum to 130560, or 377000 in octal.
    field[7] = ' ';
    std::copy(field.begin(), field.end(), block.begin() + 148);
    return block;
}

TEST(ArchiveRecognition, FirstBytesTellArchivesFromReplays) {
    struct Row {
        const char* name;
        Bytes start;
        ArchiveKind kind;
    };
    // Several None rows are near misses: a tar sum one too high, "BZh9" without the bytes that
    // follow it in the bzip2 rows, three bytes of the four-byte zip signature, a gzip start whose
    // third byte is 7 and not 8. An empty start must give None too.
    const Row rows[] = {
        {"zip", bytesOf("PK\x03\x04rest", 30), ArchiveKind::Zip},
        {"empty zip", bytesOf("PK\x05\x06", 22), ArchiveKind::Zip},
        {"7z", bytesOf("7z\xBC\xAF\x27\x1C", 32), ArchiveKind::SevenZip},
        {"gzip", bytesOf("\x1F\x8B\x08\x00", 20), ArchiveKind::GzipTar},
        {"bzip2", bytesOf("BZh91AY&SY", 20), ArchiveKind::Bzip2Tar},
        {"empty bzip2", bytesOf("BZh9\x17\x72\x45\x38\x50\x90", 14), ArchiveKind::Bzip2Tar},
        {"xz",
         bytesOf({"\xFD"
                  "7zXZ\x00",
                  6},
                 32),
         ArchiveKind::XzTar},
        {"zstd", bytesOf("\x28\xB5\x2F\xFD", 16), ArchiveKind::ZstdTar},
        {"tar", tarHeader(true), ArchiveKind::Tar},
        {"ustar with a wrong checksum", tarHeader(false), ArchiveKind::None},
        {"a car named BZh9", bytesOf("BZh9\x01\x00\x00", 64), ArchiveKind::None},
        {"zip signature cut", bytesOf("PK\x03"), ArchiveKind::None},
        {"gzip of another method", bytesOf("\x1F\x8B\x07\x00", 20), ArchiveKind::None},
        {"nothing", Bytes{}, ArchiveKind::None},
        {"a replay", ReplayBuilder{}.bytes(), ArchiveKind::None},
    };
    for (const Row& row : rows) {
        // A failed EXPECT does not end the loop, so the trace tells which row it came from.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(archive::recogniseArchive(row.start), row.kind);
    }
}

TEST(ArchiveRecognition, ArchiveNamesByTheirLastComponentInAnyCase) {
    struct Row {
        std::string_view path;
        ArchiveKind kind;
    };
    // The end of the last component decides, so "pack.zip/race.rpl" and "r.zip.bak" are no
    // archives. A compressed file needs tar in its name, in full or in a short form: "r.tar.gz"
    // and "r.TGZ" match, "r.gz" and "r.bz2" do not. A bare ".zip" has nothing before its ending
    // and gives None.
    const Row rows[] = {
        {"pack.zip", ArchiveKind::Zip},
        {"PACK.ZIP", ArchiveKind::Zip},
        {"a/b/round.7z", ArchiveKind::SevenZip},
        {"r.tar", ArchiveKind::Tar},
        {"r.tar.gz", ArchiveKind::GzipTar},
        {"r.TGZ", ArchiveKind::GzipTar},
        {"r.tar.bz2", ArchiveKind::Bzip2Tar},
        {"r.tbz2", ArchiveKind::Bzip2Tar},
        {"r.tar.xz", ArchiveKind::XzTar},
        {"r.txz", ArchiveKind::XzTar},
        {"r.tar.zst", ArchiveKind::ZstdTar},
        {"r.Tzst", ArchiveKind::ZstdTar},
        {"race.rpl", ArchiveKind::None},
        {"r.gz", ArchiveKind::None},
        {"r.zip.bak", ArchiveKind::None},
        {"pack.zip/race.rpl", ArchiveKind::None},
        {".zip", ArchiveKind::None},
        {"r.bz2", ArchiveKind::None},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(archive::archiveKindOfName(row.path), row.kind) << row.path;
        // The yes-or-no answer must agree with the kind, so a change to the known endings has to
        // show in both functions.
        EXPECT_EQ(archive::hasArchiveName(row.path), row.kind != ArchiveKind::None) << row.path;
    }
}

TEST(MemberRules, ReplaysAndHiddenMembersByName) {
    struct Row {
        std::string_view name;
        bool replay;
        bool hidden;
    };
    // The two answers are independent: ".rpl" is both a replay and hidden. A leading dot hides a
    // member when it starts the last component, not a folder above it. __MACOSX hides what lies
    // below it at any depth, but as a whole folder name: "x__MACOSX/" and "__MACOSX.rpl" do not
    // count.
    const Row rows[] = {
        {"race.rpl", true, false},
        {"RACE.RPL", true, false},
        {"a/b/c.rPl", true, false},
        {"race.rpl.txt", false, false},
        {"rpl", false, false},
        {".rpl", true, true},
        {"a/.race.rpl", true, true},
        {".hidden/race.rpl", true, false},
        {"__MACOSX/race.rpl", true, true},
        {"a/__MACOSX/b/race.rpl", true, true},
        {"__MACOSX.rpl", true, false},
        {"x__MACOSX/race.rpl", true, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(archive::isReplayMemberName(row.name), row.replay) << row.name;
        EXPECT_EQ(archive::isHiddenMember(row.name), row.hidden) << row.name;
    }
}

// A 7z header: plain (its stored size is its size), or packed (the stream and the coder its
// description declares), or anything else (the archive is not read).
TEST(SevenZipHeader, PlainAndPackedHeaders) {
    using archive::SevenZipCoder;
    using archive::SevenZipStorage;
    struct Row {
        const char* name;
        Bytes stored;
        SevenZipStorage storage;
        // For a plain header this is the size passed to the call, 1000, not the length of the few
        // bytes in stored.
        std::uint64_t size;
        // Compared for Packed rows alone; in the others the value just fills the field.
        SevenZipCoder coder;
    };
    // Packed: pack info (position 0x80, one stream of 0x90 bytes), one folder of one coder (an
    // identifier of three bytes, 5 property bytes), unpacking to 0x4055 bytes.
    const auto packedBy = [](std::uint8_t first, std::uint8_t second, std::uint8_t third) {
        // In 7z numbers the first byte tells how many more follow, lowest first: 0x80 0x90 is
        // 0x90, and 0xC0 0x55 0x40 is 0x4055. The low digit of 0x23 is the identifier's length, 3,
        // so a longer or shorter identifier needs that byte changed too.
        return Bytes{0x17, 0x06, 0x80, 0x80,  0x01,   0x09,  0x80, 0x90, 0x00, 0x07, 0x0B, 0x01,
                     0x00, 0x01, 0x23, first, second, third, 0x05, 0x5D, 0x00, 0x00, 0x10, 0x00,
                     0x0C, 0xC0, 0x55, 0x40,  0x0A,   0x01,  0x11, 0x22, 0x33, 0x44, 0x00, 0x00};
    };
    const Row rows[] = {
        {"plain", {0x01, 0x04, 0x06}, SevenZipStorage::Plain, 1000, SevenZipCoder::Other},
        {"LZMA", packedBy(0x03, 0x01, 0x01), SevenZipStorage::Packed, 0x4055, SevenZipCoder::Lzma},
        {"encrypted", packedBy(0x06, 0xF1, 0x07), SevenZipStorage::Packed, 0x4055,
         SevenZipCoder::Encrypted},
        {"PPMd", packedBy(0x03, 0x04, 0x01), SevenZipStorage::Packed, 0x4055, SevenZipCoder::Other},
        {"packed, cut",
         {0x17, 0x06, 0x80, 0x80, 0x01, 0x09},
         SevenZipStorage::Unknown,
         0,
         SevenZipCoder::Other},
        {"an unknown property",
         {0x17, 0x42, 0x00},
         SevenZipStorage::Unknown,
         0,
         SevenZipCoder::Other},
        {"neither", {0x05, 0x00}, SevenZipStorage::Unknown, 0, SevenZipCoder::Other},
        {"nothing", {}, SevenZipStorage::Unknown, 0, SevenZipCoder::Other},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const archive::SevenZipStoredHeader header =
            archive::sevenZipStoredHeader(row.stored, 1000);
        EXPECT_EQ(header.storage, row.storage);
        EXPECT_EQ(header.size, row.size);
        if (row.storage == SevenZipStorage::Packed) {
            EXPECT_EQ(header.coder, row.coder);
            // Pack positions count from the end of the 32-byte signature header, so position 0x80
            // lies at byte 160 of the file.
            EXPECT_EQ(header.packedOffset, 32U + 0x80U);
            EXPECT_EQ(header.packedSize, 0x90U);
        }
    }
    // The properties come back as stored: 0x5D, then the dictionary size with its lowest byte
    // first, here 0x100000 or 1 MiB.
    EXPECT_EQ(archive::sevenZipStoredHeader(packedBy(0x03, 0x01, 0x01), 1000).properties,
              (Bytes{0x5D, 0x00, 0x00, 0x10, 0x00}));
    Bytes start = bytesOf("7z\xBC\xAF\x27\x1C\x00\x04", 32);
    // Offset and size are eight-byte numbers at bytes 12 and 20, lowest byte first, so setting one
    // byte is enough for small values.
    start[12] = 0x10; // the header 0x10 bytes after the signature header, 0x20 bytes long
    start[20] = 0x20;
    const auto place = archive::sevenZipHeaderPlace(start);
    // The checks below read through place, so the test has to end here if there is none.
    ASSERT_TRUE(place);
    // 32 bytes of signature header and the offset 0x10 make 0x30 from the start of the file.
    EXPECT_EQ(place->offset, 0x30U);
    EXPECT_EQ(place->size, 0x20U);
    // Byte 27 is the highest of the size, which becomes 0xFF00000000000020; the result must then
    // be empty, not a wrapped or shortened place.
    start[27] = 0xFF; // a size beyond any file
    EXPECT_FALSE(archive::sevenZipHeaderPlace(start));
}

} // namespace
} // namespace vrellix::testing
