// Paths and file names on POSIX: "/" is the only separator, and any other byte may stand in a
// file name.
#include "text/cp437.hpp"
#include "text/file_names.hpp"

namespace vrellix {

std::string_view fileNamePart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool endsInDirectorySeparator(std::string_view path) {
    return path.ends_with('/');
}

std::string joinPath(const std::string& directory, const std::string& name) {
    if (directory.empty() || directory.ends_with('/')) {
        return directory + name;
    }
    return directory + "/" + name;
}

std::string fileNameFromText(std::string_view text) {
    std::string name = cp437ToUtf8(text);
    for (char& character : name) {
        if (character == '/') {
            character = '_';
        }
    }
    return name;
}

} // namespace vrellix
