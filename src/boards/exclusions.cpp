// Reading an exclusion file's lines and matching records against them. See exclusions.hpp.
#include "boards/exclusions.hpp"

#include <algorithm>

#include "records/record_output.hpp"
#include "text/utf8.hpp"

namespace vrellix::boards {
namespace {

// Turns exclusion lines, or single exclusions given elsewhere, into entries whose keys have the
// exact form they are matched by, then looks replays up among them. readExclusions and
// makeExclusion share the same checks and lower the case of hashes. ExclusionMatcher indexes the
// entries by hash and by path, and excluding returns the earliest entry that names a replay while
// marking each one that does. unmatched reads those marks, so it is meaningful only after all
// records have been through excluding.
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::size_t HEX_SHA256 = 64;

bool isHexDigit(char character) {
    return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f') ||
           (character >= 'A' && character <= 'F');
}

bool isSha256(std::string_view key) {
    return key.size() == HEX_SHA256 && std::all_of(key.begin(), key.end(), isHexDigit);
}

// Expects hex digits, as isSha256 has checked; other characters pass unchanged.
std::string lowerCase(std::string_view hex) {
    std::string lower(hex);
    for (char& character : lower) {
        if (character >= 'A' && character <= 'F') {
            character = static_cast<char>(character - 'A' + 'a');
        }
    }
    return lower;
}

bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

std::string_view trimmed(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return {};
    }
    // The last position plus one, less the start, is the length: " late " has 4 + 1 - 1 = 4.
    return text.substr(start, text.find_last_not_of(" \t") + 1 - start);
}

// Why KEY can be no replay's path as a record shows it, or "".
std::string_view notAPath(std::string_view key) {
    if (key.empty()) {
        return "no replay before the TAB";
    }
    if (key.find('\0') != std::string_view::npos) {
        return "a zero byte, which no path holds";
    }
    // The separator includes its spaces, so this works only on a key that has not been trimmed.
    if (key.starts_with(MEMBER_SEPARATOR) || key.ends_with(MEMBER_SEPARATOR)) {
        return "an archive's member without the archive or without the member";
    }
    return {};
}

std::string quoted(std::string_view text) {
    std::string quotedText(1, '\'');
    quotedText += text;
    quotedText += '\'';
    return quotedText;
}

} // namespace

ExclusionsRead readExclusions(std::string_view text, std::string_view file) {
    ExclusionsRead read;
    // Left in place, the mark would become part of the first line's key, or hide its "#".
    if (text.starts_with(BYTE_ORDER_MARK)) {
        text.remove_prefix(BYTE_ORDER_MARK.size());
    }
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // A line of nothing but TABs is blank too and is skipped here, not reported for its
        // missing reason.
        if (line.starts_with('#') || isBlank(line)) {
            continue;
        }
        const std::string place = std::string(file) + ":" + std::to_string(number);
        const auto fail = [&](std::string_view why) {
            // Entries read so far are dropped, so that a file with a problem is not applied in
            // part.
            read.exclusions.clear();
            read.problem = place + ": " + std::string(why);
        };
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) {
            fail("no TAB between the replay and the reason");
            return read;
        }
        // Not trimmed, unlike the reason, because a path may begin or end with spaces. The first
        // TAB ends the key; later ones belong to the reason.
        const std::string_view key = line.substr(0, tab);
        const std::string_view reason = trimmed(line.substr(tab + 1));
        if (reason.empty()) {
            fail("no reason after the TAB");
            return read;
        }
        // Tested before the path, so 64 hex digits are read as a hash here even if a file has such
        // a name. makeExclusion is told the kind and can take them as a path.
        if (isSha256(key)) {
            read.exclusions.push_back({.kind = Exclusion::Key::Sha256,
                                       .key = lowerCase(key),
                                       .reason = std::string(reason),
                                       .place = place});
            continue;
        }
        if (const std::string_view why = notAPath(key); !why.empty()) {
            fail(quoted(key) +
                 " is neither a SHA-256 of 64 hex digits nor a replay's path: " + std::string(why));
            return read;
        }
        read.exclusions.push_back({.kind = Exclusion::Key::Path,
                                   .key = std::string(key),
                                   .reason = std::string(reason),
                                   .place = place});
    }
    return read;
}

