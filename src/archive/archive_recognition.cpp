// Archive signatures and file name suffixes.
#include "archive/archive_recognition.hpp"

#include <algorithm>
#include <array>

#include "text/letter_case.hpp"

namespace vrellix::archive {
namespace {

// Tells which kind of archive a file is, from its first bytes or, separately, from its name. By
// content, the table of signatures is tried first and the tar header last, as a tar has its mark
// at 257 and not at the start. A compressed file counts as a compressed tar by its compressor's
// signature alone: nothing is unpacked to look inside. By name, the last part of the path is
// matched against a table of suffixes.
struct Signature {
    ArchiveKind kind;
    std::string_view bytes; // at the file's start
};

// Lengths are explicit so that the NUL ending the xz signature counts. That literal is split
// because the 7 would otherwise be read as one more hex digit of \xFD.
constexpr std::array<Signature, 7> SIGNATURES = {{
    {.kind = ArchiveKind::Zip, .bytes = {"PK\x03\x04", 4}},
    {.kind = ArchiveKind::Zip, .bytes = {"PK\x05\x06", 4}}, // an empty zip: its directory's end
    {.kind = ArchiveKind::SevenZip, .bytes = {"7z\xBC\xAF\x27\x1C", 6}},
    {.kind = ArchiveKind::GzipTar, .bytes = {"\x1F\x8B\x08", 3}}, // deflate, the only method
    {.kind = ArchiveKind::XzTar,
     .bytes = {"\xFD"
               "7zXZ\x00",
               6}},
    {.kind = ArchiveKind::ZstdTar, .bytes = {"\x28\xB5\x2F\xFD", 4}},
    {.kind = ArchiveKind::Bzip2Tar, .bytes = {"BZh", 3}}, // then checked further below
}};

// The size is compared first, so a short start is never read past its end. The cast matters where
// char is signed: \xBC would be negative there and never equal the byte 0xBC.
bool startsWith(std::span<const std::uint8_t> bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// "BZh", the block size 1-9, then the magic of a first block or of the stream's end.
bool isBzip2(std::span<const std::uint8_t> start) {
    constexpr std::string_view BLOCK = {"\x31\x41\x59\x26\x53\x59", 6};
    constexpr std::string_view END = {"\x17\x72\x45\x38\x50\x90", 6};
    // 10 is 3 bytes of "BZh", 1 digit and 6 bytes of magic.
    if (start.size() < 10 || start[3] < '1' || start[3] > '9') {
        return false;
    }
    return startsWith(start.subspan(4), BLOCK) || startsWith(start.subspan(4), END);
}

// A tar's first header: "ustar" at 257 (POSIX and GNU) and a checksum that adds up: the sum of
// the block's bytes, the checksum field counted as spaces, in octal at 148.
bool isTar(std::span<const std::uint8_t> start) {
    constexpr std::size_t BLOCK = 512;
    constexpr std::size_t MAGIC_AT = 257;
    constexpr std::size_t SUM_AT = 148;
    constexpr std::size_t SUM_SIZE = 8;
    // The size check must come first: subspan past the end is undefined.
    if (start.size() < BLOCK || !startsWith(start.subspan(MAGIC_AT), "ustar")) {
        return false;
    }
    unsigned sum = 0;
    for (std::size_t i = 0; i < BLOCK; ++i) {
        sum += i >= SUM_AT && i < SUM_AT + SUM_SIZE ? unsigned{' '} : unsigned{start[i]};
    }
    unsigned stored = 0;
    std::size_t at = SUM_AT;
    while (at < SUM_AT + SUM_SIZE && start[at] == ' ') {
        ++at;
    }
    const std::size_t digitsFrom = at;
    while (at < SUM_AT + SUM_SIZE && start[at] >= '0' && start[at] <= '7') {
        // The digits "644" give 6, then 52, then 420. Eight digits at most make 24 bits, so this
        // cannot overflow.
        stored = stored * 8 + (start[at] - '0');
        ++at;
    }
    return at > digitsFrom && stored == sum;
}

struct Suffix {
    std::string_view lower;
    ArchiveKind kind;
};

constexpr std::array<Suffix, 11> ARCHIVE_SUFFIXES = {{
    {.lower = ".zip", .kind = ArchiveKind::Zip},
    {.lower = ".7z", .kind = ArchiveKind::SevenZip},
    {.lower = ".tar", .kind = ArchiveKind::Tar},
    {.lower = ".tar.gz", .kind = ArchiveKind::GzipTar},
    {.lower = ".tgz", .kind = ArchiveKind::GzipTar},
    {.lower = ".tar.bz2", .kind = ArchiveKind::Bzip2Tar},
    {.lower = ".tbz2", .kind = ArchiveKind::Bzip2Tar},
    {.lower = ".tar.xz", .kind = ArchiveKind::XzTar},
    {.lower = ".txz", .kind = ArchiveKind::XzTar},
    {.lower = ".tar.zst", .kind = ArchiveKind::ZstdTar},
    {.lower = ".tzst", .kind = ArchiveKind::ZstdTar},
}};

} // namespace

ArchiveKind recogniseArchive(std::span<const std::uint8_t> start) {
    for (const Signature& signature : SIGNATURES) {
        if (startsWith(start, signature.bytes)) {
            if (signature.kind == ArchiveKind::Bzip2Tar && !isBzip2(start)) {
                // Leaves the loop, not the function: a tar whose first member's name begins with
                // "BZh" is still found below.
                break;
            }
            return signature.kind;
        }
    }
    return isTar(start) ? ArchiveKind::Tar : ArchiveKind::None;
}

ArchiveKind archiveKindOfName(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (const Suffix& suffix : ARCHIVE_SUFFIXES) {
        // Strictly longer, so a file named just ".zip" has no archive name.
        if (name.size() > suffix.lower.size() && endsWithInAnyCase(name, suffix.lower)) {
            return suffix.kind;
        }
    }
    return ArchiveKind::None;
}

bool hasArchiveName(std::string_view path) {
    return archiveKindOfName(path) != ArchiveKind::None;
}

} // namespace vrellix::archive
