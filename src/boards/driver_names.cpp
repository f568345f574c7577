// The three forms of --driver, applied to a path as the record gives it.
#include "boards/driver_names.hpp"

#include "text/file_names.hpp"

namespace vrellix::boards {
namespace {

constexpr std::string_view SPACES = " \t";

// The path without its file name and the separators before it: "a/b/x.rpl" gives "a/b".
std::string_view folderPart(std::string_view path) {
    const std::string_view name = fileNamePart(path);
    std::string_view folder = path.substr(0, path.size() - name.size());
    while (!folder.empty() && endsInDirectorySeparator(folder)) {
        folder.remove_suffix(1);
    }
    return folder;
}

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
    return trimmedName(name.substr(0, name.rfind('.')));
}

} // namespace

std::optional<std::string> trimmedName(std::string_view name) {
    const std::size_t first = name.find_first_not_of(SPACES);
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t last = name.find_last_not_of(SPACES);
    return std::string(name.substr(first, last - first + 1));
}

DriverRule::Made DriverRule::fromOption(std::string_view value) {
    Made made;
    if (value == "folder") {
        made.rule.source_ = DriverSource::Folder;
    } else if (value == "file") {
        made.rule.source_ = DriverSource::File;
    } else if (value.size() >= 2 && value.front() == '/' && value.back() == '/') {
        CompiledPattern compiled = compileDriverPattern(value.substr(1, value.size() - 2));
        if (!compiled.problem.empty()) {
            made.problem = std::move(compiled.problem);
            return made;
        }
        made.rule.source_ = DriverSource::Pattern;
        made.rule.pattern_ = std::move(compiled.pattern);
    } else {
        made.problem = "invalid argument '" + std::string(value) +
                       "' for '--driver' (folder, file, or /REGEX/)";
    }
    return made;
}

std::optional<std::string> DriverRule::driverOf(std::string_view path) const {
    return findDriver(path).driver;
}

DriverRule::Found DriverRule::findDriver(std::string_view path) const {
    switch (source_) {
    case DriverSource::Folder:
        return {.driver = folderName(path), .gaveUp = false};
    case DriverSource::File:
        return {.driver = fileStem(path), .gaveUp = false};
    case DriverSource::Pattern: {
        const Capture captured = firstCapture(*pattern_, path);
        return {.driver = captured.text ? trimmedName(*captured.text) : std::nullopt,
                .gaveUp = captured.gaveUp};
    }
    case DriverSource::None:
        break;
    }
    return {};
}

} // namespace vrellix::boards
