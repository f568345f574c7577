// Error numbers for failed POSIX calls.
#include "system/system_error_posix.hpp"

#include <cerrno>

#include "system/failure.hpp"

namespace vrellix {
namespace {

constexpr int ERROR_WRITE_PROTECTED = 150;
constexpr int ERROR_DRIVE_NOT_READY = 152;
constexpr int ERROR_WRITE_FAULT = 160;
constexpr int ERROR_READ_FAULT = 161;
constexpr int ERROR_GENERAL_FAILURE = 162;

} // namespace

int errorNumberFor(int errnoValue, Operation operation) {
    switch (errnoValue) {
    case EROFS:
        return ERROR_WRITE_PROTECTED;
    case ENOMEDIUM:
        return ERROR_DRIVE_NOT_READY;
    // The same errno splits by operation: 161 for a read, 160 for a write, 162 for anything else.
    case EIO:
        return operation == Operation::Read    ? ERROR_READ_FAULT
               : operation == Operation::Write ? ERROR_WRITE_FAULT
                                               : ERROR_GENERAL_FAILURE;
    // An exhausted quota counts as a full disk, but only while writing; under another operation,
    // such as Other, both keep their errno.
    case ENOSPC:
    case EDQUOT:
        return operation == Operation::Write ? ERROR_SHORT_WRITE : errnoValue;
    default:
        return errnoValue;
    }
}

void failSystemCall(int errnoValue, Operation operation, const std::source_location& site) {
    // Tested before the mapping, whose default case would pass EINTR on as an ordinary error
    // number.
    if (errnoValue == EINTR) {
        endRunByInterrupt();
    }
    failRun(errorNumberFor(errnoValue, operation), site);
}

} // namespace vrellix
