// Archive members through libarchive, read through the caller's reader by callbacks. Only the
// reader of the format recognised is enabled (and for a tar, only its one decompressor), so that
// a stranger's file reaches no other code of the library. A zip is read as a stream of its local
// headers, so that its directory is never held whole; a 7z's header is read here first, unpacked
// with liblzma, and a header that declares more than is bounded is refused before the library
// reads it. What is inflated for anything but the replays read whole is counted, and the archive
// ends once it passes MOST_BYTES_PASSED_OVER: where passing over a member means inflating it (a
// compressed tar, a zip member whose size only its data descriptor says) it is read here and
// dropped, counted as it goes, rather than skipped by the library in one call that cannot be cut
// short; a 7z's members are counted by the places its header gives them. The same reader serves
// POSIX systems and Windows.
#include <algorithm>
#include <array>
#include <clocale>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#ifdef VRELLIX_LOAD_LIBARCHIVE
#include <dlfcn.h>
#endif
#ifdef _WIN32
#include "text/wide_text_windows.hpp"
#else
#include <locale.h>
#endif
#include <lzma.h>

#include "archive/archive_library.hpp"
#include "archive/archive_members.hpp"
#include "archive/member_rules.hpp"
#include "archive/sevenzip_header.hpp"
#include "replay/replay_decoder.hpp"
#include "system/tool_errors.hpp"

#ifndef _WIN32
// The start-up function of libarchive's libraries (liblzma's choice of CRC-64 code), moved by
// the static build out of the program's start-up into this section, so that it runs only once an
// archive is read. Absent in a build linked against shared libraries.
// The linker names its bounds __start_ and __stop_ and the section's name.
using StartupFunction = void (*)();
extern "C" {
extern const StartupFunction deferredStartupBegin[] __asm__("__start_vrellix_deferred_startup")
    __attribute__((weak));
extern const StartupFunction deferredStartupEnd[] __asm__("__stop_vrellix_deferred_startup")
    __attribute__((weak));
}

#endif

