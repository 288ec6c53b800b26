// The main menu as the sysop sees it on the local console: exact bytes, the screen, the keys.
#include "door_harness.h"

#include <gtest/gtest.h>
#include <vector>

namespace {
const std::string Select = " SELECT: ";

std::string Times(const std::string& piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += piece;
    return s;
}

std::string Config(int entries, const char* name = "Night Owl BBS") {
    std::string s = std::string(name) + "\r\nOnline Shopping Mall\r\n";
    for (int i = 1; i <= entries; ++i)
        s += "Catalogue " + std::to_string(i) + "\r\nCAT" + std::to_string(i) + "\r\n";
    return s;
}

// The menu bytes on the local console, from its clear to the colour after the prompt.
std::string ExpectedMenu(bool colour, int entries, int minutes) {
    auto c = [&](const std::string& s) { return colour ? s : Sgr(White); };
    std::string s = "\x1b[2J\x1b[H\x1b[00;40m"; // the Linux console is homed after a clear
    s += c(Sgr(BoldMagenta)) + "\xC9" + Times("\xCD", 50) + "\xBB  \r\n";
    s += "\xBA" + c(Sgr(BoldCyan)) + std::string(18, ' ') + "Night Owl BBS" + std::string(19, ' ') +
         c(Sgr(BoldMagenta)) + "\xBA \xBF\r\n";
    s += "\xBA" + c(Sgr(BoldYellow)) + std::string(15, ' ') + "Online Shopping Mall" +
         std::string(15, ' ') + c(Sgr(BoldMagenta)) + "\xBA \xB3\r\n";
    s += "\xC8" + Times("\xCD", 50) + "\xBC \xB3\r\n";
    s += "  \xC0" + Times("\xC4", 50) + "\xD9\r\n \r\n";
    const char letters[] = "ABCDEFGHIJKLMNOPRSTUVWXYZ";
    auto item = [&](char key, const std::string& text) {
        s += c(Sgr(BoldWhite)) + "     <" + c(Sgr(BoldYellow)) + key + c(Sgr(BoldWhite)) + ">  " +
             c(Sgr(BoldRed)) + text + "\r\n";
    };
    for (int i = 1; i <= entries; ++i)
        item(letters[i - 1], "Catalogue " + std::to_string(i));
    item('!', "Color Toggle");
    item('?', "Help");
    item('Q', "Quit Back To BBS");
    s += c(Sgr(BoldWhite)) + " \r\n" + c(Sgr(BoldWhite)) + " You have " + std::to_string(minutes) +
         " minutes left!\r\n" + c(Sgr(BoldYellow)) + Select + c(Sgr(BoldWhite));
    return s;
}

// The last menu drawn: from its clear screen to the end of the output.
std::string LastMenu(const std::string& out) {
    std::size_t at = out.rfind("\x1b[2J");
    return at == std::string::npos ? "" : out.substr(at);
}

DoorRunOptions LocalRun(const std::string& clockStart = "2026-03-01 00:05:00") {
    DoorRunOptions o;
    o.Args = {"/L", "/J:x.cfg"};
    o.ConsoleUtf8 = false;
    // With no drop file the call has 0 minutes from 00:00, so 00:05 leaves -5.
    o.Env["VENDRIX_CLOCK_START"] = clockStart;
    return o;
}

// Answers the colour question and waits for the first menu.
void ExpectTheMenu(DoorProcess& door, const char* colourAnswer) {
    ASSERT_TRUE(door.WaitLocal("Select ANSI Color? [Y/N] ")) << door.Describe();
    door.TypeLocal(colourAnswer);
    ASSERT_TRUE(door.WaitLocal(Select)) << door.Describe();
    door.Pump(50);
}

// Types a key and waits for the menu to be drawn again after it.
bool TypeAndWaitForMenu(DoorProcess& door, const std::string& key) {
    std::size_t from = door.LocalOutput().size();
    door.TypeLocal(key);
    bool ok = door.WaitLocal(Select, 5000, from);
    door.Pump(50);
    return ok;
}

// Picks a database, leaves its menu with Q and waits for the main menu to be drawn again.
bool VisitDatabase(DoorProcess& door, const std::string& key) {
    std::size_t from = door.LocalOutput().size();
    door.TypeLocal(key);
    if (!door.WaitLocal("Enter Your Choice ", 5000, from)) return false;
    door.Pump(50);
    return TypeAndWaitForMenu(door, "q");
}

// The key is ignored: nothing at all is written after it.
void ExpectIgnored(DoorProcess& door, const std::string& key) {
    std::size_t before = door.LocalOutput().size();
    door.TypeLocal(key);
    door.Pump(150);
    EXPECT_EQ(door.LocalOutput().size(), before)
        << Escaped(key) << " was not ignored: " << Escaped(door.LocalOutput().substr(before));
}

void ExpectClosingOnQuit(DoorProcess& door, const char* q = "q") {
    std::size_t from = door.LocalOutput().size();
    door.TypeLocal(q);
    EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
    std::string after = door.LocalOutput().substr(from);
    EXPECT_EQ(after.rfind("Q\r\n \r\nClosing Door...", 0), 0u) << Escaped(after);
    EXPECT_NE(after.find("Returning To The BBS..."), std::string::npos) << Escaped(after);
}
} // namespace

