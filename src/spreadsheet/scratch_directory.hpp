// What the spreadsheet writer asks of the system around libxlsxwriter: a new private directory
// for the files the library writes on the way to a result, removed with everything in it when it
// goes out of scope; the library's own lines on standard error held back; standard output's file;
// the error number of the library's failed C call. The C library's own calls, one file per
// platform: what is written here is written by libxlsxwriter, which no stand-in for the system
// could follow. The directory's path is UTF-8, as the library takes names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "system/failure.hpp"
#include "system/files.hpp"

namespace vrellix::spreadsheet {

class ScratchDirectory {
public:
    ScratchDirectory() = default;
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory() { remove(); }

    // Makes "vrellix-xlsx-XXXXXX" with mode 0700 under $TMPDIR, or /tmp when it is unset or
    // empty; on Windows under the user's temporary folder (GetTempPathW: %TMP%, %TEMP%, ...),
    // whatever characters its path holds.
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

// libxlsxwriter reports its failures on standard error itself, in lines of its own with its
// source file and line; the outcome says why in the program's words instead. So while one of
// these lives, standard error leads nowhere, and afterwards it is back as it was. Where that
// cannot be done the library's lines stay. Nothing else writes standard error meanwhile: the
// writer is called once the listing's threads have ended.
class QuietStandardError {
public:
    QuietStandardError();
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;
    ~QuietStandardError();

private:
    int saved_ = -1;
};

// Standard output's file, so that the workbook never replaces or writes it; none when standard
// output is closed.
std::optional<InputFile> standardOutputFile();

// The program's error number for the C library's errno of a call of libxlsxwriter's that failed
// while writing.
int libraryErrorNumber(int errnoValue);

} // namespace vrellix::spreadsheet