namespace vrellix::archive {

void startArchiveLibrary() {
#ifndef _WIN32
    static std::once_flag once;
    std::call_once(once, [] {
        // Weak: null when no library left a start-up function to defer.
        // cppcheck-suppress knownConditionTrueFalse
        if (deferredStartupBegin == nullptr) {
            return;
        }
        for (const StartupFunction* function = deferredStartupBegin; function != deferredStartupEnd;
             ++function) {
            (*function)();
        }
    });
#endif // the Windows build's liblzma is built without a start-up function
}

namespace {

#ifdef _WIN32
#define VRELLIX_WINDOWS_NAME_CALLS(X) X(archive_entry_pathname_is_bytes) X(archive_entry_pathname_w)
#else
#define VRELLIX_WINDOWS_NAME_CALLS(X)
#endif

// libarchive's calls that the reader makes, through one table. The static program links them;
// the dynamically linked one loads libarchive when it first reads an archive, so that a
// single-replay run loads none of it nor the dozen libraries it needs in turn.
#define VRELLIX_LIBARCHIVE_CALLS(X)                                                                \
    X(archive_entry_filetype)                                                                      \
    X(archive_entry_hardlink)                                                                      \
    X(archive_entry_is_encrypted)                                                                  \
    X(archive_entry_pathname)                                                                      \
    VRELLIX_WINDOWS_NAME_CALLS(X)                                                                  \
    X(archive_entry_size)                                                                          \
    X(archive_entry_size_is_set)                                                                   \
    X(archive_filter_bytes)                                                                        \
    X(archive_read_data)                                                                           \
    X(archive_read_data_block)                                                                     \
    X(archive_read_free)                                                                           \
    X(archive_read_has_encrypted_entries)                                                          \
    X(archive_read_header_position)                                                                \
    X(archive_read_new)                                                                            \
    X(archive_read_next_header)                                                                    \
    X(archive_read_open1)                                                                          \
    X(archive_read_set_callback_data)                                                              \
    X(archive_read_set_read_callback)                                                              \
    X(archive_read_set_seek_callback)                                                              \
    X(archive_read_set_skip_callback)                                                              \
    X(archive_read_support_filter_bzip2)                                                           \
    X(archive_read_support_filter_gzip)                                                            \
    X(archive_read_support_filter_xz)                                                              \
    X(archive_read_support_filter_zstd)                                                            \
    X(archive_read_support_format_7zip)                                                            \
    X(archive_read_support_format_tar)                                                             \
    X(archive_read_support_format_zip_streamable)

// liblzma's calls, for a 7z's packed header.
#define VRELLIX_LZMA_CALLS(X)                                                                      \
    X(lzma_code)                                                                                   \
    X(lzma_end)                                                                                    \
    X(lzma_raw_decoder)

struct LibArchive {
// A member named as the call it holds: a name that no parentheses may enclose.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define VRELLIX_MEMBER(name) decltype(&::name) name;
    VRELLIX_LIBARCHIVE_CALLS(VRELLIX_MEMBER)
    VRELLIX_LZMA_CALLS(VRELLIX_MEMBER)
#undef VRELLIX_MEMBER
};

#ifdef VRELLIX_LOAD_LIBARCHIVE
constexpr const char* LIBARCHIVE_LIBRARY = "libarchive.so.13";
constexpr const char* LZMA_LIBRARY = "liblzma.so.5";

// Nothing when a library or one of its calls is not there.
std::optional<LibArchive> loadLibArchive() {
    void* library = dlopen(LIBARCHIVE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    void* lzma = library == nullptr ? nullptr : dlopen(LZMA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (lzma == nullptr) {
        return std::nullopt;
    }
    LibArchive calls{};
    bool complete = true;
    const auto find = [&](void* from, auto& call, const char* name) {
        void* address = dlsym(from, name);
        complete = complete && address != nullptr;
        call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(address);
    };
#define VRELLIX_FIND(name) find(library, calls.name, #name);
    VRELLIX_LIBARCHIVE_CALLS(VRELLIX_FIND)
#undef VRELLIX_FIND
#define VRELLIX_FIND(name) find(lzma, calls.name, #name);
    VRELLIX_LZMA_CALLS(VRELLIX_FIND)
#undef VRELLIX_FIND
    if (!complete) {
        return std::nullopt;
    }
    return calls;
}

const LibArchive* libArchive() {
    static const std::optional<LibArchive> LOADED = loadLibArchive();
    return LOADED ? &*LOADED : nullptr;
}
#else
#define VRELLIX_LINKED(name) &::name,
constexpr LibArchive LINKED_LIBARCHIVE = {VRELLIX_LIBARCHIVE_CALLS(VRELLIX_LINKED)
                                              VRELLIX_LZMA_CALLS(VRELLIX_LINKED)};
#undef VRELLIX_LINKED

const LibArchive* libArchive() {
    // A constant of static storage, whose initialiser cppcheck takes for a temporary.
    // cppcheck-suppress danglingTemporaryLifetime
    return &LINKED_LIBARCHIVE;
}
#endif

constexpr std::size_t READ_BLOCK = std::size_t{64} * 1024;
// A member read past this is larger than any replay.
constexpr std::size_t MEMBER_LIMIT = MAX_REPLAY_BYTES_DECODED;

#ifdef _WIN32
// Windows has no UTF-8 locale: libarchive keeps a name that the format declares as UTF-8 or
// UTF-16 as wide characters, taken whole here and turned into UTF-8, and any other name as its
// bytes, taken as they are (cmake/patches/libarchive-windows-names-as-stored.patch tells which).
// So the names are those of the POSIX build byte for byte. Nothing when it has none.
std::optional<std::string> memberName(const LibArchive& la, struct archive_entry* entry) {
    if (la.archive_entry_pathname_is_bytes(entry) != 0) {
        const char* bytes = la.archive_entry_pathname(entry);
        return bytes != nullptr ? std::optional<std::string>(bytes) : std::nullopt;
    }
    const wchar_t* wide = la.archive_entry_pathname_w(entry);
    return wide != nullptr ? std::optional(utf8FromWide(wide)) : std::nullopt;
}

class Utf8Names {}; // the names need no locale
#else
std::optional<std::string> memberName(const LibArchive& la, struct archive_entry* entry) {
    const char* path = la.archive_entry_pathname(entry);
    return path != nullptr ? std::optional<std::string>(path) : std::nullopt;
}

// Names stored as UTF-8 or UTF-16 come out of libarchive in the thread's character set; under
// UTF-8 they come out whole, where the C locale would lose every one beyond ASCII.
class Utf8Names {
public:
    Utf8Names() {
        static const locale_t UTF8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
        if (UTF8 != locale_t{}) {
            previous_ = uselocale(UTF8);
        }
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;
    ~Utf8Names() {
        if (previous_ != locale_t{}) {
            uselocale(previous_);
        }
    }

private:
    locale_t previous_{};
};
#endif

// The archive's bytes as libarchive asks for them: the caller's first bytes, then its reader.
// Seeks and skips only move the position; the reader is moved when bytes are next needed. The
// blocks read take turns in two buffers, so that the one before the last is still there to be
// looked at (a zip's local header) once libarchive has gone on to the next.
class Feed {
public:
    Feed(ArchiveSource& source, std::span<const std::uint8_t> alreadyRead)
        : source_(source), start_(alreadyRead.begin(), alreadyRead.end()),
          sourceAt_(alreadyRead.size()) {
        for (Block& block : blocks_) {
            block.bytes.resize(READ_BLOCK);
        }
    }

    // Some bytes at the position, or an empty span at the end; nothing on a failure.
    std::optional<std::span<const std::uint8_t>> next() {
        if (position_ < start_.size()) {
            const std::span<const std::uint8_t> bytes =
                std::span(start_).subspan(static_cast<std::size_t>(position_));
            position_ = start_.size();
            return bytes;
        }
        if (sourceAt_ != position_) {
            if (!source_.canSeek()) {
                return std::nullopt; // bytes of a pipe that are gone
            }
            const SourceSeek moved =
                source_.seek(static_cast<std::int64_t>(position_), SeekFrom::Start);
            if (moved.error) {
                return failed(*moved.error);
            }
            sourceAt_ = moved.position;
        }
        current_ = 1 - current_;
        Block& block = blocks_[current_];
        const SourceRead got = source_.read(block.bytes);
        if (got.error) {
            block.size = 0;
            return failed(*got.error);
        }
        block.start = position_;
        block.size = got.size;
        position_ += got.size;
        sourceAt_ += got.size;
        return std::span<const std::uint8_t>(block.bytes).first(got.size);
    }

    // Bytes at a position without moving libarchive's, for a look at a 7z header before the
    // library opens the archive: as many as there are, up to buffer's size. Only for a reader
    // that can seek.
    std::optional<std::size_t> readAt(std::uint64_t at, std::span<std::uint8_t> buffer) {
        const std::uint64_t kept = position_;
        position_ = at;
        std::size_t size = 0;
        while (size < buffer.size()) {
            const auto bytes = next();
            if (!bytes) {
                position_ = kept;
                return std::nullopt;
            }
            if (bytes->empty()) {
                break;
            }
            const std::size_t taken = std::min(bytes->size(), buffer.size() - size);
            std::copy_n(bytes->begin(), taken, buffer.begin() + static_cast<std::ptrdiff_t>(size));
            size += taken;
        }
        position_ = kept;
        return size;
    }

    // The bytes at a position that the first bytes or the last two blocks read hold, when they
    // hold all of them.
    bool recent(std::uint64_t at, std::span<std::uint8_t> out) const {
        for (std::size_t i = 0; i < out.size(); ++i) {
            const std::uint64_t where = at + i;
            if (where < start_.size()) {
                out[i] = start_[static_cast<std::size_t>(where)];
                continue;
            }
            const auto holder = std::find_if(blocks_.begin(), blocks_.end(), [&](const Block& b) {
                return where >= b.start && where - b.start < b.size;
            });
            if (holder == blocks_.end()) {
                return false;
            }
            out[i] = holder->bytes[static_cast<std::size_t>(where - holder->start)];
        }
        return true;
    }

    bool canSeek() const { return source_.canSeek(); }
    const std::optional<SourceError>& error() const { return error_; }

    static la_ssize_t read(struct archive* /*archive*/, void* client, const void** buffer) {
        const auto bytes = static_cast<Feed*>(client)->next();
        if (!bytes) {
            return ARCHIVE_FATAL;
        }
        *buffer = bytes->data();
        return static_cast<la_ssize_t>(bytes->size());
    }

    static la_int64_t skip(struct archive* /*archive*/, void* client, la_int64_t request) {
        auto* feed = static_cast<Feed*>(client);
        if (request <= 0 || !feed->canSeek()) {
            return 0; // libarchive reads what it skips
        }
        feed->position_ += static_cast<std::uint64_t>(request);
        return request;
    }

    static la_int64_t seek(struct archive* /*archive*/, void* client, la_int64_t offset,
                           int whence) {
        auto* feed = static_cast<Feed*>(client);
        std::int64_t base = 0;
        if (whence == SEEK_CUR) {
            base = static_cast<std::int64_t>(feed->position_);
        } else if (whence == SEEK_END) {
            const SourceSeek end = feed->source_.seek(0, SeekFrom::End);
            if (end.error) {
                feed->failed(*end.error);
                return ARCHIVE_FATAL;
            }
            feed->sourceAt_ = end.position;
            base = static_cast<std::int64_t>(end.position);
        }
        if (offset < -base) {
            return ARCHIVE_FATAL;
        }
        feed->position_ = static_cast<std::uint64_t>(base + offset);
        return static_cast<la_int64_t>(feed->position_);
    }

private:
    struct Block {
        std::vector<std::uint8_t> bytes;
        std::uint64_t start = 0;
        std::size_t size = 0;
    };

    std::nullopt_t failed(const SourceError& error) {
        if (!error_) {
            error_ = error;
        }
        return std::nullopt;
    }

    ArchiveSource& source_;
    std::vector<std::uint8_t> start_;
    std::uint64_t position_ = 0; // where libarchive reads next
    std::uint64_t sourceAt_;     // where the caller's reader stands
    std::array<Block, 2> blocks_;
    std::size_t current_ = 0; // the block read last
    std::optional<SourceError> error_;
};

struct ArchiveFree {
    const LibArchive* la;
    void operator()(struct archive* archive) const { la->archive_read_free(archive); }
};
using ArchiveHandle = std::unique_ptr<struct archive, ArchiveFree>;

void enableReader(const LibArchive& la, struct archive* archive, ArchiveKind kind) {
    switch (kind) {
    case ArchiveKind::Zip:
        la.archive_read_support_format_zip_streamable(archive);
        return;
    case ArchiveKind::SevenZip:
        la.archive_read_support_format_7zip(archive);
        return;
    case ArchiveKind::GzipTar:
        la.archive_read_support_filter_gzip(archive);
        break;
    case ArchiveKind::Bzip2Tar:
        la.archive_read_support_filter_bzip2(archive);
        break;
    case ArchiveKind::XzTar:
        la.archive_read_support_filter_xz(archive);
        break;
    case ArchiveKind::ZstdTar:
        la.archive_read_support_filter_zstd(archive);
        break;
    case ArchiveKind::Tar:
    case ArchiveKind::None:
        break;
    }
    la.archive_read_support_format_tar(archive);
}

bool isCompressedTar(ArchiveKind kind) {
    return kind == ArchiveKind::GzipTar || kind == ArchiveKind::Bzip2Tar ||
           kind == ArchiveKind::XzTar || kind == ArchiveKind::ZstdTar;
}

MemberRecord failure(std::optional<std::string> member, int number) {
    return MemberRecord{.member = std::move(member),
                        .errorNumber = number,
                        .interrupted = false,
                        .size = std::nullopt,
                        .bytes = {}};
}

// The archive's end by a failure: the reader's own error when it failed, else error 165.
MemberRecord endingFailure(const Feed& feed, std::optional<std::string> member) {
    MemberRecord record = failure(std::move(member), ERROR_ARCHIVE_CUT_OFF);
    if (feed.error()) {
        record.errorNumber = feed.error()->number;
        record.interrupted = feed.error()->interrupted;
    }
    return record;
}

std::uint64_t littleEndian(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i > 0; --i) {
        value = value << 8 | bytes[i - 1];
    }
    return value;
}

// A 7z's packed header unpacked by liblzma into exactly size bytes; nothing when the bytes do
// not unpack to that. The dictionary is never taken larger than the header: no match reaches
// further back than what has been unpacked.
std::optional<std::vector<std::uint8_t>> unpackHeader(const LibArchive& la,
                                                      const SevenZipStoredHeader& stored,
                                                      std::span<const std::uint8_t> packed) {
    lzma_options_lzma options{};
    std::uint64_t dictionary = 0;
    const std::vector<std::uint8_t>& properties = stored.properties;
    if (stored.coder == SevenZipCoder::Lzma) {
        constexpr unsigned MOST_LC_LP_PB = 9 * 5 * 5;
        if (properties.size() < 5 || properties[0] >= MOST_LC_LP_PB) {
            return std::nullopt;
        }
        options.lc = properties[0] % 9;
        options.lp = properties[0] / 9 % 5;
        options.pb = properties[0] / 9 / 5;
        dictionary = littleEndian(std::span(properties).subspan(1, 4));
    } else {
        constexpr std::uint8_t LARGEST_CODE = 40;
        if (properties.empty() || properties[0] > LARGEST_CODE) {
            return std::nullopt;
        }
        options.lc = LZMA_LC_DEFAULT;
        options.lp = LZMA_LP_DEFAULT;
        options.pb = LZMA_PB_DEFAULT;
        dictionary = properties[0] == LARGEST_CODE
                         ? UINT32_MAX
                         : (2U | (properties[0] & 1U)) << (properties[0] / 2 + 11);
    }
    options.dict_size = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
        dictionary, LZMA_DICT_SIZE_MIN, std::max<std::uint64_t>(stored.size, LZMA_DICT_SIZE_MIN)));
    const std::array<lzma_filter, 2> filters = {{
        {.id = stored.coder == SevenZipCoder::Lzma ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2,
         .options = &options},
        {.id = LZMA_VLI_UNKNOWN, .options = nullptr},
    }};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (la.lzma_raw_decoder(&stream, filters.data()) != LZMA_OK) {
        la.lzma_end(&stream);
        return std::nullopt;
    }
    std::vector<std::uint8_t> header(static_cast<std::size_t>(stored.size));
    stream.next_in = packed.data();
    stream.avail_in = packed.size();
    stream.next_out = header.data();
    stream.avail_out = header.size();
    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK && stream.avail_out > 0) {
        const std::size_t before = stream.avail_in + stream.avail_out;
        result = la.lzma_code(&stream, LZMA_RUN);
        if (stream.avail_in + stream.avail_out == before) {
            break; // no progress: the packed bytes are spent
        }
    }
    const bool whole = stream.avail_out == 0;
    la.lzma_end(&stream);
    return whole ? std::optional(std::move(header)) : std::nullopt;
}

// What a 7z's header says before libarchive reads it.
struct SevenZipCheck {
    enum class Outcome {
        Readable,
        TooManyEntries, // error 169
        Refused,        // error 165
        Encrypted,      // the header itself: libarchive says so, before it reads any entry
    };
    Outcome outcome = Outcome::Refused;
    std::vector<SevenZipEntry> entries;
};

SevenZipCheck checkSevenZipHeader(const LibArchive& la, Feed& feed) {
    using Outcome = SevenZipCheck::Outcome;
    SevenZipCheck check;
    std::array<std::uint8_t, SEVEN_ZIP_SIGNATURE_HEADER_SIZE> start{};
    if (feed.readAt(0, start) != start.size()) {
        return check;
    }
    const auto place = sevenZipHeaderPlace(start);
    if (!place) {
        return check;
    }
    if (place->size == 0) {
        check.outcome = Outcome::Readable; // an archive without members
        return check;
    }
    std::vector<std::uint8_t> look(
        static_cast<std::size_t>(std::min<std::uint64_t>(place->size, SEVEN_ZIP_HEADER_LOOK)));
    if (feed.readAt(place->offset, look) != look.size()) {
        return check;
    }
    const SevenZipStoredHeader stored = sevenZipStoredHeader(look, place->size);
    if (stored.storage == SevenZipStorage::Unknown || stored.size > SEVEN_ZIP_HEADER_LIMIT) {
        return check;
    }
    std::vector<std::uint8_t> header;
    if (stored.storage == SevenZipStorage::Plain) {
        header.resize(static_cast<std::size_t>(stored.size));
        if (feed.readAt(place->offset, header) != header.size()) {
            return check;
        }
    } else {
        if (stored.coder == SevenZipCoder::Encrypted) {
            check.outcome = Outcome::Encrypted;
            return check;
        }
        // Packing a header never makes it much larger; what would is no header.
        const std::uint64_t mostPacked = stored.size + stored.size / 8 + READ_BLOCK;
        if (stored.coder == SevenZipCoder::Other || stored.packedSize > mostPacked ||
            (stored.coder == SevenZipCoder::Copy && stored.packedSize != stored.size)) {
            return check;
        }
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(stored.packedSize));
        if (feed.readAt(stored.packedOffset, packed) != packed.size()) {
            return check;
        }
        if (stored.coder == SevenZipCoder::Copy) {
            header = std::move(packed);
        } else {
            auto unpacked = unpackHeader(la, stored, packed);
            if (!unpacked) {
                return check;
            }
            header = std::move(*unpacked);
        }
    }
    SevenZipContents contents = readSevenZipContents(header);
    switch (contents.verdict) {
    case SevenZipVerdict::Readable:
        check.outcome = Outcome::Readable;
        check.entries = std::move(contents.entries);
        break;
    case SevenZipVerdict::TooManyEntries:
        check.outcome = Outcome::TooManyEntries;
        break;
    case SevenZipVerdict::Refused:
        break;
    }
    return check;
}

