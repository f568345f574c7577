// The platform-independent half of the console: code page 437 glyphs, line ends and the
// keyboard-interrupt check that comes before every write. Only the line ends are control
// characters; every byte of a text, whatever it is, is drawn as its glyph.
#include "console/console.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/console_device.hpp"
#include "system/process.hpp"
#include "text/cp437.hpp"

namespace vrellix::console {
namespace {

std::optional<Failure> pendingInterrupt() {
    if (interruptRequested()) {
        return interruption();
    }
    return std::nullopt;
}

} // namespace

std::optional<Failure> openConsole() {
    return device::openConsoleDevice();
}

std::optional<Failure> writeText(std::string_view cp437Text) {
    if (auto failure = pendingInterrupt()) {
        return failure;
    }
    // Printable ASCII is its own glyph and goes out as it stands; the rest is encoded piecewise.
    std::array<char, MAX_GLYPH_UTF8> glyph{};
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < cp437Text.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(cp437Text[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            continue;
        }
        if (auto failure = device::writeConsoleUtf8(cp437Text.substr(runStart, i - runStart))) {
            return failure;
        }
        if (auto failure =
                device::writeConsoleUtf8({glyph.data(), encodeGlyphUtf8(byte, glyph.data())})) {
            return failure;
        }
        runStart = i + 1;
    }
    return device::writeConsoleUtf8(cp437Text.substr(runStart));
}

std::optional<Failure> endLine() {
    if (auto failure = pendingInterrupt()) {
        return failure;
    }
    return device::writeConsoleUtf8("\r\n");
}

std::optional<Failure> writeLine(std::string_view cp437Text) {
    if (auto failure = writeText(cp437Text)) {
        return failure;
    }
    return endLine();
}

std::optional<Failure> setForeground(int paletteNumber) {
    return device::setConsoleForeground(paletteNumber);
}

std::optional<Failure> restoreForeground() {
    return device::restoreConsoleForeground();
}

std::optional<Failure> closeConsole() {
    if (auto failure = pendingInterrupt()) {
        return failure;
    }
    return device::closeConsoleDevice(true);
}

void finishConsole(std::string_view finalText) noexcept {
    if (!device::consoleDeviceOpen()) {
        return;
    }
    if (!finalText.empty()) {
        (void)device::writeConsoleUtf8(finalText);
    }
    (void)device::closeConsoleDevice(false);
}

} // namespace vrellix::console
