// The door on a real line: the caller on COM1 (a socketpair, a pty, standard input and
// output, a socket the door connects to, with or without telnet), the sysop on the console.
#include "door_harness.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {
const char* const Config = "My BBS\r\nShop\r\nBooks\r\nBOOKS\r\n";
const std::string ColorQuestion = "[Y/N] ";
const std::string Closed = "Returning To The BBS...";

DoorRunOptions Remote(const std::map<std::string, std::string>& env = {}) {
    DoorRunOptions options;
    options.Args = {"/C:1", "/J:x.cfg"};
    options.ComSocket = true;
    options.Env = env;
    return options;
}

// Answers what the door asks on the way from the colour question to its closing (the main
// menu's Q, an ENTER prompt), as the caller; color 0: the question is already answered. True
// when the door closed normally.
bool RunToClosing(DoorProcess& door, char color = 'y') {
    std::size_t asked = door.RemoteOutput().size();
    if (color) {
        door.SendRemote(std::string(1, color));
    } else {
        std::size_t answer = door.RemoteOutput().find("[Y/N] ");
        asked = answer == std::string::npos ? 0 : answer;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (std::chrono::steady_clock::now() < end) {
        door.Pump(30);
        const std::string& out = door.RemoteOutput();
        if (out.find(Closed) != std::string::npos) return door.WaitExit() == 0;
        std::size_t select = out.find(" SELECT: ", asked);
        std::size_t enter = out.find("ENTER", asked);
        if (select != std::string::npos || enter != std::string::npos) {
            asked = out.size();
            door.SendRemote(select != std::string::npos ? "q" : "\r");
        }
        if (!door.Running()) {
            // It may have ended between two reads: what it sent last is still to be read.
            door.Pump(50);
            return door.RemoteOutput().find(Closed) != std::string::npos && door.WaitExit() == 0;
        }
    }
    return false;
}

bool SameMode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cflag == b.c_cflag;
}

class SerialLine : public testing::Test {
  protected:
    void SetUp() override { dir.Write("x.cfg", Config); }
    ScratchDir dir;
};

TEST_F(SerialLine, CallerOnTheSocketAnswersAndReceivesTheClosingBox) {
    DoorProcess door(dir, Remote());
    ASSERT_TRUE(door.WaitRemote(ColorQuestion)) << door.Describe();
    EXPECT_EQ(door.RemoteOutput().rfind("\x1b[2J", 0), 0u) << door.Describe();
    ASSERT_TRUE(RunToClosing(door)) << door.Describe();
    std::string screen = door.RemoteScreen();
    EXPECT_NE(screen.find("║           - VENDRIX Door Version 1.2b -           ║ ┐"),
              std::string::npos)
        << door.Describe();
    EXPECT_NE(screen.find(Closed), std::string::npos) << door.Describe();
    // The sysop saw the same.
    EXPECT_NE(door.LocalScreen().find("- VENDRIX Door Version 1.2b -"), std::string::npos)
        << door.Describe();
    EXPECT_NE(door.LocalOutput().find(Closed), std::string::npos) << door.Describe();
}

TEST_F(SerialLine, CallerHangingUpWhileTheDoorWaitsEndsItAtOnce) {
    dir.Write("Shopper.Dat", "this call's orders\r\n");
    DoorProcess door(dir, Remote());
    ASSERT_TRUE(door.WaitRemote(ColorQuestion)) << door.Describe();
    auto start = std::chrono::steady_clock::now();
    door.CloseRemote();
    ASSERT_EQ(door.WaitExit(3000), 0) << door.Describe();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    std::string screen = door.LocalScreen();
    EXPECT_NE(screen.find("Program timeout.  Carrier Dropped."), std::string::npos)
        << door.Describe();
    EXPECT_NE(screen.find("Returning control to BBS."), std::string::npos) << door.Describe();
    EXPECT_EQ(dir.Read("Shopper.Dat"), "this call's orders\r\n"); // no closing steps
    EXPECT_TRUE(SameMode(door.ConsoleModeBefore(), door.ConsoleModeNow()));
}

