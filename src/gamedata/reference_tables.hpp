// The game's reference data: cars, colours, gear modes and opponents, and the lookups that turn
// raw replay values into display names and palette colours. Pure data; nothing here draws or reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vrellix {

// A replay names each car by four bytes.
inline constexpr std::size_t CAR_ID_BYTES = 4;

// Car number 1-11 of the identifier (whole, case-sensitive match), or 0 when it is not a known car.
int lookupCar(std::string_view identifier);

std::string carName(int carNumber, std::string_view identifier);
std::string colourName(std::uint8_t colourByte, int carNumber);
int swatchColour(std::uint8_t colourByte, int carNumber);
std::string gearName(std::uint8_t gearByte);
std::string opponentName(std::uint8_t opponentByte);

// Whether a lookup above shows the value as what the game calls it, not as "Unknown ...".
bool knownColour(std::uint8_t colourByte, int carNumber);
bool knownGear(std::uint8_t gearByte);
bool knownOpponent(std::uint8_t opponentByte);

// The most characters a text of each lookup above can have, its unknown form with a car
// identifier of CAR_ID_BYTES glyphs included: for columns that must hold every one of them.
std::size_t longestCarName();
std::size_t longestColourName();
std::size_t longestGearName();
std::size_t longestOpponentName();

} // namespace vrellix
