// Tells an archive from a replay by its first bytes, and an archive's file name from a replay's,
// without reading anything: a plain replay costs a few comparisons. Knows no archive library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vrellix::archive {

// The formats read, each recognised by its own signature; a compressed stream is taken as a
// compressed tar.
enum class ArchiveKind { None, Zip, SevenZip, Tar, GzipTar, Bzip2Tar, XzTar, ZstdTar };

// Enough of a file's start to recognise any of them (a tar's first header block).
inline constexpr std::size_t RECOGNITION_BYTES = 512;

// The kind of archive whose file begins with start (as much of RECOGNITION_BYTES as the file
// has), or None for anything else, a replay above all.
ArchiveKind recogniseArchive(std::span<const std::uint8_t> start);

// The kind that the last component of path names by one of the archives' usual suffixes (.zip,
// .7z, .tar, .tar.gz, .tgz, .tar.bz2, .tbz2, .tar.xz, .txz, .tar.zst, .tzst) in any letter case,
// or None. For a file that is read as an archive by its name, and whose first bytes say nothing
// (a tar of the oldest layout has no signature), the reader to give it to.
ArchiveKind archiveKindOfName(std::string_view path);

// True when archiveKindOfName names a kind.
bool hasArchiveName(std::string_view path);

} // namespace vrellix::archive
