// Processor time of a door that waits at a prompt: remote (COM1 on a socketpair) and local.
#include "door_harness.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {
// User and system time of the process and all its threads, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t close = all.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double Measure(bool remote, int seconds) {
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
    auto start = std::chrono::steady_clock::now();
    door.Pump(seconds * 1000);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double used = CpuSeconds(door.Pid()) - before;
    if (remote)
        door.SendRemote("n");
    else
        door.TypeLocal("n");
    door.WaitExit(5000);
    return 100.0 * used / wall;
}
} // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (seconds < 1) seconds = 10;
    const double goal = 1.0;
    for (bool remote : {true, false}) {
        double share = Measure(remote, seconds);
        std::printf("%s door waiting %d s at a prompt: %.3f%% of one core "
                    "(goal below %.0f%%: %.3f of the goal)\n",
                    remote ? "remote" : "local ", seconds, share, goal, share / goal);
    }
    return 0;
}