TEST(MainMenu, ExactBytesAndScreenInColourAndMonochrome) {
    struct ModeCase {
        const char* Answer;
        bool Colour;
    };
    for (ModeCase m : {ModeCase{"y", true}, ModeCase{"n", false}}) {
        SCOPED_TRACE(m.Answer);
        ScratchDir dir;
        dir.Write("x.cfg", Config(3));
        DoorProcess door(dir, LocalRun());
        ExpectTheMenu(door, m.Answer);
        std::string menu = LastMenu(door.LocalOutput());
        EXPECT_EQ(menu, ExpectedMenu(m.Colour, 3, -5)) << door.Describe();

        // What a terminal shows: the box in the first 52 columns, the shadow two columns to
        // the right and one line down.
        VtScreen screen(25, 80, true);
        screen.Feed(Cp437ToUtf8Text(menu));
        const std::vector<std::string> rows = {
            "╔" + Times("═", 50) + "╗",
            "║                  Night Owl BBS                   ║ ┐",
            "║               Online Shopping Mall               ║ │",
            "╚" + Times("═", 50) + "╝ │",
            "  └" + Times("─", 50) + "┘",
            "",
            "     <A>  Catalogue 1",
            "     <B>  Catalogue 2",
            "     <C>  Catalogue 3",
            "     <!>  Color Toggle",
            "     <?>  Help",
            "     <Q>  Quit Back To BBS",
            "",
            " You have -5 minutes left!",
            " SELECT:",
        };
        for (std::size_t r = 0; r < rows.size(); ++r)
            EXPECT_EQ(screen.Row(static_cast<int>(r)), rows[r]) << "row " << r;
        EXPECT_EQ(screen.CursorRow(), 14);
        EXPECT_EQ(screen.CursorColumn(), 9);

        struct CellColour {
            int Row, Column, Colour; // ANSI colour index in colour mode
        };
        const CellColour cells[] = {
            {0, 0, 5}, {1, 0, 5}, {1, 30, 6}, {1, 51, 5}, {1, 53, 5}, {2, 25, 3}, {4, 2, 5},
            {6, 5, 7}, {6, 6, 3}, {6, 7, 7},  {6, 12, 1}, {11, 6, 3}, {13, 3, 7}, {14, 3, 3},
        };
        for (const CellColour& c : cells) {
            int fg = screen.ForegroundAt(c.Row, c.Column);
            if (fg >= 8) fg -= 8;
            EXPECT_EQ(fg, m.Colour ? c.Colour : 7) << "cell " << c.Row << "," << c.Column;
            EXPECT_EQ(screen.BoldAt(c.Row, c.Column), m.Colour)
                << "cell " << c.Row << "," << c.Column;
        }
        ExpectClosingOnQuit(door);
    }
}

