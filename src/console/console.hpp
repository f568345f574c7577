// The console window: banner, usage, report and result lines are drawn here, never on standard
// output. Text is code page 437 bytes, every one of them drawn as its glyph (7, 8, 10 and 13
// too, so that no text from a replay can ring, move the cursor or end a line); only endLine
// ends a line. Writes are checked: a failed write ends the run, and a pending keyboard
// interrupt ends it at the next write.
#pragma once

#include <string_view>

namespace vrellix {

void openConsole();
void writeText(std::string_view cp437Text);
void endLine();
void writeLine(std::string_view cp437Text);

// Sets the foreground to a number of the 16-colour PC palette; the background is kept.
void setForeground(int paletteNumber);

// Back to the foreground the console had at start-up (the terminal's own on POSIX).
void restoreForeground();

// Completes the output and restores the start-up colours; checked.
void closeConsole();

// The last output of a run that is ending early: draws finalText (plain ASCII), completes the
// output, restores the colours and closes, ignoring any further failure. Does nothing when the
// console is not open.
void finishConsole(std::string_view finalText) noexcept;

} // namespace vrellix
