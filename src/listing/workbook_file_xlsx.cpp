// The listing's workbooks through the spreadsheet writer of src/spreadsheet/.
#include "listing/workbook_file.hpp"

namespace vrellix::listing {

bool workbookWriterAvailable() {
    return true;
}

spreadsheet::WorkbookOutcome writeWorkbookFile(std::string_view path,
                                               const spreadsheet::Workbook& workbook,
                                               bool replaceExisting) {
    return spreadsheet::writeWorkbook(path, workbook, replaceExisting);
}

} // namespace vrellix::listing
