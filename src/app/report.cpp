// Banner, usage text and the summary report, line by line.
#include "app/report.hpp"

#include <string>
#include <string_view>

#include "app/checked_calls.hpp"
#include "gamedata/reference_tables.hpp"

namespace vrellix {
namespace {

constexpr std::string_view VERSION = VRELLIX_VERSION; // the project version, set by the build
constexpr std::string_view DIVIDER = "----------------------------";

void printLabelled(std::string_view label, std::string_view value) {
    writeText(label);
    writeLine(value);
}

void printDivider() {
    endLine();
    writeLine(DIVIDER);
    endLine();
}

// Gear mode and colour with its sample, for the player or the opponent.
void printCarDetails(int carNumber, std::uint8_t gearByte, std::uint8_t colourByte) {
    // Labels here and in printReport are padded to 20 characters, so the values line up in one
    // column; a new label needs the same width.
    printLabelled("Gear shifting mode: ", gearName(gearByte));
    // This line is built from pieces with writeText because the colour sample still follows the
    // name; printSwatch then ends the line.
    writeText("Car colour        : ");
    writeText(colourName(colourByte, carNumber));
    printSwatch(swatchColour(colourByte, carNumber));
}

} // namespace

void printBanner() {
    writeText("Vrellix version ");
    writeLine(VERSION);
    endLine();
    writeLine("Shows what a racing replay holds and saves the track it was driven on.");
    endLine();
}

void printUsage() {
    constexpr std::string_view USAGE_LINES[] = {
        "Usage:",
        "VRELLIX filename [-t] [-tn]",
        "",
        "filename  Specifies the replay whose data will be displayed.",
        "",
        "-t        Extracts the track that is used in the replay",
        "-tn       Specifies a custom file name to save the track in",
        "          (requires -t).",
        "-o        Overwrite previously existing files.",
    };
    // The empty entries come out as blank lines.
    for (const std::string_view line : USAGE_LINES) {
        writeLine(line);
    }
}

void printSwatch(int paletteColour) {
    // Byte 0xDB is the full block in code page 437, the encoding writeText takes. The leading
    // space separates the sample from the colour name before it.
    constexpr std::string_view FULL_BLOCKS = " \xDB\xDB\xDB";
    setForeground(paletteColour);
    writeText(FULL_BLOCKS);
    endLine();
    // Without this, the text drawn after the sample would keep the car's colour.
    restoreForeground();
}

void printReport(const ReplayInfo& info) {
    printLabelled("Track name        : ", info.trackName);
    printLabelled("Time              : ", info.raceTime);
    printDivider();

    // The lookup result selects the name and the colours, while the replay's own car value is
    // passed to carName beside it.
    const int playerCar = lookupCar(info.playerCar);
    printLabelled("Player`s car      : ", carName(playerCar, info.playerCar));
    printCarDetails(playerCar, info.playerGear, info.playerColour);
    printDivider();

    // An opponent value of 0 means the player drove alone; the opponent's car, gear and colour are
    // then not looked at.
    if (info.opponent == 0) {
        writeLine("No opponent!");
    } else {
        const int opponentCar = lookupCar(info.opponentCar);
        printLabelled("Opponent          : ", opponentName(info.opponent));
        printLabelled("Opponent`s car    : ", carName(opponentCar, info.opponentCar));
        printCarDetails(opponentCar, info.opponentGear, info.opponentColour);
    }
    // Both branches share this blank line, which sets the report off from a track message that may
    // follow.
    endLine();
}

} // namespace vrellix