// What libarchive's 7z reader inflates as it goes through the entries, from the places the
// header gives them. Until it first unpacks data, it only notes what is passed over, for each
// folder; the first entry it reads, it unpacks from its folder's start. From then on it unpacks
// everything it passes over, entry after entry (a link's target with the link's header).
class SevenZipWork {
public:
    explicit SevenZipWork(std::vector<SevenZipEntry> entries) : entries_(std::move(entries)) {}

    // What the next header costs: the rest of the entry before it, once unpacking has begun,
    // and a link's whole target.
    std::uint64_t nextHeader() {
        std::uint64_t cost = 0;
        if (index_ > 0 && started_) {
            const SevenZipEntry& before = entries_[index_ - 1];
            cost += before.size - std::min(readOfLast_, before.size);
        }
        readOfLast_ = 0;
        if (index_ < entries_.size()) {
            const SevenZipEntry& entry = entries_[index_];
            if (entry.link && entry.size > 0) {
                cost += unpackFrom(entry) + entry.size;
                readOfLast_ = entry.size;
            }
        }
        ++index_;
        return cost;
    }

    // What reading the entry of the last header costs before its first byte.
    std::uint64_t beforeRead() {
        if (index_ == 0 || index_ > entries_.size()) {
            return 0;
        }
        return unpackFrom(entries_[index_ - 1]);
    }

