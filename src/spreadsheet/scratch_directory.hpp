// A new private directory for the files a library writes on the way to a result, removed with
// everything in it when it goes out of scope. POSIX only, and the C library's own calls: what
// is written here is written by libxlsxwriter, which no stand-in for the system could follow.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "system/failure.hpp"

namespace vrellix::spreadsheet {

class ScratchDirectory {
public:
    ScratchDirectory() = default;
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory() { remove(); }

    // Makes "vrellix-xlsx-XXXXXX" with mode 0700 under $TMPDIR, or /tmp when it is unset or
    // empty.
    std::optional<Failure> create();
    const std::string& path() const { return path_; }

    // Removes every file in the directory and the directory; safe to call again.
    void remove();

private:
    std::string path_;
};

// The whole of a regular file, or why it could not be read.
struct FileBytes {
    std::vector<std::uint8_t> bytes;
    std::optional<Failure> failure;
};

FileBytes readWholeFile(const std::string& path);

} // namespace vrellix::spreadsheet
