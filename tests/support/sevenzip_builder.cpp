// 7z archives made here: the signature header with its CRCs, and a header packed by liblzma's
// raw LZMA1 encoder.
#include "support/sevenzip_builder.hpp"

#include <array>
#include <stdexcept>

#include <lzma.h>

namespace vrellix::testing {
namespace {

// These ids are single bytes in the header. Sizes and counts between them go through
// appendSevenZipNumber, except small ones written directly as one byte.
constexpr std::uint8_t HEADER = 0x01;
constexpr std::uint8_t FILES = 0x05;
constexpr std::uint8_t PACK_INFO = 0x06;
constexpr std::uint8_t UNPACK_INFO = 0x07;
constexpr std::uint8_t SIZE = 0x09;
constexpr std::uint8_t FOLDER = 0x0B;
constexpr std::uint8_t UNPACK_SIZE = 0x0C;
constexpr std::uint8_t EMPTY_STREAM = 0x0E;
constexpr std::uint8_t EMPTY_FILE = 0x0F;
constexpr std::uint8_t ENCODED_HEADER = 0x17;
constexpr std::uint8_t END = 0x00;

// Bitwise CRC-32 with the reflected polynomial, as zlib computes it; empty input gives 0.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFU;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction turns the low bit into a mask of all ones or all zeros, so the
            // polynomial is applied only when a one is shifted out.
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
    }
    return ~crc;
}

// Bytes of value above the given count are dropped. A count of 0 appends nothing, which
// appendSevenZipNumber relies on for values below 128.
void appendLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// count bits of one, as a property of count bits is written: the first in a byte's top bit.
void appendAllOnes(std::vector<std::uint8_t>& out, std::uint64_t count) {
    const std::uint64_t whole = count / 8;
    out.insert(out.end(), static_cast<std::size_t>(whole), 0xFF);
    if (count % 8 != 0) {
        // The cast keeps the low byte of the shifted pattern: for a count of 10, one 0xFF is
        // followed by 0xFF00 >> 2 = 0x3FC0, cut to 0xC0.
        out.push_back(static_cast<std::uint8_t>(0xFF00U >> (count % 8)));
    }
}

// The header as liblzma's raw LZMA1 encoder packs it, and the coder's five property bytes.
std::vector<std::uint8_t> packed(std::span<const std::uint8_t> header, std::uint32_t dictionary,
                                 std::array<std::uint8_t, 5>& properties) {
    lzma_options_lzma options{};
    if (lzma_lzma_preset(&options, 6) != 0) {
        throw std::runtime_error("no LZMA preset");
    }
    // The raised value is used both for encoding and in the property bytes, so the two agree even
    // when the caller asks for less than liblzma's minimum.
    options.dict_size = std::max<std::uint32_t>(dictionary, LZMA_DICT_SIZE_MIN);
    const std::array<lzma_filter, 2> filters = {{
        {.id = LZMA_FILTER_LZMA1, .options = &options},
        {.id = LZMA_VLI_UNKNOWN, .options = nullptr},
    }};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters.data()) != LZMA_OK) {
        throw std::runtime_error("no LZMA1 encoder");
    }
    // The output has a fixed size with room for data that does not shrink. If it did fill up,
    // lzma_code would stop returning LZMA_OK and the check after the loop would throw.
    std::vector<std::uint8_t> out(header.size() + header.size() / 2 + 4096);
    stream.next_in = header.data();
    stream.avail_in = header.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK) {
        result = lzma_code(&stream, LZMA_FINISH);
    }
    out.resize(out.size() - stream.avail_out);
    // The encoder is released before the result is checked, so the throw does not leak it.
    lzma_end(&stream);
    if (result != LZMA_STREAM_END) {
        throw std::runtime_error("LZMA1 packing failed");
    }
    // Preset 6 has lc 3, lp 0 and pb 2, giving (2 * 5 + 0) * 9 + 3 = 93, or 0x5D. The dictionary
    // size follows in little-endian order.
    properties[0] = static_cast<std::uint8_t>((options.pb * 5 + options.lp) * 9 + options.lc);
    for (std::size_t i = 0; i < 4; ++i) {
        properties.at(1 + i) = static_cast<std::uint8_t>(options.dict_size >> (8 * i));
    }
    return out;
}

} // namespace