    void read(std::uint64_t bytes) { readOfLast_ = bytes; }

    // Whether every entry the header declares has been given.
    bool atEnd() const { return index_ >= entries_.size(); }

private:
    std::uint64_t unpackFrom(const SevenZipEntry& entry) {
        if (started_ || entry.size == 0) {
            return 0;
        }
        started_ = true;
        return entry.offset; // the entries before it in its folder, passed over until now
    }

    std::vector<SevenZipEntry> entries_;
    std::size_t index_ = 0;        // of the entry whose header comes next
    std::uint64_t readOfLast_ = 0; // of the entry of the last header
    bool started_ = false;
};

// The bytes inflated for anything but the replays read whole, against MOST_BYTES_PASSED_OVER.
class PassedOver {
public:
    void add(std::uint64_t bytes) {
        constexpr std::uint64_t PAST = MOST_BYTES_PASSED_OVER + 1;
        spent_ = std::min(spent_ + std::min(bytes, PAST), PAST);
    }
    // A compressed tar says itself what its decompressor has given the tar reader.
    void setInflated(std::uint64_t inflated, std::uint64_t readWhole) {
        spent_ = inflated > readWhole ? inflated - readWhole : 0;
    }
    bool over() const { return spent_ > MOST_BYTES_PASSED_OVER; }
    // Whether spending more would pass the bound.
    bool over(std::uint64_t more) const { return over() || more > MOST_BYTES_PASSED_OVER - spent_; }

private:
    std::uint64_t spent_ = 0;
};

