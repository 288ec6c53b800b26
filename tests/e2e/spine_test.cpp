// The door run as a sysop runs it: start-up, closing, exit codes, the console left as found.
#include "door_harness.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {
const std::string ClosingTitle =
    "<<<<<<<<<<<<<<<<<<<<<<<<<< Online Shopping Log >>>>>>>>>>>>>>>>>>>>>>>>>>";

bool SameMode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cflag == b.c_cflag;
}
} // namespace

TEST(Spine, WithoutArgumentsShowsTheUsageAndExitsWithCode2) {
    ScratchDir dir;
    DoorProcess door(dir, {});
    EXPECT_EQ(door.WaitExit(), 2) << door.Describe();
    EXPECT_EQ(door.LocalOutput(),
              "You Need To Include The CONFIG Filename and Path With The /J:FILENAME.XXX\r\n"
              "Switch For This Door! Please See The VENDRIX Documentation For More Info!\r\n"
              "\r\n"
              "EXAMPLE.....: VENDRIX /6 /J:D:\\SF\\DOOR\\VENDRIX.CFG\r\n"
              "LOCAL MODE..: VENDRIX /L /J:D:\\SF\\DOOR\\VENDRIX.CFG\r\n");
    EXPECT_TRUE(SameMode(door.ConsoleModeBefore(), door.ConsoleModeNow()));
}

TEST(Spine, LocalRunGoesThroughTheMenuToTheClosing) {
    ScratchDir dir;
    dir.Write("some.cfg", "My BBS\r\nShop\r\nBooks\r\nBOOKS\r\n");
    dir.Write("Shopper.Dat", "old log\r\n");
    DoorRunOptions options;
    options.Args = {"/L", "/J:some.cfg"};
    options.ConsoleUtf8 = true;
    DoorProcess door(dir, options);
    ASSERT_TRUE(door.WaitLocal("Select ANSI Color? [Y/N] ")) << door.Describe();
    door.TypeLocal("n");
    ASSERT_TRUE(door.WaitLocal(" SELECT: ")) << door.Describe();
    door.TypeLocal("q");
    ASSERT_EQ(door.WaitExit(), 0) << door.Describe();
    EXPECT_EQ(dir.Read("Shopper.Dat"), ClosingTitle + "\r\n\r\n");
    const std::string& out = door.LocalOutput();
    ASSERT_GE(out.size(), 25u);
    EXPECT_EQ(out.substr(out.size() - 25), "Returning To The BBS...\r\n") << door.Describe();

    VtScreen screen(25, 80, true);
    screen.Feed(out);
    // The box and its shadow two columns right and one line down.
    int top = -1;
    for (int r = 0; r < 25; ++r)
        if (screen.Row(r).rfind("╔", 0) == 0) top = r;
    ASSERT_GE(top, 0) << door.Describe();
    EXPECT_EQ(
        screen.Row(top), "╔" + [] {
            std::string s;
            for (int i = 0; i < 51; ++i)
                s += "═";
            return s;
        }() + "╗");
    EXPECT_EQ(screen.Row(top + 1), "║           - VENDRIX Door Version 1.2b -           ║ ┐");
    EXPECT_NE(screen.Row(top + 2).find("║ │"), std::string::npos);
    EXPECT_NE(screen.Row(top + 4).find("╝ │"), std::string::npos);
    EXPECT_EQ(screen.Row(top + 5).rfind("  └", 0), 0u);
    EXPECT_TRUE(SameMode(door.ConsoleModeBefore(), door.ConsoleModeNow()));
}

TEST(Spine, ConsoleModeIsRestoredWhenTheDoorIsKilled) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        ScratchDir dir;
        DoorRunOptions options;
        options.Args = {"/L", "/J:some.cfg"};
        DoorProcess door(dir, options);
        ASSERT_TRUE(door.WaitLocal("Select ANSI Color? [Y/N] ")) << door.Describe();
        kill(door.Pid(), sig);
        int code = door.WaitExit();
        EXPECT_TRUE(code == 0 || code == 128 + sig) << "signal " << sig << ": " << code;
        EXPECT_TRUE(SameMode(door.ConsoleModeBefore(), door.ConsoleModeNow())) << "signal " << sig;
    }
}
