// A wait for a descriptor to be ready, on POSIX, that an interrupt always cuts short: it is cut
// into short waits, each after a look at the interrupt, because one that came just before a
// wait began would not end that wait, and a peer that never comes (a FIFO's writer, a reader
// that stopped reading) would keep the run waiting for good.
#pragma once

namespace vrellix {

enum class Readiness {
    Ready,       // poll(2) says the events asked for (or an error or hang-up) are there
    Interrupted, // an interrupt is noted
    Failed,      // poll(2) failed; errno says why
};

Readiness waitUntilReady(int descriptor, short events);

} // namespace vrellix
