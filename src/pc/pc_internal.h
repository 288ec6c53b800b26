// Shared between the platform layer's own files; not part of its interface.
#pragma once

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <string>

// The one place that retries a system call interrupted by a signal.
template <typename Call> auto PcRetryEintr(Call call) {
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR) return result;
    }
}

// Console side, set up by PcInit.
void PcConsoleInit();
void PcConsoleRestore();   // async-signal-safe: puts the terminal back as it was
void PcConsoleRedirect();  // the caller takes stdio: the sysop's view moves to VENDRIX_LOCAL
void PcConsoleFeedInput(); // reads waiting console bytes into the key buffer (non-blocking)
int PcConsolePollTimeoutMs(int wanted); // shortens a wait while an escape sequence is unfinished
void PcConsoleTakeKeys(const std::string& bytes); // a watcher's keys, as the keyboard's

// Watchers (VENDRIX_SPY), served from the console's waits and drawing points.
void PcSpyStart();           // serves the socket the setting names (a line when it cannot)
void PcSpyStop();            // drops the watchers, removes the socket
void PcSpyRemoveSocketNow(); // async-signal-safe: removes the socket file
bool PcSpyWatched();         // any watcher attached
int PcSpyPollFds(struct pollfd* fds, int max);
int PcSpyPollTimeoutMs(int wanted); // shorter while a watcher's keys are held back
void PcSpyService();                // takes new watchers and their keys, sends what waits
void PcSpyDraw();                   // brings every watcher up to the screen model

// Serial side: descriptors that PcIdle also waits on (line input, room for output), and the
// work to do after the wait (input taken in, interrupts delivered, output handed on).
int PcSerialPollFds(struct pollfd* fds, int max);
int PcSerialPollTimeoutMs(int wanted); // shortens a wait while the program polls a busy line
bool PcSerialNeedsTicks(); // a line's carrier (or input) can change without waking a wait
void PcSerialFlush();      // hands gathered output to the lines, never waiting
void PcSerialService();
void PcSerialInitDefaults();
void PcSerialRestoreLine(); // async-signal-safe: puts the lines' terminal settings back
bool PcSerialStdioWired();  // a COM port is wired to standard input and output

// The program's one wait (pc_loop.cpp). A source of events registers itself once, from its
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
void LoopHandOn(); // every source's HandOn, as before a wait
void LoopWait(int wantedMs);

// Settings read once, forgotten by PcForgetSettings.
void PcClockForgetSettings();

// Process side.
extern volatile int PcPendingSignal;
// The signals whose handler only notes them in PcPendingSignal (SIGHUP, SIGTERM, SIGINT).
void PcHandledSignals(sigset_t& set);
