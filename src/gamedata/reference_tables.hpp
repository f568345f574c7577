// The game's reference data: cars, colours, gear modes and opponents, and the lookups that turn
// raw replay values into display names and palette colours. Pure data; nothing here draws or reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vrellix {

// Palette numbers of the 16-colour PC text palette.
inline constexpr int LIGHT_GREY = 7;

// Car number 1-11 of the identifier (whole, case-sensitive match), or 0 when it is not a known car.
int lookupCar(std::string_view identifier);

std::string carName(int carNumber, std::string_view identifier);
std::string colourName(std::uint8_t colourByte, int carNumber);
int swatchColour(std::uint8_t colourByte, int carNumber);
std::string gearName(std::uint8_t gearByte);
std::string opponentName(std::uint8_t opponentByte);

} // namespace vrellix
