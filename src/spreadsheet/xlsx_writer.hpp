// Writes a workbook as an xlsx file with libxlsxwriter, whole or not at all. Returns what
// happened and never ends the run, writes standard output or leaves a file of its own behind;
// the library's own lines on standard error are kept off it.
// Not built for Windows, whose cross toolchain has no libxlsxwriter.
#pragma once

#include <cstddef>
#include <string_view>

#include "spreadsheet/workbook_model.hpp"
#include "system/failure.hpp"

namespace vrellix::spreadsheet {

enum class WorkbookResult {
    Written,
    NameTaken,      // the name exists and replacing was not asked for; nothing was changed
    StandardOutput, // the name leads to the file standard output writes; nothing was changed
    TooLarge,       // a row has more columns than a spreadsheet can hold
    Failed,         // failure says why; nothing was changed
};

struct WorkbookOutcome {
    WorkbookResult result = WorkbookResult::Failed;
    Failure failure; // when Failed; interrupted when the keyboard interrupt stopped the writing
};

inline constexpr std::size_t MAX_SHEET_ROWS = 1048576; // the header row included
inline constexpr std::size_t MAX_SHEET_COLUMNS = 16384;

// libxlsxwriter writes the workbook into a new private directory (mode 0700) under $TMPDIR (or
// /tmp), which is removed with all it holds on every path, and on POSIX systems makes no
// temporary file anywhere else (scratch_directory.hpp); the finished file is read back a piece at
// a time, checked, and copied to path by a WholeFileWriter: a temporary file beside it, moved into
// place. Without replaceExisting an existing path is left alone (NameTaken); with it, as
// writeWholeFile replaces. Each sheet's rows are made one at a time as they are written.
// A sheet of more rows than rowsPerSheet (by default as many as a sheet holds below its header)
// goes on in sheets of the same name, which the names' rule numbers "NAME (2)", "NAME (3)", ...
// Every sheet gets its header row in bold, frozen, with an autofilter, and columns as wide as their
// texts. Numbers are written in the C locale's form, so the program must not have set another
// LC_NUMERIC. A keyboard interrupt noted by the process stops the writing between rows. Any number
// of sheets is written: the soft limit of open files (on Windows the C library's of streams) is
// raised for the writing as far as the system allows, and where even that leaves no room for a file
// a sheet, the library keeps the cells instead. The process runs no other thread meanwhile (the
// limit is the process's).
WorkbookOutcome writeWorkbook(std::string_view path, const Workbook& workbook, bool replaceExisting,
                              std::size_t rowsPerSheet = MAX_SHEET_ROWS - 1);

} // namespace vrellix::spreadsheet
