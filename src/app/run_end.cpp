// The failure convention, shared by every platform.
#include "app/run_end.hpp"

#include <array>
#include <cstdint>
#include <string_view>

#include "console/console.hpp"
#include "system/process.hpp"
#include "system/streams.hpp"
#include "system/tool_errors.hpp"

namespace vrellix {
namespace {

std::string_view baseName(std::string_view path) {
    // Both separators are accepted, since the compiler's path may use either; the directories must
    // not reach the hash, or the number would change with the build tree.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A 16-bit number for a source file, from its name alone: the same in every build tree.
std::uint16_t moduleNumber(std::string_view fileName) {
    std::uint32_t hash = 2166136261U; // FNV-1a
    for (const char character : baseName(fileName)) {
        // The cast stops a char above 0x7F from being sign-extended where char is signed. The
        // product wraps modulo 2^32, as unsigned arithmetic defines.
        hash = (hash ^ static_cast<std::uint8_t>(character)) * 16777619U;
    }
    // Folds the upper half into the lower: 0x12345678 gives 0x1234 ^ 0x5678 = 0x444C.
    return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFU));
}

// At least width digits, with leading zeros; a larger value keeps all of its digits.
void appendDigits(std::string& text, unsigned value, unsigned base, std::size_t width) {
    constexpr std::string_view DIGITS = "0123456789ABCDEF";
    std::array<char, 16> digits{};
    std::size_t count = 0;
    // The body runs at least once, so a value of 0 still yields the digit "0". Digits arrive
    // lowest first and are appended in reverse below.
    do {
        digits.at(count++) = DIGITS.at(value % base);
        value /= base;
    } while (value != 0);
    // The comparison keeps the unsigned subtraction from wrapping when the value has more digits
    // than width.
    text.append(width > count ? width - count : 0, '0');
    for (std::size_t i = count; i > 0; --i) {
        text += digits.at(i - 1);
    }
}

} // namespace

std::string failureLine(int errorNumber, const std::source_location& site) {
    std::string line = "Runtime error ";
    appendDigits(line, static_cast<unsigned>(errorNumber), 10, 3);
    line += " at ";
    appendDigits(line, moduleNumber(site.file_name()), 16, 4);
    line += ":";
    appendDigits(line, site.line() & 0xFFFFU, 16, 4);
    line += ".\r\n";
    return line;
}

void failRun(int errorNumber, const std::source_location& site) {
    // The console is finished before the failure line goes to standard output, and ending the
    // process comes last.
    console::finishConsole("");
    writeStandardOutput(failureLine(errorNumber, site));
    endProcess(errorNumber);
}

void endRunByInterrupt() {
    console::finishConsole("^C\r\n");
    endProcessByInterrupt();
}

void failWith(const Failure& failure) {
    if (failure.interrupted) {
        // This call must not return, or the interrupt would go on to be reported as a runtime
        // error.
        endRunByInterrupt();
    }
    // The recorded site is passed on explicitly; the default argument would name this line
    // instead.
    failRun(failure.errorNumber, failure.site);
}

void requireBytesRead(std::size_t bytesRead, std::size_t bytesNeeded,
                      const std::source_location& site) {
    if (bytesRead < bytesNeeded) {
        failRun(ERROR_SHORT_READ, site);
    }
}

} // namespace vrellix