TEST_F(SerialLine, HangUpAndTerminationSignalsEndTheCallLikeACarrierLoss) {
    for (int sig : {SIGHUP, SIGTERM}) {
        DoorProcess door(dir, Remote());
        ASSERT_TRUE(door.WaitRemote(ColorQuestion)) << door.Describe();
        kill(door.Pid(), sig);
        ASSERT_EQ(door.WaitExit(3000), 0) << "signal " << sig << "\n" << door.Describe();
        EXPECT_NE(door.LocalScreen().find("Program timeout.  Carrier Dropped."), std::string::npos)
            << "signal " << sig << "\n"
            << door.Describe();
        EXPECT_TRUE(SameMode(door.ConsoleModeBefore(), door.ConsoleModeNow())) << sig;
    }
}

TEST_F(SerialLine, SilentCallerGetsOneBeepAndIsTimedOut) {
    // 60 times faster: the beep after about 1 s, the end after about 2 s.
    DoorProcess door(dir, Remote({{"VENDRIX_CLOCK_RATE", "60"}}));
    ASSERT_TRUE(door.WaitRemote(ColorQuestion)) << door.Describe();
    std::size_t asked = door.RemoteOutput().size();
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(door.WaitRemote("\a", 4000, asked)) << door.Describe();
    auto beep = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(door.Running()) << door.Describe();
    ASSERT_EQ(door.WaitExit(5000), 0) << door.Describe();
    auto end = std::chrono::steady_clock::now() - start;
    EXPECT_GT(beep, std::chrono::milliseconds(800));
    EXPECT_GT(end, std::chrono::milliseconds(1800));
    EXPECT_EQ(door.RemoteOutput().substr(asked), "\a\a\r\n") << door.Describe();
    std::string screen = door.LocalScreen();
    EXPECT_NE(screen.find("Program timeout.  No input for 2 minutes."), std::string::npos)
        << door.Describe();
    EXPECT_NE(screen.find("Returning control to BBS."), std::string::npos) << door.Describe();
}

TEST_F(SerialLine, KeyAfterTheBeepIsTakenAsUsual) {
    // The beep after some 2 s, the end of the call after 4 s: room to answer in between even
    // on a loaded machine.
    DoorProcess door(dir, Remote({{"VENDRIX_CLOCK_RATE", "30"}}));
    ASSERT_TRUE(door.WaitRemote(ColorQuestion)) << door.Describe();
    ASSERT_TRUE(door.WaitRemote("\a", 8000, door.RemoteOutput().size())) << door.Describe();
    ASSERT_TRUE(RunToClosing(door, 'n')) << door.Describe();
}

