// vendrix-admin spy against the real door serving its screen (VENDRIX_SPY): a watcher sees the
// caller's screen, types on the door's keyboard, and never holds the call up.
#include "../admin/admin_run.h"

#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace {
using admin_test::CopyDemo;

DoorRunOptions CallOptions(const std::string& socket, bool stdio = false) {
    DoorRunOptions options;
    options.ComSocket = !stdio;
    options.ComStdio = stdio;
    // No caller name: the status line (the sysop's alone) would stand on the last row.
    options.Args = {"/C:1", "/Z:62", "/J:VENDRIX.CFG"};
    options.Env["VENDRIX_CLOCK_START"] = "2026-12-22 14:05:00";
    options.Env["VENDRIX_SPY"] = socket;
    return options;
}

DoorRunOptions WatcherOptions(const std::string& socket, bool utf8 = true) {
    DoorRunOptions options;
    options.Program = VENDRIX_ADMIN_PATH;
    options.Args = {"spy", socket};
    options.ConsoleUtf8 = utf8; // the watcher's locale chooses its encoding
    return options;
}

// The caller answers the colour question and the intro's pause: the main menu.
bool CallerAtMainMenu(DoorProcess& door) {
    if (!door.WaitRemote("Select ANSI Color? [Y/N] ")) return false;
    door.SendRemote("y");
    if (!door.WaitRemote("ENTER")) return false;
    door.SendRemote("\r");
    return door.WaitRemote(" SELECT: ");
}

// Waits until the prompt stands after from in the caller's stream; where it ends.
bool CallerReaches(DoorProcess& door, const std::string& prompt, std::size_t& from) {
    if (!door.WaitRemote(prompt, 5000, from)) return false;
    from = door.RemoteOutput().find(prompt, from) + prompt.size();
    return true;
}

// Where the watcher's terminal and the caller's screen part once the door has drawn; "" when
// they agree.
std::string WatcherPartsFromCaller(DoorProcess& door, DoorProcess& watcher) {
    std::string part;
    for (int tries = 0; tries < 300; ++tries) {
        door.Pump(5);
        watcher.Pump(5);
        VtScreen seen, callers;
        watcher.LocalScreenInto(seen);
        callers.FeedAsPcConsole(door.RemoteOutput());
        part = ScreensPart(seen, callers);
        if (part.empty()) break;
    }
    return part;
}

