// The table's layout on its own: widths, paths shortened in the middle, columns dropped in the
// order of the narrowing, lines cut at the terminal's width, and nothing of it on a pipe.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "console/coloured_text.hpp"
#include "records/table_layout.hpp"
#include "text/display_width.hpp"

namespace vrellix::records {
namespace {

// A widest of 0 marks a column with no bound of its own: the path takes what room is left, and the
// error text follows it. Two spaces part the columns, so the path starts after 8 + 2 + 10 + 2 + 6
// + 2 = 30.
constexpr LayoutColumn COLUMNS[] = {
    {.name = "time", .heading = "TIME", .widest = 8},
    {.name = "opponent", .heading = "OPPONENT", .widest = 10},
    {.name = "colour", .heading = "COLOUR", .widest = 6},
    {.name = "file", .heading = "FILE", .widest = 0},
    {.name = "error", .heading = "", .widest = 0},
};

// 30 columns before the path, whose 27 make 57.
const std::vector<std::string> RACE = {"00:35.80", "Helen", "red", "races/2024/winter/final.rpl",
                                       ""};
// The problem text takes 22 columns, so with its gap this row needs 57 + 2 + 22 = 81 to be shown
// whole.
const std::vector<std::string> CUT_SHORT = {"failed", "Helen", "red", "races/2024/winter/final.rpl",
                                            "(error 100: cut short)"};

// The expected header and line leave out the newline, which the test adds. The cells are pointed
// to, not owned, and there is one for each entry of COLUMNS, dropped columns included.
struct LayoutCase {
    std::string_view name;
    std::size_t width; // 0: a pipe
    const std::vector<std::string>* cells;
    std::string_view header;
    std::string_view line;
};

// The path keeps at least 12 columns while other columns can still go. Width 42 is the last with
// all of them (30 + 12); at 41 the opponent and its gap give back 12, so the path gets 41 - 18 =
// 23. At 29 the colour goes too, leaving 19. The problem text does not count in this choice: at 60
// no column goes, the path shrinks to 12 and the 16 columns left hold 15 of the text and the
// ellipsis.
const LayoutCase LAYOUT_CASES[] = {
    {"a pipe: nothing shortened", 0, &CUT_SHORT, "TIME      OPPONENT    COLOUR  FILE",
     "failed    Helen       red     races/2024/winter/final.rpl  (error 100: cut short)"},
    {"room to spare", 200, &RACE, "TIME      OPPONENT    COLOUR  FILE",
     "00:35.80  Helen       red     races/2024/winter/final.rpl"},
    {"exactly as wide", 57, &RACE, "TIME      OPPONENT    COLOUR  FILE",
     "00:35.80  Helen       red     races/2024/winter/final.rpl"},
    {"the path loses its middle", 50, &RACE, "TIME      OPPONENT    COLOUR  FILE",
     "00:35.80  Helen       red     races/202\u2026/final.rpl"},
    {"the path at its shortest", 42, &RACE, "TIME      OPPONENT    COLOUR  FILE",
     "00:35.80  Helen       red     races\u2026al.rpl"},
    {"then the opponent goes", 41, &RACE, "TIME      COLOUR  FILE",
     "00:35.80  red     races/2024/\u2026r/final.rpl"},
    {"then the colour", 29, &RACE, "TIME      FILE", "00:35.80  races/202\u2026final.rpl"},
    {"then the line is cut", 20, &RACE, "TIME      FILE", "00:35.80  races/202\u2026"},
    {"the header is cut too", 12, &RACE, "TIME      F\u2026", "00:35.80  r\u2026"},
    {"a problem after the path: the path shortened first", 70, &CUT_SHORT,
     "TIME      OPPONENT    COLOUR  FILE",
     "failed    Helen       red     races/2\u2026inal.rpl  (error 100: cut short)"},
    {"then the problem cut", 60, &CUT_SHORT, "TIME      OPPONENT    COLOUR  FILE",
     "failed    Helen       red     races\u2026al.rpl  (error 100: cut\u2026"},
};

TEST(TableLayout, WidthsShorteningDroppingAndCutting) {
    for (const LayoutCase& row : LAYOUT_CASES) {
        const TableLayout layout(COLUMNS, TERMINAL_NARROWING, row.width);
        std::vector<TableCell> cells;
        // The layout picks its columns before it sees a row, and line() takes cells for the kept
        // ones alone, in that order. Passing all five after a drop would put texts under the wrong
        // headings.
        for (const std::size_t i : layout.kept()) {
            cells.push_back({.text = row.cells->at(i)});
        }
        EXPECT_EQ(layout.header(), std::string(row.header) + "\n") << row.name;
        EXPECT_EQ(layout.line(cells), std::string(row.line) + "\n") << row.name;
        // Width 0 sets no limit. Elsewhere this checks the expected text itself, in columns and
        // not bytes, as the ellipsis is three bytes but one column.
        if (row.width > 0) {
            EXPECT_LE(displayWidth(row.line), row.width) << row.name;
        }
    }
}

TEST(TableLayout, PathsOfWideCharactersAndMarks) {
    constexpr LayoutColumn PATH_ONLY[] = {{.name = "file", .heading = "FILE", .widest = 0}};
    const struct {
        std::size_t width;
        std::string_view path;
        std::string_view shown;
    } rows[] = {
        // 22 columns: the start and the end at whole characters, never half of one.
        {0, "\u6771\u4EAC/\u30E9\u30A6\u30F3\u30C9/\u6C7A\u52DD.rpl",
         "\u6771\u4EAC/\u30E9\u30A6\u30F3\u30C9/\u6C7A\u52DD.rpl"},
        {12, "\u6771\u4EAC/\u30E9\u30A6\u30F3\u30C9/\u6C7A\u52DD.rpl",
         "\u6771\u4EAC/\u2026\u52DD.rpl"},
        {13, "\u6771\u4EAC/\u30E9\u30A6\u30F3\u30C9/\u6C7A\u52DD.rpl",
         "\u6771\u4EAC/\u2026\u52DD.rpl"}, // a column left free rather than half a character
        {22, "\u6771\u4EAC/\u30E9\u30A6\u30F3\u30C9/\u6C7A\u52DD.rpl",
         "\u6771\u4EAC/\u30E9\u30A6\u30F3\u30C9/\u6C7A\u52DD.rpl"},
        // A combining mark takes no column, and stays with its letter or goes with it.
        {12, "Andre\u0301/season/finals/best.rpl", "Andre\u0301\u2026st.rpl"},
        {12, "season/finals/Rene\u0301/a.rpl", "seaso\u2026/a.rpl"},
    };
    for (const auto& row : rows) {
        const TableLayout layout(PATH_ONLY, TERMINAL_NARROWING, row.width);
        const std::string line =
            layout.line(std::vector<TableCell>{{.text = std::string(row.path)}});
        EXPECT_EQ(line, std::string(row.shown) + "\n") << row.width << " " << row.path;
        if (row.width > 0) {
            EXPECT_LE(displayWidth(row.shown), row.width) << row.shown;
        }
    }
}

// At width 30 the time and its gap take 10, which leaves the path 20. The second column then
// starts at 22 in the header and in each line, however short the path.
TEST(TableLayout, AnUnboundColumnBeforeOthersGetsTheirRoomAndTheyLineUp) {
    constexpr LayoutColumn FILE_FIRST[] = {{.name = "file", .heading = "FILE", .widest = 0},
                                           {.name = "time", .heading = "TIME", .widest = 8}};
    const std::vector<TableCell> cells = {{.text = "races/2024/winter/final.rpl"},
                                          {.text = "00:35.80"}};
    const TableLayout terminal(FILE_FIRST, TERMINAL_NARROWING, 30);
    EXPECT_EQ(terminal.header(), "FILE                  TIME\n");
    EXPECT_EQ(terminal.line(cells), "races/202\u2026/final.rpl  00:35.80\n");
    const std::vector<TableCell> shortPath = {{.text = "a.rpl"}, {.text = "00:35.80"}};
    EXPECT_EQ(terminal.line(shortPath), "a.rpl                 00:35.80\n");
    // On a pipe there is no width to give it: the path is whole and the line goes on.
    const TableLayout pipe(FILE_FIRST, TERMINAL_NARROWING, 0);
    EXPECT_EQ(pipe.header(), "FILE  TIME\n");
    EXPECT_EQ(pipe.line(cells), "races/2024/winter/final.rpl  00:35.80\n");
}

TEST(TableLayout, EmptyCellsAtTheEndLeaveNoSpaces) {
    // The gap before "red" is 14 spaces: 2 after the time, 10 for the empty opponent and 2 more.
    // Padding is written only when a later cell has text, so a row of empty cells is a bare
    // newline.
    const TableLayout layout(COLUMNS, TERMINAL_NARROWING, 0);
    const std::vector<TableCell> cells = {{.text = "00:35.80"}, {}, {.text = "red"}, {}, {}};
    EXPECT_EQ(layout.line(cells), "00:35.80              red\n");
    EXPECT_EQ(layout.line(std::vector<TableCell>(5)), "\n");
}

// An escape sequence left open at the cut would colour whatever the terminal prints next, so the
// colour has to end before the ellipsis. Padding stays outside the colour as well.
TEST(TableLayout, ColoursAreClosedWhereALineIsCut) {
    constexpr int RED = 12;
    const TableLayout layout(COLUMNS, TERMINAL_NARROWING, 60);
    std::vector<TableCell> cells;
    cells.reserve(CUT_SHORT.size());
    for (const std::string& text : CUT_SHORT) {
        // The coloured stretch covers the whole text, so for the problem it reaches past the cut
        // and has to be shortened with it, from 22 to 15.
        cells.push_back(
            {.text = text, .colour = RED, .colouredFrom = 0, .colouredTo = text.size()});
    }
    cells.at(1) = {.text = "Helen"};
    cells.at(3) = {.text = CUT_SHORT.at(3)};
    EXPECT_EQ(layout.line(cells), colouredText("failed", RED) + "    Helen       " +
                                      colouredText("red", RED) + "     races\u2026al.rpl  " +
                                      colouredText("(error 100: cut", RED) + "\u2026\n");
    // A stretch of a cell: the sample before a colour's name.
    cells.at(2) = {.text = "\u2588 red", .colour = RED, .colouredFrom = 0, .colouredTo = 3};
    EXPECT_EQ(layout.line(cells), colouredText("failed", RED) + "    Helen       " +
                                      colouredText("\u2588", RED) + " red   races\u2026al.rpl  " +
                                      colouredText("(error 100: cut", RED) + "\u2026\n");
}

} // namespace
} // namespace vrellix::records
