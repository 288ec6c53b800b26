// The configuration file as the sysop meets it: a missing file, edits while a caller is in.
#include "door_harness.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {
const std::string Select = " SELECT: ";

DoorRunOptions LocalRun(const std::string& config) {
    DoorRunOptions o;
    o.Args = {"/L", "/J:" + config};
    o.ConsoleUtf8 = false;
    // A fixed clock, so that two runs show the same minutes left.
    o.Env["VENDRIX_CLOCK_START"] = "2026-03-01 00:05:00";
    return o;
}

// The screen of the last menu drawn.
std::string LastMenuScreen(const DoorProcess& door) {
    const std::string& out = door.LocalOutput();
    std::size_t at = out.rfind("\x1b[2J");
    VtScreen screen(25, 80, true);
    screen.Feed(Cp437ToUtf8Text(at == std::string::npos ? out : out.substr(at)));
    return screen.Text();
}
} // namespace

TEST(ConfigFileRun, MissingFileHaltsWithTheFormatHelpAndCode1) {
    const char* names[] = {"none.cfg", "sub\\none.cfg", "adir"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        dir.MakeDir("adir");
        DoorProcess door(dir, LocalRun(name));
        ASSERT_TRUE(door.WaitLocal("Select ANSI Color? [Y/N] ")) << door.Describe();
        std::size_t from = door.LocalOutput().size();
        door.TypeLocal("n");
        ASSERT_EQ(door.WaitExit(), 1) << door.Describe();
        std::string out = door.LocalOutput().substr(from);
        const std::string expected = std::string(name) +
                                     " not found! ... Halting! Please Notify The Sysop!\r\n"
                                     "\a\a\aFormat:\r\n"
                                     "\r\n"
                                     "BBS Name [Line Length 50 Characters Maximum]\r\n"
                                     "Menu Description [Line Length 50 Characters Maximum]\r\n"
                                     "Choice [A] Description\r\n"
                                     "Path And Filename To Choice [A]\r\n"
                                     "Choice [B] Description\r\n"
                                     "Path And Filename To Choice [B]\r\n"
                                     "Etc...\r\n";
        ASSERT_GE(out.size(), expected.size()) << door.Describe();
        EXPECT_EQ(out.substr(out.size() - expected.size()), expected) << door.Describe();
        EXPECT_EQ(out.find(Select), std::string::npos) << door.Describe();
        EXPECT_FALSE(dir.Exists("Shopper.Dat")); // the closing steps did not run
    }
}

TEST(ConfigFileRun, AnEditShowsAtTheNextReturnToTheMenu) {
    ScratchDir dir;
    dir.Write("x.cfg", "Old Board\r\nOld Menu\r\nOld Books\r\nBOOKS\r\n");
    DoorProcess door(dir, LocalRun("x.cfg"));
    ASSERT_TRUE(door.WaitLocal("Select ANSI Color? [Y/N] ")) << door.Describe();
    door.TypeLocal("n");
    ASSERT_TRUE(door.WaitLocal(Select)) << door.Describe();
    door.Pump(50);
    std::string first = LastMenuScreen(door);
    EXPECT_NE(first.find("Old Board"), std::string::npos) << first;
    EXPECT_NE(first.find("     <A>  Old Books"), std::string::npos) << first;

    // The sysop rewrites the file (LF line ends this time) while the caller is inside
    // database A.
    dir.Write("x.cfg", "New Board\nNew Menu\nNew Books\nBOOKS\nNew Tools\nTOOLS\n");
    std::size_t from = door.LocalOutput().size();
    door.TypeLocal("a");
    ASSERT_TRUE(door.WaitLocal("Enter Your Choice ", 5000, from)) << door.Describe();
    door.Pump(50);
    door.TypeLocal("q");
    ASSERT_TRUE(door.WaitLocal(Select, 5000, from)) << door.Describe();
    door.Pump(50);
    std::string second = LastMenuScreen(door);
    EXPECT_NE(second.find("║                    New Board                     ║ ┐"),
              std::string::npos)
        << second;
    EXPECT_NE(second.find("║                     New Menu                     ║ │"),
              std::string::npos)
        << second;
    EXPECT_NE(second.find("     <A>  New Books\n     <B>  New Tools\n     <!>  Color Toggle"),
              std::string::npos)
        << second;
    EXPECT_EQ(second.find("Old"), std::string::npos) << second;

    // The file disappears: the next pass halts.
    std::filesystem::remove(dir.File("x.cfg"));
    from = door.LocalOutput().size();
    door.TypeLocal("b");
    ASSERT_TRUE(door.WaitLocal("Enter Your Choice ", 5000, from)) << door.Describe();
    door.Pump(50);
    door.TypeLocal("q");
    EXPECT_EQ(door.WaitExit(), 1) << door.Describe();
    EXPECT_NE(
        door.LocalOutput().find("x.cfg not found! ... Halting! Please Notify The Sysop!", from),
        std::string::npos)
        << door.Describe();
}

TEST(ConfigFileRun, CrLfAndLfFilesGiveTheSameMenu) {
    std::string menus[2];
    const char* ends[] = {"\r\n", "\n"};
    for (int i = 0; i < 2; ++i) {
        ScratchDir dir;
        std::string e = ends[i];
        dir.Write("X.CFG",
                  "Board" + e + "Menu" + e + "One" + e + "ONE" + e + "Two" + e + "TWO" + e);
        DoorProcess door(dir, LocalRun("x.cfg"));
        ASSERT_TRUE(door.WaitLocal("Select ANSI Color? [Y/N] ")) << door.Describe();
        door.TypeLocal("y");
        ASSERT_TRUE(door.WaitLocal(Select)) << door.Describe();
        door.Pump(50);
        const std::string& out = door.LocalOutput();
        menus[i] = out.substr(out.rfind("\x1b[2J"));
        door.TypeLocal("q");
        EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
    }
    EXPECT_EQ(menus[0], menus[1]);
    EXPECT_NE(menus[0].find("Two"), std::string::npos) << Escaped(menus[0]);
}