int ConnectTo(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool PeerClosed(int fd) {
    pollfd p = {fd, 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

const std::string DetachNote = "Ctrl-] detaches.";
const std::string F10 = "\x1b[21~";
} // namespace

// Attached in the middle of a call, the watcher's terminal shows the caller's screen, in
// either encoding and with the caller on a COM path or on stdio, follows its changes, and
// F10 typed there ends the call as the local keyboard's does. The path is the door user's
// alone, and goes with the door.
TEST(Spy, AWatcherSeesTheCallersScreenAndItsF10EndsTheCall) {
    for (bool stdio : {false, true})
        for (bool utf8 : {true, false}) {
            SCOPED_TRACE(std::string(stdio ? "stdio" : "COM path") + (utf8 ? ", utf8" : ", cp437"));
            ScratchDir dir;
            CopyDemo(dir);
            std::string path = dir.File("node1.sock");
            DoorProcess door(dir, CallOptions(path, stdio));
            ASSERT_TRUE(CallerAtMainMenu(door)) << door.Describe();
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISSOCK(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_EQ(st.st_uid, geteuid());

            DoorProcess watcher(dir, WatcherOptions(path, utf8));
            ASSERT_TRUE(watcher.WaitLocal(DetachNote)) << watcher.Describe();
            EXPECT_EQ(WatcherPartsFromCaller(door, watcher), "") << watcher.Describe();
            std::size_t seen = door.RemoteOutput().size();
            door.SendRemote("a");
            ASSERT_TRUE(CallerReaches(door, "]: ", seen)) << door.Describe();
            EXPECT_EQ(WatcherPartsFromCaller(door, watcher), "") << watcher.Describe();

            watcher.TypeLocal(F10);
            EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
            EXPECT_EQ(watcher.WaitExit(), 0) << watcher.Describe();
            EXPECT_FALSE(dir.Exists("node1.sock"));
        }
}

// Two watchers at once: each gets the screen; one detaches with Ctrl-] and the other goes on
// watching to the end of the call.
TEST(Spy, TwoWatchersOneDetachesTheOtherStaysToTheEnd) {
    ScratchDir dir;
    CopyDemo(dir);
    std::string path = dir.File("node1.sock");
    DoorProcess door(dir, CallOptions(path));
    ASSERT_TRUE(CallerAtMainMenu(door)) << door.Describe();
    DoorProcess first(dir, WatcherOptions(path)), second(dir, WatcherOptions(path));
    ASSERT_TRUE(first.WaitLocal(DetachNote)) << first.Describe();
    ASSERT_TRUE(second.WaitLocal(DetachNote)) << second.Describe();
    EXPECT_EQ(WatcherPartsFromCaller(door, first), "") << first.Describe();
    EXPECT_EQ(WatcherPartsFromCaller(door, second), "") << second.Describe();

    first.TypeLocal("\x1d");
    EXPECT_EQ(first.WaitExit(), 0) << first.Describe();
    EXPECT_NE(first.LocalTerminal().find("detached"), std::string::npos) << first.Describe();

    std::size_t seen = door.RemoteOutput().size();
    door.SendRemote("a");
    ASSERT_TRUE(CallerReaches(door, "]: ", seen)) << door.Describe();
    EXPECT_EQ(WatcherPartsFromCaller(door, second), "") << second.Describe();
    door.SendRemote("q");
    ASSERT_TRUE(CallerReaches(door, " SELECT: ", seen)) << door.Describe();
    door.SendRemote("q");
    EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
    EXPECT_EQ(second.WaitExit(), 0) << second.Describe();
    EXPECT_NE(second.LocalTerminal().find("the door ended"), std::string::npos)
        << second.Describe();
}

// A watcher that never reads falls behind and is dropped while the call goes on; the call
// finishes as usual.
TEST(Spy, AWatcherThatNeverReadsIsDroppedAndTheCallGoesOn) {
    ScratchDir dir;
    CopyDemo(dir);
    std::string path = dir.File("node1.sock");
    DoorProcess door(dir, CallOptions(path));
    ASSERT_TRUE(CallerAtMainMenu(door)) << door.Describe();
    int stalled = ConnectTo(path);
    ASSERT_GE(stalled, 0);
    std::size_t seen = door.RemoteOutput().size();
    // Menu to catalogue and back redraws most of the screen each time.
    int rounds = 0;
    for (; rounds < 2000 && !PeerClosed(stalled); ++rounds) {
        door.SendRemote("a");
        ASSERT_TRUE(CallerReaches(door, "]: ", seen)) << rounds << door.Describe();
        door.SendRemote("q");
        ASSERT_TRUE(CallerReaches(door, " SELECT: ", seen)) << rounds << door.Describe();
    }
    EXPECT_TRUE(PeerClosed(stalled)) << "still attached after " << rounds << " rounds";
    door.SendRemote("q");
    EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
    close(stalled);
}

// A path file that nobody listens on (a door that was killed) is replaced; a door ended by
// a signal removes its path too.
TEST(Spy, AStaleSocketIsReplacedAndASignalledDoorRemovesItsOwn) {
    ScratchDir dir;
    CopyDemo(dir);
    std::string path = dir.File("node1.sock");
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }
    ASSERT_TRUE(dir.Exists("node1.sock"));
    DoorProcess door(dir, CallOptions(path));
    ASSERT_TRUE(CallerAtMainMenu(door)) << door.Describe();
    EXPECT_EQ(door.LocalOutput().find("VENDRIX_SPY"), std::string::npos) << door.Describe();
    DoorProcess watcher(dir, WatcherOptions(path));
    ASSERT_TRUE(watcher.WaitLocal(DetachNote)) << watcher.Describe();
    EXPECT_EQ(WatcherPartsFromCaller(door, watcher), "") << watcher.Describe();
    kill(door.Pid(), SIGTERM);
    door.WaitExit();
    EXPECT_FALSE(dir.Exists("node1.sock"));
    EXPECT_EQ(watcher.WaitExit(), 0) << watcher.Describe();
}

// A second node given the path that a live node serves says so on its console and takes its
// call without it; the first node's path stays its own.
TEST(Spy, APathInUseByAnotherNodeIsRefusedAndTheCallGoesOn) {
    ScratchDir dir;
    CopyDemo(dir);
    std::string path = dir.File("node1.sock");
    DoorProcess first(dir, CallOptions(path));
    ASSERT_TRUE(CallerAtMainMenu(first)) << first.Describe();
    ScratchDir otherNode; // each node its own directory, as the door asks
    CopyDemo(otherNode);
    DoorProcess second(otherNode, CallOptions(path));
    ASSERT_TRUE(CallerAtMainMenu(second)) << second.Describe();
    EXPECT_TRUE(
        second.WaitLocal("VENDRIX_SPY " + path + ": not served, another node is using it.\r\n"))
        << second.Describe();
    second.SendRemote("q");
    EXPECT_EQ(second.WaitExit(), 0) << second.Describe();

    ASSERT_TRUE(dir.Exists("node1.sock"));
    DoorProcess watcher(dir, WatcherOptions(path));
    ASSERT_TRUE(watcher.WaitLocal(DetachNote)) << watcher.Describe();
    EXPECT_EQ(WatcherPartsFromCaller(first, watcher), "") << watcher.Describe();
    first.SendRemote("q");
    EXPECT_EQ(first.WaitExit(), 0) << first.Describe();
    EXPECT_EQ(watcher.WaitExit(), 0) << watcher.Describe();
}

// vendrix-admin spy with its input a stream that never pauses (yes): the caller's screens
// come as ever, and the watcher's terminal goes on following them while its keys are held
// back.
TEST(Spy, AWatcherTypingWithoutPauseGoesOnWatchingAndHoldsNoScreenFromTheCaller) {
    ScratchDir dir;
    CopyDemo(dir);
    std::string path = dir.File("node1.sock");
    DoorProcess door(dir, CallOptions(path));
    ASSERT_TRUE(CallerAtMainMenu(door)) << door.Describe();
    DoorRunOptions flood = WatcherOptions(path);
    flood.Program = "sh";
    flood.Args = {"-c",
                  std::string("yes z | exec '") + VENDRIX_ADMIN_PATH + "' spy '" + path + "'"};
    DoorProcess watcher(dir, flood);
    ASSERT_TRUE(watcher.WaitLocal(DetachNote)) << watcher.Describe();
    watcher.Pump(500);
    std::size_t seen = door.RemoteOutput().size();
    for (const char* step : {"a", "q", "b", "q"}) {
        door.SendRemote(step);
        ASSERT_TRUE(CallerReaches(door, step[0] == 'q' ? " SELECT: " : "]: ", seen))
            << step << door.Describe();
        EXPECT_EQ(WatcherPartsFromCaller(door, watcher), "") << step << watcher.Describe();
    }
    door.SendRemote("q");
    EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
    EXPECT_EQ(watcher.WaitExit(), 0) << watcher.Describe();
}

// A stop sent to a watcher while the door draws on it (the caller going from menu to menu)
// ends the watcher with its note, at whatever point of its drawing the stop comes; the call
// goes on.
TEST(Spy, AStopSentWhileTheWatcherDrawsEndsItAndTheCallGoesOn) {
    ScratchDir dir;
    CopyDemo(dir);
    std::string path = dir.File("node1.sock");
    DoorProcess door(dir, CallOptions(path));
    ASSERT_TRUE(CallerAtMainMenu(door)) << door.Describe();
    std::size_t seen = door.RemoteOutput().size();
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        DoorProcess watcher(dir, WatcherOptions(path));
        ASSERT_TRUE(watcher.WaitLocal(DetachNote)) << watcher.Describe();
        door.SendRemote(round % 2 == 0 ? "a" : "q");
        // Later and later into the drawing.
        usleep(static_cast<useconds_t>(round * 2000));
        kill(watcher.Pid(), SIGTERM);
        EXPECT_EQ(watcher.WaitExit(5000), 0) << watcher.Describe();
        EXPECT_NE(watcher.LocalTerminal().find("vendrix-admin spy: stopped."), std::string::npos)
            << watcher.Describe();
        ASSERT_TRUE(CallerReaches(door, round % 2 == 0 ? "]: " : " SELECT: ", seen))
            << door.Describe();
    }
    door.SendRemote("q");
    EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
}

// On the sysop's terminal: the note naming the detach key comes before the node's screen and
// stays a moment; on detach the node's screen and status line are cleared, the sysop's screen
// and title given back, and the detach note is what is left in view.
TEST(Spy, DetachGivesTheTerminalBackClearedWithTheNoteInView) {
    ScratchDir dir;
    CopyDemo(dir);
    std::string path = dir.File("node1.sock");
    DoorProcess door(dir, CallOptions(path));
    ASSERT_TRUE(CallerAtMainMenu(door)) << door.Describe();
    DoorProcess watcher(dir, WatcherOptions(path));
    ASSERT_TRUE(watcher.WaitLocal(DetachNote)) << watcher.Describe();
    ASSERT_TRUE(watcher.WaitLocal("SELECT:", 5000)) << watcher.Describe();
    watcher.TypeLocal("\x1d");
    EXPECT_EQ(watcher.WaitExit(), 0) << watcher.Describe();
    watcher.Pump(50);
    const std::string& bytes = watcher.LocalTerminal();
    std::size_t note = bytes.find(DetachNote), alternate = bytes.find("\x1b[?1049h"),
                drawing = bytes.find("SELECT:"), back = bytes.find("\x1b[?1049l");
    ASSERT_NE(back, std::string::npos) << watcher.Describe();
    EXPECT_LT(note, alternate) << watcher.Describe();
    EXPECT_LT(alternate, drawing) << watcher.Describe();
    EXPECT_LT(drawing, back) << watcher.Describe();
    EXPECT_EQ(bytes.find("\x1b[22;0t"), 0u) << "the title kept first";
    EXPECT_EQ(bytes.substr(back), "\x1b[?1049l\x1b[23;0tvendrix-admin spy: detached.\r\n");
    VtScreen seen;
    watcher.LocalScreenInto(seen);
    EXPECT_EQ(seen.Text().find("SELECT"), std::string::npos) << seen.Text();
    EXPECT_NE(seen.Text().find("vendrix-admin spy: detached."), std::string::npos) << seen.Text();
    door.SendRemote("q");
    EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
}
