// The single-replay run's checked calls: each one makes the platform's or the console's call
// and returns its result, or hands its Failure to the run's one ending path (failWith). They
// never return a failure, so their callers never test for one. A file's failure is placed at
// the caller's check site; the console's at the console's own, where its buffered output was
// written (console/console_*.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include "app/run_end.hpp"
#include "console/console.hpp"
#include "system/files.hpp"

namespace vrellix {

// Opens an existing file for reading only: the tool never writes a file it reads.
InputFile openForReading(const std::string& name,
                         const std::source_location& site = std::source_location::current());

// One read into the buffer; returns the number of bytes read, 0 at the end of the file.
std::size_t readSome(InputFile file, std::span<std::uint8_t> buffer,
                     const std::source_location& site = std::source_location::current());

void closeFile(InputFile file, const std::source_location& site = std::source_location::current());

// The console's calls (console/console.hpp), which the report makes line by line.
inline void checkConsole(const std::optional<Failure>& failure) {
    if (failure) {
        failWith(*failure);
    }
}

inline void openConsole() {
    checkConsole(console::openConsole());
}
inline void writeText(std::string_view cp437Text) {
    checkConsole(console::writeText(cp437Text));
}
inline void endLine() {
    checkConsole(console::endLine());
}
inline void writeLine(std::string_view cp437Text) {
    checkConsole(console::writeLine(cp437Text));
}
inline void setForeground(int paletteNumber) {
    checkConsole(console::setForeground(paletteNumber));
}
inline void restoreForeground() {
    checkConsole(console::restoreForeground());
}
inline void closeConsole() {
    checkConsole(console::closeConsole());
}

} // namespace vrellix
