// The workbook through libxlsxwriter: every cell typed, every text cleaned by cellText, the
// file made in a scratch directory and put in place by writeWholeFile. libxlsxwriter cannot
// write to memory, and its own file is opened by name with fopen, which follows links and
// truncates: so it writes only where nobody else can, and the target is never its file.
#include "spreadsheet/xlsx_writer.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <xlsxwriter.h>

#include "spreadsheet/cell_text.hpp"
#include "spreadsheet/scratch_directory.hpp"
#include "spreadsheet/sheet_names.hpp"
#include "spreadsheet/unicode_text.hpp"
#include "spreadsheet/workbook_check.hpp"
#include "system/process.hpp"
#include "system/whole_file.hpp"

namespace vrellix::spreadsheet {
namespace {

constexpr std::string_view WORKBOOK_FILE_NAME = "/workbook.xlsx";
constexpr const char* INTEGER_FORMAT = "0";
constexpr const char* RACE_TIME_FORMAT = "[m]:ss.00";
constexpr double HUNDREDTHS_A_DAY = 8640000.0;
constexpr std::size_t INTERRUPT_CHECK_ROWS = 256;
constexpr std::size_t COPIED_PIECE_BYTES = std::size_t{64} * 1024;

// Column widths in characters of the default font: room for the header's filter button, and
// no column so wide that the next one is out of sight.
constexpr std::size_t FILTER_BUTTON_WIDTH = 3;
constexpr std::size_t CELL_PADDING = 1;
constexpr std::size_t MIN_COLUMN_WIDTH = 4;
constexpr std::size_t MAX_COLUMN_WIDTH = 80;
constexpr std::size_t BOOLEAN_WIDTH = 5;           // FALSE
constexpr std::size_t RACE_TIME_SECONDS_WIDTH = 6; // ":ss.00"

using Site = std::source_location;

struct WorkbookCloser {
    void operator()(lxw_workbook* book) const { workbook_close(book); }
};
using OpenWorkbook = std::unique_ptr<lxw_workbook, WorkbookCloser>;

struct Formats {
    lxw_format* header = nullptr;
    lxw_format* integer = nullptr;
    lxw_format* raceTime = nullptr;
};

WorkbookOutcome outcome(WorkbookResult result) {
    return {.result = result, .failure = {}};
}

WorkbookOutcome failed(const Failure& failure) {
    return {.result = WorkbookResult::Failed, .failure = failure};
}

WorkbookOutcome interrupted(const Site& site = Site::current()) {
    return failed({.errorNumber = 0, .interrupted = true, .site = site});
}

// libxlsxwriter's errors say which step failed but not why; the C library's errno of the failed
// call is still there, and without one the failure is an I/O error. A temporary file that could
// not be made is named by its own error: the library takes it for memory that ran out.
WorkbookOutcome libraryFailure(lxw_error error, int errnoValue,
                               const Site& site = Site::current()) {
    if (const int temporary = temporaryFileError(); temporary != 0) {
        errnoValue = temporary;
    } else if (error == LXW_ERROR_MEMORY_MALLOC_FAILED) {
        errnoValue = ENOMEM;
    } else if (errnoValue == 0) {
        errnoValue = EIO;
    }
    return failed(
        {.errorNumber = libraryErrorNumber(errnoValue), .interrupted = false, .site = site});
}

std::size_t digitCount(std::int64_t value) {
    std::array<char, 24> digits{};
    return static_cast<std::size_t>(
        std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr - digits.data());
}

std::size_t raceTimeWidth(std::uint32_t hundredths) {
    return digitCount(hundredths / 6000) + RACE_TIME_SECONDS_WIDTH;
}

// The headers; each row is looked at as it is made.
bool headersFitInSheets(const Workbook& workbook) {
    return std::all_of(workbook.sheets.begin(), workbook.sheets.end(),
                       [](const Sheet& sheet) { return sheet.header.size() <= MAX_SHEET_COLUMNS; });
}

// A sheet of the model as the file's sheets hold it: its rows from first, at most a sheet's
// worth, the first part under the sheet's name and each further one under the same wish, which
// uniqueSheetNames numbers "NAME (2)", "NAME (3)", ...
struct SheetPart {
    const Sheet* sheet = nullptr;
    std::size_t first = 0;
    std::size_t rows = 0;
};

std::vector<SheetPart> sheetParts(const Workbook& workbook, std::size_t rowsPerSheet) {
    std::vector<SheetPart> parts;
    for (const Sheet& sheet : workbook.sheets) {
        std::size_t first = 0;
        do {
            const std::size_t rows = std::min(rowsPerSheet, sheet.rows.count - first);
            parts.push_back({.sheet = &sheet, .first = first, .rows = rows});
            first += rows;
        } while (first < sheet.rows.count);
    }
    return parts;
}

// Writes one sheet; the widths of its columns grow with what is written.
class SheetWriter {
public:
    SheetWriter(lxw_worksheet* sheet, const Formats& formats, std::size_t columns)
        : sheet_(sheet), formats_(formats), widths_(columns, MIN_COLUMN_WIDTH) {}

