// Archives written by libarchive for the tests.
#include "support/archive_builder.hpp"

#include <algorithm>
#include <clocale>
#include <memory>
#include <span>
#include <stdexcept>

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include "archive/archive_library.hpp"

namespace vrellix::testing {
namespace {

// Makes test archives by driving libarchive's writer, either into a byte vector through a callback
// or straight into a file. The paths for whole archives choose a format and filter, open the
// output, then write a header and its data for each member and close, all under a UTF-8 thread
// locale. The path for one huge member instead lays out tar headers by hand and passes slices of
// the tar through the raw format, joining the compressed streams. Failures of libarchive calls
// surface as exceptions through one status check, and smart pointers free the handles.
struct WriterFree {
    void operator()(struct archive* archive) const { archive_write_free(archive); }
};
using Writer = std::unique_ptr<struct archive, WriterFree>;

// libarchive's statuses fall below zero as they worsen, so OK and warnings pass and only failed or
// fatal calls throw. Byte counts from archive_write_data are positive and pass too, which lets the
// same check serve both kinds of result.
void check(struct archive* archive, int status, const char* what) {
    if (status < ARCHIVE_WARN) {
        throw std::runtime_error(
            std::string(what) + ": " +
            (archive_error_string(archive) != nullptr ? archive_error_string(archive) : "failed"));
    }
}

// The writers take names through the thread's character set: UTF-8, as the reader reads them.
class Utf8Locale {
public:
    Utf8Locale() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{})) {
        // A throw here leaves the thread's locale as it was: uselocale has not run yet, and the
        // destructor of a half-built object is not called.
        if (locale_ == locale_t{}) {
            throw std::runtime_error("no C.UTF-8 locale");
        }
        previous_ = uselocale(locale_);
    }
    // A copy would free the same locale twice and restore the previous one twice.
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;
    ~Utf8Locale() {
        // The previous locale goes back first, since a locale must not be freed while the thread
        // still uses it.
        uselocale(previous_);
        freelocale(locale_);
    }

private:
    locale_t locale_;
    locale_t previous_{};
};

Writer newWriter(ArchiveFormat format) {
    archive::startArchiveLibrary();
    Writer writer(archive_write_new());
    struct archive* a = writer.get();
    switch (format) {
    case ArchiveFormat::Zip:
        check(a, archive_write_set_format_zip(a), "zip");
        break;
    case ArchiveFormat::SevenZip:
        check(a, archive_write_set_format_7zip(a), "7z");
        break;
    case ArchiveFormat::OldTar:
        check(a, archive_write_set_format_v7tar(a), "old tar");
        break;
    // Plain tar and the four compressed tars share this layout: ustar headers, with pax extensions
    // added only for what ustar cannot hold.
    default:
        check(a, archive_write_set_format_pax_restricted(a), "tar");
        break;
    }
    // Compression of a tar is a filter over the whole output, apart from the format; Zip and 7z
    // compress inside their own format and so get none here.
    if (format == ArchiveFormat::TarGzip) {
        check(a, archive_write_add_filter_gzip(a), "gzip");
    } else if (format == ArchiveFormat::TarBzip2) {
        check(a, archive_write_add_filter_bzip2(a), "bzip2");
    } else if (format == ArchiveFormat::TarXz) {
        check(a, archive_write_add_filter_xz(a), "xz");
    } else if (format == ArchiveFormat::TarZstd) {
        check(a, archive_write_add_filter_zstd(a), "zstd");
    }
    // Whole blocks for a tar; a pad-less end for the rest.
    archive_write_set_bytes_in_last_block(a, 1);
    return writer;
}

// Called by libarchive with each block of output; client is the vector given to
// archive_write_open2, which must stay in place until the archive is closed. Returning the full
// size says that the whole block was taken.
la_ssize_t appendBytes(struct archive* /*archive*/, void* client, const void* bytes,
                       std::size_t size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(client);
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    out->insert(out->end(), first, first + size);
    return static_cast<la_ssize_t>(size);
}

