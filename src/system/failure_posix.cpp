// Failures of POSIX calls.
#include "system/failure_posix.hpp"

#include <cerrno>

#include "system/process.hpp"
#include "system/tool_errors.hpp"

namespace vrellix {

// Turns an errno value and the kind of call that met it into the tool's error number, which
// failureFromErrno then pairs with the interrupt state and the caller's site. A value without a
// case of its own passes through unchanged.
int errorNumberFor(int errnoValue, Operation operation) {
    switch (errnoValue) {
    case EROFS:
        return ERROR_DEVICE_WRITE_PROTECTED;
    case ENOMEDIUM:
        return ERROR_DEVICE_NOT_READY;
    case EIO:
        return operation == Operation::Read    ? ERROR_DEVICE_READ_FAULT
               : operation == Operation::Write ? ERROR_DEVICE_WRITE_FAULT
                                               : ERROR_DEVICE_GENERAL_FAILURE;
    case ENOSPC:
    case EDQUOT:
        // Outside a write, a full disk or an exhausted quota keeps its errno value.
        return operation == Operation::Write ? ERROR_SHORT_WRITE : errnoValue;
    default:
        return errnoValue;
    }
}

Failure failureFromErrno(int errnoValue, Operation operation, const std::source_location& site) {
    return Failure{.errorNumber = errorNumberFor(errnoValue, operation),
                   .interrupted = errnoValue == EINTR && interruptRequested(),
                   .site = site};
}

} // namespace vrellix
