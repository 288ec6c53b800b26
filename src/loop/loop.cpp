// The program's one wait: a table of the sources of events (the keyboard, the lines, the
// watchers), each with its descriptors, its deadline and its work before and after the wait.
// Every wait of the program goes through here, in one ppoll through the platform's table.
#include "loop/loop.h"
#include "pc/pc.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <poll.h>
#include <time.h>
#include <vector>

namespace {
// The longest single sleep, a bound against a clock that jumps; signals wake it at once.
constexpr int LongestWaitMs = 4000;
constexpr int SourceLimit = 8;

// Filled by the sources' own files as they are linked in (before main), so the table is a
// plain array that needs no constructor of its own.
struct LoopRecord {
    const LoopSource* Sources[SourceLimit];
    int SourceCount;
};
LoopRecord Loop;

std::vector<pollfd>& Descriptors() {
    static std::vector<pollfd> fds; // as many as the sources may give at once
    return fds;
}
} // namespace

void LoopRegister(const LoopSource& source) {
    for (int i = 0; i < Loop.SourceCount; ++i)
        if (Loop.Sources[i] == &source) return;
    if (Loop.SourceCount == SourceLimit) return;
    int at = Loop.SourceCount++;
    while (at > 0 && Loop.Sources[at - 1]->Order > source.Order) {
        Loop.Sources[at] = Loop.Sources[at - 1];
        --at;
    }
    Loop.Sources[at] = &source;
}

void LoopHandOn() {
    for (int i = 0; i < Loop.SourceCount; ++i)
        if (Loop.Sources[i]->HandOn) Loop.Sources[i]->HandOn();
}

void LoopWait(int wantedMs) {
    bool woken = false;
    for (int i = 0; i < Loop.SourceCount; ++i)
        if (Loop.Sources[i]->Prepare && Loop.Sources[i]->Prepare()) woken = true;
    // Gathered output goes out now, and the wait below also wakes when a line can take more,
    // so nothing the door sent is held back while it waits.
    LoopHandOn();
    std::size_t room = 0;
    for (int i = 0; i < Loop.SourceCount; ++i)
        room += static_cast<std::size_t>(Loop.Sources[i]->MaxDescriptors);
    std::vector<pollfd>& fds = Descriptors();
    if (fds.size() < room) fds.resize(room);
    int count = 0;
    for (int i = 0; i < Loop.SourceCount; ++i)
        if (Loop.Sources[i]->Descriptors)
            count +=
                Loop.Sources[i]->Descriptors(fds.data() + count, Loop.Sources[i]->MaxDescriptors);
    int tickMs = std::max(1, static_cast<int>(1000.0 / PcTicksPerSecond()));
    for (int i = 0; i < Loop.SourceCount; ++i)
        if (Loop.Sources[i]->NeedsTicks && Loop.Sources[i]->NeedsTicks())
            wantedMs = std::min(wantedMs, tickMs);
    int timeout = wantedMs;
    for (int i = 0; i < Loop.SourceCount; ++i)
        if (Loop.Sources[i]->DeadlineMs) timeout = Loop.Sources[i]->DeadlineMs(timeout);
    // The handled signals are held back from the last look at them until the sleep itself,
    // which lets them in: one that comes in between wakes the sleep instead of being missed.
    sigset_t handled, outside;
    PcHandledSignals(handled);
    PcPlatform.Sys.Sigprocmask(SIG_BLOCK, &handled, &outside);
    if (woken || PcSignalReceived()) timeout = 0;
    timespec pause = {timeout / 1000, static_cast<long>(timeout % 1000) * 1000000L};
    PcPlatform.Sys.Ppoll(fds.data(), static_cast<nfds_t>(count), timeout < 0 ? nullptr : &pause,
                         &outside);
    PcPlatform.Sys.Sigprocmask(SIG_SETMASK, &outside, nullptr);
    for (int i = 0; i < Loop.SourceCount; ++i)
        if (Loop.Sources[i]->Service) Loop.Sources[i]->Service();
}

void PcIdle() {
    LoopWait(std::max(1, static_cast<int>(1000.0 / PcTicksPerSecond())));
}

void PcIdleUntil(std::uint32_t deadline) {
    auto ticksLeft = static_cast<std::int32_t>(deadline - PcTicks());
    // Ticks counted down from a fraction already gone: waking on the tick, never before it.
    double ms = ticksLeft <= 0 ? 1.0 : std::ceil(ticksLeft * 1000.0 / PcTicksPerSecond());
    LoopWait(static_cast<int>(std::clamp(ms, 1.0, static_cast<double>(LongestWaitMs))));
}
