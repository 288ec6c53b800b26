// Keyboard input and call guard: every key comes through here.
#include "loop/loop.h"
#include "pc/pc.h"
#include "screen/screen.h"
#include "startup/startup.h"
#include "term/term.h"
#include "term/term_internal.h"

bool ExtendedKey = false;

bool LocalKeyWaiting() {
    return PcKeyWaiting();
}

char LocalReadKey() {
    ExtendedKey = false;
    std::uint16_t key = PcReadKey();
    if ((key & 0xFF) == 0 && key != 0) {
        ExtendedKey = true;
        return static_cast<char>(key >> 8);
    }
    return static_cast<char>(key & 0xFF);
}

std::uint32_t TickStamp() {
    return PcTicks();
}

bool TicksExceedSeconds(std::int32_t tickDifference, std::uint16_t seconds) {
    auto whole = static_cast<std::int32_t>(static_cast<double>(tickDifference) / 18.2);
    return whole > static_cast<std::int32_t>(seconds);
}

// The tick counter never goes back (it is not reset at midnight), so a wait that spans
// midnight times out like any other.
bool SecondsElapsed(std::uint32_t stamp, std::uint16_t seconds) {
    return TicksExceedSeconds(static_cast<std::int32_t>(TickStamp() - stamp), seconds);
}

namespace {
bool NothingWaiting() {
    return !PortByteReady() && !LocalKeyWaiting();
}

// The first tick count at which SecondsElapsed(stamp, seconds) is true.
std::uint32_t ElapsedTick(std::uint32_t stamp, std::uint16_t seconds) {
    auto ticks = static_cast<std::int32_t>((seconds + 1) * 18.2);
    while (TicksExceedSeconds(ticks - 1, seconds))
        --ticks;
    while (!TicksExceedSeconds(ticks, seconds))
        ++ticks;
    return stamp + static_cast<std::uint32_t>(ticks);
}

// A wait with nothing timed ahead: the console, a byte or a signal ends it.
constexpr std::uint16_t UntimedSeconds = 3600;
} // namespace

char DoorReadKey() {
    char key = 0;
    if (DoorSession.LocalMode) {
        while (!LocalKeyWaiting()) {
            if (!CarrierDetected()) DoorSessionEnd(false);
            PcIdleUntil(ElapsedTick(TickStamp(), UntimedSeconds));
        }
        key = LocalReadKey();
        if (ExtendedKey) SysopKey(key);
        return key;
    }
    std::uint32_t stamp = TickStamp();
    // Asleep until a key, a byte or carrier loss, or the tick of the warning or the end.
    while (NothingWaiting() && CarrierDetected() && !SecondsElapsed(stamp, 60))
        PcIdleUntil(ElapsedTick(stamp, 60));
    if (NothingWaiting() && CarrierDetected() && SecondsElapsed(stamp, 60)) {
        DoorWrite("\a", false);
        while (NothingWaiting() && CarrierDetected() && !SecondsElapsed(stamp, 120))
            PcIdleUntil(ElapsedTick(stamp, 120));
    }
    if (!CarrierDetected()) DoorSessionEnd(false);
    if (NothingWaiting() && SecondsElapsed(stamp, 120)) DoorSessionEnd(true);
    if (PortByteReady()) {
        key = static_cast<char>(PortReadByte());
    } else if (LocalKeyWaiting()) {
        key = LocalReadKey();
        if (ExtendedKey) SysopKey(key);
    }
    return key;
}

bool DoorKeyPressed() {
    if (DoorSession.LocalMode) return LocalKeyWaiting();
    return LocalKeyWaiting() || PortByteReady();
}

void DoorFlushInput() {
    while (LocalKeyWaiting())
        LocalReadKey();
    ExtendedKey = false;
    if (!DoorSession.LocalMode) PortPurge();
}

void DoorReadLine(std::string& text) {
    if (DoorSession.LocalMode) {
        text = PcConsoleReadLine(255);
        if (!CarrierDetected()) DoorSessionEnd(false);
        return;
    }
    text.clear();
    char key;
    do {
        key = DoorReadKey();
        auto code = static_cast<unsigned char>(key);
        if (code >= 32 && code <= 126) {
            if (text.size() < 255) text += key;
            DoorWrite(std::string(1, key), false);
        } else if (IsBackspaceKey(key) && !text.empty()) {
            text.pop_back();
            DoorWrite(TerminalState.Utf8Line ? "\b \b" : "\b", false);
        }
    } while (key != 13);
    DoorNewLine();
}

std::int16_t MinutesLeftAt(int hour, int minute) {
    int h = hour;
    // A call still running after midnight, whenever it began: the hours of the new day follow
    // those of the old (a start at 23:xx with the clock at 0:xx is one case of it). Calls do
    // not last a day, so an hour below the start hour always means the next day.
    if (h < DoorSession.StartHour) h += 24;
    return static_cast<std::int16_t>(DoorSession.MinutesGranted + DoorSession.StartMinute - minute -
                                     (h - DoorSession.StartHour) * 60);
}

std::int16_t DoorMinutesLeft() {
    PcDateTime now = PcNow();
    return MinutesLeftAt(now.Hour, now.Minute);
}

void DoorSessionEnd(bool timedOut) {
    if (timedOut) DoorWrite("\a", true);
    PcConsoleWrite("\x1b[2J");
    PcConsoleWrite("Program timeout.  ");
    PcConsoleWrite(CarrierDetected() ? "No input for 2 minutes.\r\n" : "Carrier Dropped.\r\n");
    PcConsoleWrite("Returning control to BBS.\r\n");
    DoorReleasePort();
    PcExit(0);
}

namespace {
// The F9 noise needs no more than a little unpredictability: a linear congruential
// generator, seeded once from the tick counter and the time of day.
std::uint32_t NoiseState = 0;
int NoiseNumber(int range) {
    if (NoiseState == 0) {
        PcDateTime now = PcNow();
        NoiseState = PcTicks() * 2654435761u +
                     static_cast<std::uint32_t>(now.Second * 100 + now.Hundredths) + 1;
    }
    NoiseState = NoiseState * 1103515245u + 12345u;
    return static_cast<int>((NoiseState >> 16) % static_cast<std::uint32_t>(range));
}
} // namespace

void SysopKey(char& key) {
    auto scan = static_cast<std::uint8_t>(key);
    if (scan == ScanF9) {
        int count = 8 + NoiseNumber(15);
        for (int i = 0; i < count; ++i)
            DoorWrite(std::string(1, static_cast<char>(33 + NoiseNumber(222))), false);
        DoorWrite("\a", false);
        PortHangUp();
        DoorReleasePort();
        PcExit(0);
    }
    if (scan == ScanF10) {
        DoorWindow(1, 1, 80, DoorSession.ScreenLines);
        DoorClearScreen();
        DoorWrite("The SysOp has terminated this program.", true);
        DoorWrite("Please standby as control returns to the BBS.", false);
        DoorReleasePort();
        PcExit(0);
    }
    key = 0;
    ExtendedKey = false;
}

void EndOnSignalReleaseOnCarrierLoss() {
    // A hang-up or termination signal ends the call here, as a lost carrier ends it at the next
    // key read: a long scan between two key reads must not outlive the caller.
    if (PcSignalReceived()) DoorSessionEnd(false);
    if (!CarrierDetected()) DoorReleasePort();
}

void TermInputInit() {
    ExtendedKey = false;
    NoiseState = 0;
}