    lxw_error header(const std::vector<std::string>& names) {
        rowHasCells_ = false;
        for (std::size_t column = 0; column < names.size(); ++column) {
            cellText(names[column], text_);
            rowHasCells_ = rowHasCells_ || !text_.empty();
            widen(column, displayWidth(text_) + FILTER_BUTTON_WIDTH);
            if (const lxw_error error = worksheet_write_string(sheet_, 0, columnIndex(column),
                                                               text_.c_str(), formats_.header)) {
                return error;
            }
        }
        rowsWithCells_ += rowHasCells_ ? 1 : 0;
        return LXW_NO_ERROR;
    }

    lxw_error row(std::size_t index, const Row& cells) {
        const auto rowIndex = static_cast<lxw_row_t>(index);
        rowHasCells_ = false;
        for (std::size_t column = 0; column < cells.size(); ++column) {
            if (const lxw_error error = cell(rowIndex, column, cells[column])) {
                return error;
            }
        }
        rowsWithCells_ += rowHasCells_ ? 1 : 0;
        return LXW_NO_ERROR;
    }

    // The rows libxlsxwriter writes: those with a cell that is neither missing nor "".
    std::size_t rowsWithCells() const { return rowsWithCells_; }

    // The layout: widths, the frozen header and its filter over every row written.
    lxw_error finish(std::size_t rows) {
        for (std::size_t column = 0; column < widths_.size(); ++column) {
            const double width = static_cast<double>(std::min(widths_[column], MAX_COLUMN_WIDTH));
            if (const lxw_error error = worksheet_set_column(sheet_, columnIndex(column),
                                                             columnIndex(column), width, nullptr)) {
                return error;
            }
        }
        worksheet_freeze_panes(sheet_, 1, 0);
        if (widths_.empty()) {
            return LXW_NO_ERROR;
        }
        return worksheet_autofilter(sheet_, 0, 0, static_cast<lxw_row_t>(rows),
                                    columnIndex(widths_.size() - 1));
    }

private:
    static lxw_col_t columnIndex(std::size_t column) { return static_cast<lxw_col_t>(column); }

    void widen(std::size_t column, std::size_t width) {
        if (column >= widths_.size()) {
            widths_.resize(column + 1, MIN_COLUMN_WIDTH);
        }
        widths_[column] = std::max(widths_[column], width);
    }

    lxw_error cell(lxw_row_t row, std::size_t column, const Cell& value) {
        const lxw_col_t at = columnIndex(column);
        return std::visit(
            [&](const auto& typed) -> lxw_error {
                using Type = std::decay_t<decltype(typed)>;
                if constexpr (!std::is_same_v<Type, std::monostate> &&
                              !std::is_same_v<Type, Text>) {
                    rowHasCells_ = true; // a text is written only when it is not ""
                }
                if constexpr (std::is_same_v<Type, std::monostate>) {
                    return LXW_NO_ERROR;
                } else if constexpr (std::is_same_v<Type, Integer>) {
                    widen(column, digitCount(typed.value) + CELL_PADDING);
                    return worksheet_write_number(sheet_, row, at, static_cast<double>(typed.value),
                                                  formats_.integer);
                } else if constexpr (std::is_same_v<Type, Boolean>) {
                    widen(column, BOOLEAN_WIDTH + CELL_PADDING);
                    return worksheet_write_boolean(sheet_, row, at, typed.value ? 1 : 0, nullptr);
                } else if constexpr (std::is_same_v<Type, RaceTime>) {
                    widen(column, raceTimeWidth(typed.hundredths) + CELL_PADDING);
                    return worksheet_write_number(
                        sheet_, row, at, typed.hundredths / HUNDREDTHS_A_DAY, formats_.raceTime);
                } else {
                    static_assert(std::is_same_v<Type, Text>);
                    cellText(typed.value, text_);
                    rowHasCells_ = rowHasCells_ || !text_.empty();
                    widen(column, displayWidth(text_) + CELL_PADDING);
                    return worksheet_write_string(sheet_, row, at, text_.c_str(), nullptr);
                }
            },
            value);
    }

