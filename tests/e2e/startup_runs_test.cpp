// Start-ups that succeed, run as a BBS runs the door: the drop file found as Linux boards
// write it, a local call recognised, and the door going on to its colour question.
#include "door_harness.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {
std::string LfLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

// Answers the colour question, quits at the main menu and expects the door's normal end.
void ExpectRunsLocallyToTheEnd(DoorProcess& door, const std::string& before) {
    ASSERT_TRUE(door.WaitLocal("Select ANSI Color? [Y/N] ")) << door.Describe();
    EXPECT_EQ(door.LocalOutput().rfind(before, 0), 0u) << door.Describe();
    door.TypeLocal("n");
    ASSERT_TRUE(door.WaitLocal(" SELECT: ")) << door.Describe();
    door.TypeLocal("q");
    EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
}

std::string ReadSourceFile(const std::string& name) {
    std::ifstream in(std::string(VENDRIX_SOURCE_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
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
        ExpectRunsLocallyToTheEnd(door, "Local Mode Recognized!\r\n");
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
    ExpectRunsLocallyToTheEnd(door, "\x1b[2J");
    EXPECT_FALSE(dir.Exists("VENDRIX.ERR"));
}

TEST(StartupRuns, SevenValidSwitchesAreAccepted) {
    ScratchDir dir;
    WriteConfig(dir);
    DoorRunOptions options;
    options.Args = {"/L", "/B", "/K", "/Q", "/A:30", "/N:Pat_Doe", "/J:x.cfg"};
    DoorProcess door(dir, options);
    ExpectRunsLocallyToTheEnd(door, "\x1b[2J");
}

namespace {
// A door.sys of the full layout: line 1 the port, line 10 the name, line 19 the minutes.
std::string DoorSys(const std::string& port) {
    std::vector<std::string> lines(21, "0");
    lines[0] = port;
    lines[9] = "PAT DOE";
    lines[18] = "45";
    lines[20] = "24";
    return LfLines(lines);
}

// The caller answers the colour question with n, quits at the main menu and sees the door
// return to the board.
void ExpectCallerRunsToTheEnd(DoorProcess& door) {
    ASSERT_TRUE(door.WaitRemote("Select ANSI Color? [Y/N] ")) << door.Describe();
    door.SendRemote("n");
    ASSERT_TRUE(door.WaitRemote(" SELECT: ")) << door.Describe();
    door.SendRemote("q");
    ASSERT_TRUE(door.WaitRemote("Returning To The BBS...")) << door.Describe();
    EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
}
} // namespace

// The README's command line: the caller on stdio, the drop file and the configuration file
// named by absolute Linux paths, the node's own working directory. door.sys says COM0: as
// boards write it for a caller on a socket; /C:1 before /S keeps the caller on the line.
TEST(StartupRuns, ConfigurationFileByAnAbsoluteLinuxPath) {
    ScratchDir dir;
    dir.MakeDir("node1");
    dir.MakeDir("srv/shop");
    dir.Write("node1/door.sys", DoorSys("COM0:"));
    dir.Write("srv/shop/VENDRIX.CFG",
              "Test BBS\r\nShop\r\nComputer Parts\r\n" + dir.File("srv/shop/PARTS") + "\r\n");
    dir.Write("srv/shop/PARTS.DBF", ReadSourceFile("demo/PARTS.DBF"));
    DoorRunOptions options;
    options.ComStdio = true;
    options.Args = {"/C:1", "/S:" + dir.File("node1"), "/J:" + dir.File("srv/shop/VENDRIX.CFG")};
    DoorProcess door(dir, options);
    ExpectCallerRunsToTheEnd(door);
    EXPECT_NE(door.RemoteOutput().find("<\x1b[00;37mA\x1b[00;37m>  \x1b[00;37mComputer Parts"),
              std::string::npos)
        << door.Describe();
    EXPECT_FALSE(dir.Exists("VENDRIX.ERR"));
}

// A key that waits on the line when the door starts is emptied by the purge before the
// colour question; only a key typed after the question answers it.
TEST(StartupRuns, KeysTypedBeforeTheDoorStartedDoNotAnswerTheColourQuestion) {
    ScratchDir dir;
    WriteConfig(dir);
    DoorRunOptions options;
    options.ComSocket = true;
    options.Args = {"/C:1", "/J:x.cfg"};
    options.RemoteTypedAhead = "yyy"; // on the line before the door even starts
    DoorProcess door(dir, options);
    ASSERT_TRUE(door.WaitRemote("Select ANSI Color? [Y/N] ")) << door.Describe();
    door.SendRemote("n");
    ASSERT_TRUE(door.WaitRemote("No")) << door.Describe();
    EXPECT_EQ(door.RemoteOutput().find("Yes"), std::string::npos) << door.Describe();
    door.SendRemote("q");
    EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
}

// A drop file declares a local call while COM1 is wired to stdio: the person on stdio is the
// local user and has the console, unless VENDRIX_LOCAL gives the console another place.
TEST(StartupRuns, LocalCallWithComWiredToStdioIsServedOnStdio) {
    struct Case {
        const char* Switch;
        const char* File;
        std::string Content;
    };
    std::vector<std::string> chain(21, "0");
    chain[1] = "PAT";
    chain[9] = "24";
    chain[15] = "3600";
    const Case cases[] = {
        {"/S", "door.sys", DoorSys("COM0:")},
        {"/4", "chain.txt", LfLines(chain)},
        {"/D", "DOOR.SYS", LfLines({"PAT DOE", "0", "0", "45"})},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        WriteConfig(dir);
        dir.Write(c.File, c.Content);
        DoorRunOptions options;
        options.ComStdio = true;
        options.Args = {c.Switch, "/J:x.cfg"};
        options.Env = {{"VENDRIX_LOCAL", ""}};
        {
            DoorProcess door(dir, options);
            ExpectCallerRunsToTheEnd(door);
            // The console went back to stdio (the caller's socket): the pty got nothing.
            EXPECT_EQ(door.LocalTerminal(), "") << c.Switch << door.Describe();
        }
        // With VENDRIX_LOCAL the console is there, and stdio gets nothing.
        options.Env.clear();
        DoorProcess door(dir, options);
        ASSERT_TRUE(door.WaitLocal("Select ANSI Color? [Y/N] ")) << c.Switch << door.Describe();
        door.TypeLocal("n");
        ASSERT_TRUE(door.WaitLocal(" SELECT: ")) << c.Switch << door.Describe();
        door.TypeLocal("q");
        EXPECT_EQ(door.WaitExit(), 0) << c.Switch << door.Describe();
        EXPECT_EQ(door.RemoteOutput(), "") << c.Switch << door.Describe();
        EXPECT_FALSE(dir.Exists("VENDRIX.ERR")) << c.Switch;
    }
}

// VENDRIX_LOCAL naming a file keeps the byte stream, not a drawing: in code page 437,
// replayed on a PC console, it shows the caller's screen above the sysop's status line; in
// UTF-8 a UTF-8 terminal shows its box lines.
TEST(StartupRuns, LocalViewInAFileIsTheStreamToReplay) {
    for (const char* encoding : {"cp437", "utf8"}) {
        SCOPED_TRACE(encoding);
        ScratchDir dir;
        WriteConfig(dir);
        DoorRunOptions options;
        options.ComStdio = true;
        options.Args = {"/C:1", "/N:Pat_Doe", "/J:x.cfg"};
        options.Env = {{"VENDRIX_LOCAL", dir.File("local.log")}, {"VENDRIX_CONSOLE", encoding}};
        DoorProcess door(dir, options);
        ASSERT_TRUE(door.WaitRemote("Select ANSI Color? [Y/N] ")) << door.Describe();
        door.SendRemote("n");
        ASSERT_TRUE(door.WaitRemote(" SELECT: ")) << door.Describe();
        door.Pump(100);
        std::string file = dir.Read("local.log");
        if (std::string(encoding) == "utf8") { // back to code page 437 to replay it
            VtScreen plain;
            plain.Feed(file);
            EXPECT_NE(plain.Text().find("\u2554\u2550\u2550"), std::string::npos) << plain.Text();
        }
        VtScreen replayed, caller;
        caller.FeedAsPcConsole(door.RemoteOutput());
        if (std::string(encoding) == "cp437") {
            replayed.FeedAsPcConsole(file);
            for (int r = 0; r < 24; ++r)
                EXPECT_EQ(replayed.Row(r), caller.Row(r)) << r << Escaped(file);
            EXPECT_EQ(replayed.CursorRow(), caller.CursorRow());
            EXPECT_EQ(replayed.CursorColumn(), caller.CursorColumn());
        }
        EXPECT_EQ(file.rfind(ClearSequence + "\x1b[H", 0), 0u) << Escaped(file);
        EXPECT_EQ(door.LocalTerminal(), "") << door.Describe();
        door.SendRemote("q");
        EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
    }
}

// --help (or -h) and --version, each as the only argument, answer on standard output and end with
// code 0 without a report; any other use of them is the unknown argument it always was.
TEST(StartupRuns, HelpAndVersionAsTheOnlyArgument) {
    struct Case {
        std::vector<std::string> Args;
        std::vector<std::string> Shown; // on standard output, in this order
    };
    const Case answered[] = {
        {{"--help"},
         {"Usage: vendrix [drop-file switch] [switch ...] /J:config-file\r\n", "/J:file",
          "/S door.sys", "VENDRIX_COM1..4", "VENDRIX_LOCAL", "VENDRIX_DRIVE_X", "VENDRIX_SPY",
          "man vendrix", "/VENDRIX.DOC", "/boards.md\r\n"}},
        {{"-h"},
         {"Usage: vendrix [drop-file switch] [switch ...] /J:config-file\r\n", "VENDRIX_SPY",
          "/boards.md\r\n"}},
        {{"--version"}, {"VENDRIX 1.12b\r\n"}},
    };
    for (const Case& c : answered) {
        ScratchDir dir;
        DoorRunOptions options;
        options.Args = c.Args;
        DoorProcess door(dir, options);
        EXPECT_EQ(door.WaitExit(), 0) << c.Args[0] << door.Describe();
        door.Pump(50);
        std::size_t at = 0;
        for (const std::string& text : c.Shown) {
            at = door.LocalTerminal().find(text, at);
            ASSERT_NE(at, std::string::npos) << text << door.Describe();
        }
        EXPECT_EQ(door.LocalTerminal().find("\x1b"), std::string::npos) << door.Describe();
        EXPECT_FALSE(dir.Exists("VENDRIX.ERR")) << c.Args[0];
        EXPECT_EQ(door.ConsoleModeNow().c_lflag, door.ConsoleModeBefore().c_lflag);
    }
    const std::vector<std::string> unknown[] = {{"--help", "/L"}, {"/L", "--version"},
                                                {"--HELP"},       {"-H"},
                                                {"-h", "/L"},     {"--version", "--help"}};
    for (const std::vector<std::string>& args : unknown) {
        ScratchDir dir;
        DoorRunOptions options;
        options.Args = args;
        DoorProcess door(dir, options);
        EXPECT_EQ(door.WaitExit(), 0) << args[0] << door.Describe();
        EXPECT_NE(door.LocalOutput().find("ERROR 2\r\n"), std::string::npos) << door.Describe();
        EXPECT_NE(dir.Read("VENDRIX.ERR").find("ERROR 2"), std::string::npos) << args[0];
    }
}

// The door ends on a terminal with its cursor at the start of a line, so the shell's prompt
// is on a line of its own: one CR LF where the last screen left it mid-line, none otherwise.
TEST(StartupRuns, EndsOnTheTerminalAtTheStartOfALine) {
    struct Case {
        const char* What;
        std::vector<std::string> Args;
        std::vector<std::pair<std::string, std::string>> Dialogue; // awaited text, keys typed
        int ExitCode;
        bool EndsMidLine; // the last screen's cursor is mid-line
    };
    const std::vector<std::string> local = {"/L", "/Z:30", "/J:x.cfg"};
    const Case cases[] = {
        {"F10 at the colour question", local, {{"[Y/N] ", "\x1b[21~"}}, 0, true},
        {"quit from the main menu", local, {{"[Y/N] ", "n"}, {" SELECT: ", "q"}}, 0, false},
        {"usage: no /J", {"/L"}, {}, 2, false},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        WriteConfig(dir);
        DoorRunOptions options;
        options.Args = c.Args;
        DoorProcess door(dir, options);
        for (const auto& [awaited, keys] : c.Dialogue) {
            ASSERT_TRUE(door.WaitLocal(awaited)) << c.What << door.Describe();
            door.TypeLocal(keys);
        }
        ASSERT_EQ(door.WaitExit(), c.ExitCode) << c.What << door.Describe();
        door.Pump(50);
        VtScreen seen;
        door.LocalScreenInto(seen);
        EXPECT_EQ(seen.CursorColumn(), 0) << c.What << door.Describe();
        const std::string& bytes = door.LocalTerminal();
        bool lineEnded = bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0;
        EXPECT_EQ(lineEnded, c.EndsMidLine) << c.What << door.Describe();
    }
}

// vendrix(1)'s first example, a local try-out in the demo shop, run as the page gives it: the
// main menu counts the minutes /Z grants, never minutes below zero.
TEST(StartupRuns, TheManualsLocalExampleShowsTheMinutesItGrants) {
    std::string page = ReadSourceFile("docs/vendrix.1");
    std::size_t example = page.find("\n.SH EXAMPLES\n");
    ASSERT_NE(example, std::string::npos);
    std::size_t start = page.find("\n.RS\n", example);
    ASSERT_NE(start, std::string::npos);
    start += 5;
    std::string line = page.substr(start, page.find('\n', start) - start);
    ASSERT_EQ(line.rfind("vendrix ", 0), 0u) << line;
    std::vector<std::string> args;
    std::istringstream words(line.substr(8));
    for (std::string word; words >> word;)
        args.push_back(word);
    ScratchDir dir;
    for (const char* name : {"VENDRIX.CFG", "PARTS.DBF", "PARTS.CTL", "BOOKS.DBF", "BOOKS.CTL",
                             "MERCH.DBF", "Intro.ASC", "Intro.ANS", "Help.ASC", "Help.ANS"})
        dir.Write(name, ReadSourceFile(std::string("demo/") + name));
    DoorRunOptions options;
    options.Args = args;
    DoorProcess door(dir, options);
    ASSERT_TRUE(door.WaitLocal("Select ANSI Color? [Y/N] ")) << line << door.Describe();
    door.TypeLocal("n");
    ASSERT_TRUE(door.WaitLocal("ENTER")) << door.Describe();
    door.TypeLocal("\r");
    ASSERT_TRUE(door.WaitLocal(" minutes left!")) << door.Describe();
    EXPECT_NE(door.LocalOutput().find(" You have 28 minutes left!"), std::string::npos)
        << line << door.Describe();
    ASSERT_TRUE(door.WaitLocal(" SELECT: ")) << door.Describe();
    door.TypeLocal("q");
    EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
}
