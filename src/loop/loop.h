// The event loop: the program's one wait. Every wait goes through it: a table of the sources
// of events (the keyboard, the lines, the watchers), each with its descriptors, its deadline
// and its work before and after the wait, served in one ppoll through the platform's table.
#pragma once

#include <cstdint>
#include <poll.h>

// A source of events registers itself once, from its
// own file as it is linked in; sources are served in ascending Order (the keyboard, the
// lines, the watchers). Each procedure may be null.
struct LoopSource {
    int Order;
    int MaxDescriptors; // at most this many from Descriptors
    bool (*Prepare)();  // before the wait; true when something already happened
    void (*HandOn)();   // hands gathered output on, never waiting
    int (*Descriptors)(struct pollfd* fds, int max); // what the wait also wakes on
    int (*DeadlineMs)(int wantedMs);                 // shortens the wait
    bool (*NeedsTicks)(); // its state can change without waking a wait: a tick at most
    void (*Service)();    // after the wait: takes what came
};
void LoopRegister(const LoopSource& source);
void LoopWait(int wantedMs);
// Hands every source's output on, waits up to wantedMs (less when a source asks), then lets
// every source take what came.

// Waiting without spinning: blocks until a source has something, or one tick passed.

void PcIdle();
// The same, but waits until the tick count reaches deadline rather than one tick: for a wait
// whose only timed event is known (the inactivity warning). A line whose carrier cannot be
// waited on (a serial device, a modem in memory) is still looked at every tick, and no wait
// is longer than a few seconds (a signal that comes just before it is seen by then).
void PcIdleUntil(std::uint32_t deadline);
