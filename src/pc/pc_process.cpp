// Process services: arguments, program path, settings, exit and run-time errors, signals.
#include "pc/pc.h"
#include "pc/pc_internal.h"
#include "pc/pc_syscalls.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

volatile sig_atomic_t PcPendingSignal = 0;

namespace {
std::vector<std::string> Arguments;
std::string ProgramPath;
PcExitHook ExitHook = nullptr;
PcExitTrap ExitTrap = nullptr;
PcExitHook FlushHook = nullptr;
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

void OnSignal(int signo) {
    PcPendingSignal = signo;
}

void OnFatalSignal(int signo) {
    EachDevice(&PcDeviceHooks::RestoreNow);
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    PcPlatform.Sys.Sigaction(signo, &standard, nullptr);
    PcPlatform.Sys.Raise(signo);
}

void IgnoreSignal(int signo) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    PcPlatform.Sys.Sigaction(signo, &ignore, nullptr);
}

void RestoreAtExit() {
    EachDevice(&PcDeviceHooks::Stop);
}
} // namespace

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

void PcHandledSignals(sigset_t& set) {
    sigemptyset(&set);
    for (int s : {SIGHUP, SIGTERM, SIGINT})
        sigaddset(&set, s);
}

void PcInit(int argc, char** argv) {
    Arguments.clear();
    for (int i = 1; i < argc; ++i)
        Arguments.emplace_back(argv[i]);
    char buffer[PATH_MAX + 1];
    ssize_t n = PcPlatform.Sys.Readlink("/proc/self/exe", buffer, PATH_MAX);
    ProgramPath = n > 0 ? std::string(buffer, static_cast<std::size_t>(n))
                        : std::string(argc > 0 ? argv[0] : "");

    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGHUP, SIGTERM, SIGINT})
        PcPlatform.Sys.Sigaction(s, &action, nullptr);
    IgnoreSignal(SIGPIPE); // a write to a dropped line shows as EPIPE, a lost carrier
    // A write beyond the file-size limit (ulimit -f) fails with EFBIG, a full disk, instead of
    // killing the door in the middle of an entry.
    IgnoreSignal(SIGXFSZ);
    struct sigaction fatal = {};
    fatal.sa_handler = OnFatalSignal;
    sigemptyset(&fatal.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT})
        PcPlatform.Sys.Sigaction(s, &fatal, nullptr);

    PcStateInit();
    EachDevice(&PcDeviceHooks::Start);
    std::atexit(RestoreAtExit);
}

void PcStateInit() {
    ExitHook = FlushHook = SignalHook = nullptr;
    ExitTrap = nullptr;
    Exiting = false;
    PcPendingSignal = 0;
    PcReleaseLockFile();
    PcForgetSettings();
}

int PcArgCount() {
    return static_cast<int>(Arguments.size());
}

std::string PcArgText(int n) {
    if (n < 1 || n > static_cast<int>(Arguments.size())) return "";
    return Arguments[static_cast<std::size_t>(n - 1)];
}

void PcSetArguments(const std::vector<std::string>& args, const std::string& programPath) {
    Arguments = args;
    if (!programPath.empty()) ProgramPath = programPath;
}

std::string PcProgramPath() {
    std::string dos = ProgramPath;
    for (char& c : dos)
        if (c == '/') c = '\\';
    return dos;
}

std::string PcSetting(const char* name) {
    const char* value = PcPlatform.Sys.Getenv(name);
    return value ? value : "";
}

std::vector<std::string> PcSettingNames(const std::string& prefix) {
    std::vector<std::string> names;
    for (char** entry = PcPlatform.Sys.Environ(); entry != nullptr && *entry != nullptr; ++entry) {
        std::string text = *entry;
        std::size_t equals = text.find('=');
        if (equals != std::string::npos && text.compare(0, prefix.size(), prefix) == 0)
            names.push_back(text.substr(0, equals));
    }
    return names;
}

void PcCatchStopSignals() {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGHUP, SIGTERM, SIGINT})
        PcPlatform.Sys.Sigaction(s, &action, nullptr);
    IgnoreSignal(SIGPIPE);
    IgnoreSignal(SIGXFSZ); // beyond the file-size limit a write fails, as on a full disk
}

void PcStandardErrorWrite(const std::string& text) {
    std::size_t size = std::strlen(text.c_str()), done = 0;
    while (done < size) {
        ssize_t n =
            PcRetryEintr([&] { return PcPlatform.Sys.Write(2, text.data() + done, size - done); });
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void PcForgetSettings() {
    PcClockForgetSettings();
    PcResetSystemCalls();
}

void PcSetExitHook(PcExitHook hook) {
    ExitHook = hook;
}

void PcSetFlushHook(PcExitHook hook) {
    FlushHook = hook;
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
        if (FlushHook) FlushHook();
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
        if (FlushHook) FlushHook();
        if (ExitHook) ExitHook();
    }
    std::string line = "Runtime error " + std::to_string(code) + "\r\n";
    EachDevice(&PcDeviceHooks::Report, std::string_view(line));
    PcExit(code);
}
