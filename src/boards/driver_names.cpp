// The forms of --driver, applied to where a replay was found, and the names of --driver-names.
#include "boards/driver_names.hpp"

#include <algorithm>

#include "text/file_names.hpp"

namespace vrellix::boards {
namespace {

// Turns the place where a replay was found into a driver's name, by the one rule a DriverRule
// holds. fromOption makes the rule from the option's value and setAliases gives it the names to
// show. findDriver then takes the raw name from foundName and looks it up among the aliases, and
// driverOf drops the note on giving up. Names found and names in the alias file both go through
// trimmedName, so that they compare equal byte for byte. Lookups only read the rule, so aliases
// have to be set before workers share it.
constexpr std::string_view SPACES = " \t";

// The path without its file name and the separators before it: "a/b/x.rpl" gives "a/b".
std::string_view folderPart(std::string_view path) {
    const std::string_view name = fileNamePart(path);
    std::string_view folder = path.substr(0, path.size() - name.size());
    // Strips repeated separators too: "a//x.rpl" gives "a", and "/x.rpl" gives an empty folder,
    // since the root has no name.
    while (!folder.empty() && endsInDirectorySeparator(folder)) {
        folder.remove_suffix(1);
    }
    return folder;
}

// A bare "x.rpl" has no folder in its text, so it gets no name; the working directory is not
// looked up.
std::optional<std::string> folderName(std::string_view path) {
    const std::string_view folder = folderPart(path);
    if (folder.empty()) {
        return std::nullopt;
    }
    const std::string_view name = fileNamePart(folder);
    if (name == "." || name == "..") { // no folder's own name
        return std::nullopt;
    }
    return trimmedName(name);
}

std::optional<std::string> fileStem(std::string_view path) {
    const std::string_view name = fileNamePart(path);
    // Cuts at the last dot only, so "anna.v2.rpl" gives "anna.v2". Without a dot rfind gives npos
    // and the whole name stays; ".rpl" leaves nothing and so no driver.
    return trimmedName(name.substr(0, name.rfind('.')));
}

// The first folder of the path below the operand walked ("anna" of "anna/round 1/x.rpl"), or
// nothing for a file directly in it.
std::optional<std::string_view> firstFolder(std::string_view below) {
    std::string_view folder = folderPart(below);
    if (folder.empty()) {
        return std::nullopt;
    }
    // Climbs until no outer folder is left: "anna/round 1" becomes "anna", whose own folder part
    // is empty, which ends the loop.
    for (std::string_view outer = folderPart(folder); !outer.empty(); outer = folderPart(folder)) {
        folder = outer;
    }
    return fileNamePart(folder);
}

std::string atLine(std::string_view file, std::size_t line) {
    return std::string(file) + ":" + std::to_string(line) + ": ";
}

} // namespace

std::optional<std::string> trimmedName(std::string_view name) {
    const std::size_t first = name.find_first_not_of(SPACES);
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    // A character that is no space exists at this point, so last is found and is at least first: "
    // anna b " has first 1 and last 6, which gives the 6 characters "anna b".
    const std::size_t last = name.find_last_not_of(SPACES);
    return std::string(name.substr(first, last - first + 1));
}

// On a problem the rule keeps its source None, so callers have to look at problem before using it.
DriverRule::Made DriverRule::fromOption(std::string_view value, std::string_view option) {
    Made made;
    if (value == "folder") {
        made.rule.source_ = DriverSource::Folder;
    } else if (value == "top") {
        made.rule.source_ = DriverSource::Top;
    } else if (value == "file") {
        // The size test keeps a lone "/" from counting as both delimiters. Only the outer slashes
        // are removed, so the expression may hold slashes itself.
        made.rule.source_ = DriverSource::File;
    } else if (value.size() >= 2 && value.front() == '/' && value.back() == '/') {
        CompiledPattern compiled = compileDriverPattern(value.substr(1, value.size() - 2), option);
        if (!compiled.problem.empty()) {
            made.problem = std::move(compiled.problem);
            return made;
        }
        made.rule.source_ = DriverSource::Pattern;
        // Set together with the source: foundName dereferences pattern_ without a check when the
        // source is Pattern.
        made.rule.pattern_ = std::move(compiled.pattern);
    } else {
        made.problem = "invalid argument '" + std::string(value) + "' for " + std::string(option) +
                       " (folder, top, file, or /REGEX/)";
    }
    return made;
}

void DriverRule::setAliases(DriverAliases aliases) {
    // findDriver's binary search depends on this order.
    std::sort(aliases.begin(), aliases.end());
    aliases_ = std::move(aliases);
}

DriverRule::Found DriverRule::foundName(const ReplayPlace& place) const {
    // An archive's member is named, for the file and pattern forms, by the archive's path and
    // its own, as a file in a folder.
    const auto joined = [&place] {
        return place.member ? std::string(place.file) + "/" + std::string(*place.member)
                            : std::string(place.file);
    };
    switch (source_) {
    case DriverSource::Folder:
        return {.driver = folderName(place.file), .gaveUp = false};
    case DriverSource::Top:
        // A walkedFrom of 0 means there was no walk, and one past the end would make substr throw;
        // both fall through to the holding folder.
        if (place.walkedFrom > 0 && place.walkedFrom <= place.file.size()) {
            if (const auto top = firstFolder(place.file.substr(place.walkedFrom))) {
                // Once a first folder exists its name is final: one of spaces alone gives no
                // driver, not the holding folder's name.
                return {.driver = trimmedName(*top), .gaveUp = false};
            }
        }
        // Directly in the operand, named, or listed: the folder that holds it.
        return {.driver = folderName(place.file), .gaveUp = false};
    case DriverSource::File:
        return {.driver = fileStem(place.member ? *place.member : place.file), .gaveUp = false};
    case DriverSource::Pattern: {
        // The joined path is a temporary that lives only through this call, which works because
        // Capture holds its own copy of the text. Member "runs/anna.rpl" of "up.zip" is searched
        // as "up.zip/runs/anna.rpl".
        const Capture captured = firstCapture(*pattern_, joined());
        return {.driver = captured.text ? trimmedName(*captured.text) : std::nullopt,
                .gaveUp = captured.gaveUp};
    }
    case DriverSource::None:
        break;
    }
    return {};
}

std::optional<std::string> DriverRule::driverOf(const ReplayPlace& place) const {
    return findDriver(place).driver;
}

DriverRule::Found DriverRule::findDriver(const ReplayPlace& place) const {
    Found found = foundName(place);
    if (found.driver && !aliases_.empty()) {
        const auto alias =
            std::lower_bound(aliases_.begin(), aliases_.end(), *found.driver,
                             [](const std::pair<std::string, std::string>& entry,
                                const std::string& name) { return entry.first < name; });
        // lower_bound gives the first entry not less than the name, which may be a different name,
        // hence the test for equality. The replacement is not looked up again: with a to b and b
        // to c, "a" shows as "b".
        if (alias != aliases_.end() && alias->first == *found.driver) {
            found.driver = alias->second;
        }
    }
    return found;
}

// Compares with each entry in turn, so the list need not be sorted yet. The same pair given again
// is accepted without a second entry.
std::string addDriverAlias(DriverAliases& aliases, std::string found, std::string shown) {
    for (const auto& [known, given] : aliases) {
        if (known == found) {
            if (given == shown) {
                return {};
            }
            std::string problem = "'";
            problem += found;
            problem += "' is given as '";
            problem += given;
            problem += "' and as '";
            problem += shown;
            problem += '\'';
            return problem;
        }
    }
    aliases.emplace_back(std::move(found), std::move(shown));
    return {};
}

AliasesRead readDriverAliases(std::string_view text, std::string_view file) {
    AliasesRead read;
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before comments and empty lines are skipped, so that the number is the line's
        // place in the file.
        ++number;
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) {
            read.problem = atLine(file, number) + "no TAB between the name as found and the name "
                                                  "shown";
            return read;
        }
        const std::optional<std::string> found = trimmedName(line.substr(0, tab));
        // Only the first TAB separates; a later one inside the shown name stays part of it.
        const std::optional<std::string> shown = trimmedName(line.substr(tab + 1));
        if (!found || !shown) {
            read.problem = atLine(file, number) + "an empty name";
            return read;
        }
        if (std::string problem = addDriverAlias(read.aliases, *found, *shown); !problem.empty()) {
            read.problem = atLine(file, number) + problem;
            return read;
        }
    }
    return read;
}

} // namespace vrellix::boards