TEST_F(SerialLine, ReceivedByteComesBeforeALocalKey) {
    DoorProcess door(dir, Remote());
    ASSERT_TRUE(door.WaitRemote(ColorQuestion)) << door.Describe();
    // Both arrive while the door cannot look: the caller's Y and the sysop's N.
    kill(door.Pid(), SIGSTOP);
    door.SendRemote("y");
    door.TypeLocal("n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(door.Pid(), SIGCONT);
    ASSERT_TRUE(door.WaitRemote("Yes\r\n", 3000)) << door.Describe();
    EXPECT_EQ(door.RemoteOutput().find("No\r\n"), std::string::npos) << door.Describe();
    ASSERT_TRUE(RunToClosing(door, 0)) << door.Describe();
}

TEST_F(SerialLine, SysopF10TerminatesTheCall) {
    DoorProcess door(dir, Remote());
    ASSERT_TRUE(door.WaitRemote(ColorQuestion)) << door.Describe();
    door.TypeLocal("\x1b[21~");
    ASSERT_EQ(door.WaitExit(3000), 0) << door.Describe();
    for (const std::string& screen : {door.RemoteScreen(), door.LocalScreen()}) {
        EXPECT_NE(screen.find("The SysOp has terminated this program."), std::string::npos)
            << door.Describe();
        EXPECT_NE(screen.find("Please standby as control returns to the BBS."), std::string::npos)
            << door.Describe();
    }
}

TEST_F(SerialLine, SysopF9SendsLineNoiseAndHangsUp) {
    // Twice as fast: the hang-up holds the line down for about 1.5 s.
    DoorProcess door(dir, Remote({{"VENDRIX_CLOCK_RATE", "2"}}));
    ASSERT_TRUE(door.WaitRemote(ColorQuestion)) << door.Describe();
    std::size_t asked = door.RemoteOutput().size();
    door.TypeLocal("\x1b[20~");
    auto start = std::chrono::steady_clock::now();
    while (!door.RemoteClosed() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
        door.Pump(10);
    EXPECT_TRUE(door.RemoteClosed()) << door.Describe();
    EXPECT_TRUE(door.Running()) << "the line drops before the door ends\n" << door.Describe();
    ASSERT_EQ(door.WaitExit(5000), 0) << door.Describe();
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    std::string noise = door.RemoteOutput().substr(asked);
    ASSERT_FALSE(noise.empty()) << door.Describe();
    EXPECT_EQ(noise.back(), '\a') << door.Describe();
    noise.pop_back();
    EXPECT_GE(noise.size(), 8u) << door.Describe();
    EXPECT_LE(noise.size(), 22u) << door.Describe();
    for (unsigned char c : noise) {
        EXPECT_GE(c, 33) << door.Describe();
        EXPECT_LE(c, 254) << door.Describe();
    }
}

TEST_F(SerialLine, TelnetCallerNegotiatesAndIsServedCleanly) {
    DoorProcess door(dir, Remote({{"VENDRIX_COM1", "fd:3,telnet"}}));
    ASSERT_TRUE(door.WaitRemote(ColorQuestion)) << door.Describe();
    TelnetStream greeting = ParseTelnet(door.RemoteOutput());
    ASSERT_GE(greeting.Commands.size(), 3u) << door.Describe();
    EXPECT_EQ(greeting.Commands[0], "\xff\xfb\x01"); // WILL ECHO
    EXPECT_EQ(greeting.Commands[1], "\xff\xfb\x03"); // WILL SUPPRESS-GO-AHEAD
    EXPECT_EQ(greeting.Commands[2], "\xff\xfd\x03"); // DO SUPPRESS-GO-AHEAD
    EXPECT_EQ(door.RemoteOutput().find("\xff\xfd\x03\x1b[2J"), 6u) << door.Describe();
    // A client's usual opening: agreement, its own offers, a subnegotiation, a NOP.
    const char opening[] = "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03\xff\xfb\x18\xff\xfb\x1f"
                           "\xff\xfd\x27\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0\xff\xf1";
    door.SendRemote(std::string(opening, sizeof opening - 1));
    // The answers go out at the door's next wait; a loaded machine may take a while.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ParseTelnet(door.RemoteOutput()).Commands.size() < 6 &&
           std::chrono::steady_clock::now() < until)
        door.Pump(20);
    door.Pump(100); // and nothing more than those
    TelnetStream answered = ParseTelnet(door.RemoteOutput());
    std::vector<std::string> answers(answered.Commands.begin() + 3, answered.Commands.end());
    EXPECT_EQ(answers, (std::vector<std::string>{"\xff\xfe\x18", "\xff\xfe\x1f", "\xff\xfc\x27"}))
        << door.Describe();
    ASSERT_TRUE(RunToClosing(door)) << door.Describe();
    TelnetStream all = ParseTelnet(door.RemoteOutput());
    EXPECT_EQ(all.Commands.size(), 6u) << door.Describe();
    EXPECT_NE(all.Data.find("Yes\r\n"), std::string::npos) << door.Describe();
    EXPECT_NE(all.Data.find(Closed + "\r\n"), std::string::npos) << door.Describe();
    EXPECT_EQ(all.Data.find(std::string("\r\0", 2)), std::string::npos) << "only CR LF is sent";
}

TEST_F(SerialLine, SerialLineOnAPtyIsMadeRawAndPutBack) {
    DoorRunOptions options = Remote();
    options.ComSocket = false;
    options.ComPty = true;
    DoorProcess door(dir, options);
    ASSERT_TRUE(door.WaitRemote(ColorQuestion)) << door.Describe();
    termios during = door.ComModeNow();
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(during.c_oflag & OPOST, 0u);
    EXPECT_EQ(during.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(during.c_cflag & CSIZE, door.ComModeBefore().c_cflag & CSIZE); // format kept
    ASSERT_TRUE(RunToClosing(door)) << door.Describe();
    EXPECT_TRUE(SameMode(door.ComModeBefore(), door.ComModeNow()));
    EXPECT_EQ(door.RemoteOutput().find("\r\r\n"), std::string::npos) << door.Describe();
}

TEST_F(SerialLine, PtyLineIsPutBackWhenTheDoorIsKilled) {
    const std::pair<int, int> cases[] = {{SIGTERM, 0}, {SIGSEGV, 128 + SIGSEGV}};
    for (auto [sig, code] : cases) {
        DoorRunOptions options = Remote();
        options.ComSocket = false;
        options.ComPty = true;
        DoorProcess door(dir, options);
        ASSERT_TRUE(door.WaitRemote(ColorQuestion)) << door.Describe();
        ASSERT_FALSE(SameMode(door.ComModeBefore(), door.ComModeNow())) << "raw while in use";
        kill(door.Pid(), sig);
        ASSERT_EQ(door.WaitExit(3000), code) << "signal " << sig << "\n" << door.Describe();
        EXPECT_TRUE(SameMode(door.ComModeBefore(), door.ComModeNow())) << "signal " << sig;
        EXPECT_TRUE(SameMode(door.ConsoleModeBefore(), door.ConsoleModeNow())) << "signal " << sig;
    }
}

TEST_F(SerialLine, PtyLineHungUpIsACarrierLoss) {
    DoorRunOptions options = Remote();
    options.ComSocket = false;
    options.ComPty = true;
    DoorProcess door(dir, options);
    ASSERT_TRUE(door.WaitRemote(ColorQuestion)) << door.Describe();
    door.CloseRemote();
    ASSERT_EQ(door.WaitExit(3000), 0) << door.Describe();
    EXPECT_NE(door.LocalScreen().find("Program timeout.  Carrier Dropped."), std::string::npos)
        << door.Describe();
}

TEST_F(SerialLine, CallerOnStandardInputAndOutput) {
    DoorRunOptions options = Remote();
    options.ComSocket = false;
    options.ComStdio = true;
    DoorProcess door(dir, options);
    ASSERT_TRUE(door.WaitRemote(ColorQuestion)) << door.Describe();
    // Nothing but the door's screen reaches the caller; the sysop's view is VENDRIX_LOCAL.
    EXPECT_EQ(door.RemoteOutput().rfind("\x1b[2J", 0), 0u) << door.Describe();
    ASSERT_TRUE(door.WaitLocal("Select ANSI Color")) << door.Describe();
    ASSERT_TRUE(RunToClosing(door)) << door.Describe();
    EXPECT_NE(door.LocalOutput().find(Closed), std::string::npos) << door.Describe();
    EXPECT_TRUE(SameMode(door.ConsoleModeBefore(), door.ConsoleModeNow()));
}

TEST_F(SerialLine, StandardInputAtItsEndIsACarrierLossAndTheSysopKeysStillWork) {
    DoorRunOptions options = Remote();
    options.ComSocket = false;
    options.ComStdio = true;
    {
        DoorProcess door(dir, options);
        ASSERT_TRUE(door.WaitRemote(ColorQuestion)) << door.Describe();
        door.CloseRemote();
        ASSERT_EQ(door.WaitExit(3000), 0) << door.Describe();
        EXPECT_NE(door.LocalScreen().find("Carrier Dropped."), std::string::npos)
            << door.Describe();
    }
    DoorProcess door(dir, options);
    ASSERT_TRUE(door.WaitRemote(ColorQuestion)) << door.Describe();
    door.TypeLocal("\x1b[21~");
    ASSERT_EQ(door.WaitExit(3000), 0) << door.Describe();
    EXPECT_NE(door.RemoteScreen().find("The SysOp has terminated this program."), std::string::npos)
        << door.Describe();
}

TEST_F(SerialLine, DoorConnectsToABoardOverTcpAndUnixSockets) {
    for (bool tcp : {true, false}) {
        int listener = socket(tcp ? AF_INET : AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(listener, 0);
        std::string setting;
        if (tcp) {
            sockaddr_in a = {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
            socklen_t len = sizeof a;
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
            setting = "tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        } else {
            sockaddr_un a = {};
            a.sun_family = AF_UNIX;
            std::string path = dir.File("door.sock");
            std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
            ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
            setting = "unix:" + path;
        }
        ASSERT_EQ(listen(listener, 1), 0);
        DoorRunOptions options = Remote({{"VENDRIX_COM1", setting}});
        options.ComSocket = false;
        DoorProcess door(dir, options);
        pollfd p = {listener, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 3000), 1) << setting << "\n" << door.Describe();
        door.AdoptRemote(accept(listener, nullptr, nullptr));
        close(listener);
        ASSERT_TRUE(door.WaitRemote(ColorQuestion)) << setting << "\n" << door.Describe();
        ASSERT_TRUE(RunToClosing(door)) << setting << "\n" << door.Describe();
    }
}

TEST_F(SerialLine, WiringThatCannotBeOpenedEndsTheStartBeforeAnythingIsSent) {
    struct Case {
        const char* Port;
        const char* Value;
        const char* Reason;
    };
    const Case cases[] = {
        {"1", "/nonexistent/ttyZ", "No such file or directory"},
        {"2", "/nonexistent/ttyZ", "No such file or directory"},
        {"1", "fd:9", "not open"},
        {"1", "tcp:127.0.0.1:1", "refused"},
        {"1", "modem", "not a device path"},
        {"1", "fd:3,zmodem", "unknown option"},
    };
    for (const Case& c : cases) {
        std::string name = std::string("VENDRIX_COM") + c.Port;
        DoorRunOptions options = Remote({{name, c.Value}});
        options.Args = {std::string("/C:") + c.Port, "/J:x.cfg"};
        ScratchDir node;
        node.Write("x.cfg", Config);
        DoorProcess door(node, options);
        ASSERT_EQ(door.WaitExit(5000), 0) << c.Value << "\n" << door.Describe();
        std::string screen = door.LocalScreen();
        std::string message = "Invalid port setting(s) in " + name + ".";
        EXPECT_NE(screen.find("ERROR 10\n" + message + "\n"), std::string::npos) << c.Value << "\n"
                                                                                 << door.Describe();
        std::size_t reason = screen.find(message + "\n");
        EXPECT_NE(screen.find(c.Reason, reason), std::string::npos)
            << "the reason right under the message: " << c.Value << "\n"
            << door.Describe();
        EXPECT_NE(node.Read("VENDRIX.ERR").find("ERROR 10\r\n" + message + "\r\n\r\n"),
                  std::string::npos)
            << node.Read("VENDRIX.ERR");
        EXPECT_EQ(door.RemoteOutput(), "") << c.Value;
        EXPECT_TRUE(SameMode(door.ConsoleModeBefore(), door.ConsoleModeNow())) << c.Value;
    }
}
} // namespace
