// Directories: what one holds, whether a path is one, and making them. Failures are returned,
// never acted on, so one unreadable directory cannot end a batch. One implementation per
// platform.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "system/failure.hpp"

namespace vrellix {

// An entry of a directory: a link counts as what it leads to when that is a regular file, and
// as Other when it leads to a directory, so that a walk never follows one.
enum class EntryKind { RegularFile, Directory, Other };

struct DirectoryEntry {
    std::string name;
    EntryKind kind = EntryKind::Other;
};

struct DirectoryListing {
    std::vector<DirectoryEntry> entries; // without "." and ".."
    std::optional<Failure> error;        // the directory could not be read (whole)
};

DirectoryListing listDirectory(const std::string& path);

// True when path leads to a directory (through links too).
bool isDirectory(const std::string& path);

// Makes the directory and any missing parents; an existing directory is fine.
std::optional<Failure> makeDirectories(const std::string& path);

} // namespace vrellix
