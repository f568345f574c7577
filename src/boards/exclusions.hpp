// An organiser's exclusions (--exclude-from=FILE): which replays never rank, and why. The
// file's text is read into one list before any replay is, each line a replay by its SHA-256 or
// by its path as records show it, a TAB, and the reason the published results show; a line of
// any other form is a usage error at its place. The matcher then says, record by record, which
// exclusion names a replay, and at the end which exclusions named none. Text only: nothing here
// opens a file or writes a line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vrellix::boards {

// Between an archive's path and the path of its member, as the table and the page show them.
inline constexpr std::string_view MEMBER_SEPARATOR = " \u00bb ";

struct Exclusion {
    enum class Key { Sha256, Path };
    Key kind = Key::Path;
    std::string key;    // 64 lower-case hex digits, or the path ("file", or "file » member")
    std::string reason; // as the line gives it, without the spaces around it
    std::string place;  // "FILE:LINE", so that a line about it names where it stands
};

struct ExclusionsRead {
    std::vector<Exclusion> exclusions; // in the order of the lines
    // "FILE:LINE: why" for a usage error, its texts as the file has them; "" when all are good.
    std::string problem;
};

// The exclusions in text, the whole content of the file named file. Each line (LF or CR LF
// ended; a UTF-8 byte order mark before the first is passed over) is KEY, a TAB and a reason; a
// line that begins with "#", and one that holds nothing but spaces, is passed over. KEY is 64
// hex digits in either case (a sha256) or else a path; one that cannot be a path (empty, with a
// zero byte, or a member's form without the archive or the member) is a problem, as are a line
// without a TAB and an empty reason. The first problem is returned, with no exclusions.
ExclusionsRead readExclusions(std::string_view text, std::string_view file);

// One exclusion given elsewhere (a season's round): kind says which key is given. A sha256 that
// is not 64 hex digits, a path that can be none, and an empty reason are problems, worded as
// readExclusions words them; otherwise the exclusion, its key in the form it is matched by.
struct ExclusionMade {
    Exclusion exclusion;
    std::string problem; // "" for an exclusion made
};
ExclusionMade makeExclusion(Exclusion::Key kind, std::string_view key, std::string_view reason,
                            std::string place);

// Matches records, in any order, against the exclusions (which outlive it), and notes which
// ones named a replay.
class ExclusionMatcher {
public:
    explicit ExclusionMatcher(const std::vector<Exclusion>& exclusions);

    // The first exclusion of the file that names this replay: by sha256 (of a replay whose file
    // was read, else nothing), or by its path, its member's after MEMBER_SEPARATOR, either as the
    // record's text shows it (U+FFFD for what is no UTF-8) or as its bytes are; nothing when none
    // does. Every exclusion that names it counts as matched.
    const Exclusion* excluding(std::optional<std::string_view> sha256, std::string_view file,
                               const std::optional<std::string>& member);

    // The exclusions that named no replay, in the order of the file.
    std::vector<const Exclusion*> unmatched() const;

private:
    void matchAll(const std::vector<std::size_t>* named, std::optional<std::size_t>& first);

    const std::vector<Exclusion>* exclusions_;
    std::unordered_map<std::string, std::vector<std::size_t>> bySha256_;
    std::unordered_map<std::string, std::vector<std::size_t>> byPath_;
    std::vector<bool> matched_;
};

// The line for an exclusion that named no replay: "vrellix: FILE:LINE: no replay matches KEY",
// its texts shown so that none of them can steer a terminal.
std::string unmatchedExclusionLine(const Exclusion& exclusion);

} // namespace vrellix::boards
