// The spreadsheet writer as the listing reaches it: in the builds that hold it (libxlsxwriter),
// and a stand-in that says it is not there in those that do not (the Windows build, whose cross
// toolchain has no libxlsxwriter, and the in-memory build of the tests). Each program that runs
// the listing links one of the two.
#pragma once

#include <string_view>

#include "spreadsheet/xlsx_writer.hpp"

namespace vrellix::listing {

bool workbookWriterAvailable();

// As spreadsheet::writeWorkbook; never called where the writer is not available.
spreadsheet::WorkbookOutcome writeWorkbookFile(std::string_view path,
                                               const spreadsheet::Workbook& workbook,
                                               bool replaceExisting);

} // namespace vrellix::listing
