// A watcher of the node (VENDRIX_SPY) that writes keys without pause: the caller's screens
// still arrive at once, the door does not spin on the flood, and the watcher stays attached.
#include "reliability_session.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

using namespace reliability;

namespace {

// The CPU time the process has used so far, in clock ticks (user and system).
long CpuTicks(pid_t pid) {
    std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string skip;
    for (int field = 3; field < 14; ++field)
        fields >> skip;
    long user = 0, system = 0;
    fields >> user >> system;
    return user + system;
}

// A watcher on the door's socket that writes the key without pause, and reads (and throws
// away) what it is sent so that it is never dropped for falling behind.
class FloodingWatcher {
  public:
    FloodingWatcher(const std::string& path, char key) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd_);
            fd_ = -1;
            return;
        }
        thread_ = std::thread([this, key] { Flood(key); });
    }
    ~FloodingWatcher() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    bool Connected() const { return fd_ >= 0; }
    bool Dropped() const { return dropped_; }
    std::size_t Written() const { return written_; }

  private:
    void Flood(char key) {
        const std::string keys(64 * 1024, key);
        char sink[64 * 1024];
        while (!stop_ && !dropped_) {
            pollfd p = {fd_, POLLIN | POLLOUT, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            if (p.revents & POLLIN) {
                ssize_t n = read(fd_, sink, sizeof sink);
                if (n == 0 || (n < 0 && errno != EAGAIN)) dropped_ = true;
            }
            if (p.revents & POLLOUT) {
                ssize_t n = send(fd_, keys.data(), keys.size(), MSG_NOSIGNAL);
                if (n > 0) written_ += static_cast<std::size_t>(n);
                if (n < 0 && errno != EAGAIN) dropped_ = true;
            }
            if (p.revents & (POLLHUP | POLLERR)) dropped_ = true;
        }
    }

    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false}, dropped_{false};
    std::atomic<std::size_t> written_{0};
};

} // namespace

// At the main menu a watcher starts typing a key that no menu takes, without pause. The
// caller goes on through the menus and the catalogue: each screen comes within a few seconds
// (generous: at once without the flood), the door takes well under a core meanwhile, and the
// watcher is not dropped.
TEST(SpyFlood, AWatcherTypingWithoutPauseHoldsNoScreenFromTheCaller) {
    ScratchDir dir;
    CopyDemo(dir);
    const std::string path = dir.File("node1.sock");
    CallSetup setup;
    setup.Env["VENDRIX_SPY"] = path;
    DemoCall call(dir, setup);
    ASSERT_TRUE(call.ExpectMainMenu());
    FloodingWatcher watcher(path, 'z');
    ASSERT_TRUE(watcher.Connected());
    // The flood is under way before the caller types.
    call.door->Pump(500);
    ASSERT_GT(watcher.Written(), 0u);

    const Script tour = {{"a", DatabasePrompt}, {"a", ViewerPrompt}, {"+", ViewerPrompt},
                         {"q", DatabasePrompt}, {"q", MainPrompt},   {"b", DatabasePrompt},
                         {"q", MainPrompt}};
    for (const reliability::Step& step : tour) {
        auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(call.ExpectStep(step.Keys, step.Then, 10000));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5))
            << "typed " << step.Keys;
    }

    // Over two seconds of flood at the main menu the door's CPU stays well under a core.
    long ticksPerSecond = sysconf(_SC_CLK_TCK);
    long before = CpuTicks(call.door->Pid());
    call.door->Pump(2000);
    long used = CpuTicks(call.door->Pid()) - before;
    EXPECT_LT(used, ticksPerSecond) << used << " ticks in 2 s";
    EXPECT_FALSE(watcher.Dropped());

    ASSERT_TRUE(call.ExpectStep("q", "Returning To The BBS..."));
    EXPECT_EQ(call.door->WaitExit(5000), 0) << call.Describe();
}

// Keys held back are taken later, not left behind: a burst far beyond one share is all taken
// within a second or so, and a key typed after it chooses from the menu.
TEST(SpyFlood, AHeldBackBurstIsTakenInTheEnd) {
    ScratchDir dir;
    CopyDemo(dir);
    const std::string path = dir.File("node1.sock");
    CallSetup setup;
    setup.Env["VENDRIX_SPY"] = path;
    DemoCall call(dir, setup);
    ASSERT_TRUE(call.ExpectMainMenu());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string burst(4000, 'z');
    ASSERT_EQ(write(fd, burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));
    // The bytes the door has not read yet, as the watcher's socket counts them.
    int unread = -1;
    for (int i = 0; i < 500; ++i) {
        call.door->Pump(10);
        if (ioctl(fd, SIOCOUTQ, &unread) == 0 && unread == 0) break;
    }
    EXPECT_EQ(unread, 0);
    std::size_t mark = call.Mark();
    ASSERT_EQ(write(fd, "a", 1), 1);
    EXPECT_TRUE(call.Wait(DatabasePrompt, mark, 5000)) << call.Describe();
    close(fd);
}