    lxw_worksheet* sheet_;
    const Formats& formats_;
    std::vector<std::size_t> widths_;
    std::string text_; // the cleaned text of the cell being written
    bool rowHasCells_ = false;
    std::size_t rowsWithCells_ = 0;
};

std::optional<Formats> addFormats(lxw_workbook* book) {
    Formats formats{.header = workbook_add_format(book),
                    .integer = workbook_add_format(book),
                    .raceTime = workbook_add_format(book)};
    if (formats.header == nullptr || formats.integer == nullptr || formats.raceTime == nullptr) {
        return std::nullopt;
    }
    format_set_bold(formats.header);
    format_set_num_format(formats.integer, INTEGER_FORMAT);
    format_set_num_format(formats.raceTime, RACE_TIME_FORMAT);
    return formats;
}

// All sheets into the open workbook; an error of libxlsxwriter, an interrupt, or a row of more
// columns than a sheet holds.
struct FillResult {
    lxw_error error = LXW_NO_ERROR;
    bool interrupted = false;
    bool tooLarge = false;
    std::vector<std::size_t> rowsPerSheet; // as written into the file, for the check of it
};

FillResult stopped(lxw_error error) {
    return {.error = error, .interrupted = false, .tooLarge = false, .rowsPerSheet = {}};
}

FillResult fillWorkbook(lxw_workbook* book, std::span<const SheetPart> parts) {
    FillResult result;
    const std::optional<Formats> formats = addFormats(book);
    if (!formats) {
        return stopped(LXW_ERROR_MEMORY_MALLOC_FAILED);
    }
    std::vector<std::string> wishes;
    std::vector<bool> keepsName;
    for (const SheetPart& part : parts) {
        wishes.push_back(part.sheet->name);
        keepsName.push_back(part.sheet->keepsName);
    }
    const std::vector<std::string> names = uniqueSheetNames(wishes, keepsName);
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const SheetPart& part = parts[index];
        const Sheet& sheet = *part.sheet;
        lxw_worksheet* worksheet = workbook_add_worksheet(book, names[index].c_str());
        if (worksheet == nullptr) {
            return stopped(LXW_ERROR_MEMORY_MALLOC_FAILED);
        }
        SheetWriter writer(worksheet, *formats, sheet.header.size());
        if (const lxw_error error = writer.header(sheet.header)) {
            return stopped(error);
        }
        for (std::size_t row = 0; row < part.rows; ++row) {
            if (row % INTERRUPT_CHECK_ROWS == 0 && interruptRequested()) {
                return {.error = LXW_NO_ERROR,
                        .interrupted = true,
                        .tooLarge = false,
                        .rowsPerSheet = {}};
            }
            const Row cells = sheet.rows.make(part.first + row);
            if (cells.size() > MAX_SHEET_COLUMNS) {
                return {.error = LXW_NO_ERROR,
                        .interrupted = false,
                        .tooLarge = true,
                        .rowsPerSheet = {}};
            }
            if (const lxw_error error = writer.row(row + 1, cells)) {
                return stopped(error);
            }
        }
        if (const lxw_error error = writer.finish(part.rows)) {
            return stopped(error);
        }
        result.rowsPerSheet.push_back(writer.rowsWithCells());
    }
    return result;
}

} // namespace