// Checks the shape of each sequence: the first byte gives the length, the others must be of the
// form 10xxxxxx. C3 85 passes as two bytes; a lone E9 announces three and fails at the end of the
// text. Empty text passes.
bool isUtf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto first = static_cast<std::uint8_t>(text[at]);
        const std::size_t length = first < 0x80         ? 1
                                   : first >> 5 == 0x6  ? 2
                                   : first >> 4 == 0xE  ? 3
                                   : first >> 3 == 0x1E ? 4
                                                        : 0;
        // Must come before the inner loop, which reads up to length bytes from at.
        if (length == 0 || at + length > text.size()) {
            return false;
        }
        for (std::size_t i = 1; i < length; ++i) {
            if ((static_cast<std::uint8_t>(text[at + i]) & 0xC0) != 0x80) {
                return false;
            }
        }
        at += length;
    }
    return true;
}

// Writes the header alone; the caller must then write the size bytes it promised. The entry is
// reused from member to member, hence the clear, without which a folder could keep the size of the
// file before it.
void writeMember(struct archive* a, struct archive_entry* entry, const std::string& name,
                 bool directory, std::uint64_t size) {
    archive_entry_clear(entry);
    // A name of UTF-8 as UTF-8, whatever the locale; any other as its bytes.
    if (isUtf8(name)) {
        archive_entry_update_pathname_utf8(entry, name.c_str());
    } else {
        archive_entry_copy_pathname(entry, name.c_str());
    }
    archive_entry_set_filetype(entry, directory ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, directory ? 0755 : 0644);
    if (!directory) {
        archive_entry_set_size(entry, static_cast<la_int64_t>(size));
    }
    check(a, archive_write_header(a, entry), "header");
}

// A ustar header of a regular file.
std::vector<std::uint8_t> tarHeader(const std::string& name, std::uint64_t size) {
    constexpr std::size_t BLOCK = 512;
    // The zero fill also supplies the NULs that end the text fields, so put writes only the
    // characters.
    std::vector<std::uint8_t> header(BLOCK, 0);
    const auto put = [&header](std::size_t at, std::string_view text) {
        std::copy(text.begin(), text.end(), header.begin() + static_cast<std::ptrdiff_t>(at));
    };
    const auto octal = [](std::uint64_t value, std::size_t digits) {
        std::string text(digits, '0');
        // Fills digits from the right and leaves leading zeros: 1000 in eleven digits gives
        // 00000001750. Higher digits that do not fit are dropped, so the caller must check the
        // range first.
        for (std::size_t i = digits; i > 0 && value != 0; --i, value >>= 3) {
            text[i - 1] = static_cast<char>('0' + (value & 7));
        }
        return text;
    };
    put(0, name.substr(0, 100));
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    constexpr std::uint64_t LARGEST_OCTAL = (std::uint64_t{1} << 33) - 1; // eleven digits
    if (size <= LARGEST_OCTAL) {
        put(124, octal(size, 11));
    } else { // a larger size in base 256, big-endian, after a byte with its top bit set
        // The low eight bytes of the field, 128 to 135, take the size, and 125 to 127 stay zero.
        // For 2^33, the first size too large for octal, byte 131 becomes 2 and the others 0.
        header[124] = 0x80;
        for (std::size_t i = 0; i < 8; ++i) {
            header[135 - i] = static_cast<std::uint8_t>(size >> (8 * i));
        }
    }
    put(136, "00000000000");
    put(148, "        "); // the checksum counts its own field as spaces
    header[156] = '0';
    // The literal is split because "\000" would be read as a single NUL, and the length is given
    // because a view made from the pointer alone would stop at the NUL.
    put(257, std::string_view("ustar\0"
                              "00",
                              8));
    // Summed only once all the other fields are in place; a field changed later would make the
    // checksum wrong.
    unsigned sum = 0;
    for (const std::uint8_t byte : header) {
        sum += byte;
    }
    // Six digits suffice: 512 bytes of 255 sum to 130560, below 8^6 = 262144. With the NUL at 154,
    // the space left at 155 completes the field.
    put(148, octal(sum, 6));
    header[154] = 0;
    return header;
}

