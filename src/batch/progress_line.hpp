// The listing's progress line on a terminal's standard error ("3120/10000 replays"), shown once
// a run has lasted a while, redrawn in place at most once an interval and only when its text
// changes, never blanked but before other output on that terminal and at the end. Makes the
// text only; the caller writes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vrellix::batch {

class ProgressLine {
public:
    ProgressLine(bool shown, std::chrono::milliseconds delay, std::chrono::milliseconds interval);

    // The text that redraws the line for done of total (total once it is known), or "" when
    // nothing is to be drawn now.
    std::string update(std::uint64_t done, std::optional<std::uint64_t> total);

    // The text that blanks the line, before any other output on the terminal and at the end;
    // "" when none is drawn.
    std::string erase();

private:
    bool shown_;
    std::chrono::milliseconds delay_;
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point drawnAt_{};
    std::string drawn_;     // the text on the terminal, "" when none is
    std::size_t width_ = 0; // the columns it takes, over what a longer one drew before
};

} // namespace vrellix::batch
