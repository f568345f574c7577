// Checked file access for the single-replay run. Each operation returns its result or ends the
// run through failRun with the platform's error number; callers never test for errors. One
// implementation per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include "system/failure.hpp"

namespace vrellix {

struct FileHandle {
    std::intptr_t native = -1;
};

// True when name designates an existing entry that is not a directory. Any failure to look it
// up (no such file, no access, a name too long) means it does not exist.
bool fileExists(std::string_view name);

// Why name designates no file that could be read as a replay: nothing by that name, a
// directory, or a failed look-up; nothing when it does.
std::optional<Failure> lookUpFile(std::string_view name);

// Opens an existing file for reading only: the tool never writes a file it reads.
FileHandle openForReading(std::string_view name,
                          const std::source_location& site = std::source_location::current());

// One read into the buffer; returns the number of bytes read, 0 at the end of the file.
std::size_t readSome(FileHandle file, std::span<std::uint8_t> buffer,
                     const std::source_location& site = std::source_location::current());

void closeFile(FileHandle file, const std::source_location& site = std::source_location::current());

// The file name a path ends in: what follows its last directory separator ("/"; on Windows
// also "\" and a drive's ":").
std::string_view fileNamePart(std::string_view path);
bool endsInDirectorySeparator(std::string_view path);

// A file name in the current directory for text taken from a file: every byte becomes its code
// page 437 glyph, and nothing in it can name a directory or a device.
std::string fileNameFromText(std::string_view text);

} // namespace vrellix
