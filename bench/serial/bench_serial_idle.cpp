// Processor time of a door that waits at a prompt: remote (COM1 on a socketpair) and local.
#include "door_harness.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {
// Time on a processor of the process and all its threads, in seconds (the scheduler's
// nanosecond counters, summed over /proc/PID/task/*/schedstat).
double CpuSeconds(pid_t pid) {
    std::string base = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(base, ec)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (in >> ns) total += static_cast<double>(ns) / 1e9;
    }
    return total;
}

// Times the process and its threads were switched out, waiting or preempted: each is a wake-up.
double ContextSwitches(pid_t pid) {
    std::string base = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(base, ec)) {
        std::ifstream in(task.path() / "status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::atof(line.substr(line.find(':') + 1).c_str());
        }
    }
    return total;
}

struct Idle {
    double Share;         // per cent of one core
    double WakeUpsPerSec; // context switches a second
};

Idle Measure(bool remote, int seconds) {
    ScratchDir dir;
    dir.Write("x.cfg", "My BBS\r\nShop\r\nBooks\r\nBOOKS\r\n");
    DoorRunOptions options;
    options.Args = remote ? std::vector<std::string>{"/C:1", "/J:x.cfg"}
                          : std::vector<std::string>{"/L", "/J:x.cfg"};
    options.ComSocket = remote;
    DoorProcess door(dir, options);
    bool asked = remote ? door.WaitRemote("[Y/N] ") : door.WaitLocal("[Y/N] ");
    if (!asked) {
        std::fprintf(stderr, "the door did not ask:\n%s\n", door.Describe().c_str());
        std::exit(1);
    }
    double before = CpuSeconds(door.Pid());
    double switchesBefore = ContextSwitches(door.Pid());
    auto start = std::chrono::steady_clock::now();
    door.Pump(seconds * 1000);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double used = CpuSeconds(door.Pid()) - before;
    double switches = ContextSwitches(door.Pid()) - switchesBefore;
    if (remote)
        door.SendRemote("n");
    else
        door.TypeLocal("n");
    door.WaitExit(5000);
    return {100.0 * used / wall, switches / wall};
}
} // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (seconds < 1) seconds = 10;
    for (bool remote : {true, false}) {
        Idle idle = Measure(remote, seconds);
        std::printf("%s door waiting %d s at a prompt: %.4f%% of one core, %.2f wake-ups a "
                    "second (goals below 0.01%% and 1)\n",
                    remote ? "remote" : "local ", seconds, idle.Share, idle.WakeUpsPerSec);
        std::printf("idle_%s share=%.5f wakeups=%.3f\n", remote ? "remote" : "local", idle.Share,
                    idle.WakeUpsPerSec);
    }
    return 0;
}
