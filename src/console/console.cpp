// The platform-independent half of the console: code page 437 glyphs, line ends and the
// keyboard-interrupt check that comes before every write.
#include "console/console.hpp"

#include <cstdint>
#include <string>

#include "console/console_device.hpp"
#include "console/cp437.hpp"
#include "fileio/failure.hpp"
#include "fileio/process.hpp"

namespace vrellix {
namespace {

constexpr bool actsAsControl(std::uint8_t byte) {
    return byte == '\a' || byte == '\b' || byte == '\n' || byte == '\r';
}

void stopIfInterrupted() {
    if (interruptRequested()) {
        endRunByInterrupt();
    }
}

} // namespace

void openConsole() {
    device::openConsoleDevice();
}

void writeText(std::string_view cp437Text) {
    stopIfInterrupted();
    std::string utf8;
    utf8.reserve(cp437Text.size() * 3);
    for (const char character : cp437Text) {
        const auto byte = static_cast<std::uint8_t>(character);
        if (actsAsControl(byte)) {
            utf8 += character;
        } else {
            appendGlyphUtf8(utf8, byte);
        }
    }
    device::writeConsoleUtf8(utf8);
}

void endLine() {
    writeText("\r\n");
}

void writeLine(std::string_view cp437Text) {
    writeText(cp437Text);
    endLine();
}

void setForeground(int paletteNumber) {
    device::setConsoleForeground(paletteNumber);
}

void closeConsole() {
    stopIfInterrupted();
    device::closeConsoleDevice(true);
}

void finishConsole(std::string_view finalText) noexcept {
    if (!device::consoleDeviceOpen()) {
        return;
    }
    if (!finalText.empty()) {
        device::writeConsoleUtf8(finalText);
    }
    device::closeConsoleDevice(false);
}

} // namespace vrellix