// Takes size apart from bytes, which may hold only the tail of a member. A size of 1000 adds 24
// zeros; 1024 adds none, thanks to the outer remainder.
void padToBlocks(std::vector<std::uint8_t>& bytes, std::uint64_t size) {
    constexpr std::uint64_t BLOCK = 512;
    bytes.insert(bytes.end(), static_cast<std::size_t>((BLOCK - size % BLOCK) % BLOCK), 0);
}

// bytes compressed whole as the format's filter compresses them: one stream.
std::vector<std::uint8_t> compressed(ArchiveFormat format, std::span<const std::uint8_t> bytes) {
    archive::startArchiveLibrary();
    Writer writer(archive_write_new());
    struct archive* a = writer.get();
    // The raw format adds no header or trailer of its own, so the output is just the filter's
    // stream.
    check(a, archive_write_set_format_raw(a), "raw");
    switch (format) {
    case ArchiveFormat::TarGzip:
        check(a, archive_write_add_filter_gzip(a), "gzip");
        break;
    case ArchiveFormat::TarBzip2:
        check(a, archive_write_add_filter_bzip2(a), "bzip2");
        break;
    case ArchiveFormat::TarXz:
        check(a, archive_write_add_filter_xz(a), "xz");
        break;
    case ArchiveFormat::TarZstd:
        check(a, archive_write_add_filter_zstd(a), "zstd");
        break;
    default:
        throw std::runtime_error("not a compressed tar");
    }
    // Without this the last block would be padded, leaving filler between this stream and the next
    // one joined to it.
    archive_write_set_bytes_in_last_block(a, 1);
    std::vector<std::uint8_t> out;
    check(a, archive_write_open2(a, &out, nullptr, &appendBytes, nullptr, nullptr), "open");
    const std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> entry(
        archive_entry_new(), &archive_entry_free);
    // The raw format wants one regular-file entry before data; its name does not reach the output.
    archive_entry_set_pathname(entry.get(), "stream");
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(bytes.size()));
    check(a, archive_write_header(a, entry.get()), "header");
    if (!bytes.empty()) {
        check(a, static_cast<int>(archive_write_data(a, bytes.data(), bytes.size())), "data");
    }
    check(a, archive_write_close(a), "close");
    return out;
}

} // namespace

std::vector<std::uint8_t> compressedTarOfHugeMember(ArchiveFormat format,
                                                    const std::string& hugeName,
                                                    std::uint64_t hugeSize,
                                                    const std::vector<ArchiveMember>& after) {
    // A multiple of 512, so leaving out whole pieces does not shift the tar's block alignment.
    constexpr std::size_t PIECE = std::size_t{64} << 20;
    std::vector<std::uint8_t> out = compressed(format, tarHeader(hugeName, hugeSize));
    if (hugeSize >= PIECE) {
        const std::vector<std::uint8_t> zeros(PIECE, 0);
        const std::vector<std::uint8_t> piece = compressed(format, zeros);
        // For a hugeSize of 200 MiB and 100 bytes, the piece is repeated three times (192 MiB),
        // and rest starts with 8 MiB and 100 zeros, then 412 of padding.
        for (std::uint64_t i = 0; i < hugeSize / PIECE; ++i) {
            out.insert(out.end(), piece.begin(), piece.end());
        }
    }
    std::vector<std::uint8_t> rest(static_cast<std::size_t>(hugeSize % PIECE), 0);
    padToBlocks(rest, hugeSize);
    for (const ArchiveMember& member : after) {
        const std::vector<std::uint8_t> header = tarHeader(member.name, member.bytes.size());
        rest.insert(rest.end(), header.begin(), header.end());
        rest.insert(rest.end(), member.bytes.begin(), member.bytes.end());
        padToBlocks(rest, member.bytes.size());
    }
    rest.insert(rest.end(), 1024, 0); // the end: two blocks of zeros
    const std::vector<std::uint8_t> last = compressed(format, rest);
    out.insert(out.end(), last.begin(), last.end());
    return out;
}

