// Error numbers for failed Windows calls.
#include "system/system_error_windows.hpp"

#include <windows.h>

#include "system/failure.hpp"

namespace vrellix {
namespace {

// ERROR_WRITE_PROTECT (19) through ERROR_GEN_FAILURE (31) are the device errors 0-12.
constexpr std::uint32_t FIRST_DEVICE_ERROR = ERROR_WRITE_PROTECT;
constexpr std::uint32_t LAST_DEVICE_ERROR = ERROR_GEN_FAILURE;
constexpr int DEVICE_ERROR_BASE = 150;

} // namespace

int errorNumberFor(std::uint32_t lastError, Operation operation) {
    if (lastError >= FIRST_DEVICE_ERROR && lastError <= LAST_DEVICE_ERROR) {
        // The offset keeps the order of the codes: ERROR_NOT_READY (21) gives 150 + 2 = 152. The
        // operation plays no part, since Windows has separate codes for write (29) and read (30)
        // faults.
        return DEVICE_ERROR_BASE + static_cast<int>(lastError - FIRST_DEVICE_ERROR);
    }
    // Windows reports a full disk under two codes, 39 and 112, both outside the device range
    // above.
    if ((lastError == ERROR_HANDLE_DISK_FULL || lastError == ERROR_DISK_FULL) &&
        operation == Operation::Write) {
        return ERROR_SHORT_WRITE;
    }
    return static_cast<int>(lastError);
}

void failSystemCall(std::uint32_t lastError, Operation operation,
                    const std::source_location& site) {
    failRun(errorNumberFor(lastError, operation), site);
}

void failLastSystemCall(Operation operation, const std::source_location& site) {
    // The last error is per thread and later calls may overwrite it, so call this straight after
    // the failure.
    failSystemCall(::GetLastError(), operation, site);
}

} // namespace vrellix
