// A build without the spreadsheet writer: --xlsx is refused before anything is read, so the
// writer is never asked for; if it were, it would fail as an unsupported operation.
#include <cerrno>

#include "listing/workbook_file.hpp"

namespace vrellix::listing {

bool workbookWriterAvailable() {
    return false;
}

spreadsheet::WorkbookOutcome writeWorkbookFile(std::string_view /*path*/,
                                               const spreadsheet::Workbook& /*workbook*/,
                                               bool /*replaceExisting*/) {
    return {.result = spreadsheet::WorkbookResult::Failed,
            .failure = Failure{.errorNumber = ENOSYS, .interrupted = false}};
}

} // namespace vrellix::listing
