// The built-in tables of the game and their lookups. Every lookup checks its range before it
// indexes: a value the game never writes is shown as what it is, "Unknown (N)".
#include "gamedata/reference_tables.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "console/palette.hpp"

namespace vrellix {
namespace {

// Turns identifiers and small stored numbers into display names and palette colours. lookupCar
// gives a car number counted from 1, or 0 for no match, and the name and colour lookups take that
// number. A colour byte passes through two tables: the car's row turns it into a colour-table
// number, whose row holds the name and the palette colour. The longest-name functions measure the
// same tables together with the fallback texts, so a column sized by them fits either. All tables
// are constants, so no lookup depends on an earlier one.
constexpr std::size_t COLOUR_BYTES = 7;

struct Car {
    std::string_view id;
    std::string_view name;
    std::array<std::uint8_t, COLOUR_BYTES> colours; // colour-table number for colour bytes 0-6
};

// A row's position plus one is its car number, so reordering rows renumbers the cars. Each colours
// entry must be a valid index into COLOURS, or at() throws. For car 2, COUN, colour byte 1 selects
// entry 10, "Ferrari red".
constexpr std::array<Car, 11> CARS = {{
    {.id = "PMIN", .name = "Porsche March Indy", .colours = {0, 6, 10, 2, 3, 4, 9}},
    {.id = "COUN", .name = "Lamborghini Countach", .colours = {0, 10, 2, 3, 4, 5, 6}},
    {.id = "FGTO", .name = "Ferrari GTO", .colours = {10, 0, 6, 2, 3, 4, 5}},
    {.id = "JAGU", .name = "Jaguar XJR9", .colours = {4, 8, 3, 1, 7, 6, 5}},
    {.id = "LANC", .name = "Lancia Delta HF", .colours = {2, 6, 3, 8, 10, 5, 4}},
    {.id = "LM02", .name = "Lamborghini LM-002", .colours = {1, 7, 4, 0, 8, 6, 3}},
    {.id = "P962", .name = "Porsche 962", .colours = {0, 10, 2, 3, 4, 5, 6}},
    {.id = "PC04", .name = "Porsche Carrera 4", .colours = {9, 0, 8, 3, 5, 7, 1}},
    {.id = "VETT", .name = "Corvette ZR1", .colours = {1, 3, 2, 7, 4, 6, 8}},
    {.id = "ANSX", .name = "Acura NSX", .colours = {0, 10, 2, 6, 3, 7, 8}},
    {.id = "AUDI", .name = "Audi Quattro", .colours = {3, 1, 8, 9, 4, 6, 0}},
}};

// Neither field follows from the other: "bottle green", for one, is drawn in palette::BROWN.
struct Colour {
    std::string_view name;
    int palette;
};

// The colours arrays in CARS refer to these rows by position, so a new colour belongs at the end.
constexpr std::array<Colour, 11> COLOURS = {{
    {.name = "blue", .palette = palette::BLUE},
    {.name = "dark red", .palette = palette::RED},
    {.name = "yellow", .palette = palette::YELLOW},
    {.name = "turquis", .palette = palette::CYAN},
    {.name = "green", .palette = palette::GREEN},
    {.name = "pink", .palette = palette::LIGHT_MAGENTA},
    {.name = "light grey", .palette = palette::LIGHT_GREY},
    {.name = "grey", .palette = palette::DARK_GREY},
    {.name = "bottle green", .palette = palette::BROWN},
    {.name = "dark violet", .palette = palette::MAGENTA},
    {.name = "Ferrari red", .palette = palette::LIGHT_RED},
}};

// Indexed directly by the gear byte: 0 is manual, 1 is auto.
constexpr std::array<std::string_view, 2> GEAR_MODES = {"manual", "auto"};

// Opponent bytes count from 1, so byte 1 is the first name here and 0 is none of them.
constexpr std::array<std::string_view, 6> OPPONENTS = {
    "Squeling Bernie Rubber", "Herr Otto Partz", "Smoking Joe Stallin",
    "Cherry Chassis",         "Helen Wheels",    "Skid Vicious",
};

std::string unknownValue(unsigned value) {
    return "Unknown (" + std::to_string(value) + ")";
}

// The longest name of a table's rows, or of the unknown value of the widest byte, which every
// lookup can show instead.
template <typename Rows, typename NameOf>
std::size_t longestName(const Rows& rows, NameOf nameOf) {
    // Starting from "Unknown (255)" makes 13 the least result, even for a table of shorter names.
    std::size_t longest = unknownValue(UINT8_MAX).size();
    for (const auto& row : rows) {
        longest = std::max(longest, std::string_view(nameOf(row)).size());
    }
    return longest;
}

// The colour-table entry a car shows for a colour byte, or nullptr for an unknown car or byte.
const Colour* carColour(std::uint8_t colourByte, int carNumber) {
    // The car number is checked while still signed: for 0, the subtraction and cast below would
    // give a huge index.
    if (carNumber < 1 || carNumber > static_cast<int>(CARS.size()) || colourByte >= COLOUR_BYTES) {
        return nullptr;
    }
    return &COLOURS.at(CARS.at(static_cast<std::size_t>(carNumber - 1)).colours.at(colourByte));
}

} // namespace

// The match is exact, including case and length.
int lookupCar(std::string_view identifier) {
    for (std::size_t i = 0; i < CARS.size(); ++i) {
        if (CARS[i].id == identifier) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

// The number alone decides; the identifier is used only in the text for a number outside the
// table.
std::string carName(int carNumber, std::string_view identifier) {
    if (carNumber < 1 || carNumber > static_cast<int>(CARS.size())) {
        return "Unknown car (" + std::string(identifier) + ")";
    }
    return std::string(CARS.at(static_cast<std::size_t>(carNumber - 1)).name);
}

std::string colourName(std::uint8_t colourByte, int carNumber) {
    const Colour* colour = carColour(colourByte, carNumber);
    return colour != nullptr ? std::string(colour->name) : unknownValue(colourByte);
}

// Light grey is also a real colour of some cars, so this result does not tell a fallback from a
// match; knownColour does.
int swatchColour(std::uint8_t colourByte, int carNumber) {
    const Colour* colour = carColour(colourByte, carNumber);
    return colour != nullptr ? colour->palette : palette::LIGHT_GREY;
}

std::string gearName(std::uint8_t gearByte) {
    return gearByte < GEAR_MODES.size() ? std::string(GEAR_MODES.at(gearByte))
                                        : unknownValue(gearByte);
}

std::string opponentName(std::uint8_t opponentByte) {
    if (opponentByte < 1 || opponentByte > OPPONENTS.size()) {
        return unknownValue(opponentByte);
    }
    return std::string(OPPONENTS.at(opponentByte - 1U));
}

// Shares carColour with colourName, so the two agree on which bytes are known.
bool knownColour(std::uint8_t colourByte, int carNumber) {
    return carColour(colourByte, carNumber) != nullptr;
}

bool knownGear(std::uint8_t gearByte) {
    return gearByte < GEAR_MODES.size();
}

bool knownOpponent(std::uint8_t opponentByte) {
    return opponentByte >= 1 && opponentByte <= OPPONENTS.size();
}

std::size_t longestCarName() {
    // Car 0 is never in the table, which forces the unknown text: 14 characters around an
    // identifier of CAR_ID_BYTES. A longer identifier would exceed this width.
    return std::max(longestName(CARS, [](const Car& car) { return car.name; }),
                    carName(0, std::string(CAR_ID_BYTES, 'X')).size());
}

std::size_t longestColourName() {
    // Gives 13 at present: "bottle green" has 12 characters, one fewer than "Unknown (255)".
    return longestName(COLOURS, [](const Colour& colour) { return colour.name; });
}

std::size_t longestGearName() {
    return longestName(GEAR_MODES, [](std::string_view name) { return name; });
}

std::size_t longestOpponentName() {
    // Here a table row wins: "Squeling Bernie Rubber" has 22 characters.
    return longestName(OPPONENTS, [](std::string_view name) { return name; });
}

} // namespace vrellix
