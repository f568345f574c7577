// Writes the archives bench/archive.sh reads: zip bombs, archives of many members and a 7z whose
// header is as large as the reader takes, made by the tests' archive builder; and what a hostile
// sender makes: 7z archives of a few hundred bytes whose headers declare millions of entries,
// compressed tars of a huge member of zeros before a replay, and a zip whose huge member has its
// sizes in a data descriptor alone.
//   make_bench_archives DIRECTORY
#include <cstdio>
#include <string>

#include "support/archive_builder.hpp"
#include "support/file_bytes.hpp"
#include "support/sevenzip_builder.hpp"

using namespace vrellix::testing;

namespace {

std::string numbered(const char* prefix, std::uint64_t index) {
    std::string name = prefix;
    name += std::to_string(index);
    name += ".rpl";
    return name;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        (void)std::fputs("usage: make_bench_archives DIRECTORY\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    constexpr std::uint64_t GIB = std::uint64_t{1} << 30;
    const auto one = [](std::uint64_t) { return std::string("zeros.rpl"); };
    const auto gib = [](std::uint64_t) { return GIB; };
    const auto empty = [](std::uint64_t) { return std::uint64_t{0}; };
    writeArchiveFile(folder + "/bomb.zip", ArchiveFormat::Zip, 1, one, gib);
    writeArchiveFile(folder + "/bomb.tar.gz", ArchiveFormat::TarGzip, 1, one, gib);
    writeArchiveFile(
        folder + "/million.tar.zst", ArchiveFormat::TarZstd, 1000000,
        [](std::uint64_t i) { return numbered("round/m", i); }, empty);
    writeArchiveFile(
        folder + "/many.zip", ArchiveFormat::Zip, 300000,
        [](std::uint64_t i) { return numbered("round/m", i); }, empty);
    writeArchiveFile(
        folder + "/many.7z", ArchiveFormat::SevenZip, 50000,
        [](std::uint64_t i) { return numbered("round/m", i); }, empty);
    const bool declared =
        writeFileBytes(folder + "/folders.7z",
                       sevenZipWithHeader(emptyEntriesHeader(16'000'000, false), true)) &&
        writeFileBytes(folder + "/files.7z",
                       sevenZipWithHeader(emptyEntriesHeader(8'000'000, true), true));
    const std::vector<ArchiveMember> after = {
        fileMember("after.rpl", std::vector<std::uint8_t>(2000, 0x41))};
    const bool huge = writeFileBytes(folder + "/huge.tar.bz2",
                                     compressedTarOfHugeMember(ArchiveFormat::TarBzip2, "video.mp4",
                                                               40 * GIB, after)) &&
                      writeFileBytes(folder + "/huge.tar.xz",
                                     compressedTarOfHugeMember(ArchiveFormat::TarXz, "video.mp4",
                                                               4 * GIB, after)) &&
                      writeFileBytes(folder + "/huge.tar.gz",
                                     compressedTarOfHugeMember(ArchiveFormat::TarGzip, "video.mp4",
                                                               4 * GIB, after));
    writeArchiveFile(
        folder + "/descriptor.zip", ArchiveFormat::Zip, 2,
        [](std::uint64_t i) { return std::string(i == 0 ? "video.mp4" : "after.rpl"); },
        [](std::uint64_t i) { return i == 0 ? 4 * GIB : 2000; });
    return declared && huge ? 0 : 1;
}