TEST(MainMenu, ThreeDatabasesIgnoreOtherKeys) {
    ScratchDir dir;
    dir.Write("x.cfg", Config(3));
    DoorProcess door(dir, LocalRun());
    ExpectTheMenu(door, "n");
    for (const char* key : {"d", "x", "\r", "r", " ", "1", "\x1b[A"})
        ExpectIgnored(door, key);
    std::size_t from = door.LocalOutput().size();
    ASSERT_TRUE(VisitDatabase(door, "b")) << door.Describe();
    // "B" is echoed, the database menu runs, and the main menu comes back.
    EXPECT_EQ(door.LocalOutput().substr(from, 7), "B\r\n\x1b[2J") << door.Describe();
    EXPECT_EQ(LastMenu(door.LocalOutput()), ExpectedMenu(false, 3, -5)) << door.Describe();
    ASSERT_TRUE(VisitDatabase(door, "C")) << door.Describe();
    ExpectClosingOnQuit(door, "Q");
}

TEST(MainMenu, SeventeenDatabasesChooseTheLastWithR) {
    ScratchDir dir;
    dir.Write("x.cfg", Config(17));
    DoorProcess door(dir, LocalRun());
    ExpectTheMenu(door, "y");
    EXPECT_EQ(LastMenu(door.LocalOutput()), ExpectedMenu(true, 17, -5)) << door.Describe();
    ExpectIgnored(door, "s");
    std::size_t from = door.LocalOutput().size();
    ASSERT_TRUE(VisitDatabase(door, "r")) << door.Describe();
    EXPECT_EQ(door.LocalOutput().substr(from, 7), "R\r\n\x1b[2J") << door.Describe();
    ASSERT_TRUE(VisitDatabase(door, "p")) << door.Describe();
    ExpectClosingOnQuit(door);
}

TEST(MainMenu, ColourToggleRedrawsInTheChosenMode) {
    ScratchDir dir;
    dir.Write("x.cfg", Config(2));
    DoorProcess door(dir, LocalRun());
    ExpectTheMenu(door, "n");
    struct ToggleCase {
        const char* Answer;
        bool ColourAfter;
    };
    const ToggleCase cases[] = {{"x", false}, {"y", true}, {"\r", true},
                                {"N", false}, {"Y", true}, {"n", false}};
    for (const ToggleCase& c : cases) {
        SCOPED_TRACE(Escaped(c.Answer));
        std::size_t from = door.LocalOutput().size();
        door.TypeLocal("!");
        ASSERT_TRUE(door.WaitLocal("Select ANSI Colors? [Y/N] ", 5000, from)) << door.Describe();
        EXPECT_EQ(door.LocalOutput().substr(from),
                  "!\r\n\x1b[2J\x1b[H\r\nSelect ANSI Colors? [Y/N] ")
            << door.Describe();
        ASSERT_TRUE(TypeAndWaitForMenu(door, c.Answer)) << door.Describe();
        std::string after = door.LocalOutput().substr(from);
        EXPECT_NE(after.find(std::string("[Y/N] ") + c.Answer + "\r\n\x1b[2J"), std::string::npos)
            << Escaped(after);
        EXPECT_EQ(LastMenu(door.LocalOutput()), ExpectedMenu(c.ColourAfter, 2, -5))
            << door.Describe();
    }
    ExpectClosingOnQuit(door);
}

TEST(MainMenu, HelpShowsTheFileOfTheModeThenTheMenu) {
    ScratchDir dir;
    dir.Write("x.cfg", Config(1));
    dir.Write("Help.ANS", "\x1b[1;32mColour help\x1b[0m\r\n");
    dir.Write("Help.ASC", "Plain help\r\n");
    DoorProcess door(dir, LocalRun());
    ExpectTheMenu(door, "y");
    std::size_t from = door.LocalOutput().size();
    door.TypeLocal("?");
    ASSERT_TRUE(door.WaitLocal("ENTER", 5000, from)) << door.Describe();
    door.Pump(50);
    EXPECT_EQ(door.LocalOutput().substr(from),
              "?\r\n\r\n\x1b[2J\x1b[H\x1b[1;32mColour help\x1b[0m\r\n\r\n" + Sgr(BoldYellow) +
                  "< " + Sgr(BoldWhite) + "ENTER" + Sgr(BoldYellow) + " > ")
        << door.Describe();
    ASSERT_TRUE(TypeAndWaitForMenu(door, " ")) << door.Describe();
    // Toggled to monochrome, help shows the plain file.
    from = door.LocalOutput().size();
    door.TypeLocal("!");
    ASSERT_TRUE(door.WaitLocal("[Y/N] ", 5000, from)) << door.Describe();
    ASSERT_TRUE(TypeAndWaitForMenu(door, "n")) << door.Describe();
    from = door.LocalOutput().size();
    door.TypeLocal("?");
    ASSERT_TRUE(door.WaitLocal("ENTER", 5000, from)) << door.Describe();
    door.Pump(50);
    EXPECT_NE(door.LocalOutput().find("\x1b[HPlain help\r\n", from), std::string::npos)
        << door.Describe();
    ASSERT_TRUE(TypeAndWaitForMenu(door, "\r")) << door.Describe();
    ExpectClosingOnQuit(door);
}

