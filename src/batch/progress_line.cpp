// The listing's progress line: the text of each redraw. See progress_line.hpp.
#include "batch/progress_line.hpp"

#include <algorithm>

namespace vrellix::batch {

ProgressLine::ProgressLine(bool shown, std::chrono::milliseconds delay,
                           std::chrono::milliseconds interval)
    : shown_(shown), delay_(delay), interval_(interval), start_(std::chrono::steady_clock::now()) {}

std::string ProgressLine::update(std::uint64_t done, std::optional<std::uint64_t> total) {
    if (!shown_) {
        return {};
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < delay_ || now - drawnAt_ < interval_) {
        return {};
    }
    std::string text = std::to_string(done);
    if (total) {
        text.push_back('/');
        text += std::to_string(*total);
    }
    text += " replays";
    // Returns before drawnAt_ is set, so unchanged text does not put off the next change by
    // another interval.
    if (text == drawn_) {
        return {};
    }
    drawnAt_ = now;
    // Kept without the padding, or the comparison above would fail after a shorter line.
    drawn_ = text;
    const std::size_t width = text.size();
    // With width_ 13, a 9-column text gets 4 spaces; width_ stays 13 until erase.
    text.append(width_ > width ? width_ - width : 0, ' '); // over what a longer line left
    width_ = std::max(width_, width);
    std::string line(1, '\r');
    line.append(text).push_back('\r');
    return line;
}

std::string ProgressLine::erase() {
    if (width_ == 0) {
        return {};
    }
    // Two more than width_ for the carriage returns at both ends: 13 columns take 15 characters.
    std::string blank(width_ + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    width_ = 0;
    // Lets update draw the same text again, though still only once interval_ has passed since
    // drawnAt_.
    drawn_.clear();
    return blank;
}

} // namespace vrellix::batch