// With no default case, a compiler that warns of unhandled enumerators points here when a format
// is added.
std::string_view formatName(ArchiveFormat format) {
    switch (format) {
    case ArchiveFormat::Zip:
        return "zip";
    case ArchiveFormat::SevenZip:
        return "7z";
    case ArchiveFormat::Tar:
        return "tar";
    case ArchiveFormat::TarGzip:
        return "tar.gz";
    case ArchiveFormat::TarBzip2:
        return "tar.bz2";
    case ArchiveFormat::TarXz:
        return "tar.xz";
    case ArchiveFormat::TarZstd:
        return "tar.zst";
    case ArchiveFormat::OldTar:
        return "old tar";
    }
    return "?";
}

std::vector<std::uint8_t> buildArchive(ArchiveFormat format,
                                       const std::vector<ArchiveMember>& members) {
    // Declared before the writer so as to outlive it: if a check throws, freeing the writer closes
    // the archive, which can still call appendBytes.
    std::vector<std::uint8_t> out;
    // Also before the writer, so the UTF-8 locale holds for every header and until the writer is
    // freed.
    const Utf8Locale utf8;
    const Writer writer = newWriter(format);
    struct archive* a = writer.get();
    check(a, archive_write_open2(a, &out, nullptr, &appendBytes, nullptr, nullptr), "open");
    const std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> entry(
        archive_entry_new(), &archive_entry_free);
    for (const ArchiveMember& member : members) {
        writeMember(a, entry.get(), member.name, member.directory, member.bytes.size());
        if (!member.bytes.empty()) {
            check(a,
                  static_cast<int>(archive_write_data(a, member.bytes.data(), member.bytes.size())),
                  "data");
        }
    }
    // Closing writes what the format keeps for its end, such as a zip's central directory, so it
    // must precede the return. It is explicit because the result of the deleter's call is not
    // checked.
    check(a, archive_write_close(a), "close");
    return out;
}

void writeArchiveFile(const std::string& path, ArchiveFormat format, std::uint64_t count,
                      const std::function<std::string(std::uint64_t)>& name,
                      const std::function<std::uint64_t(std::uint64_t)>& size) {
    const Utf8Locale utf8;
    const Writer writer = newWriter(format);
    struct archive* a = writer.get();
    // The prefix addresses one format's writer, so each option is set only for its own format, and
    // before the archive is opened. The low level favours speed over size.
    if (format == ArchiveFormat::Zip) {
        check(a, archive_write_set_options(a, "zip:compression-level=1"), "level");
    }
    if (format == ArchiveFormat::SevenZip) {
        check(a, archive_write_set_options(a, "7zip:compression-level=1"), "level");
    }
    check(a, archive_write_open_filename(a, path.c_str()), "open");
    const std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> entry(
        archive_entry_new(), &archive_entry_free);
    // One buffer of 1 MiB serves all members, so memory does not grow with their sizes.
    const std::vector<std::uint8_t> zeros(std::size_t{1} << 20);
    for (std::uint64_t i = 0; i < count; ++i) {
        // size and name are each called once per index, in rising order, size first.
        const std::uint64_t bytes = size(i);
        writeMember(a, entry.get(), name(i), false, bytes);
        // A member of 2.5 MiB is written as 1, 1 and 0.5 MiB; one of no bytes skips the loop and
        // has only its header.
        for (std::uint64_t written = 0; written < bytes;) {
            const std::size_t piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), bytes - written));
            check(a, static_cast<int>(archive_write_data(a, zeros.data(), piece)), "data");
            written += piece;
        }
    }
    check(a, archive_write_close(a), "close");
}

} // namespace vrellix::testing
