// The console window: banner, usage, report and result lines are drawn here, never on standard
// output. Text is code page 437 bytes, every one of them drawn as its glyph (7, 8, 10 and 13
// too, so that no text from a replay can ring, move the cursor or end a line); only endLine
// ends a line. Every call that can fail returns its Failure and draws nothing more: a failed
// write, or a keyboard interrupt pending at the next write. Ending the run on it is the
// caller's (app/checked_calls.hpp).
#pragma once

#include <optional>
#include <string_view>

#include "system/failure.hpp"

namespace vrellix::console {

[[nodiscard]] std::optional<Failure> openConsole();
[[nodiscard]] std::optional<Failure> writeText(std::string_view cp437Text);
[[nodiscard]] std::optional<Failure> endLine();
[[nodiscard]] std::optional<Failure> writeLine(std::string_view cp437Text);

// Sets the foreground to a number of the 16-colour PC palette; the background is kept.
[[nodiscard]] std::optional<Failure> setForeground(int paletteNumber);

// Back to the foreground the console had at start-up (the terminal's own on POSIX).
[[nodiscard]] std::optional<Failure> restoreForeground();

// Completes the output and restores the start-up colours.
[[nodiscard]] std::optional<Failure> closeConsole();

// The last output of a run that is ending early: draws finalText (plain ASCII), completes the
// output, restores the colours and closes, ignoring any further failure. Does nothing when the
// console is not open.
void finishConsole(std::string_view finalText) noexcept;

} // namespace vrellix::console
