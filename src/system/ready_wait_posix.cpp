// A wait for a descriptor to be ready, on POSIX. See ready_wait_posix.hpp.
#include "system/ready_wait_posix.hpp"

#include <cerrno>

#include <poll.h>

#include "system/posix_calls.hpp"
#include "system/process.hpp"

namespace vrellix {

Readiness waitUntilReady(int descriptor, short events) {
    constexpr int LOOK_EVERY_MILLISECONDS = 100;
    while (!interruptRequested()) {
        struct pollfd wanted {
            .fd = descriptor, .events = events, .revents = 0
        };
        const int ready = posix::poll(&wanted, 1, LOOK_EVERY_MILLISECONDS);
        if (ready > 0) {
            return Readiness::Ready;
        }
        if (ready < 0 && errno != EINTR) {
            return Readiness::Failed;
        }
    }
    return Readiness::Interrupted;
}

} // namespace vrellix
