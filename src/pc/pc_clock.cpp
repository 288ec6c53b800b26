// Date, time of day and the 18.2 Hz tick counter.
#include "pc/pc.h"
#include "pc/pc_internal.h"
#include "pc/pc_syscalls.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
constexpr double BiosTicksPerSecond = 1193182.0 / 65536.0; // 18.2065

PcClockState& Clock = PcPlatform.Clock;

double MonotonicSeconds() {
    timespec now;
    PcPlatform.Sys.ClockGettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - Clock.Origin.tv_sec) +
           static_cast<double>(now.tv_nsec - Clock.Origin.tv_nsec) / 1e9;
}

void LoadClock() {
    if (Clock.Loaded) return;
    Clock.Loaded = true;
    PcPlatform.Sys.ClockGettime(CLOCK_MONOTONIC, &Clock.Origin);
    std::string rate = PcSetting("VENDRIX_CLOCK_RATE");
    if (!rate.empty()) {
        double r = std::atof(rate.c_str());
        if (r > 0) Clock.Rate = r;
    }
    // VENDRIX_CLOCK_START="YYYY-MM-DD HH:MM:SS": the date and time of day begin there and run
    // on at the clock rate (tests and demonstrations with a known date).
    std::string start = PcSetting("VENDRIX_CLOCK_START");
    std::tm tm = {};
    if (!start.empty() && std::sscanf(start.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon,
                                      &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec) == 6) {
        tm.tm_year -= 1900;
        tm.tm_mon -= 1;
        tm.tm_isdst = -1;
        Clock.FixedStart = PcPlatform.Sys.Mktime(&tm);
        Clock.Fixed = Clock.FixedStart != static_cast<std::time_t>(-1);
    }
}
} // namespace

void PcClockForgetSettings() {
    Clock = PcClockState();
}

std::uint32_t PcTicks() {
    LoadClock();
    return static_cast<std::uint32_t>(MonotonicSeconds() * Clock.Rate * BiosTicksPerSecond);
}

double PcTicksPerSecond() {
    LoadClock();
    return BiosTicksPerSecond * Clock.Rate;
}

PcDateTime PcNow() {
    LoadClock();
    std::time_t seconds;
    long nanos;
    if (Clock.Fixed) {
        double elapsed = MonotonicSeconds() * Clock.Rate;
        seconds = Clock.FixedStart + static_cast<std::time_t>(elapsed);
        nanos =
            static_cast<long>((elapsed - static_cast<double>(static_cast<long>(elapsed))) * 1e9);
    } else {
        timespec now;
        PcPlatform.Sys.ClockGettime(CLOCK_REALTIME, &now);
        seconds = now.tv_sec;
        nanos = now.tv_nsec;
    }
    std::tm tm = {};
    PcPlatform.Sys.LocaltimeR(&seconds, &tm);
    return PcDateTime{
        tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday,
        tm.tm_hour,        tm.tm_min,     tm.tm_sec,  static_cast<int>(nanos / 10000000)};
}