WorkbookOutcome writeWorkbook(std::string_view path, const Workbook& workbook, bool replaceExisting,
                              std::size_t rowsPerSheet) {
    if (!headersFitInSheets(workbook) || rowsPerSheet == 0) {
        return outcome(WorkbookResult::TooLarge);
    }
    const std::vector<SheetPart> parts = sheetParts(workbook, rowsPerSheet);
    ScratchDirectory scratch;
    if (const auto failure = scratch.create()) {
        return failed(*failure);
    }
    std::string scratchFile = scratch.path();
    scratchFile += WORKBOOK_FILE_NAME;
    std::string libraryTemporaries = scratch.path(); // its own temporary files go there too
    // Each row goes to its sheet's temporary file as it is written (rows are written in order),
    // rather than every cell being kept until the end: a third less memory for the listing's
    // workbooks, in the same time. Texts are then inline strings, not shared ones: the file is a
    // little larger. That keeps a file open for each sheet until the end: where the limit of
    // open files, raised as far as it goes, leaves no room for them, the cells are kept instead
    // and the library opens its files one at a time.
    const OpenFilesRoom room(parts.size());
    lxw_workbook_options options{.constant_memory =
                                     static_cast<std::uint8_t>(room.met() ? LXW_TRUE : LXW_FALSE),
                                 .tmpdir = libraryTemporaries.data(),
                                 .use_zip64 = LXW_FALSE};
    forgetTemporaryFileError();
    FillResult filled;
    {
        const QuietStandardError quiet; // while it works, its own lines would say why
        OpenWorkbook book(workbook_new_opt(scratchFile.c_str(), &options));
        if (!book) {
            return libraryFailure(LXW_ERROR_MEMORY_MALLOC_FAILED, 0);
        }
        filled = fillWorkbook(book.get(), parts);
        if (filled.interrupted) {
            return interrupted();
        }
        if (filled.tooLarge) {
            return outcome(WorkbookResult::TooLarge);
        }
        if (filled.error != LXW_NO_ERROR) {
            return libraryFailure(filled.error, 0);
        }
        errno = 0;
        const lxw_error closed = workbook_close(book.release());
        const int closeErrno = errno;
        if (interruptRequested()) {
            return interrupted(); // whatever the interrupted call made of it
        }
        if (closed != LXW_NO_ERROR) {
            return libraryFailure(closed, closeErrno);
        }
    }
    // Read back a piece at a time, to be checked and then copied to its place: the file is never
    // held whole.
    ScratchFile file;
    if (const auto failure = file.open(scratchFile)) {
        return failed(*failure);
    }
    std::optional<Failure> readFailure;
    const ReadAt readAt = [&file, &readFailure](std::uint64_t offset,
                                                std::span<std::uint8_t> bytes) {
        readFailure = file.readAt(offset, bytes);
        return !readFailure;
    };
    if (!isWholeWorkbook(file.size(), readAt, filled.rowsPerSheet)) {
        return readFailure ? failed(*readFailure) : libraryFailure(LXW_ERROR_CREATING_TMPFILE, EIO);
    }
    WholeFileWriter target;
    const WholeFileOutcome opened = target.open(path, replaceExisting, standardOutputFile());
    switch (opened.result) {
    case WholeFileResult::Written:
        break;
    case WholeFileResult::NameTaken:
        return outcome(WorkbookResult::NameTaken);
    case WholeFileResult::IsProtected:
        return outcome(WorkbookResult::StandardOutput);
    case WholeFileResult::Failed:
        return failed(opened.failure);
    }
    std::vector<std::uint8_t> piece(COPIED_PIECE_BYTES);
    for (std::uint64_t offset = 0; offset < file.size(); offset += piece.size()) {
        const auto bytes =
            std::span(piece).first(std::min<std::uint64_t>(piece.size(), file.size() - offset));
        if (const auto failure = file.readAt(offset, bytes)) {
            return failed(*failure);
        }
        if (const auto failure = target.write(bytes)) {
            return failed(*failure);
        }
    }
    const WholeFileOutcome written = target.finish();
    switch (written.result) {
    case WholeFileResult::Written:
        return outcome(WorkbookResult::Written);
    case WholeFileResult::NameTaken:
        return outcome(WorkbookResult::NameTaken);
    case WholeFileResult::IsProtected:
        return outcome(WorkbookResult::StandardOutput);
    case WholeFileResult::Failed:
        break;
    }
    return failed(written.failure);
}

} // namespace vrellix::spreadsheet
