// The histogram of a board's finished times. The axis runs between round times that hold
// every time, at least five seconds wide, so that one entry is a bar among labelled seconds;
// the bins are round parts of the tick step, at most 40 of them, so that 500 entries are a
// shape and not a smear. Coordinates are in a fixed view box that the page scales.
#include "webpage/time_chart.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "replay/race_time.hpp"
#include "webpage/svg_parts.hpp"

namespace vrellix::webpage {
namespace {

constexpr double WIDTH = 480;
constexpr double HEIGHT = 172;
constexpr double PLOT_LEFT = 44;
constexpr double PLOT_RIGHT = 452;
constexpr double PLOT_TOP = 30;
constexpr double PLOT_BOTTOM = 128;
constexpr double TICK_LENGTH = 4;

constexpr unsigned MIN_SPAN = 500; // hundredths: five seconds
constexpr unsigned MAX_TICK_STEPS = 6;
constexpr unsigned MAX_BINS = 40;
constexpr unsigned HUNDREDTHS_A_SECOND = 100;

// Round steps of a time axis, in hundredths: parts of a second, seconds, minutes.
constexpr std::array<unsigned, 20> ROUND_STEPS = {
    1,    2,    5,    10,    20,    50,    100,    200,    500,    1000,
    1500, 3000, 6000, 12000, 30000, 60000, 120000, 300000, 600000, 1200000,
};

struct Axis {
    unsigned start = 0;
    unsigned end = 0; // past the last time
    unsigned tickStep = 0;
    unsigned binWidth = 0;
};

unsigned roundUp(unsigned value, unsigned step) {
    return (value + step - 1) / step * step;
}

Axis axisFor(unsigned fastest, unsigned slowest) {
    const unsigned span = std::max(slowest - fastest, MIN_SPAN);
    Axis axis;
    axis.tickStep = ROUND_STEPS.back();
    for (const unsigned step : ROUND_STEPS) {
        if (span <= step * MAX_TICK_STEPS) {
            axis.tickStep = step;
            break;
        }
    }
    // A narrow field sits in the middle of its widened axis, which starts no earlier than 0.
    const unsigned middle = fastest + (slowest - fastest) / 2;
    const unsigned from =
        slowest - fastest < MIN_SPAN ? (middle > span / 2 ? middle - span / 2 : 0) : fastest;
    axis.start = std::min(from, fastest) / axis.tickStep * axis.tickStep;
    axis.end = roundUp(std::max(slowest + 1, axis.start + span), axis.tickStep);
    axis.binWidth = axis.tickStep;
    for (const unsigned width : ROUND_STEPS) {
        if (axis.tickStep % width == 0 && (axis.end - axis.start) / width <= MAX_BINS) {
            axis.binWidth = width;
            break;
        }
    }
    return axis;
}

// "1:05" on whole seconds, "1:05.50" on finer steps.
std::string axisLabel(unsigned hundredths, unsigned step) {
    const unsigned minutes = hundredths / (60 * HUNDREDTHS_A_SECOND);
    const unsigned seconds = hundredths / HUNDREDTHS_A_SECOND % 60;
    std::string label =
        std::to_string(minutes) + ":" + (seconds < 10 ? "0" : "") + std::to_string(seconds);
    if (step % HUNDREDTHS_A_SECOND != 0) {
        const unsigned parts = hundredths % HUNDREDTHS_A_SECOND;
        label += std::string(parts < 10 ? ".0" : ".") + std::to_string(parts);
    }
    return label;
}

// Each time is a board's entry: a driver's best (or, without drivers, a replay of its own).
std::string drivers(unsigned count) {
    return std::to_string(count) + (count == 1 ? " driver" : " drivers");
}

class Plot {
public:
    explicit Plot(const Axis& axis) : axis_(axis) {}