// For example, 300 does not fit 7 bits but fits 14, so one byte follows: the lead 0x80 takes the
// high bits (300 >> 8 = 1) and the result is 81 2C.
void appendSevenZipNumber(std::vector<std::uint8_t>& out, std::uint64_t value) {
    // The first byte's leading ones say how many bytes follow; its rest holds the high bits.
    for (int extra = 0; extra < 8; ++extra) {
        if (value < (std::uint64_t{1} << (7 * (extra + 1)))) {
            const auto lead = static_cast<std::uint8_t>(0xFF00U >> extra);
            out.push_back(static_cast<std::uint8_t>(lead | (value >> (8 * extra))));
            appendLittleEndian(out, value, extra);
            return;
        }
    }
    // Values from 2^56 up leave no room in the first byte, so all eight bytes follow it.
    out.push_back(0xFF);
    appendLittleEndian(out, value, 8);
}

// Ten empty files give 01 05 0A 0E 02 FF C0 0F 02 FF C0 00 00.
std::vector<std::uint8_t> emptyEntriesHeader(std::uint64_t count, bool files) {
    std::vector<std::uint8_t> header = {HEADER, FILES};
    appendSevenZipNumber(header, count);
    const std::uint64_t bitBytes = (count + 7) / 8;
    header.push_back(EMPTY_STREAM);
    appendSevenZipNumber(header, bitBytes);
    appendAllOnes(header, count);
    if (files) {
        header.push_back(EMPTY_FILE);
        // This property has one bit per entry without a stream. Here that is every entry, so its
        // size equals that of the property before it.
        appendSevenZipNumber(header, bitBytes);
        appendAllOnes(header, count);
    }
    // The first END closes the list of file properties, the second the header.
    header.push_back(END);
    header.push_back(END);
    return header;
}

std::vector<std::uint8_t> sevenZipWithHeader(std::span<const std::uint8_t> header, bool pack,
                                             std::uint32_t dictionary) {
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> stored(header.begin(), header.end());
    if (pack) {
        std::array<std::uint8_t, 5> properties{};
        data = packed(header, dictionary, properties);
        // The given header now lives only in data; what is stored in its place describes how to
        // unpack it: one pack stream at offset 0, then its packed size.
        stored = {ENCODED_HEADER, PACK_INFO, 0x00, 0x01, SIZE};
        appendSevenZipNumber(stored, data.size());
        stored.insert(stored.end(), {END, UNPACK_INFO, FOLDER, 0x01, 0x00});
        // One coder: LZMA (id 03 01 01, three bytes) with five property bytes.
        stored.insert(stored.end(), {0x01, 0x23, 0x03, 0x01, 0x01, 0x05});
        stored.insert(stored.end(), properties.begin(), properties.end());
        stored.push_back(UNPACK_SIZE);
        // The unpacked size is that of the original header, which a decoder needs to know how much
        // to produce.
        appendSevenZipNumber(stored, header.size());
        stored.insert(stored.end(), {END, END});
    }
    std::vector<std::uint8_t> tail;
    // The offset counts from the end of the 32-byte signature header (8 + 4 + 20), so it is 0 for
    // a plain header, which has no data before it.
    appendLittleEndian(tail, data.size(), 8);   // where the stored header begins
    appendLittleEndian(tail, stored.size(), 8); // and its size
    appendLittleEndian(tail, crc32(stored), 4);
    std::vector<std::uint8_t> archive = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x04};
    // This CRC covers the tail, which already holds the stored header's CRC, so the tail must be
    // complete first.
    appendLittleEndian(archive, crc32(tail), 4);
    archive.insert(archive.end(), tail.begin(), tail.end());
    archive.insert(archive.end(), data.begin(), data.end());
    archive.insert(archive.end(), stored.begin(), stored.end());
    return archive;
}

} // namespace vrellix::testing
