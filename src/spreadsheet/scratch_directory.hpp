// What the spreadsheet writer asks of the system around libxlsxwriter: a new private directory
// for the files the library writes on the way to a result, removed with everything in it when it
// goes out of scope; the library's own lines on standard error held back; standard output's file;
// the error number of the library's failed C call. The C library's own calls, one file per
// platform: what is written here is written by libxlsxwriter, which no stand-in for the system
// could follow. The directory's path is UTF-8, as the library takes names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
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

// A regular file that the library wrote, read back a piece at a time.
class ScratchFile {
public:
    ScratchFile() = default;
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile();

    // Opens it for reading (never through a link); its size is known from then on.
    std::optional<Failure> open(const std::string& path);
    std::uint64_t size() const { return size_; }
    // Fills bytes with the file's bytes from offset; why not, when they could not all be read.
    std::optional<Failure> readAt(std::uint64_t offset, std::span<std::uint8_t> bytes);

private:
    std::intptr_t native_ = -1;
    std::uint64_t size_ = 0;
};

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

// libxlsxwriter keeps a file open for each sheet while it writes rows as they come. While one of
// these lives, the limit of the files the process may hold open is raised as far as the system
// allows towards what a workbook of so many sheets needs beside those it holds already (the
// soft limit of open files up to the hard one; on Windows the C library's limit of streams);
// afterwards it is as it was. met() says whether there is room.
class OpenFilesRoom {
public:
    explicit OpenFilesRoom(std::size_t sheets);
    OpenFilesRoom(const OpenFilesRoom&) = delete;
    OpenFilesRoom& operator=(const OpenFilesRoom&) = delete;
    ~OpenFilesRoom();

    bool met() const { return met_; }

private:
    bool met_ = false;
    bool raised_ = false;
    std::uint64_t before_ = 0; // the limit to put back
};

// The errno of the last temporary file that libxlsxwriter could not make, which its own errors
// do not say (they take it for memory that ran out), or 0; forgotten before each workbook. On
// POSIX systems the library's temporary files are made in the directory it is given or nowhere:
// never in $TMPDIR, /tmp or the working directory, where its own way tries them next.
int temporaryFileError();
void forgetTemporaryFileError();

} // namespace vrellix::spreadsheet