enum class Read { Whole, TooLarge, Damaged, Encrypted, Lost };

struct MemberRead {
    Read outcome = Read::Whole;
    std::size_t size = 0;
};

// The member's data into buffer, never more than one byte past the largest replay.
MemberRead readMemberData(const LibArchive& la, struct archive* archive,
                          std::vector<std::uint8_t>& buffer) {
    buffer.resize(MEMBER_LIMIT + 1);
    std::size_t size = 0;
    while (true) {
        const la_ssize_t got =
            la.archive_read_data(archive, buffer.data() + size, buffer.size() - size);
        if (got == 0) {
            return MemberRead{.outcome = Read::Whole, .size = size};
        }
        if (got > 0) {
            size += static_cast<std::size_t>(got);
            if (size > MEMBER_LIMIT) {
                return MemberRead{.outcome = Read::TooLarge, .size = size};
            }
            continue;
        }
        if (got == ARCHIVE_FATAL) {
            return MemberRead{.outcome = Read::Lost, .size = size};
        }
        if (got == ARCHIVE_FAILED && la.archive_read_has_encrypted_entries(archive) == 1) {
            return MemberRead{.outcome = Read::Encrypted, .size = size};
        }
        return MemberRead{.outcome = Read::Damaged, .size = size}; // a bad CRC, an unknown method
    }
}

