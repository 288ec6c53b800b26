// vendrix-admin web on the demo catalogue for the web tests, and what they look for in the
// processes under it.
#pragma once

#include "../admin/admin_run.h"
#include "door_harness.h"

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

namespace {

using admin_test::CopyDemo;

inline pid_t ParentOf(pid_t pid) {
    std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    return parent;
}

// The door processes started under the server: the calls in progress.
inline std::set<pid_t> DoorsUnder(pid_t server) {
    std::set<pid_t> doors;
    std::error_code ec;
    std::string door = std::filesystem::canonical(VendrixBinary(), ec).string();
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::string exe =
            std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
        if (ec || exe != door) continue;
        for (pid_t up = ParentOf(pid); up > 1; up = ParentOf(up))
            if (up == server) {
                doors.insert(pid);
                break;
            }
    }
    if (proc) closedir(proc);
    return doors;
}

// The processes of that name (their comm) under a process, or anywhere with 0.
inline std::vector<pid_t> ProcessesNamed(const std::string& name, pid_t under = 0) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
        std::string comm;
        std::getline(in, comm);
        if (comm != name) continue;
        bool below = under == 0;
        for (pid_t up = ParentOf(pid); !below && up > 1; up = ParentOf(up))
            below = up == under;
        if (below) found.push_back(pid);
    }
    if (proc) closedir(proc);
    return found;
}

// Polls until the condition holds, at most a generous bound; whether it came to hold.
template <typename Condition> bool Eventually(Condition condition, int boundMs = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// vendrix-admin web on the demo catalogue, on a free loopback port.
class WebShop {
  public:
    explicit WebShop(const ScratchDir& dir, const std::vector<std::string>& extra = {},
                     const std::map<std::string, std::string>& env = {}, int port = 0) {
        CopyDemo(dir);
        port_ = port ? port : FreeLoopbackPort();
        DoorRunOptions options;
        options.Program = VENDRIX_ADMIN_PATH;
        options.Args = {"web", dir.File("VENDRIX.CFG"), "--listen",
                        "127.0.0.1:" + std::to_string(port_)};
        options.Args.insert(options.Args.end(), extra.begin(), extra.end());
        // The door's own screen, the sysop's console, as a byte stream (one call at a time).
        options.Env["VENDRIX_LOCAL"] = dir.File("sysop.log");
        options.Env["VENDRIX_CLOCK_START"] = "2026-12-22 14:05:00";
        for (const auto& [name, value] : env)
            options.Env[name] = value;
        server_ = std::make_unique<DoorProcess>(dir, options);
        // websocketd says it starts before it listens.
        ready_ = server_->WaitLocal("Starting WebSocket server", 20000) &&
                 LoopbackListening(port_, 10000);
    }
    ~WebShop() {
        // The server and every call it runs, as the service manager stops them.
        kill(-server_->Pid(), SIGTERM);
        server_->WaitExit();
    }
    bool Ready() const { return ready_; }
    int Port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    pid_t Pid() const { return server_->Pid(); }
    std::string Describe() const { return server_->Describe(); }
    // What the server wrote to its terminal (its messages and websocketd's log).
    std::string Output() {
        server_->Pump(0);
        return server_->LocalOutput();
    }
    DoorProcess& Process() { return *server_; }

  private:
    int port_ = 0;
    bool ready_ = false;
    std::unique_ptr<DoorProcess> server_;
};

} // namespace
