// The watcher's side of the spy socket (vendrix-admin spy): a stop signal that comes between
// its last look at the signals and its wait ends the watch, as it does in the door's own wait.
// The signal is raised from within the table's wait call, just before the real wait, which no
// outside timing can hit on demand.
#include "door_harness.h"
#include "pc/pc.h"
#include "screen/screen.h"

#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using PpollCall = int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*);
using PollCall = int (*)(pollfd*, nfds_t, int);
PpollCall SystemPpoll = nullptr;
PollCall SystemPoll = nullptr;

// Either wait the watcher may use: the stop comes as the wait without end is about to begin.
int PpollAfterStop(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
    if (timeout == nullptr) raise(SIGTERM);
    return SystemPpoll(fds, count, timeout, mask);
}
int PollAfterStop(pollfd* fds, nfds_t count, int timeoutMs) {
    if (timeoutMs < 0) raise(SIGTERM);
    return SystemPoll(fds, count, timeoutMs);
}

int ListenOn(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 4) != 0)
        return -1;
    return fd;
}

// Reads what the child wrote until it closes its end or the deadline passes.
std::string ReadUntilClosed(int fd, long long deadlineMs) {
    std::string text;
    while (PcMonotonicMs() < deadlineMs) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}
} // namespace

TEST(SpyWatch, AStopThatComesJustBeforeTheWaitEndsTheWatch) {
    ScratchDir dir;
    const std::string path = dir.File("node1.spy");
    int listener = ListenOn(path);
    if (listener < 0) GTEST_SKIP() << "no Unix socket can be made in the scratch directory";
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The door never draws and the sysop never types: only the signal can end this watch.
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        SystemPpoll = reinterpret_cast<PpollCall>(PcGetSystemCall("ppoll"));
        SystemPoll = reinterpret_cast<PollCall>(PcGetSystemCall("poll"));
        PcSetSystemCall("ppoll", reinterpret_cast<PcSystemCall>(&PpollAfterStop));
        PcSetSystemCall("poll", reinterpret_cast<PcSystemCall>(&PollAfterStop));
        std::string error;
        int code = PcSpyWatch(path, false, error);
        _exit(code);
    }
    close(in[0]);
    close(out[1]);
    // Far beyond what the watch takes to end; a lost signal would leave it waiting for ever.
    std::string shown = ReadUntilClosed(out[0], PcMonotonicMs() + 10000);
    close(out[0]);
    int status = 0;
    pid_t done = 0;
    for (int tries = 0; tries < 100 && (done = waitpid(child, &status, WNOHANG)) == 0; ++tries)
        usleep(10000);
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    close(listener);
    close(in[1]);
    ASSERT_EQ(done, child) << "the watcher still waited after the stop; it showed:\n" << shown;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_NE(shown.find("vendrix-admin spy: stopped.\r\n"), std::string::npos) << shown;
}
