// Who sent a replay, read from its path by the rule of --driver: the folder that holds it, its
// file name without the extension, or the first capture group of a regular expression (PCRE2)
// searched in the path. Text only: nothing here opens a file.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vrellix::boards {

class DriverPattern;

enum class DriverSource {
    None,    // every replay its own entry
    Folder,  // the name of the folder that holds the replay
    File,    // the file name without its extension
    Pattern, // the first capture group of a regular expression
};

class DriverRule {
public:
    DriverRule() = default;

    struct Made;
    // The rule of --driver's value: "folder", "file" or "/REGEX/"; a problem for a usage error
    // otherwise (an unknown form, a pattern that does not compile or has no capture group, or
    // a platform without the pattern library).
    static Made fromOption(std::string_view value);

    DriverSource source() const { return source_; }

    // The driver of a path, its leading and trailing spaces trimmed; nothing when the path has
    // no such part, does not match, or the name is empty. Called from any thread.
    std::optional<std::string> driverOf(std::string_view path) const;
    // The same, and whether the pattern gave up on the path: the matcher's limit of steps was
    // reached before it could say whether the path matches (a pattern that backtracks
    // exponentially, such as (a+)+), so the path has no driver though it might have matched.
    struct Found {
        std::optional<std::string> driver;
        bool gaveUp = false;
    };
    Found findDriver(std::string_view path) const;

private:
    DriverSource source_ = DriverSource::None;
    std::shared_ptr<const DriverPattern> pattern_;
};

struct DriverRule::Made {
    DriverRule rule;
    std::string problem; // empty when the rule was made
};

// Whether this build has regular expressions (the pattern form of --driver).
bool driverPatternsAvailable();

// A compiled pattern: the platform's half (driver_pattern_*.cpp).
struct CompiledPattern {
    std::shared_ptr<const DriverPattern> pattern;
    std::string problem;
};
CompiledPattern compileDriverPattern(std::string_view expression);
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