    double x(unsigned hundredths) const {
        return PLOT_LEFT + (PLOT_RIGHT - PLOT_LEFT) *
                               static_cast<double>(hundredths - axis_.start) /
                               static_cast<double>(axis_.end - axis_.start);
    }
    static double y(unsigned count, unsigned most) {
        return PLOT_BOTTOM -
               (PLOT_BOTTOM - PLOT_TOP) * static_cast<double>(count) / static_cast<double>(most);
    }

private:
    Axis axis_;
};

void appendLine(std::string& out, double x1, double y1, double x2, double y2,
                std::string_view className) {
    out += "<line class=\"";
    out += className;
    out += "\" x1=\"";
    appendSvgNumber(out, x1);
    out += "\" y1=\"";
    appendSvgNumber(out, y1);
    out += "\" x2=\"";
    appendSvgNumber(out, x2);
    out += "\" y2=\"";
    appendSvgNumber(out, y2);
    out += "\"/>";
}

} // namespace

void appendTimeChart(std::string& out, std::span<const unsigned> times, std::string_view titleId) {
    const auto [fastestAt, slowestAt] = std::minmax_element(times.begin(), times.end());
    const unsigned fastest = *fastestAt;
    const unsigned slowest = *slowestAt;
    const Axis axis = axisFor(fastest, slowest);
    const Plot plot(axis);

    std::vector<unsigned> bins((axis.end - axis.start + axis.binWidth - 1) / axis.binWidth, 0);
    for (const unsigned time : times) {
        ++bins.at((time - axis.start) / axis.binWidth);
    }
    const unsigned most = *std::max_element(bins.begin(), bins.end());

    const std::string best = formatHundredths(fastest);
    out += "<svg viewBox=\"0 0 ";
    appendSvgNumber(out, WIDTH);
    out += ' ';
    appendSvgNumber(out, HEIGHT);
    out += "\" role=\"img\" aria-labelledby=\"";
    out += titleId;
    out += "\"><title id=\"";
    out += titleId;
    out += "\">Finished times: " + drivers(static_cast<unsigned>(times.size())) + " from " + best +
           " to " + formatHundredths(slowest) + ", the best " + best + "</title>";

    // Bars, each with its range and count as a tooltip.
    for (std::size_t bin = 0; bin < bins.size(); ++bin) {
        if (bins[bin] == 0) {
            continue;
        }
        const unsigned from = axis.start + static_cast<unsigned>(bin) * axis.binWidth;
        const unsigned to = from + axis.binWidth - 1;
        const double left = plot.x(from);
        const double width = plot.x(from + axis.binWidth) - left;
        const double gap = width > 3 ? 1 : 0;
        const double top = Plot::y(bins[bin], most);
        out += "<rect class=\"bar\" x=\"";
        appendSvgNumber(out, left + gap / 2);
        out += "\" y=\"";
        appendSvgNumber(out, top);
        out += "\" width=\"";
        appendSvgNumber(out, std::max(width - gap, 1.0));
        out += "\" height=\"";
        appendSvgNumber(out, PLOT_BOTTOM - top);
        out += "\"><title>" + formatHundredths(from) +
               (to != from ? " to " + formatHundredths(to) : std::string()) + ": " +
               drivers(bins[bin]) + "</title></rect>";
    }

    // The time axis: a tick and a label on every round step.
    appendLine(out, PLOT_LEFT, PLOT_BOTTOM, PLOT_RIGHT, PLOT_BOTTOM, "axis");
    for (unsigned tick = axis.start; tick <= axis.end; tick += axis.tickStep) {
        const double at = plot.x(tick);
        appendLine(out, at, PLOT_BOTTOM, at, PLOT_BOTTOM + TICK_LENGTH, "axis");
        appendSvgText(out, at, PLOT_BOTTOM + 17, "middle", axisLabel(tick, axis.tickStep));
    }
    appendSvgText(out, (PLOT_LEFT + PLOT_RIGHT) / 2, HEIGHT - 6, "middle",
                  "time (minutes:seconds)");

    // The count axis: none, the most, and half of it where that is a whole number between.
    appendLine(out, PLOT_LEFT, PLOT_TOP, PLOT_LEFT, PLOT_BOTTOM, "axis");
    std::vector<unsigned> counts = {0, most};
    if (most >= 4 && most % 2 == 0) {
        counts.push_back(most / 2);
    }
    for (const unsigned count : counts) {
        const double at = Plot::y(count, most);
        appendLine(out, PLOT_LEFT - TICK_LENGTH, at, PLOT_LEFT, at, "axis");
        appendSvgText(out, PLOT_LEFT - 7, at + 4, "end", std::to_string(count));
    }
    out += "<text transform=\"rotate(-90)\" x=\"";
    appendSvgNumber(out, -(PLOT_TOP + PLOT_BOTTOM) / 2);
    out += "\" y=\"15\" text-anchor=\"middle\">drivers</text>";

    // The best time: a line through its place and its time above, on the side with room.
    const double bestAt = plot.x(fastest);
    appendLine(out, bestAt, PLOT_TOP - 6, bestAt, PLOT_BOTTOM, "best");
    const bool leftHalf = bestAt < (PLOT_LEFT + PLOT_RIGHT) / 2;
    appendSvgText(out, leftHalf ? bestAt - 2 : bestAt + 2, PLOT_TOP - 12,
                  leftHalf ? "start" : "end", "best " + best, "best-label");
    out += "</svg>";
}

} // namespace vrellix::webpage
