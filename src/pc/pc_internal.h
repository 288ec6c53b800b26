// Shared between the platform layer's own files; not part of its interface.
#pragma once

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

// The one place that retries a system call interrupted by a signal.
template <typename Call> auto PcRetryEintr(Call call) {
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR) return result;
    }
}

// Lets go of the lock file that PcHoldLockFile holds (part of PcStateInit).
void PcReleaseLockFile();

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

// Settings read once, forgotten by PcForgetSettings.
void PcClockForgetSettings();

// Process side.
extern volatile sig_atomic_t PcPendingSignal;
// The signals whose handler only notes them in PcPendingSignal (SIGHUP, SIGTERM, SIGINT).
void PcHandledSignals(sigset_t& set);

// Programs run from here: the texts of an argument vector or an environment, and their
// pointers in order with the null that ends them, as exec takes them. Built before fork, so
// that the child allocates nothing.
struct PcCStrings {
    std::vector<std::string> Texts;
    std::vector<char*> Pointers;
};
void PcCStringsFill(PcCStrings& strings, std::vector<std::string> texts);
// program's argument vector: its name, then args.
void PcProgramArguments(PcCStrings& argv, const std::string& program,
                        const std::vector<std::string>& args);
// This process's environment with the names of unset removed and the NAME=VALUE entries of
// set put in (in the place of the name's entry, or after the others).
void PcChildEnvironment(PcCStrings& envp, const std::vector<std::string>& set,
                        const std::vector<std::string>& unset);

// The names in the directory at path but "." and "..", in the order the system lists them;
// false when it cannot be opened as a directory (extraFlags: O_NOFOLLOW and such).
bool PcDirectoryNames(const std::string& path, std::vector<std::string>& names, int extraFlags = 0);
