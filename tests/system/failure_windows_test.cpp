// Error numbers of failed Windows calls and the exit they lead to.
#include <gtest/gtest.h>
#include <windows.h>

#include "app/run_end.hpp"
#include "system/failure_windows.hpp"

namespace vrellix {
namespace {

// One mapping to check: a Windows code, the kind of operation that met it, and the number
// errorNumberFor must give. The operation is part of the row because one code can map to two
// numbers.
struct LastErrorCase {
    DWORD lastError;
    Operation operation;
    int errorNumber;
};

// Codes from ERROR_WRITE_PROTECT (19) to ERROR_GEN_FAILURE (31) come out 131 higher, so 19 gives
// 150 and 31 gives 162. The low codes, 32 and 36 pass through unchanged.
constexpr LastErrorCase LAST_ERROR_CASES[] = {
    {ERROR_FILE_NOT_FOUND, Operation::Other, 2},
    {ERROR_PATH_NOT_FOUND, Operation::Other, 3},
    {ERROR_TOO_MANY_OPEN_FILES, Operation::Other, 4},
    {ERROR_ACCESS_DENIED, Operation::Other, 5},
    {ERROR_INVALID_HANDLE, Operation::Write, 6},
    {ERROR_SHARING_VIOLATION, Operation::Other, 32},
    {ERROR_WRITE_PROTECT, Operation::Other, 150},
    {ERROR_BAD_UNIT, Operation::Read, 151},
    {ERROR_NOT_READY, Operation::Read, 152},
    {ERROR_CRC, Operation::Read, 154},
    {ERROR_SECTOR_NOT_FOUND, Operation::Read, 158},
    {ERROR_WRITE_FAULT, Operation::Write, 160},
    {ERROR_READ_FAULT, Operation::Read, 161},
    {ERROR_GEN_FAILURE, Operation::Other, 162},
    {ERROR_HANDLE_DISK_FULL, Operation::Write, 101},
    {ERROR_DISK_FULL, Operation::Write, 101},
    {ERROR_DISK_FULL, Operation::Other, 112},              // a full disk is 101 only for a write
    {ERROR_SHARING_BUFFER_EXCEEDED, Operation::Other, 36}, // just past the device errors
};

TEST(SystemError, ErrorNumbersOfFailedCalls) {
    for (const LastErrorCase& row : LAST_ERROR_CASES) {
        EXPECT_EQ(errorNumberFor(row.lastError, row.operation), row.errorNumber)
            << "GetLastError " << row.lastError;
    }
}

using SystemErrorDeathTest = ::testing::Test;

// Each statement runs in a child process, so failWith can end that process while the test goes on.
// The error number itself is the exit code, and the empty pattern accepts any output.
TEST(SystemErrorDeathTest, EndsWithTheMappedNumber) {
    EXPECT_EXIT(failWith(failureFromWindowsError(ERROR_READ_FAULT, Operation::Read)),
                ::testing::ExitedWithCode(161), "");
    // SetLastError stands inside the statement, right before the call that picks the code up,
    // because the code belongs to the thread and a call in between could overwrite it.
    EXPECT_EXIT(
        {
            ::SetLastError(ERROR_PATH_NOT_FOUND);
            failWith(failureFromLastError(Operation::Other));
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(endRunByInterrupt(), ::testing::ExitedWithCode(255), ""); // no SIGINT here
}

} // namespace
} // namespace vrellix
