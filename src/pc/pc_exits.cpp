// The ending of the process: the devices told in their order, the hooks run before an exit,
// the pending stop signal, and the run-time error. Below the files that end the process on an
// error, so that they call up into nothing that starts or resets it.
#include "pc/pc.h"
#include "pc/pc_internal.h"
#include "pc/pc_syscalls.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

volatile sig_atomic_t PcPendingSignal = 0;

namespace {
PcExitHook ExitHook = nullptr;
PcExitTrap ExitTrap = nullptr;
constexpr int FlushHookLimit = 4;
PcExitHook FlushHooks[FlushHookLimit] = {};
int FlushHookCount = 0;
PcExitHook SignalHook = nullptr;
bool Exiting = false;

constexpr int DeviceLimit = 4;
// Filled as the devices' files are linked in (before main): a plain array, no constructor.
struct DeviceTable {
    const PcDeviceHooks* Hooks[DeviceLimit];
    int Count;
};
DeviceTable Devices;

// Runs one hook of every device, in their order (async-signal-safe itself).
template <typename Hook, typename... Args>
void EachDevice(Hook PcDeviceHooks::*hook, Args... args) {
    for (int i = 0; i < Devices.Count; ++i)
        if (auto call = Devices.Hooks[i]->*hook) call(args...);
}
void RunFlushHooks() {
    for (int i = 0; i < FlushHookCount; ++i)
        FlushHooks[i]();
}
} // namespace

void PcOnFatalSignal(int signo) {
    EachDevice(&PcDeviceHooks::RestoreNow);
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    PcPlatform.Sys.Sigaction(signo, &standard, nullptr);
    PcPlatform.Sys.Raise(signo);
}

void PcStartDevices() {
    EachDevice(&PcDeviceHooks::Start);
}

void PcStopDevices() {
    EachDevice(&PcDeviceHooks::Stop);
}

void PcExitsInit() {
    ExitHook = SignalHook = nullptr;
    PcClearFlushHooks();
    ExitTrap = nullptr;
    Exiting = false;
    PcPendingSignal = 0;
}

void PcRegisterDeviceHooks(const PcDeviceHooks& hooks) {
    for (int i = 0; i < Devices.Count; ++i)
        if (Devices.Hooks[i] == &hooks) return;
    if (Devices.Count == DeviceLimit) return;
    int at = Devices.Count++;
    while (at > 0 && Devices.Hooks[at - 1]->Order > hooks.Order) {
        Devices.Hooks[at] = Devices.Hooks[at - 1];
        --at;
    }
    Devices.Hooks[at] = &hooks;
}

void PcHandOnOutput() {
    EachDevice(&PcDeviceHooks::HandOn);
}

void PcSetExitHook(PcExitHook hook) {
    ExitHook = hook;
}

void PcAddFlushHook(PcExitHook hook) {
    for (int i = 0; i < FlushHookCount; ++i)
        if (FlushHooks[i] == hook) return;
    if (FlushHookCount < FlushHookLimit) FlushHooks[FlushHookCount++] = hook;
}

void PcClearFlushHooks() {
    FlushHookCount = 0;
}

int PcSignalReceived() {
    return PcPendingSignal;
}

void PcSetSignalHook(PcExitHook hook) {
    SignalHook = hook;
}

void PcNoticeSignal() {
    if (PcPendingSignal != 0 && SignalHook != nullptr && !Exiting) SignalHook();
}

void PcSetExitTrap(PcExitTrap trap) {
    ExitTrap = trap;
}

void PcExit(int code) {
    if (!Exiting) {
        Exiting = true;
        RunFlushHooks();
        if (ExitHook) ExitHook();
    }
    if (ExitTrap) {
        Exiting = false;
        EachDevice(&PcDeviceHooks::Flush);
        ExitTrap(code);
    }
    EachDevice(&PcDeviceHooks::Release);
    EachDevice(&PcDeviceHooks::Flush);
    EachDevice(&PcDeviceHooks::Stop);
    PcPlatform.Sys.Fflush(nullptr);
    PcPlatform.Sys.Exit(code);
    std::abort();
}

void PcRuntimeError(int code) {
    if (!Exiting) {
        Exiting = true;
        RunFlushHooks();
        if (ExitHook) ExitHook();
    }
    std::string line = "Runtime error " + std::to_string(code) + "\r\n";
    EachDevice(&PcDeviceHooks::Report, std::string_view(line));
    PcExit(code);
}
