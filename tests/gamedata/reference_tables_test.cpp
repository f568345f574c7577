// The reference tables: every car and colour row, and what a value outside the tables shows.
#include <string_view>

#include <gtest/gtest.h>

#include "gamedata/reference_tables.hpp"

namespace vrellix {
namespace {

// Checks the lookups from replay values to car, colour, gear and opponent names against tables of
// expected results. A car's identifier is first turned into a number by lookupCar, and that number
// then selects the car's name and, together with a colour byte, the colour's name and palette
// index. Number 0 stands for an unknown identifier, and values outside the tables come back inside
// an "Unknown" text.
struct CarCase {
    std::string_view id;
    int number;
    std::string_view name;
};

// The row with an embedded NUL gives its lengths explicitly, since a plain literal would stop at
// the NUL: 13 characters before the identifier, 4 of it and the closing bracket make 18.
constexpr CarCase CAR_CASES[] = {
    {"PMIN", 1, "Porsche March Indy"},
    {"COUN", 2, "Lamborghini Countach"},
    {"FGTO", 3, "Ferrari GTO"},
    {"JAGU", 4, "Jaguar XJR9"},
    {"LANC", 5, "Lancia Delta HF"},
    {"LM02", 6, "Lamborghini LM-002"},
    {"P962", 7, "Porsche 962"},
    {"PC04", 8, "Porsche Carrera 4"},
    {"VETT", 9, "Corvette ZR1"},
    {"ANSX", 10, "Acura NSX"},
    {"AUDI", 11, "Audi Quattro"},
    {"fgto", 0, "Unknown car (fgto)"}, // case matters
    {"XY12", 0, "Unknown car (XY12)"},
    {std::string_view("FGT\0", 4), 0, std::string_view("Unknown car (FGT\0)", 18)},
    {"FGTOX", 0, "Unknown car (FGTOX)"}, // whole texts are compared
};

TEST(ReferenceTables, CarsByIdentifier) {
    for (const CarCase& row : CAR_CASES) {
        EXPECT_EQ(lookupCar(row.id), row.number) << row.id;
        EXPECT_EQ(carName(lookupCar(row.id), row.id), row.name) << row.id;
    }
}

struct ColourCase {
    std::string_view car;
    std::uint8_t colourByte;
    std::string_view name;
    int palette;
};

// A byte means nothing without its car: 6 is dark red for PC04 but pink for JAGU. Palette 7 is
// also the real light grey, so only the name tells an unknown colour apart.
constexpr ColourCase COLOUR_CASES[] = {
    // Each row of the car table once, with each of the eleven colours.
    {"PMIN", 6, "dark violet", 5},
    {"COUN", 0, "blue", 1},
    {"FGTO", 0, "Ferrari red", 12},
    {"JAGU", 1, "bottle green", 6},
    {"LANC", 1, "light grey", 7},
    {"LM02", 2, "green", 2},
    {"P962", 2, "yellow", 14},
    {"PC04", 6, "dark red", 4},
    {"VETT", 1, "turquis", 3},
    {"ANSX", 5, "grey", 8},
    {"AUDI", 3, "dark violet", 5},
    {"JAGU", 6, "pink", 13},
    {"AUDI", 6, "blue", 1},
    // Outside the tables: the value as it is, and a light grey sample.
    {"FGTO", 7, "Unknown (7)", 7},
    {"FGTO", 255, "Unknown (255)", 7},
    {"XY12", 5, "Unknown (5)", 7},
    {"XY12", 0, "Unknown (0)", 7},
};

TEST(ReferenceTables, ColoursByCarAndByte) {
    for (const ColourCase& row : COLOUR_CASES) {
        const int car = lookupCar(row.car);
        // The unary plus promotes the byte to int, so a failure prints a number and not a
        // character.
        EXPECT_EQ(colourName(row.colourByte, car), row.name) << row.car << " " << +row.colourByte;
        EXPECT_EQ(swatchColour(row.colourByte, car), row.palette)
            << row.car << " " << +row.colourByte;
    }
}

TEST(ReferenceTables, GearModesAndOpponents) {
    EXPECT_EQ(gearName(0), "manual");
    EXPECT_EQ(gearName(1), "auto");
    EXPECT_EQ(gearName(2), "Unknown (2)");
    EXPECT_EQ(gearName(200), "Unknown (200)");

    // The index is the opponent's number; 0 and 7 lie just outside the named range 1 to 6.
    constexpr std::string_view OPPONENT_NAMES[] = {
        "Unknown (0)",    "Squeling Bernie Rubber", "Herr Otto Partz", "Smoking Joe Stallin",
        "Cherry Chassis", "Helen Wheels",           "Skid Vicious",    "Unknown (7)",
    };
    for (std::size_t number = 0; number < std::size(OPPONENT_NAMES); ++number) {
        EXPECT_EQ(opponentName(static_cast<std::uint8_t>(number)), OPPONENT_NAMES[number]);
    }
    EXPECT_EQ(opponentName(255), "Unknown (255)");
}

} // namespace
} // namespace vrellix
