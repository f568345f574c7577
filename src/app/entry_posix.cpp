// The program's entry on POSIX: the command-line words as the shell split them.
#include <string_view>
#include <vector>

#include "app/run.hpp"

#ifdef VRELLIX_SPREADSHEET
#include "spreadsheet/xlsx_writer.hpp"

namespace {
// The listing mode will write workbooks; until it calls the spreadsheet writer, this keeps the
// writer and libxlsxwriter linked in and reachable, so that the start-up figures count their
// code and data. Nothing sets the flag, so the writer never runs from here.
volatile bool linkWorkbookWriter = false;
} // namespace
#endif

int main(int argc, char** argv) {
#ifdef VRELLIX_SPREADSHEET
    if (linkWorkbookWriter) {
        const auto written = vrellix::spreadsheet::writeWorkbook(argv[0], {}, false);
        return written.result == vrellix::spreadsheet::WorkbookResult::Written ? 0 : 1;
    }
#endif
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    return vrellix::runVrellix(words);
}
