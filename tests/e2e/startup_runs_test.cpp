// Start-ups that succeed, run as a BBS runs the door: the drop file found as Linux boards
// write it, a local call recognised, and the door going on to its colour question.
#include "door_harness.h"

#include <gtest/gtest.h>

namespace {
std::string LfLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

// Answers the colour question, quits at the main menu and expects the door's normal end.
void RunsLocallyToTheEnd(DoorProcess& door, const std::string& before) {
    ASSERT_TRUE(door.WaitLocal("Select ANSI Color? [Y/N] ")) << door.Describe();
    EXPECT_EQ(door.LocalOutput().rfind(before, 0), 0u) << door.Describe();
    door.TypeLocal("n");
    ASSERT_TRUE(door.WaitLocal(" SELECT: ")) << door.Describe();
    door.TypeLocal("q");
    EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
}

void WriteConfig(const ScratchDir& dir) {
    dir.Write("x.cfg", "Test BBS\r\nShop\r\nBooks\r\nBOOKS\r\n");
}
} // namespace

TEST(StartupRuns, SfDoorsLocalCallIsRecognised) {
    ScratchDir dir;
    WriteConfig(dir);
    dir.MakeDir("node1");
    dir.Write("node1/sfdoors.dat",
              LfLines({"42", "PAT DOE", "SECRET", "PAT", "0", "0", "60", "1", "100"}));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/6:" + dir.File("NODE1"), "/J:x.cfg"},
          std::vector<std::string>{"/L", "/6:" + dir.File("node1"), "/J:x.cfg"},
          std::vector<std::string>{"/6:" + dir.File("node1"), "/C:3", "/J:x.cfg"}}) {
        DoorRunOptions options;
        options.Args = args;
        DoorProcess door(dir, options);
        RunsLocallyToTheEnd(door, "Local Mode Recognized!\r\n");
        EXPECT_FALSE(dir.Exists("VENDRIX.ERR"));
    }
}

TEST(StartupRuns, DropFileInTheWorkingDirectory) {
    ScratchDir dir;
    WriteConfig(dir);
    dir.Write("door.sys", LfLines({"COM0:", "0", "8",        "1",           "19200", "Y",   "Y",
                                   "Y",     "Y", "PAT DOE",  "SPRINGFIELD", "555",   "555", "X",
                                   "100",   "1", "03/09/93", "2700",        "45",    "GR",  "23"}));
    DoorRunOptions options;
    options.Args = {"/s", "/J:x.cfg"};
    DoorProcess door(dir, options);
    RunsLocallyToTheEnd(door, "\x1b[2J");
    EXPECT_FALSE(dir.Exists("VENDRIX.ERR"));
}

TEST(StartupRuns, SevenValidSwitchesAreAccepted) {
    ScratchDir dir;
    WriteConfig(dir);
    DoorRunOptions options;
    options.Args = {"/L", "/B", "/K", "/Q", "/A:30", "/N:Pat_Doe", "/J:x.cfg"};
    DoorProcess door(dir, options);
    RunsLocallyToTheEnd(door, "\x1b[2J");
}
