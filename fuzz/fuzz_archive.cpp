// libFuzzer target for the archive reader: fuzzer-chosen archive bytes through libarchive's
// readers in memory, with the module's member handling, read as a seekable file, as a pipe or
// after first bytes already read, and with a read that fails. The first byte chooses the way and
// the reader (an archive whose signature is damaged is still given to the reader of a format);
// the rest is the archive. Every record must keep the reader's promises; a broken one aborts.
// The same archive then goes through the listing's own handling of members: each member's
// record made as a file's and written as its JSON line, which must be one whole line for each.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "archive/archive_members.hpp"
#include "archive/member_rules.hpp"
#include "archive/sevenzip_header.hpp"
#include "records/record_output.hpp"
#include "records/replay_record.hpp"
#include "replay/replay_decoder.hpp"
#include "system/tool_errors.hpp"
#include "tests/support/memory_archive_source.hpp"

namespace vrellix::archive {
namespace {

constexpr int FAILED_READ = 161;

[[noreturn]] void broken(const char* promise) {
    (void)std::fprintf(stderr, "promise broken: %s\n", promise);
    std::abort();
}

class Check final : public MemberVisitor {
public:
    explicit Check(const MemberRules& rules) : rules_(rules) {}

    bool take(const MemberRecord& record) override {
        if (ended_) {
            broken("a record after the one that ended the archive");
        }
        if (!record.errorNumber) {
            if (!record.member || !isReplayMemberName(*record.member)) {
                broken("a member read that is not named *.rpl");
            }
            if (!rules_.hidden && isHiddenMember(*record.member)) {
                broken("a hidden member read without being asked");
            }
            if (record.bytes.size() > MAX_REPLAY_BYTES_DECODED ||
                record.size != record.bytes.size()) {
                broken("a member's bytes beyond the largest replay, or not its size");
            }
            return true;
        }
        if (!record.bytes.empty()) {
            broken("bytes with an error");
        }
        const int number = *record.errorNumber;
        if (number == ERROR_LARGER_THAN_ANY_REPLAY) {
            // Its declared size, or the bytes read when it declares none or less.
            if (!record.size || *record.size <= MAX_REPLAY_BYTES_DECODED) {
                broken("larger than any replay, without a size larger than any replay");
            }
        } else if (number == ERROR_ARCHIVE_CUT_OFF || number == FAILED_READ ||
                   number == ERROR_TOO_MANY_MEMBERS ||
                   number == ERROR_ARCHIVE_TOO_MUCH_TO_INFLATE) {
            ended_ = true;
        } else if (number != ERROR_ENCRYPTED_MEMBER && number != ERROR_MEMBER_UNREADABLE) {
            broken("an error number of no archive failure");
        }
        return true;
    }

private:
    const MemberRules& rules_;
    bool ended_ = false;
};

// The listing's records of the members, as JSON lines.
class ListingCheck final : public vrellix::records::RecordTaker {
public:
    bool take(vrellix::records::ReadReplay& read) override {
        const vrellix::records::ReplayRecord& record = read.record;
        if (record.file != PATH || (record.fileRead && record.size > MAX_REPLAY_BYTES_DECODED) ||
            (record.errorNumber == ERROR_LARGER_THAN_ANY_REPLAY && record.fileRead)) {
            broken("a member's record with another file, or bytes beyond the largest replay");
        }
        // The line as the writer makes it, before the fields that only the whole output knows.
        const vrellix::records::MadeLine made = writer_.openLine(record);
        const std::string& line = made.text;
        const std::size_t lineEnd = line.find('\n');
        if (!line.starts_with("{\"file\":\"archive\",\"member\":") ||
            (lineEnd != std::string::npos && lineEnd + 1 != line.size())) {
            broken("a member's record that is not one JSON line");
        }
        return true;
    }
    void beforeWait() override {}

    static constexpr const char* PATH = "archive";

private:
    vrellix::records::RecordWriter writer_{
        vrellix::records::OutputSettings{.format = vrellix::records::OutputFormat::Json}};
};

constexpr ArchiveKind KINDS[] = {ArchiveKind::Zip,     ArchiveKind::SevenZip, ArchiveKind::Tar,
                                 ArchiveKind::GzipTar, ArchiveKind::Bzip2Tar, ArchiveKind::XzTar,
                                 ArchiveKind::ZstdTar};

} // namespace
} // namespace vrellix::archive

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vrellix::archive;
    if (size == 0) {
        return 0;
    }
    const std::uint8_t choice = data[0];
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const bool seekable = (choice & 0x01) == 0;
    const bool afterFirstBytes = (choice & 0x02) != 0;
    const bool failing = (choice & 0x04) != 0;
    const MemberRules rules{.hidden = (choice & 0x08) != 0};
    ArchiveKind kind = recogniseArchive(bytes);
    if (kind == ArchiveKind::None) {
        kind = KINDS[(choice >> 4) % std::size(KINDS)];
    }
    const std::size_t firstBytes = afterFirstBytes ? std::min(RECOGNITION_BYTES, bytes.size()) : 0;
    vrellix::testing::MemoryArchiveSource source(bytes, seekable, firstBytes);
    if (failing) {
        source.failAt(bytes.size() / 2, SourceError{.number = FAILED_READ, .interrupted = false});
    }
    Check check(rules);
    readArchiveMembers(source, bytes.first(firstBytes), kind, rules, check);

    vrellix::testing::MemoryArchiveSource again(bytes, seekable, firstBytes);
    ListingCheck listed;
    vrellix::records::readArchiveRecords(again, bytes.first(firstBytes), kind, ListingCheck::PATH,
                                         vrellix::records::InputRules{.hidden = rules.hidden},
                                         listed);

    if (const auto place = sevenZipHeaderPlace(bytes)) {
        if (place->offset < bytes.size()) {
            const auto stored = bytes.subspan(static_cast<std::size_t>(place->offset));
            (void)sevenZipStoredHeader(stored, place->size);
            (void)readSevenZipContents(stored);
        }
    }
    return 0;
}
