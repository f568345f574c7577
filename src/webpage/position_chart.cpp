// The positions chart. Rounds run left to right at equal steps, positions top to bottom from 1
// to the lowest one drawn; a driver without a position after a round has a gap there. Each line
// takes one of ten classes of colour, its name at its last point, moved down when it would sit
// on the name before it. Coordinates are in a fixed view box that the page scales.
#include "webpage/position_chart.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "text/utf8.hpp"
#include "webpage/page_text.hpp"
#include "webpage/svg_parts.hpp"

namespace vrellix::webpage {
namespace {

constexpr double WIDTH = 480;
constexpr double PLOT_LEFT = 34;
constexpr double PLOT_RIGHT = 330;
constexpr double PLOT_TOP = 26;
constexpr double ROW_HEIGHT = 20;
constexpr double LEAST_PLOT_HEIGHT = 60;
constexpr double MOST_PLOT_HEIGHT = 320;
constexpr double LABEL_GAP = 8;
constexpr double LABEL_HEIGHT = 14;
constexpr std::size_t LINE_CLASSES = 10;
constexpr std::size_t LABEL_CHARACTERS = 22;
constexpr std::uint64_t LABELLED_POSITIONS = 12; // every position labelled up to this many

// The start of a name, at most LABEL_CHARACTERS characters, "…" after what was left off.
std::string shortLabel(std::string_view name) {
    std::size_t offset = 0;
    std::size_t characters = 0;
    while (offset < name.size() && characters < LABEL_CHARACTERS) {
        offset += decodeUtf8(name.substr(offset)).length;
        ++characters;
    }
    return offset < name.size() ? std::string(name.substr(0, offset)) + "\u2026"
                                : std::string(name);
}

std::string ordinal(std::uint64_t position) {
    const std::uint64_t lastTwo = position % 100;
    const std::uint64_t last = position % 10;
    const std::string_view suffix = lastTwo >= 11 && lastTwo <= 13 ? "th"
                                    : last == 1                    ? "st"
                                    : last == 2                    ? "nd"
                                    : last == 3                    ? "rd"
                                                                   : "th";
    return std::to_string(position) + std::string(suffix);
}

} // namespace

void appendPositionChart(std::string& out, const PositionChart& chart, std::string_view titleId) {
    std::uint64_t lowest = 1;
    for (const PositionLine& line : chart.lines) {
        for (const std::optional<std::uint64_t>& place : line.places) {
            lowest = std::max(lowest, place.value_or(1));
        }
    }
    const double plotHeight = std::clamp(static_cast<double>(lowest - 1) * ROW_HEIGHT,
                                         LEAST_PLOT_HEIGHT, MOST_PLOT_HEIGHT);
    const double plotBottom = PLOT_TOP + plotHeight;
    const double height = plotBottom + 40;
    const std::size_t rounds = chart.rounds.size();
    const auto x = [&](std::size_t round) {
        return rounds < 2 ? (PLOT_LEFT + PLOT_RIGHT) / 2
                          : PLOT_LEFT + (PLOT_RIGHT - PLOT_LEFT) * static_cast<double>(round) /
                                            static_cast<double>(rounds - 1);
    };
    const auto y = [&](std::uint64_t position) {
        return lowest < 2 ? PLOT_TOP
                          : PLOT_TOP + plotHeight * static_cast<double>(position - 1) /
                                           static_cast<double>(lowest - 1);
    };

    out += "<svg viewBox=\"0 0 ";
    appendSvgNumber(out, WIDTH);
    out += ' ';
    appendSvgNumber(out, height);
    out += "\" role=\"img\" aria-labelledby=\"";
    out += titleId;
    out += "\"><title id=\"";
    out += titleId;
    out += "\">Positions of the leading ";
    out += std::to_string(chart.lines.size());
    out += chart.lines.size() == 1 ? " driver" : " drivers";
    out += " after each of ";
    out += std::to_string(rounds);
    out += rounds == 1 ? " round" : " rounds";
    out += "</title>";

    // Position axis: every position when there are few, else the first and every fifth.
    out += "<line class=\"axis\" x1=\"";
    appendSvgNumber(out, PLOT_LEFT - 10);
    out += "\" y1=\"";
    appendSvgNumber(out, PLOT_TOP - 8);
    out += "\" x2=\"";
    appendSvgNumber(out, PLOT_LEFT - 10);
    out += "\" y2=\"";
    appendSvgNumber(out, plotBottom + 8);
    out += "\"/>";
    for (std::uint64_t position = 1; position <= lowest; ++position) {
        if (lowest <= LABELLED_POSITIONS || position == 1 || position % 5 == 0) {
            appendSvgText(out, PLOT_LEFT - 14, y(position) + 4, "end", std::to_string(position),
                          "");
        }
    }
    // Round axis: each round's number under it, its name in a tooltip.
    for (std::size_t round = 0; round < rounds; ++round) {
        out += "<line class=\"grid\" x1=\"";
        appendSvgNumber(out, x(round));
        out += "\" y1=\"";
        appendSvgNumber(out, PLOT_TOP - 8);
        out += "\" x2=\"";
        appendSvgNumber(out, x(round));
        out += "\" y2=\"";
        appendSvgNumber(out, plotBottom + 8);
        out += "\"/><text x=\"";
        appendSvgNumber(out, x(round));
        out += "\" y=\"";
        appendSvgNumber(out, plotBottom + 24);
        out += "\" text-anchor=\"middle\"><title>";
        appendElementText(out, chart.rounds[round]);
        out += "</title>";
        out += std::to_string(round + 1);
        out += "</text>";
    }
    appendSvgText(out, (PLOT_LEFT + PLOT_RIGHT) / 2, height - 2, "middle", "round", "");

    // A line a driver, its points with what they mean as tooltips, its name at its end.
    std::vector<double> labelsAt;
    for (std::size_t index = 0; index < chart.lines.size(); ++index) {
        const PositionLine& line = chart.lines[index];
        std::string lineClass(1, 'p');
        lineClass += std::to_string(index % LINE_CLASSES);
        std::string path;
        bool drawing = false;
        std::optional<std::size_t> last;
        for (std::size_t round = 0; round < line.places.size() && round < rounds; ++round) {
            if (!line.places[round]) {
                drawing = false;
                continue;
            }
            path += drawing ? " L" : (path.empty() ? "M" : " M");
            appendSvgNumber(path, x(round));
            path += ' ';
            appendSvgNumber(path, y(*line.places[round]));
            drawing = true;
            last = round;
        }
        out += "<g class=\"pos ";
        out += lineClass;
        out += "\"><path d=\"";
        out += path;
        out += "\"/>";
        for (std::size_t round = 0; round < line.places.size() && round < rounds; ++round) {
            if (!line.places[round]) {
                continue;
            }
            out += "<circle cx=\"";
            appendSvgNumber(out, x(round));
            out += "\" cy=\"";
            appendSvgNumber(out, y(*line.places[round]));
            out += "\" r=\"3\"><title>";
            appendElementText(out, line.label);
            out += ": ";
            out += ordinal(*line.places[round]);
            out += " after ";
            appendElementText(out, chart.rounds[round]);
            out += "</title></circle>";
        }
        if (last) {
            double labelY = y(*line.places[*last]) + 4;
            for (bool moved = true; moved;) { // below any name already there
                moved = false;
                for (const double taken : labelsAt) {
                    if (labelY > taken - LABEL_HEIGHT && labelY < taken + LABEL_HEIGHT) {
                        labelY = taken + LABEL_HEIGHT;
                        moved = true;
                    }
                }
            }
            labelsAt.push_back(labelY);
            appendSvgText(out, x(*last) + LABEL_GAP, labelY, "start", shortLabel(line.label),
                          "label");
        }
        out += "</g>";
    }
    out += "</svg>";
}

} // namespace vrellix::webpage
