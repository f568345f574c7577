// What the console needs of the platform: a device for UTF-8 text with colour. One
// implementation per platform; only console.cpp calls it.
#pragma once

#include <string_view>

namespace vrellix::device {

void openConsoleDevice();
// Checked: a failure ends the run.
void writeConsoleUtf8(std::string_view utf8);
void setConsoleForeground(int paletteNumber);
void restoreConsoleForeground();
// Completes the output, restores the start-up colours and closes. When checked is false, the run
// is already failing and further failures are ignored.
void closeConsoleDevice(bool checked);
bool consoleDeviceOpen();

} // namespace vrellix::device
