// The intro screen at start-up as the sysop sees it: paging, stopping, a file that fails.
#include "door_harness.h"

#include <gtest/gtest.h>

namespace {
const std::string Select = " SELECT: ";
const std::string More = "MORE: ";

std::string Lines(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i)
        s += "Intro line " + std::to_string(i) + "\r\n";
    return s;
}

DoorRunOptions LocalRun() {
    DoorRunOptions o;
    o.Args = {"/L", "/J:x.cfg"};
    o.ConsoleUtf8 = false;
    return o;
}

void WriteConfig(const ScratchDir& dir) {
    dir.Write("x.cfg", "Board\r\nMenu\r\nBooks\r\nBOOKS\r\n");
}

std::string ScreenOf(const std::string& bytes) {
    VtScreen screen(25, 80, true);
    screen.Feed(Cp437ToUtf8Text(bytes));
    return screen.Text();
}
} // namespace

TEST(IntroRun, FiftyLinesPageAfter21And42ThenAskForEnter) {
    ScratchDir dir;
    WriteConfig(dir);
    dir.Write("Intro.ASC", Lines(1, 50));
    DoorProcess door(dir, LocalRun());
    ASSERT_TRUE(door.WaitLocal("Select ANSI Color? [Y/N] ")) << door.Describe();
    door.TypeLocal("n");

    ASSERT_TRUE(door.WaitLocal(More)) << door.Describe();
    door.Pump(100);
    std::string out = door.LocalOutput();
    std::size_t more1 = out.find(More);
    EXPECT_NE(out.rfind("Intro line 21\r\n", more1), std::string::npos) << door.Describe();
    EXPECT_EQ(out.find("Intro line 22"), std::string::npos) << door.Describe();
    EXPECT_EQ(out.find(More, more1 + 1), std::string::npos) << door.Describe();
    std::string screen = ScreenOf(out);
    EXPECT_NE(screen.find("Intro line 21\nMORE: <S>top, <N>onstop, < ENTER > to continue?\n"),
              std::string::npos)
        << screen;

    std::size_t from = out.size();
    door.TypeLocal("\r");
    ASSERT_TRUE(door.WaitLocal(More, 5000, from)) << door.Describe();
    door.Pump(100);
    out = door.LocalOutput();
    std::size_t more2 = out.find(More, from);
    EXPECT_NE(out.find(Lines(22, 42), from), std::string::npos) << door.Describe();
    EXPECT_LT(out.find("Intro line 42\r\n", from), more2);
    EXPECT_EQ(out.find("Intro line 43"), std::string::npos) << door.Describe();

    from = out.size();
    door.TypeLocal(" ");
    ASSERT_TRUE(door.WaitLocal("ENTER\x1b[00;37m > ", 5000, from)) << door.Describe();
    door.Pump(100);
    out = door.LocalOutput();
    EXPECT_NE(out.find(Lines(43, 50) + "\r\n\x1b[00;37m< ", from), std::string::npos)
        << door.Describe();
    EXPECT_EQ(out.find(More, from), std::string::npos) << door.Describe();
    EXPECT_EQ(out.find(Select), std::string::npos) << door.Describe();
    screen = ScreenOf(out);
    EXPECT_NE(screen.find("Intro line 50\n\n< ENTER >"), std::string::npos) << screen;

    door.TypeLocal("\x1b");
    ASSERT_TRUE(door.WaitLocal(Select, 5000, out.size())) << door.Describe();
    door.TypeLocal("q");
    EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
}

TEST(IntroRun, StopAtTheFirstMoreGoesStraightToTheMenu) {
    ScratchDir dir;
    WriteConfig(dir);
    dir.Write("Intro.ASC", Lines(1, 50));
    DoorProcess door(dir, LocalRun());
    ASSERT_TRUE(door.WaitLocal("Select ANSI Color? [Y/N] ")) << door.Describe();
    door.TypeLocal("n");
    ASSERT_TRUE(door.WaitLocal(More)) << door.Describe();
    door.Pump(50);
    std::size_t from = door.LocalOutput().size();
    door.TypeLocal("s");
    ASSERT_TRUE(door.WaitLocal(Select, 5000, from)) << door.Describe();
    std::string after = door.LocalOutput().substr(from);
    // The prompt line is erased and the menu follows at once: no ENTER prompt.
    EXPECT_EQ(after.rfind("\x1b[00;37m\x1b[79D\x1b[K\x1b[2J", 0), 0u) << Escaped(after);
    EXPECT_EQ(after.find("ENTER"), std::string::npos) << Escaped(after);
    EXPECT_EQ(after.find("Intro line"), std::string::npos) << Escaped(after);
    door.Pump(50);
    door.TypeLocal("q");
    EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
}

TEST(IntroRun, ColourModeShowsTheAnsiFileAsStored) {
    ScratchDir dir;
    WriteConfig(dir);
    dir.Write("Intro.ANS", "\x1b[1;33;44m\xC9\xCD\xBB Welcome \x1b[0m\r\n");
    dir.Write("Intro.ASC", "Plain welcome\r\n");
    DoorProcess door(dir, LocalRun());
    ASSERT_TRUE(door.WaitLocal("Select ANSI Color? [Y/N] ")) << door.Describe();
    door.TypeLocal("y");
    ASSERT_TRUE(door.WaitLocal("ENTER")) << door.Describe();
    door.Pump(50);
    const std::string& out = door.LocalOutput();
    EXPECT_NE(out.find("\x1b[1;33;44m\xC9\xCD\xBB Welcome \x1b[0m\r\n"), std::string::npos)
        << door.Describe();
    EXPECT_EQ(out.find("Plain welcome"), std::string::npos) << door.Describe();
    VtScreen screen(25, 80, true);
    screen.Feed(Cp437ToUtf8Text(out));
    int row = -1;
    for (int r = 0; r < 25; ++r)
        if (screen.Row(r) == "╔═╗ Welcome") row = r;
    ASSERT_GE(row, 0) << screen.Text();
    EXPECT_EQ(screen.ForegroundAt(row, 0) % 8, 3); // yellow, as the file asks
    EXPECT_TRUE(screen.BoldAt(row, 0));
    door.TypeLocal("\r");
    ASSERT_TRUE(door.WaitLocal(Select, 5000, out.size())) << door.Describe();
    door.TypeLocal("q");
    EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
}