// Whether libarchive would inflate a zip member to pass over it: one compressed by deflate
// whose compressed size its local header does not give (a data descriptor after its data gives
// it), which only inflating finds the end of. A member stored, or of a size given, is passed
// over by a seek, or by a look for the descriptor's signature in its bytes as they stand. The
// local header is the first at or after where libarchive began to look for it, and ends where
// it stopped reading; one not found among the bytes read last is taken to be inflated.
bool zipMemberInflatesWhenPassed(const LibArchive& la, struct archive* archive, const Feed& feed) {
    constexpr std::size_t LOCAL_HEADER = 30;
    constexpr std::uint64_t DATA_DESCRIPTOR = 0x0008;
    constexpr std::uint64_t DEFLATE = 8;
    constexpr std::uint64_t NOT_IN_32_BITS = 0xFFFFFFFF;
    constexpr std::uint64_t ZIP64_EXTRA = 0x0001;
    const la_int64_t from = la.archive_read_header_position(archive);
    const la_int64_t end = la.archive_filter_bytes(archive, 0);
    if (from < 0 || end < from + static_cast<la_int64_t>(LOCAL_HEADER)) {
        return true;
    }
    std::array<std::uint8_t, LOCAL_HEADER> local{};
    for (auto at = static_cast<std::uint64_t>(from);
         at + LOCAL_HEADER <= static_cast<std::uint64_t>(end); ++at) {
        if (!feed.recent(at, local)) {
            return true;
        }
        if (local[0] != 'P' || local[1] != 'K' || local[2] != 3 || local[3] != 4) {
            continue;
        }
        const std::uint64_t nameSize = littleEndian(std::span(local).subspan(26, 2));
        const std::uint64_t extraSize = littleEndian(std::span(local).subspan(28, 2));
        if (at + LOCAL_HEADER + nameSize + extraSize != static_cast<std::uint64_t>(end)) {
            return true; // not the header libarchive read: in doubt
        }
        const std::uint64_t flags = littleEndian(std::span(local).subspan(6, 2));
        const std::uint64_t method = littleEndian(std::span(local).subspan(8, 2));
        std::uint64_t compressed = littleEndian(std::span(local).subspan(18, 4));
        const std::uint64_t uncompressed = littleEndian(std::span(local).subspan(22, 4));
        if ((flags & DATA_DESCRIPTOR) == 0 || method != DEFLATE) {
            return false;
        }
        if (compressed == NOT_IN_32_BITS) {
            // The zip64 field holds the sizes the 32-bit ones do not: uncompressed, compressed.
            std::vector<std::uint8_t> extra(static_cast<std::size_t>(extraSize));
            if (!feed.recent(at + LOCAL_HEADER + nameSize, extra)) {
                return true;
            }
            for (std::size_t i = 0; i + 4 <= extra.size();) {
                const std::uint64_t id = littleEndian(std::span(extra).subspan(i, 2));
                const std::uint64_t size = littleEndian(std::span(extra).subspan(i + 2, 2));
                if (i + 4 + size > extra.size()) {
                    break;
                }
                std::size_t field = i + 4;
                if (id == ZIP64_EXTRA) {
                    if (uncompressed == NOT_IN_32_BITS) {
                        field += 8;
                    }
                    if (field + 8 <= i + 4 + size) {
                        compressed = littleEndian(std::span(extra).subspan(field, 8));
                    }
                }
                i += 4 + static_cast<std::size_t>(size);
            }
        }
        return compressed == 0;
    }
    return true;
}

enum class Drained { Done, OverTheBound, Lost };

// Reads the rest of the member's data and drops it, counting what it inflates, until its end
// or the bound. One that libarchive cannot read is left to it to pass over.
Drained drainMember(const LibArchive& la, struct archive* archive, PassedOver& passed,
                    bool compressedTar, std::uint64_t readWhole) {
    if (compressedTar) { // the headers of what is passed over count too
        passed.setInflated(static_cast<std::uint64_t>(la.archive_filter_bytes(archive, 0)),
                           readWhole);
        if (passed.over()) {
            return Drained::OverTheBound;
        }
    }
    while (true) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int got = la.archive_read_data_block(archive, &block, &size, &offset);
        if (got == ARCHIVE_EOF && compressedTar) { // the last block's bytes are counted now
            passed.setInflated(static_cast<std::uint64_t>(la.archive_filter_bytes(archive, 0)),
                               readWhole);
        }
        if (got == ARCHIVE_EOF) {
            return passed.over() ? Drained::OverTheBound : Drained::Done;
        }
        if (got == ARCHIVE_FATAL) {
            return Drained::Lost;
        }
        if (got != ARCHIVE_OK && got != ARCHIVE_WARN) {
            return Drained::Done;
        }
        if (compressedTar) {
            passed.setInflated(static_cast<std::uint64_t>(la.archive_filter_bytes(archive, 0)),
                               readWhole);
        } else {
            passed.add(size);
        }
        if (passed.over()) {
            return Drained::OverTheBound;
        }
    }
}

