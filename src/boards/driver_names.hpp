// Who sent a replay, read from where it was found by the rule of --driver: the folder that holds
// it (for an archive's member, the folder that holds the archive), the first folder below the
// operand it was found under, its file name without the extension, or the first capture group
// of a regular expression (PCRE2) searched in its path; then the names of --driver-names put in
// place of the names found. Text only: nothing here opens a file.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vrellix::boards {

class DriverPattern;

enum class DriverSource {
    None,    // every replay its own entry
    Folder,  // the name of the folder that holds the replay, or the archive it is in
    Top,     // the first folder below the operand it was found under
    File,    // the file name without its extension
    Pattern, // the first capture group of a regular expression
};

// Where a replay was found: its file (an archive's, for a member), the member's path inside
// it, and for a replay that a walk found, the length of the start of file that names the
// operand walked, with its separator (0: the file was named or listed).
struct ReplayPlace {
    std::string_view file;
    std::optional<std::string_view> member;
    std::size_t walkedFrom = 0;
};

// --driver-names: the name shown for each name as found, sorted by the name as found.
using DriverAliases = std::vector<std::pair<std::string, std::string>>;

class DriverRule {
public:
    DriverRule() = default;

    struct Made;
    // The rule of --driver's value: "folder", "top", "file" or "/REGEX/"; a problem for a usage
    // error otherwise (an unknown form, a pattern that does not compile or has no capture group,
    // or a platform without the pattern library). option names it in the problem.
    static Made fromOption(std::string_view value, std::string_view option = "'--driver'");

    DriverSource source() const { return source_; }

    // The aliases, applied to every name this rule finds.
    void setAliases(DriverAliases aliases);

    // The driver of a replay, its leading and trailing spaces trimmed and then put in place of
    // an alias; nothing when the path has no such part, does not match, or the name is empty.
    // Called from any thread.
    std::optional<std::string> driverOf(const ReplayPlace& place) const;
    // The same, and whether the pattern gave up on the path: the matcher's limit of steps was
    // reached before it could say whether the path matches (a pattern that backtracks
    // exponentially, such as (a+)+), so the path has no driver though it might have matched.
    struct Found {
        std::optional<std::string> driver;
        bool gaveUp = false;
    };
    Found findDriver(const ReplayPlace& place) const;

private:
    Found foundName(const ReplayPlace& place) const;

    DriverSource source_ = DriverSource::None;
    std::shared_ptr<const DriverPattern> pattern_;
    DriverAliases aliases_; // sorted by the name as found
};

struct DriverRule::Made {
    DriverRule rule;
    std::string problem; // empty when the rule was made
};

// The lines of a --driver-names file read: "name as found", a TAB, "name shown", one a line;
// "#" comments and empty lines are passed by; a line ending in CR LF counts as ending in LF.
// A line without a TAB, an empty name, or one name as found given twice with different names
// shown is a problem that names file and the line ("names.txt:3: ...").
struct AliasesRead {
    DriverAliases aliases;
    std::string problem;
};
AliasesRead readDriverAliases(std::string_view text, std::string_view file);

// Adds one alias (from a season's [drivers] table); a problem when the name as found has
// another name shown already.
std::string addDriverAlias(DriverAliases& aliases, std::string found, std::string shown);

// Whether this build has regular expressions (the pattern form of --driver).
bool driverPatternsAvailable();

// A compiled pattern: the platform's half (driver_pattern_*.cpp).
struct CompiledPattern {
    std::shared_ptr<const DriverPattern> pattern;
    std::string problem;
};
CompiledPattern compileDriverPattern(std::string_view expression, std::string_view option);
// The first capture group of the pattern's first match in text, when it took part in it. Each
// match is bounded in steps by the matcher's limits; one that reaches them gives up.
struct Capture {
    std::optional<std::string> text;
    bool gaveUp = false;
};
Capture firstCapture(const DriverPattern& pattern, std::string_view text);

// The trimmed name, or nothing when nothing is left.
std::optional<std::string> trimmedName(std::string_view name);

} // namespace vrellix::boards