TEST(MainMenu, MinutesLeftFollowTheClockAndMayBeNegative) {
    struct MinutesCase {
        const char* Clock;
        const char* Shown;
    };
    const MinutesCase cases[] = {
        {"2026-03-01 00:00:10", " You have 0 minutes left!"},
        {"2026-03-01 00:05:00", " You have -5 minutes left!"},
        {"2026-03-01 10:20:00", " You have -620 minutes left!"},
    };
    for (const MinutesCase& c : cases) {
        SCOPED_TRACE(c.Clock);
        ScratchDir dir;
        dir.Write("x.cfg", Config(1));
        DoorProcess door(dir, LocalRun(c.Clock));
        ExpectTheMenu(door, "n");
        VtScreen screen(25, 80, true);
        screen.Feed(Cp437ToUtf8Text(LastMenu(door.LocalOutput())));
        EXPECT_EQ(screen.Row(11), c.Shown) << door.Describe();
        // The door goes on: a database, then the menu again, then Q.
        ASSERT_TRUE(VisitDatabase(door, "a")) << door.Describe();
        ExpectClosingOnQuit(door);
    }
}

TEST(MainMenu, TheCallerOverTheComLineGetsTheSameMenu) {
    for (bool colour : {true, false}) {
        SCOPED_TRACE(colour ? "colour" : "monochrome");
        ScratchDir dir;
        dir.Write("x.cfg", Config(3));
        DoorRunOptions options;
        options.ComSocket = true;
        options.Args = {"/C:1", "/J:x.cfg"};
        options.Env["VENDRIX_CLOCK_START"] = "2026-03-01 00:05:00";
        DoorProcess door(dir, options);
        ASSERT_TRUE(door.WaitRemote("Select ANSI Color? [Y/N] ")) << door.Describe();
        door.SendRemote(colour ? "y" : "n");
        ASSERT_TRUE(door.WaitRemote(Select)) << door.Describe();
        door.Pump(50);
        // The caller's terminal homes the cursor on a clear by itself; only the Linux console
        // needs the extra sequence.
        std::string expected = ExpectedMenu(colour, 3, -5);
        expected.replace(0, std::string("\x1b[2J\x1b[H").size(), "\x1b[2J");
        EXPECT_EQ(LastMenu(door.RemoteOutput()), expected) << door.Describe();
        // The sysop's console mirrors it.
        EXPECT_EQ(LastMenu(door.LocalOutput()), ExpectedMenu(colour, 3, -5)) << door.Describe();
        std::size_t from = door.RemoteOutput().size();
        door.SendRemote("q");
        EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
        EXPECT_NE(door.RemoteOutput().find("Returning To The BBS...", from), std::string::npos)
            << door.Describe();
    }
}

TEST(MainMenu, AMissingConfigurationTellsTheCallerButKeepsTheFormatHelpLocal) {
    ScratchDir dir;
    DoorRunOptions options;
    options.ComSocket = true;
    options.Args = {"/C:1", "/J:x.cfg"};
    DoorProcess door(dir, options);
    ASSERT_TRUE(door.WaitRemote("Select ANSI Color? [Y/N] ")) << door.Describe();
    door.SendRemote("n");
    EXPECT_EQ(door.WaitExit(), 1) << door.Describe();
    const std::string& caller = door.RemoteOutput();
    EXPECT_NE(caller.find("x.cfg not found! ... Halting! Please Notify The Sysop!\r\n"),
              std::string::npos)
        << door.Describe();
    EXPECT_EQ(caller.find("Format:"), std::string::npos) << door.Describe();
    EXPECT_EQ(caller.find('\a'), std::string::npos) << door.Describe();
    EXPECT_NE(door.LocalOutput().find("\a\a\aFormat:\r\n"), std::string::npos) << door.Describe();
}
