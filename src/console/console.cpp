// The platform-independent half of the console: code page 437 glyphs, line ends and the
// keyboard-interrupt check that comes before every write. Only the line ends are control
// characters; every byte of a text, whatever it is, is drawn as its glyph.
#include "console/console.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/console_device.hpp"
#include "console/cp437.hpp"
#include "system/failure.hpp"
#include "system/process.hpp"

namespace vrellix {
namespace {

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
    // Printable ASCII is its own glyph and goes out as it stands; the rest is encoded piecewise.
    std::array<char, MAX_GLYPH_UTF8> glyph{};
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < cp437Text.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(cp437Text[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            continue;
        }
        device::writeConsoleUtf8(cp437Text.substr(runStart, i - runStart));
        device::writeConsoleUtf8({glyph.data(), encodeGlyphUtf8(byte, glyph.data())});
        runStart = i + 1;
    }
    device::writeConsoleUtf8(cp437Text.substr(runStart));
}

void endLine() {
    stopIfInterrupted();
    device::writeConsoleUtf8("\r\n");
}

void writeLine(std::string_view cp437Text) {
    writeText(cp437Text);
    endLine();
}

void setForeground(int paletteNumber) {
    device::setConsoleForeground(paletteNumber);
}

void restoreForeground() {
    device::restoreConsoleForeground();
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
