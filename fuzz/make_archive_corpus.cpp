// Writes the archive reader's fuzzing seed corpus into a directory: small archives of every
// format the reader takes, made by the tests' archive builder, each with replays, other files,
// hidden and oversized members, and a nested archive; and 7z archives made byte by byte, whose
// headers (plain and packed) declare entries without data, so that the header's reader is fuzzed
// on the forms it reads itself. The first byte of each seed is the target's choice of how to read
// it (see fuzz_archive.cpp).
#include <cstdio>
#include <string>
#include <vector>

#include "support/archive_builder.hpp"
#include "support/file_bytes.hpp"
#include "support/replay_builder.hpp"
#include "support/sevenzip_builder.hpp"

using namespace vrellix::testing;

int main(int argc, char** argv) {
    if (argc != 2) {
        (void)std::fputs("usage: make_archive_corpus DIRECTORY\n", stderr);
        return 2;
    }
    ReplayBuilder small;
    small.frameCount = 30;
    const std::vector<std::uint8_t> replay = small.bytes();
    const std::vector<ArchiveMember> members = {
        fileMember("race.rpl", replay),
        fileMember("notes.txt", {'n', 'o'}),
        folderMember("round"),
        fileMember("round/.hidden.rpl", replay),
        fileMember("__MACOSX/round/._race.rpl", {0, 5, 22, 7}),
        fileMember("round/big.rpl", std::vector<std::uint8_t>(70000, 7)),
        fileMember("inner.zip",
                   buildArchive(ArchiveFormat::Zip, {fileMember("inner.rpl", replay)})),
    };
    const ArchiveFormat formats[] = {ArchiveFormat::Zip,      ArchiveFormat::SevenZip,
                                     ArchiveFormat::Tar,      ArchiveFormat::TarGzip,
                                     ArchiveFormat::TarBzip2, ArchiveFormat::TarXz,
                                     ArchiveFormat::TarZstd};
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> archives;
    for (const ArchiveFormat format : formats) {
        archives.emplace_back(formatName(format), buildArchive(format, members));
    }
    for (const bool packed : {false, true}) {
        archives.emplace_back(packed ? "7z-packed-files" : "7z-plain-folders",
                              sevenZipWithHeader(emptyEntriesHeader(40, packed), packed));
    }
    int written = 0;
    for (const auto& [name, archive] : archives) {
        for (const int choice : {0x00, 0x03, 0x0C}) {
            const std::string path =
                std::string(argv[1]) + "/" + name + "-" + std::to_string(choice);
            std::vector<std::uint8_t> seed{static_cast<std::uint8_t>(choice)};
            seed.insert(seed.end(), archive.begin(), archive.end());
            if (!vrellix::testing::writeFileBytes(path, seed)) {
                return 1;
            }
            ++written;
        }
    }
    std::printf("%d seeds\n", written);
    return 0;
}
