// Archive members on Windows, whose build has no archive library: an archive is still told from
// a replay, by its content and by its name, and gets one record that says it cannot be read.
#include "archive/archive_members.hpp"
#include "system/tool_errors.hpp"

namespace vrellix::archive {

void readArchiveMembers(ArchiveSource& /*source*/, std::span<const std::uint8_t> /*alreadyRead*/,
                        ArchiveKind /*kind*/, const MemberRules& /*rules*/,
                        MemberVisitor& visitor) {
    visitor.take(MemberRecord{.member = std::nullopt,
                              .errorNumber = ERROR_ARCHIVES_NOT_READ,
                              .interrupted = false,
                              .size = std::nullopt,
                              .bytes = {}});
}

} // namespace vrellix::archive
