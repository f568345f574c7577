// The tool's own error numbers, the same on every system: those of its own failures (a replay
// cut short, a disk that took fewer bytes than asked) and those that device errors become
// (150-162, the order of the PC's critical errors), and those of replays inside archives (163 and
// up). Each is one row below, with its name and
// the text it reads as; the named numbers and the table of texts are both made from the rows,
// so a new number is a new row. Numbers only: mapping a system's error to one of them is the
// platform's failure_*.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace vrellix {

// ROW(name, number, text)
#define VRELLIX_TOOL_ERRORS(ROW)                                                                   \
    ROW(ERROR_SHORT_READ, 100, "Replay is cut short")                                              \
    ROW(ERROR_SHORT_WRITE, 101, "Disk full: fewer bytes written than asked")                       \
    ROW(ERROR_DEVICE_WRITE_PROTECTED, 150, "Write-protected: read-only file system")               \
    ROW(ERROR_DEVICE_UNKNOWN_UNIT, 151, "Unknown unit")                                            \
    ROW(ERROR_DEVICE_NOT_READY, 152, "Drive not ready: no medium")                                 \
    ROW(ERROR_DEVICE_UNKNOWN_COMMAND, 153, "Unknown command")                                      \
    ROW(ERROR_DEVICE_DATA_ERROR, 154, "Data error")                                                \
    ROW(ERROR_DEVICE_BAD_REQUEST_LENGTH, 155, "Bad request length")                                \
    ROW(ERROR_DEVICE_SEEK_ERROR, 156, "Seek error")                                                \
    ROW(ERROR_DEVICE_UNKNOWN_MEDIA, 157, "Unknown media type")                                     \
    ROW(ERROR_DEVICE_SECTOR_NOT_FOUND, 158, "Sector not found")                                    \
    ROW(ERROR_DEVICE_OUT_OF_PAPER, 159, "Out of paper")                                            \
    ROW(ERROR_DEVICE_WRITE_FAULT, 160, "Write fault: input/output error")                          \
    ROW(ERROR_DEVICE_READ_FAULT, 161, "Read fault: input/output error")                            \
    ROW(ERROR_DEVICE_GENERAL_FAILURE, 162, "General failure: input/output error")                  \
    ROW(ERROR_LARGER_THAN_ANY_REPLAY, 163, "Larger than any replay")                               \
    ROW(ERROR_ENCRYPTED_MEMBER, 164, "Encrypted member")                                           \
    ROW(ERROR_ARCHIVE_CUT_OFF, 165, "The archive cannot be read on")                               \
    ROW(ERROR_NUL_IN_LIST, 166, "NUL byte in the list: use --null")                                \
    ROW(ERROR_ARCHIVES_NOT_READ, 167, "This build cannot read archives")                           \
    ROW(ERROR_MEMBER_UNREADABLE, 168, "The member cannot be read")                                 \
    ROW(ERROR_TOO_MANY_MEMBERS, 169, "The archive declares more members than can be read")         \
    ROW(ERROR_ARCHIVE_TOO_MUCH_TO_INFLATE, 170,                                                    \
        "The archive inflates to more than can be passed over")

#define VRELLIX_TOOL_ERROR_NUMBER(name, number, text) inline constexpr int name = number;
VRELLIX_TOOL_ERRORS(VRELLIX_TOOL_ERROR_NUMBER)
#undef VRELLIX_TOOL_ERROR_NUMBER

struct ToolError {
    int number;
    std::string_view text;
};

#define VRELLIX_TOOL_ERROR_ROW(name, number, text) ToolError{number, text},
inline constexpr std::array TOOL_ERRORS = {VRELLIX_TOOL_ERRORS(VRELLIX_TOOL_ERROR_ROW)};
#undef VRELLIX_TOOL_ERROR_ROW

// Each number once, in order: a row added twice, or in the wrong place, does not build.
constexpr bool inAscendingOrder(const decltype(TOOL_ERRORS)& errors) {
    for (std::size_t i = 1; i < errors.size(); ++i) {
        if (errors.at(i - 1).number >= errors.at(i).number) {
            return false;
        }
    }
    return true;
}
static_assert(inAscendingOrder(TOOL_ERRORS));

// The text of one of the tool's own numbers, or nothing for any other number.
constexpr std::optional<std::string_view> toolErrorText(int number) {
    for (const ToolError& error : TOOL_ERRORS) {
        if (error.number == number) {
            return error.text;
        }
    }
    return std::nullopt;
}

#undef VRELLIX_TOOL_ERRORS

} // namespace vrellix
