// Shared between the platform layer's own files; not part of its interface.
#pragma once

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <string>
#include <vector>

// Lets go of the lock file that PcHoldLockFile holds (part of PcStateInit).
void PcReleaseLockFile();

// Settings read once, forgotten by PcForgetSettings.
void PcClockForgetSettings();

// Process side.
extern volatile sig_atomic_t PcPendingSignal;
// The ending of the process (pc_exits.cpp), which the start of it (pc_process.cpp) sets up:
// the hooks and the pending signal cleared, the devices started and stopped in their order,
// and the handler of a fatal signal (the devices restored at once, then the signal raised).
void PcExitsInit();
void PcStartDevices();
void PcStopDevices();
void PcOnFatalSignal(int signo);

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
