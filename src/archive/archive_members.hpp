// Reads the replays inside one archive, member by member, in the order the archive stores them:
// each member named *.rpl gets one record with its bytes or why it has none. The bytes come
// through the caller's reader, never from a file this module opens, and nothing is ever written.
// However large or hostile the archive, no member's bytes beyond the largest replay are kept and
// memory does not grow with the number of members, nor with what a header declares; an archive
// gives at most MOST_ARCHIVE_RECORDS records and inflates at most MOST_BYTES_PASSED_OVER bytes
// for anything but the replays it holds. Failures are records, never an end of the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "archive/archive_recognition.hpp"

namespace vrellix::archive {

// A failed call of the caller's reader: the error number a listing records for it, and whether
// the keyboard interrupt cut it short.
struct SourceError {
    int number = 0;
    bool interrupted = false;
};

struct SourceRead {
    std::size_t size = 0; // 0 at the end
    std::optional<SourceError> error;
};

enum class SeekFrom { Start, Current, End };

struct SourceSeek {
    std::uint64_t position = 0; // from the start, after the move
    std::optional<SourceError> error;
};

// The archive's bytes as the caller reads them (a file through the platform layer, or memory).
class ArchiveSource {
public:
    ArchiveSource() = default;
    ArchiveSource(const ArchiveSource&) = delete;
    ArchiveSource& operator=(const ArchiveSource&) = delete;
    virtual ~ArchiveSource() = default;

    // Some bytes at the current position, at most buffer's size.
    virtual SourceRead read(std::span<std::uint8_t> buffer) = 0;
    // False for a pipe: then seek is never called, skipped bytes are read and dropped, and a 7z
    // archive (whose header lies at its end) cannot be read.
    virtual bool canSeek() const = 0;
    virtual SourceSeek seek(std::int64_t offset, SeekFrom from) = 0;
};

// The most records one archive gives: far more replays than any collection holds (a season of a
// busy time trial is a few thousand), while an archive of empty members, which costs a few bytes
// each, stays a few megabytes of output and of the listing's memory. Past them, one record of
// error 169 ends the archive; a 7z whose header declares more entries is that one record alone.
inline constexpr std::uint64_t MOST_ARCHIVE_RECORDS = 100'000;

// The most bytes inflated for anything but the replays read whole (members passed over, what an
// oversized replay inflates to, the headers of them all): a second or two of work. Past them,
// one record of error 170 ends the archive.
inline constexpr std::uint64_t MOST_BYTES_PASSED_OVER = std::uint64_t{1} << 30;

struct MemberRules {
    bool hidden = false; // also members named like hidden files, and those under __MACOSX/
};

// One record: a member, or a failure of the archive itself.
struct MemberRecord {
    // The member's path inside the archive as stored (a format that stores names as UTF-8 or
    // UTF-16 gives UTF-8; other names are their bytes as they are). Nothing for a failure of
    // the archive before any member, such as an archive that cannot be opened.
    std::optional<std::string> member;
    // Nothing: bytes holds the member whole. Otherwise one of system/tool_errors.hpp (163 and up)
    // or the reader's own error number.
    std::optional<int> errorNumber;
    bool interrupted = false; // the reader failed because of the keyboard interrupt
    // The member's bytes, or with error 163 its declared size (or, when none is declared or the
    // one declared is not larger than any replay, the bytes read: one past the largest
    // replay); nothing for other errors.
    std::optional<std::uint64_t> size;
    std::span<const std::uint8_t> bytes; // valid during the call of take
};

class MemberVisitor {
public:
    MemberVisitor() = default;
    MemberVisitor(const MemberVisitor&) = delete;
    MemberVisitor& operator=(const MemberVisitor&) = delete;
    virtual ~MemberVisitor() = default;

    // Each record in turn; false stops the reading (the interrupt, a reader gone).
    virtual bool take(const MemberRecord& record) = 0;
};

// Reads the archive that recogniseArchive called kind. alreadyRead is its first bytes, which the
// caller has read already: source stands just after them (it may be empty, source then at its
// start). A failure that ends the archive is its last record; error 165 when the archive is cut
// short or damaged (or is a 7z whose header declares what would cost too much to read), 169
// past MOST_ARCHIVE_RECORDS, 170 past MOST_BYTES_PASSED_OVER. A dynamically linked build that
// finds no libarchive gives one record of error 167.
void readArchiveMembers(ArchiveSource& source, std::span<const std::uint8_t> alreadyRead,
                        ArchiveKind kind, const MemberRules& rules, MemberVisitor& visitor);

} // namespace vrellix::archive
