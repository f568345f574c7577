// Builds archives for the archive tests and the fuzzing corpus with libarchive's own writer: the
// formats and compressions the reader takes, and archives of many members or of one huge member
// written to a file without holding them in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vrellix::testing {

// OldTar: the oldest tar layout, without the "ustar" signature.
enum class ArchiveFormat { Zip, SevenZip, Tar, TarGzip, TarBzip2, TarXz, TarZstd, OldTar };

std::string_view formatName(ArchiveFormat format);

struct ArchiveMember {
    std::string name;
    std::vector<std::uint8_t> bytes;
    bool directory = false;
};

inline ArchiveMember fileMember(std::string name, std::vector<std::uint8_t> bytes) {
    return ArchiveMember{std::move(name), std::move(bytes), false};
}

inline ArchiveMember folderMember(std::string name) {
    return ArchiveMember{std::move(name), {}, true};
}

std::vector<std::uint8_t> buildArchive(ArchiveFormat format,
                                       const std::vector<ArchiveMember>& members);

// A compressed tar (TarGzip, TarBzip2, TarXz, TarZstd) of a member of hugeSize zero bytes named
// hugeName, then the members after it, made in little time and memory whatever hugeSize: the
// stream is compressed a piece at a time, the same compressed piece of zeros repeated, and the
// pieces are streams one after the other, as each decompressor reads them.
std::vector<std::uint8_t> compressedTarOfHugeMember(ArchiveFormat format,
                                                    const std::string& hugeName,
                                                    std::uint64_t hugeSize,
                                                    const std::vector<ArchiveMember>& after);

// Writes an archive of count members to path: each named by name(i), of size(i) zero bytes
// (written a piece at a time), compressed as the format compresses.
void writeArchiveFile(const std::string& path, ArchiveFormat format, std::uint64_t count,
                      const std::function<std::string(std::uint64_t)>& name,
                      const std::function<std::uint64_t(std::uint64_t)>& size);

} // namespace vrellix::testing
