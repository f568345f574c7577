// Archive members through libarchive, read through the caller's reader by callbacks. Only the
// reader of the format recognised is enabled (and for a tar, only its one decompressor), so that
// a stranger's file reaches no other code of the library. A zip is read as a stream of its local
// headers, so that its directory is never held whole; a 7z whose header is too large to hold is
// refused before the library reads it. The same reader serves POSIX systems and Windows.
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
    X(archive_read_data)                                                                           \
    X(archive_read_free)                                                                           \
    X(archive_read_has_encrypted_entries)                                                          \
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

struct LibArchive {
// A member named as the call it holds: a name that no parentheses may enclose.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define VRELLIX_MEMBER(name) decltype(&::name) name;
    VRELLIX_LIBARCHIVE_CALLS(VRELLIX_MEMBER)
#undef VRELLIX_MEMBER
};

#ifdef VRELLIX_LOAD_LIBARCHIVE
constexpr const char* LIBARCHIVE_LIBRARY = "libarchive.so.13";

// Nothing when the library or one of its calls is not there.
std::optional<LibArchive> loadLibArchive() {
    void* library = dlopen(LIBARCHIVE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return std::nullopt;
    }
    LibArchive calls{};
    bool complete = true;
    const auto find = [&](auto& call, const char* name) {
        void* address = dlsym(library, name);
        complete = complete && address != nullptr;
        call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(address);
    };
#define VRELLIX_FIND(name) find(calls.name, #name);
    VRELLIX_LIBARCHIVE_CALLS(VRELLIX_FIND)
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
constexpr LibArchive LINKED_LIBARCHIVE = {VRELLIX_LIBARCHIVE_CALLS(VRELLIX_LINKED)};
#undef VRELLIX_LINKED

const LibArchive* libArchive() {
    // A constant of static storage, whose initialiser cppcheck takes for a temporary.
    // cppcheck-suppress danglingTemporaryLifetime
    return &LINKED_LIBARCHIVE;
}
#endif

constexpr std::size_t READ_BLOCK = std::size_t{64} * 1024;
// The most memory a 7z header may take once unpacked; the reader holds it and its entries.
constexpr std::uint64_t SEVEN_ZIP_HEADER_LIMIT = std::uint64_t{2} * 1024 * 1024;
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
// Seeks and skips only move the position; the reader is moved when bytes are next needed.
class Feed {
public:
    Feed(ArchiveSource& source, std::span<const std::uint8_t> alreadyRead)
        : source_(source), start_(alreadyRead.begin(), alreadyRead.end()),
          sourceAt_(alreadyRead.size()), block_(READ_BLOCK) {}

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
        const SourceRead got = source_.read(block_);
        if (got.error) {
            return failed(*got.error);
        }
        position_ += got.size;
        sourceAt_ += got.size;
        return std::span<const std::uint8_t>(block_).first(got.size);
    }

    // Bytes at a position without moving libarchive's, for a look at a 7z header: as many as
    // there are, up to buffer's size. Only for a reader that can seek.
    std::optional<std::size_t> readAt(std::uint64_t at, std::span<std::uint8_t> buffer) {
        const std::uint64_t kept = position_;
        position_ = at;
        std::size_t size = 0;
        while (size < buffer.size()) {
            const auto bytes = next();
            if (!bytes) {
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
    std::vector<std::uint8_t> block_;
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

// A 7z reader holds the archive's whole header: one too large to hold ends the archive here.
bool sevenZipHeaderFits(Feed& feed) {
    std::array<std::uint8_t, SEVEN_ZIP_SIGNATURE_HEADER_SIZE> start{};
    if (feed.readAt(0, start) != start.size()) {
        return false;
    }
    const auto place = sevenZipHeaderPlace(start);
    if (!place) {
        return false;
    }
    if (place->size == 0) {
        return true; // an archive without members
    }
    std::vector<std::uint8_t> stored(SEVEN_ZIP_HEADER_LOOK);
    const auto got = feed.readAt(place->offset, stored);
    if (!got) {
        return false;
    }
    const auto unpacked = sevenZipHeaderBytes(std::span(stored).first(*got), place->size);
    return unpacked && *unpacked <= SEVEN_ZIP_HEADER_LIMIT;
}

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

bool wanted(const LibArchive& la, struct archive_entry* entry, std::string_view name,
            const MemberRules& rules) {
    return la.archive_entry_filetype(entry) == AE_IFREG &&
           la.archive_entry_hardlink(entry) == nullptr && isReplayMemberName(name) &&
           (rules.hidden || !isHiddenMember(name));
}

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
    // A 7z's header lies at its end, and its members before it: without seeking there is no
    // reading one.
    if (kind == ArchiveKind::SevenZip && (!feed.canSeek() || !sevenZipHeaderFits(feed))) {
        visitor.take(endingFailure(feed, std::nullopt));
        return;
    }
    const LibArchive* loaded = libArchive();
    if (loaded == nullptr) {
        visitor.take(failure(std::nullopt, ERROR_ARCHIVES_NOT_READ)); // libarchive is missing
        return;
    }
    const LibArchive& la = *loaded;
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
    std::vector<std::uint8_t> buffer;
    while (true) {
        struct archive_entry* entry = nullptr;
        const int header = la.archive_read_next_header(archive.get(), &entry);
        if (header == ARCHIVE_EOF) {
            return;
        }
        if (header != ARCHIVE_OK && header != ARCHIVE_WARN) {
            // A header libarchive could not take is the end: the next one is not found
            // reliably after it.
            MemberRecord record = endingFailure(feed, std::nullopt);
            if (!feed.error() && la.archive_read_has_encrypted_entries(archive.get()) == 1) {
                record.errorNumber = ERROR_ENCRYPTED_MEMBER; // its very names are encrypted
            }
            visitor.take(record);
            return;
        }
        std::optional<std::string> path = memberName(la, entry);
        if (!path || path->empty()) {
            // Its name could not be had (a character set this system cannot convert).
            if (la.archive_entry_filetype(entry) == AE_IFREG &&
                !visitor.take(failure(std::string(), ERROR_MEMBER_UNREADABLE))) {
                return;
            }
            continue;
        }
        std::string name = std::move(*path);
        if (!wanted(la, entry, name, rules)) {
            continue;
        }
        if (la.archive_entry_is_encrypted(entry) != 0) {
            if (!visitor.take(failure(std::move(name), ERROR_ENCRYPTED_MEMBER))) {
                return;
            }
            continue;
        }
        const std::optional<std::uint64_t> declared =
            la.archive_entry_size_is_set(entry) != 0 && la.archive_entry_size(entry) >= 0
                ? std::optional(static_cast<std::uint64_t>(la.archive_entry_size(entry)))
                : std::nullopt;
        MemberRecord record = failure(name, ERROR_LARGER_THAN_ANY_REPLAY);
        if (declared && *declared > MEMBER_LIMIT) {
            record.size = declared; // not a byte of it is read
        } else {
            const MemberRead read = readMemberData(la, archive.get(), buffer);
            switch (read.outcome) {
            case Read::Whole:
                record.errorNumber.reset();
                record.size = read.size;
                record.bytes = std::span(buffer).first(read.size);
                break;
            case Read::TooLarge:
                record.size = declared ? *declared : read.size;
                break;
            case Read::Encrypted:
                record.errorNumber = ERROR_ENCRYPTED_MEMBER;
                break;
            case Read::Damaged:
                record.errorNumber = ERROR_MEMBER_UNREADABLE;
                break;
            case Read::Lost:
                visitor.take(endingFailure(feed, std::move(name)));
                return;
            }
        }
        if (!visitor.take(record)) {
            return;
        }
    }
}

} // namespace vrellix::archive