bool wanted(const LibArchive& la, struct archive_entry* entry, std::string_view name,
            const MemberRules& rules) {
    return la.archive_entry_filetype(entry) == AE_IFREG &&
           la.archive_entry_hardlink(entry) == nullptr && isReplayMemberName(name) &&
           (rules.hidden || !isHiddenMember(name));
}

// One archive read through: its records in turn, within MOST_ARCHIVE_RECORDS and
// MOST_BYTES_PASSED_OVER.
class ArchiveReading {
public:
    ArchiveReading(const LibArchive& la, struct archive* archive, Feed& feed, ArchiveKind kind,
                   const MemberRules& rules, MemberVisitor& visitor,
                   std::optional<SevenZipWork> sevenZip)
        : la_(la), archive_(archive), feed_(feed), kind_(kind), rules_(rules), visitor_(visitor),
          sevenZip_(std::move(sevenZip)) {}

    void run() {
        while (step()) {
        }
    }

private:
    // One header and what it calls for; false at the archive's end.
    bool step() {
        if (sevenZip_) {
            if (sevenZip_->atEnd()) {
                return false; // without passing over the rest of the last entry
            }
            if (!spend(sevenZip_->nextHeader())) {
                return false;
            }
        }
        struct archive_entry* entry = nullptr;
        const int header = la_.archive_read_next_header(archive_, &entry);
        if (header == ARCHIVE_EOF) {
            return false;
        }
        if (header != ARCHIVE_OK && header != ARCHIVE_WARN) {
            // A header libarchive could not take is the end: the next one is not found
            // reliably after it.
            MemberRecord record = endingFailure(feed_, std::nullopt);
            if (!feed_.error() && la_.archive_read_has_encrypted_entries(archive_) == 1) {
                record.errorNumber = ERROR_ENCRYPTED_MEMBER; // its very names are encrypted
            }
            return end(record);
        }
        const bool regular = la_.archive_entry_filetype(entry) == AE_IFREG;
        std::optional<std::string> path = memberName(la_, entry);
        if (header == ARCHIVE_WARN || !path || path->empty()) {
            // A header libarchive took only in part (a record of it too long or malformed, a
            // name it could not convert): the member is not what its header says, whatever its
            // name now reads.
            if (regular && !give(failure(path.value_or(""), ERROR_MEMBER_UNREADABLE))) {
                return false;
            }
            return passOver();
        }
        std::string name = std::move(*path);
        if (!wanted(la_, entry, name, rules_)) {
            return passOver();
        }
        if (la_.archive_entry_is_encrypted(entry) != 0) {
            return give(failure(std::move(name), ERROR_ENCRYPTED_MEMBER));
        }
        const std::optional<std::uint64_t> declared =
            la_.archive_entry_size_is_set(entry) != 0 && la_.archive_entry_size(entry) >= 0
                ? std::optional(static_cast<std::uint64_t>(la_.archive_entry_size(entry)))
                : std::nullopt;
        if (declared && *declared > MEMBER_LIMIT) {
            // Not a byte of it is read: its size is the one declared.
            MemberRecord record = failure(std::move(name), ERROR_LARGER_THAN_ANY_REPLAY);
            record.size = declared;
            return give(record) && passOver();
        }
        return readMember(std::move(name));
    }

    bool readMember(std::string name) {
        if (records_ == MOST_ARCHIVE_RECORDS) { // nothing is read that would not be recorded
            return end(failure(std::nullopt, ERROR_TOO_MANY_MEMBERS));
        }
        if (sevenZip_ && !spend(sevenZip_->beforeRead())) {
            return false;
        }
        const bool inflatesWhenPassed = passingOverInflates();
        const MemberRead read = readMemberData(la_, archive_, buffer_);
        if (sevenZip_) {
            sevenZip_->read(read.size);
        }
        MemberRecord record = failure(name, ERROR_LARGER_THAN_ANY_REPLAY);
        switch (read.outcome) {
        case Read::Whole:
            record.errorNumber.reset();
            record.size = read.size;
            record.bytes = std::span(buffer_).first(read.size);
            readWhole_ += read.size;
            break;
        case Read::TooLarge:
            // As far as it was read, which is past the largest replay: a size it declared was
            // smaller than what it inflates to.
            record.size = read.size;
            break;
        case Read::Encrypted:
            record.errorNumber = ERROR_ENCRYPTED_MEMBER;
            break;
        case Read::Damaged:
            record.errorNumber = ERROR_MEMBER_UNREADABLE;
            break;
        case Read::Lost:
            return end(endingFailure(feed_, std::move(name)));
        }
        if (read.outcome == Read::Whole) {
            return give(record);
        }
        if (kind_ == ArchiveKind::Zip && inflatesWhenPassed) {
            passed_.add(read.size);
        }
        return give(record) && drainIf(inflatesWhenPassed);
    }