// The checks run in order and the first that fails gives the problem; the exclusion then stays at
// its defaults.
ExclusionMade makeExclusion(Exclusion::Key kind, std::string_view key, std::string_view reason,
                            std::string place) {
    ExclusionMade made;
    const std::string_view given = trimmed(reason);
    if (given.empty()) {
        made.problem = "no reason for the exclusion";
    } else if (kind == Exclusion::Key::Sha256 && !isSha256(key)) {
        made.problem = quoted(key) + " is no SHA-256 of 64 hex digits";
    } else if (kind == Exclusion::Key::Path && key.empty()) {
        // Caught before notAPath, whose words for an empty key speak of a TAB that does not exist
        // here.
        made.problem = "an empty path names no replay";
    } else if (const std::string_view why = notAPath(key);
               kind == Exclusion::Key::Path && !why.empty()) {
        made.problem = quoted(key) + " is no replay's path: " + std::string(why);
    }
    if (made.problem.empty()) {
        made.exclusion =
            Exclusion{.kind = kind,
                      .key = kind == Exclusion::Key::Sha256 ? lowerCase(key) : std::string(key),
                      .reason = std::string(given),
                      .place = std::move(place)};
    }
    return made;
}

// Keeps a pointer to the list and positions in it, so the list must neither go away nor change
// while the matcher is in use. One key may stand in several entries, hence a list of positions for
// each key.
ExclusionMatcher::ExclusionMatcher(const std::vector<Exclusion>& exclusions)
    : exclusions_(&exclusions), matched_(exclusions.size(), false) {
    for (std::size_t i = 0; i < exclusions.size(); ++i) {
        auto& index = exclusions[i].kind == Exclusion::Key::Sha256 ? bySha256_ : byPath_;
        index[exclusions[i].key].push_back(i);
    }
}

void ExclusionMatcher::matchAll(const std::vector<std::size_t>* named,
                                std::optional<std::size_t>& first) {
    if (named == nullptr) {
        return;
    }
    for (const std::size_t i : *named) {
        matched_[i] = true;
        // Keeps the smallest position across the lookups: if the hash hits entry 4 and the path
        // entry 1, entry 1 is returned, though both are marked.
        first = first ? std::min(*first, i) : i;
    }
}

// The hash has to come in lower case, as the index holds it. Calls write to matched_, so they must
// not run at the same time on one matcher.
const Exclusion* ExclusionMatcher::excluding(std::optional<std::string_view> sha256,
                                             std::string_view file,
                                             const std::optional<std::string>& member) {
    // Takes the index by reference because the pointer returned leads into it; a copy would be
    // gone by then.
    const auto find = [](const auto& index, const std::string& key) {
        const auto found = index.find(key);
        return found == index.end() ? nullptr : &found->second;
    };
    std::optional<std::size_t> first;
    if (sha256) {
        matchAll(find(bySha256_, std::string(*sha256)), first);
    }
    // Without path exclusions the strings need not be built for each record.
    if (!byPath_.empty()) {
        std::string bytes(file);
        std::string text = validUtf8(file);
        if (member) {
            bytes += MEMBER_SEPARATOR;
            bytes += *member;
            text += MEMBER_SEPARATOR;
            text += validUtf8(*member);
        }
        matchAll(find(byPath_, bytes), first);
        // For a path that is valid UTF-8 both forms are the same, and one lookup is enough.
        if (text != bytes) {
            matchAll(find(byPath_, text), first);
        }
    }
    return first ? &(*exclusions_)[*first] : nullptr;
}

std::vector<const Exclusion*> ExclusionMatcher::unmatched() const {
    std::vector<const Exclusion*> none;
    for (std::size_t i = 0; i < matched_.size(); ++i) {
        if (!matched_[i]) {
            none.push_back(&(*exclusions_)[i]);
        }
    }
    return none;
}

// The texts come from the exclusion file as they stand, so both go through tableText before they
// are shown.
std::string unmatchedExclusionLine(const Exclusion& exclusion) {
    return "vrellix: " + records::tableText(exclusion.place) + ": no replay matches " +
           records::tableText(exclusion.key) + "\n";
}

} // namespace vrellix::boards
