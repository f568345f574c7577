// Writes one archive of many members or of large ones, for the listing's end-to-end tests, with
// the tests' archive builder (libarchive's writer), without holding the members in memory.
//   make_test_archive FORMAT PATH COUNT SIZE NAME
// FORMAT is one of the builder's format names; each of the COUNT members holds SIZE zero bytes
// and is named NAME, with its number in place of a "#" in it. FORMAT "7z-folders" or "7z-files"
// writes a 7z of no data whose LZMA-packed header declares COUNT folders, or empty files, with
// no name (SIZE and NAME are not looked at).
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "support/archive_builder.hpp"
#include "support/file_bytes.hpp"
#include "support/sevenzip_builder.hpp"

using namespace vrellix::testing;

namespace {

constexpr ArchiveFormat FORMATS[] = {ArchiveFormat::Zip,      ArchiveFormat::SevenZip,
                                     ArchiveFormat::Tar,      ArchiveFormat::TarGzip,
                                     ArchiveFormat::TarBzip2, ArchiveFormat::TarXz,
                                     ArchiveFormat::TarZstd,  ArchiveFormat::OldTar};

std::optional<ArchiveFormat> formatNamed(std::string_view name) {
    for (const ArchiveFormat format : FORMATS) {
        if (formatName(format) == name) {
            return format;
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view formatWord = argc == 6 ? argv[1] : "";
    const bool declared = formatWord == "7z-folders" || formatWord == "7z-files";
    const std::optional<ArchiveFormat> format =
        declared ? ArchiveFormat::SevenZip : formatNamed(formatWord);
    const std::optional<std::uint64_t> count = argc == 6 ? number(argv[3]) : std::nullopt;
    const std::optional<std::uint64_t> size = argc == 6 ? number(argv[4]) : std::nullopt;
    if (declared && count) {
        return writeFileBytes(
                   argv[2],
                   sevenZipWithHeader(emptyEntriesHeader(*count, formatWord == "7z-files"), true))
                   ? 0
                   : 1;
    }
    if (!format || !count || !size) {
        (void)std::fputs("usage: make_test_archive FORMAT PATH COUNT SIZE NAME\n", stderr);
        return 2;
    }
    const std::string name = argv[5];
    writeArchiveFile(
        argv[2], *format, *count,
        [&name](std::uint64_t index) {
            std::string named = name;
            if (const std::size_t mark = named.find('#'); mark != std::string::npos) {
                named.replace(mark, 1, std::to_string(index));
            }
            return named;
        },
        [&size](std::uint64_t) { return *size; });
    return 0;
}
