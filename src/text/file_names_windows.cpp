// Paths and file names on Windows: "\" and "/" separate directories, a drive's ":" ends its
// letter, and a file name holds none of the characters Windows forbids and is no device's.
#include "text/file_names_windows.hpp"

#include <array>
#include <string>

#include "text/cp437.hpp"
#include "text/file_names.hpp"
#include "text/wide_text_windows.hpp"

namespace vrellix {
namespace {

bool isSeparator(char character) {
    return character == '\\' || character == '/';
}

bool isForbiddenInName(wchar_t character) {
    return character < 32 ||
           std::wstring_view(L"<>:\"/\\|?*").find(character) != std::wstring_view::npos;
}

} // namespace

bool isDeviceName(std::wstring_view fileName) {
    std::wstring_view name = fileName.substr(0, fileName.find(L'.'));
    while (!name.empty() && name.back() == L' ') {
        name.remove_suffix(1);
    }
    std::wstring upper(name);
    for (wchar_t& character : upper) {
        if (character >= L'a' && character <= L'z') {
            character = static_cast<wchar_t>(character - L'a' + L'A');
        }
    }
    constexpr std::array<std::wstring_view, 6> DEVICES = {L"CON", L"PRN",    L"AUX",
                                                          L"NUL", L"CONIN$", L"CONOUT$"};
    for (const std::wstring_view device : DEVICES) {
        if (upper == device) {
            return true;
        }
    }
    if (upper.size() != 4 ||
        (upper.compare(0, 3, L"COM") != 0 && upper.compare(0, 3, L"LPT") != 0)) {
        return false;
    }
    const wchar_t unit = upper[3];
    return (unit >= L'0' && unit <= L'9') || unit == L'\u00B9' || unit == L'\u00B2' ||
           unit == L'\u00B3';
}

std::string_view fileNamePart(std::string_view path) {
    std::size_t start = path.find_last_of("\\/");
    start = start == std::string_view::npos ? 0 : start + 1;
    // "C:race" is race in the current directory of drive C.
    const bool driveLetter =
        path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (start == 0 && driveLetter) {
        start = 2;
    }
    return path.substr(start);
}

bool endsInDirectorySeparator(std::string_view path) {
    return path.ends_with('\\') || path.ends_with('/');
}

std::string joinPath(const std::string& directory, const std::string& name) {
    // "C:" is the current directory of drive C, so "C:" and "a.rpl" make "C:a.rpl".
    const bool driveOnly = directory.size() == 2 && directory[1] == ':';
    if (directory.empty() || isSeparator(directory.back()) || driveOnly) {
        return directory + name;
    }
    return directory + "\\" + name;
}

std::string fileNameFromText(std::string_view text) {
    std::wstring name = wideFromUtf8(cp437ToUtf8(text));
    for (wchar_t& character : name) {
        if (isForbiddenInName(character)) {
            character = L'_';
        }
    }
    if (isDeviceName(name)) {
        name.insert(0, 1, L'_');
    }
    return utf8FromWide(name);
}

} // namespace vrellix
