// Error numbers of failed POSIX calls, and the exit they lead to.
#include <cerrno>
#include <csignal>

#include <gtest/gtest.h>

#include "app/run_end.hpp"
#include "system/failure_posix.hpp"
#include "system/process.hpp"

namespace vrellix {
namespace {

struct ErrnoCase {
    int errnoValue;
    Operation operation;
    int errorNumber;
};

constexpr ErrnoCase ERRNO_CASES[] = {
    {ENOENT, Operation::Other, 2},     {EACCES, Operation::Other, 13},
    {EISDIR, Operation::Other, 21},    {EMFILE, Operation::Other, 24},
    {EBADF, Operation::Write, 9},      {EPIPE, Operation::Write, 32},
    {ENOSPC, Operation::Write, 101},   {EDQUOT, Operation::Write, 101},
    {ENOSPC, Operation::Other, 28}, // a full disk is 101 only for a write
    {EROFS, Operation::Other, 150},    {EROFS, Operation::Write, 150},
    {ENOMEDIUM, Operation::Read, 152}, {EIO, Operation::Write, 160},
    {EIO, Operation::Read, 161},       {EIO, Operation::Other, 162},
};

TEST(SystemError, ErrorNumbersOfFailedCalls) {
    for (const ErrnoCase& row : ERRNO_CASES) {
        EXPECT_EQ(errorNumberFor(row.errnoValue, row.operation), row.errorNumber)
            << "errno " << row.errnoValue;
    }
}

using SystemErrorDeathTest = ::testing::Test;

TEST(SystemErrorDeathTest, EndsWithTheMappedNumber) {
    EXPECT_EXIT(failWith(failureFromErrno(EIO, Operation::Read)), ::testing::ExitedWithCode(161),
                "");
    // An interrupted call ends the process by the signal itself, so that a calling shell stops
    // too.
    for (const int signal : {SIGINT, SIGTERM}) {
        EXPECT_EXIT(
            {
                installInterruptHandler();
                (void)std::raise(signal);
                failWith(failureFromErrno(EINTR, Operation::Read));
            },
            ::testing::KilledBySignal(signal), "");
    }
    // EINTR with no signal noted (one the tool does not catch cut the call short) is no
    // interrupt: never taken for Ctrl-C, it ends the run as any other error.
    EXPECT_EXIT(failWith(failureFromErrno(EINTR, Operation::Read)),
                ::testing::ExitedWithCode(EINTR), "");
}

} // namespace
} // namespace vrellix
