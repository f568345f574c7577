// Writes the archives bench/archive.sh reads: zip bombs, archives of many members and a 7z whose
// header is as large as the reader takes, made by the tests' archive builder.
//   make_bench_archives DIRECTORY
#include <cstdio>
#include <string>

#include "support/archive_builder.hpp"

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
    return 0;
}
