// Failures of Windows calls.
#include "system/failure_windows.hpp"

#include <windows.h>

#include "system/tool_errors.hpp"

namespace vrellix {
namespace {

// ERROR_WRITE_PROTECT (19) through ERROR_GEN_FAILURE (31) are the device errors 0-12, in the
// order of the tool's own 150-162.
constexpr std::uint32_t FIRST_DEVICE_ERROR = ERROR_WRITE_PROTECT;
constexpr std::uint32_t LAST_DEVICE_ERROR = ERROR_GEN_FAILURE;
// The shift in errorNumberFor needs both ranges equally long: 162 - 150 = 31 - 19 = 12.
static_assert(ERROR_DEVICE_GENERAL_FAILURE - ERROR_DEVICE_WRITE_PROTECTED ==
              static_cast<int>(LAST_DEVICE_ERROR - FIRST_DEVICE_ERROR));

} // namespace

int errorNumberFor(std::uint32_t lastError, Operation operation) {
    if (lastError >= FIRST_DEVICE_ERROR && lastError <= LAST_DEVICE_ERROR) {
        // Error 21, for example, becomes 150 + (21 - 19) = 152.
        return ERROR_DEVICE_WRITE_PROTECTED + static_cast<int>(lastError - FIRST_DEVICE_ERROR);
    }
    // Windows has two codes for a full disk; outside a write both pass through unchanged.
    if ((lastError == ERROR_HANDLE_DISK_FULL || lastError == ERROR_DISK_FULL) &&
        operation == Operation::Write) {
        return ERROR_SHORT_WRITE;
    }
    return static_cast<int>(lastError);
}

Failure failureFromWindowsError(std::uint32_t lastError, Operation operation,
                                const std::source_location& site) {
    return Failure{
        .errorNumber = errorNumberFor(lastError, operation), .interrupted = false, .site = site};
}

// Must directly follow the failed call, since a later Windows call may replace the thread's last
// error. The site is passed on so that the Failure names the caller's line, not this one.
Failure failureFromLastError(Operation operation, const std::source_location& site) {
    return failureFromWindowsError(::GetLastError(), operation, site);
}

} // namespace vrellix