    // Counts a 7z's work before it is done; false, once the archive's last record is given,
    // when it would pass the bound.
    bool spend(std::uint64_t bytes) {
        if (passed_.over(bytes)) {
            return end(failure(std::nullopt, ERROR_ARCHIVE_TOO_MUCH_TO_INFLATE));
        }
        passed_.add(bytes);
        return true;
    }

    // Whether passing over the current member inflates it here, not in libarchive.
    bool passingOverInflates() const {
        if (isCompressedTar(kind_)) {
            return true;
        }
        return kind_ == ArchiveKind::Zip && zipMemberInflatesWhenPassed(la_, archive_, feed_);
    }

    bool passOver() { return drainIf(passingOverInflates()); }

    bool drainIf(bool inflates) {
        if (!inflates) {
            return true; // libarchive passes over it by a seek, or in a 7z as counted
        }
        switch (drainMember(la_, archive_, passed_, isCompressedTar(kind_), readWhole_)) {
        case Drained::Done:
            return true;
        case Drained::OverTheBound:
            return end(failure(std::nullopt, ERROR_ARCHIVE_TOO_MUCH_TO_INFLATE));
        case Drained::Lost:
            return end(endingFailure(feed_, std::nullopt));
        }
        return true;
    }

    // A member's record, within the archive's most; false when the reading stops.
    bool give(const MemberRecord& record) {
        if (records_ == MOST_ARCHIVE_RECORDS) {
            return end(failure(std::nullopt, ERROR_TOO_MANY_MEMBERS));
        }
        ++records_;
        return visitor_.take(record);
    }

    // The archive's last record.
    bool end(const MemberRecord& record) {
        visitor_.take(record);
        return false;
    }

    const LibArchive& la_;
    struct archive* archive_;
    Feed& feed_;
    ArchiveKind kind_;
    const MemberRules& rules_;
    MemberVisitor& visitor_;
    std::optional<SevenZipWork> sevenZip_;
    PassedOver passed_;
    std::uint64_t records_ = 0;
    std::uint64_t readWhole_ = 0; // bytes of the replays read whole
    std::vector<std::uint8_t> buffer_;
};

} // namespace

void readArchiveMembers(ArchiveSource& source, std::span<const std::uint8_t> alreadyRead,
                        ArchiveKind kind, const MemberRules& rules, MemberVisitor& visitor) {
    if (kind == ArchiveKind::None) {
        visitor.take(failure(std::nullopt, ERROR_ARCHIVE_CUT_OFF));
        return;
    }
    startArchiveLibrary();
    [[maybe_unused]] const Utf8Names names;
    Feed feed(source, alreadyRead);
    const LibArchive* loaded = libArchive();
    if (loaded == nullptr) {
        visitor.take(failure(std::nullopt, ERROR_ARCHIVES_NOT_READ)); // libarchive is missing
        return;
    }
    const LibArchive& la = *loaded;
    // A 7z's header lies at its end, and its members before it: without seeking there is no
    // reading one.
    std::optional<SevenZipWork> sevenZip;
    if (kind == ArchiveKind::SevenZip) {
        if (!feed.canSeek()) {
            visitor.take(endingFailure(feed, std::nullopt));
            return;
        }
        SevenZipCheck check = checkSevenZipHeader(la, feed);
        switch (check.outcome) {
        case SevenZipCheck::Outcome::Readable:
            sevenZip.emplace(std::move(check.entries));
            break;
        case SevenZipCheck::Outcome::Encrypted:
            break; // libarchive says so before it reads an entry
        case SevenZipCheck::Outcome::TooManyEntries:
            visitor.take(failure(std::nullopt, ERROR_TOO_MANY_MEMBERS));
            return;
        case SevenZipCheck::Outcome::Refused:
            visitor.take(endingFailure(feed, std::nullopt));
            return;
        }
    }
    const ArchiveHandle archive(la.archive_read_new(), ArchiveFree{&la});
    if (!archive) {
        visitor.take(failure(std::nullopt, ERROR_ARCHIVE_CUT_OFF));
        return;
    }
    enableReader(la, archive.get(), kind);
    la.archive_read_set_callback_data(archive.get(), &feed);
    la.archive_read_set_read_callback(archive.get(), &Feed::read);
    if (feed.canSeek()) {
        la.archive_read_set_skip_callback(archive.get(), &Feed::skip);
        la.archive_read_set_seek_callback(archive.get(), &Feed::seek);
    }
    if (la.archive_read_open1(archive.get()) != ARCHIVE_OK) {
        // No format took the archive (libarchive may not be asked anything more of it).
        visitor.take(endingFailure(feed, std::nullopt));
        return;
    }
    ArchiveReading(la, archive.get(), feed, kind, rules, visitor, std::move(sevenZip)).run();
}

} // namespace vrellix::archive
