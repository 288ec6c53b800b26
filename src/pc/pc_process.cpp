// The start of the process: arguments, program path, the signals caught, and the state of
// the platform reset (PcStateInit).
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

namespace {
std::vector<std::string> Arguments;
std::string ProgramPath;

void OnSignal(int signo) {
    PcPendingSignal = signo;
}

void IgnoreSignal(int signo) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    PcPlatform.Sys.Sigaction(signo, &ignore, nullptr);
}

} // namespace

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
    fatal.sa_handler = PcOnFatalSignal;
    sigemptyset(&fatal.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT})
        PcPlatform.Sys.Sigaction(s, &fatal, nullptr);

    PcStateInit();
    PcStartDevices();
    std::atexit(PcStopDevices);
}

void PcStateInit() {
    PcExitsInit();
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