TEST(IntroRun, AFileThatCannotBeOpenedGivesTheMessageAndTheDoorGoesOn) {
    ScratchDir dir;
    WriteConfig(dir);
    dir.Write("Intro.ASC", Lines(1, 5));
    DoorRunOptions options = LocalRun();
    // The file is there and opens for writing, but the read-only open is refused.
    options.Env["VENDRIX_FAULT_OPEN_READ"] = "Intro.ASC:13";
    DoorProcess door(dir, options);
    ASSERT_TRUE(door.WaitLocal("Select ANSI Color? [Y/N] ")) << door.Describe();
    std::size_t from = door.LocalOutput().size();
    door.TypeLocal("n");
    ASSERT_TRUE(door.WaitLocal(Select, 5000, from)) << door.Describe();
    std::string after = door.LocalOutput().substr(from);
    EXPECT_NE(after.find("\x1b[79D\x1b[KERROR With INTRO.TXT! Please Notify Sysop!\a\a\a"
                         "\x1b[2J"),
              std::string::npos)
        << Escaped(after);
    EXPECT_EQ(after.find("Intro line"), std::string::npos) << Escaped(after);
    door.TypeLocal("q");
    EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
}

// Lines of exactly 80 columns wrap at once on the PC, so each CR LF after one leaves a blank
// row. At the pause after them the sysop's terminal shows what the caller's screen shows, with
// the status line below; after ENTER the cursor is back on the caller's row and the status
// line is where it was.
TEST(IntroRun, EightyColumnLinesThenEnterKeepTheRowAndTheStatusLine) {
    for (int count : {1, 4, 9}) {
        SCOPED_TRACE(std::to_string(count) + " lines");
        ScratchDir dir;
        WriteConfig(dir);
        std::string intro;
        for (int i = 0; i < count; ++i)
            intro += std::string(79, static_cast<char>('a' + i)) + "|\r\n";
        dir.Write("Intro.ASC", intro);
        DoorRunOptions options;
        options.ComSocket = true;
        options.Args = {"/C:1", "/N:Pat_Doe", "/J:x.cfg"};
        DoorProcess door(dir, options);
        ASSERT_TRUE(door.WaitRemote("Select ANSI Color? [Y/N] ")) << door.Describe();
        door.SendRemote("n");
        ASSERT_TRUE(door.WaitRemote("ENTER")) << door.Describe();
        door.Pump(200);
        VtScreen sysop, caller;
        door.LocalScreenInto(sysop);
        caller.FeedAsPcConsole(door.RemoteOutput());
        for (int r = 0; r < 24; ++r)
            EXPECT_EQ(sysop.Row(r), caller.Row(r)) << r << door.Describe();
        const std::string status = "Current User : Pat Doe";
        EXPECT_EQ(sysop.Row(24), status) << door.Describe();
        EXPECT_EQ(sysop.CursorRow(), caller.CursorRow()) << door.Describe();
        EXPECT_EQ(sysop.CursorColumn(), caller.CursorColumn()) << door.Describe();
        int promptRow = caller.CursorRow();
        // The wrap and the CR LF: two blank rows, then the pause's own line end.
        EXPECT_EQ(caller.Row(promptRow - 1), "") << door.Describe();
        EXPECT_EQ(caller.Row(promptRow - 2), "") << door.Describe();
        EXPECT_EQ(caller.Row(promptRow - 3),
                  std::string(79, static_cast<char>('a' + count - 1)) + "|")
            << door.Describe();

        // After ENTER, up to the menu's clear: the screen as the door's model has it.
        std::size_t local = door.LocalOutput().size(), remote = door.RemoteOutput().size();
        door.SendRemote("\r");
        ASSERT_TRUE(door.WaitRemote(" SELECT: ", 5000, remote)) << door.Describe();
        ASSERT_TRUE(door.WaitLocal(" SELECT: ", 5000, local)) << door.Describe();
        std::string toLocal = door.LocalOutput();
        std::string toCaller = door.RemoteOutput();
        VtScreen model, callerAfter;
        model.FeedAsPcConsole(toLocal.substr(0, toLocal.find(ClearSequence, local)));
        callerAfter.FeedAsPcConsole(toCaller.substr(0, toCaller.find(ClearSequence, remote)));
        for (int r = 0; r < 24; ++r)
            EXPECT_EQ(model.Row(r), callerAfter.Row(r)) << r << door.Describe();
        EXPECT_EQ(model.Row(24), status) << door.Describe();
        EXPECT_EQ(model.CursorRow(), promptRow) << door.Describe();
        EXPECT_EQ(model.CursorRow(), callerAfter.CursorRow()) << door.Describe();
        EXPECT_EQ(model.CursorColumn(), callerAfter.CursorColumn()) << door.Describe();
        door.SendRemote("q");
        EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
    }
}
