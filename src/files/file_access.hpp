// Checked file access. Each operation returns its result or ends the run through failRun with
// the platform's error number; callers never test for errors. One implementation per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

namespace vrellix {

struct FileHandle {
    std::intptr_t native = -1;
};

// True when name designates an existing entry that is not a directory. Any failure to look it
// up (no such file, no access, a name too long) means it does not exist.
bool fileExists(std::string_view name);

// Opens an existing file for reading only: the tool never writes a file it reads.
FileHandle openForReading(std::string_view name,
                          const std::source_location& site = std::source_location::current());

enum class CreateResult {
    Created,
    NameTaken,   // without replaceExisting: the name already exists, or is a link
    IsProtected, // the name designates the protected file itself; nothing was changed
};

struct CreatedFile {
    CreateResult result;
    FileHandle file; // open for writing only when result is Created
};

// Creates name for writing. Without replaceExisting the file must be new, and an existing name
// of any kind but a directory is left alone. With it, an existing file is emptied first, unless
// it is the protected file. A directory fails the run either way.
CreatedFile createFile(std::string_view name, bool replaceExisting, FileHandle protectedFile,
                       const std::source_location& site = std::source_location::current());

void seekTo(FileHandle file, std::uint64_t offset,
            const std::source_location& site = std::source_location::current());

// Reads until the buffer is full or the file ends; returns the number of bytes read.
std::size_t readUpTo(FileHandle file, std::span<std::uint8_t> buffer,
                     const std::source_location& site = std::source_location::current());

void writeAll(FileHandle file, std::span<const std::uint8_t> bytes,
              const std::source_location& site = std::source_location::current());

void closeFile(FileHandle file, const std::source_location& site = std::source_location::current());

// A file name in the current directory for text taken from a file: every byte becomes its code
// page 437 glyph, and nothing in it can name a directory or a device.
std::string fileNameFromText(std::string_view text);

} // namespace vrellix
