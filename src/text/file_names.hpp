// The text of paths and file names as the platform reads them: where a file name starts, how a
// directory and a name are joined, and the file name made from text taken out of a replay.
// Text only: nothing here asks the system whether a name exists. One implementation per
// platform.
#pragma once

#include <string>
#include <string_view>

namespace vrellix {

// The file name a path ends in: what follows its last directory separator ("/"; on Windows
// also "\" and a drive's ":").
std::string_view fileNamePart(std::string_view path);
bool endsInDirectorySeparator(std::string_view path);

// path below directory, with one separator between them.
std::string joinPath(const std::string& directory, const std::string& name);

// A file name in the current directory for text taken from a file: every byte becomes its code
// page 437 glyph, and nothing in it can name a directory or a device.
std::string fileNameFromText(std::string_view text);

} // namespace vrellix
