// What the console needs of the platform: a device for UTF-8 text with colour. One
// implementation per platform; only console.cpp calls it.
#pragma once

#include <optional>
#include <string_view>

#include "system/failure.hpp"

namespace vrellix::device {

std::optional<Failure> openConsoleDevice();
std::optional<Failure> writeConsoleUtf8(std::string_view utf8);
std::optional<Failure> setConsoleForeground(int paletteNumber);
std::optional<Failure> restoreConsoleForeground();
// Completes the output, restores the start-up colours and closes. When checked is false, the run
// is already failing and further failures are ignored: nothing is returned.
std::optional<Failure> closeConsoleDevice(bool checked);
bool consoleDeviceOpen();

} // namespace vrellix::device
