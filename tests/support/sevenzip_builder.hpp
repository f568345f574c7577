// Builds 7z archives byte by byte, as a hostile sender would, for the archive tests, the
// listing's end-to-end tests and the benchmarks: a header that declares whatever it is given to
// (millions of entries without data), plain or packed with LZMA1 as 7-Zip packs its headers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vrellix::testing {

// A number as the 7z format writes it.
void appendSevenZipNumber(std::vector<std::uint8_t>& out, std::uint64_t value);

// A plain header of count entries without data: folders, or with files empty files.
std::vector<std::uint8_t> emptyEntriesHeader(std::uint64_t count, bool files);

// A whole archive of no packed data whose header is header: as it is, or packed with LZMA1
// (dictionary of dictionary bytes, declared as such).
std::vector<std::uint8_t> sevenZipWithHeader(std::span<const std::uint8_t> header, bool packed,
                                             std::uint32_t dictionary = 1U << 20);

} // namespace vrellix::testing
