// The main menu: its exact bytes, its keys, the colour toggle, help and the minutes left.
#include "door_fixture.h"

#include <vector>

namespace {
std::string Times(const std::string& piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += piece;
    return s;
}

// The menu as a terminal receives it, written out from its layout.
std::string ExpectedMenu(bool colour, const std::vector<std::string>& descriptions, int minutes) {
    auto c = [&](const std::string& s) { return colour ? s : Sgr(White); };
    const std::string bbs = std::string(23, ' ') + "Shop" + std::string(23, ' ');
    const std::string menu = std::string(18, ' ') + "Our catalogue" + std::string(19, ' ');
    std::string s = "\x1b[2J\x1b[00;40m";
    s += c(Sgr(BoldMagenta)) + "\xC9" + Times("\xCD", 50) + "\xBB  \r\n";
    s += "\xBA" + c(Sgr(BoldCyan)) + bbs + c(Sgr(BoldMagenta)) + "\xBA \xBF\r\n";
    s += "\xBA" + c(Sgr(BoldYellow)) + menu + c(Sgr(BoldMagenta)) + "\xBA \xB3\r\n";
    s += "\xC8" + Times("\xCD", 50) + "\xBC \xB3\r\n";
    s += "  \xC0" + Times("\xC4", 50) + "\xD9\r\n";
    s += " \r\n";
    const char letters[] = "ABCDEFGHIJKLMNOPRSTUVWXYZ";
    auto item = [&](char key, const std::string& text) {
        s += c(Sgr(BoldWhite)) + "     <" + c(Sgr(BoldYellow)) + key + c(Sgr(BoldWhite)) + ">  " +
             c(Sgr(BoldRed)) + text + "\r\n";
    };
    for (std::size_t i = 0; i < descriptions.size(); ++i)
        item(letters[i], descriptions[i]);
    item('!', "Color Toggle");
    item('?', "Help");
    item('Q', "Quit Back To BBS");
    s += c(Sgr(BoldWhite)) + " \r\n";
    s += c(Sgr(BoldWhite)) + " You have " + std::to_string(minutes) + " minutes left!\r\n";
    s += c(Sgr(BoldYellow)) + " SELECT: " + c(Sgr(BoldWhite));
    return s;
}

std::string Config(int entries) {
    std::string s = "Shop\r\nOur catalogue\r\n";
    for (int i = 1; i <= entries; ++i)
        s += "Database " + std::to_string(i) + "\r\nDB" + std::to_string(i) + "\r\n";
    return s;
}

std::vector<std::string> Descriptions(int entries) {
    std::vector<std::string> d;
    for (int i = 1; i <= entries; ++i)
        d.push_back("Database " + std::to_string(i));
    return d;
}
} // namespace

class MainMenuTest : public DoorScreenTest {
  protected:
    void Load(int entries) {
        dir.Write("x.cfg", Config(entries));
        ResetMenuState();
        LoadConfig();
        CentreHeadings();
    }
    // Sets the session so that the clock shows the given minutes left; false when the minute
    // turned over meanwhile (try again).
    bool MinutesLeft(int minutes) {
        PcDateTime now = PcNow();
        DoorSession.StartHour = static_cast<std::uint16_t>(now.Hour);
        DoorSession.StartMinute = static_cast<std::uint16_t>(now.Minute);
        DoorSession.MinutesGranted = static_cast<std::int16_t>(minutes);
        return DoorMinutesLeft() == minutes;
    }
    // Runs the menu once with the keys and returns what it wrote after the drawing.
    std::string RunMenu(const std::string& keys) {
        console.clear();
        PcConsoleCapture(&console);
        ExpectKeys(keys);
        MainMenu();
        std::size_t end = console.find(" SELECT: ");
        if (end == std::string::npos) return console;
        return console.substr(console.find('m', end) + 1); // after the colour that follows
    }
};

TEST_F(MainMenuTest, ExactBytesInColourAndMonochrome) {
    for (bool colour : {true, false}) {
        for (int entries : {1, 3, 25}) {
            SCOPED_TRACE(std::string(colour ? "colour, " : "mono, ") + std::to_string(entries));
            for (int attempt = 0; attempt < 3 && !MinutesLeft(42); ++attempt) {
            }
            Load(entries);
            DoorSession.AnsiColor = colour;
            console.clear();
            PcConsoleCapture(&console);
            ExpectKeys("q");
            MainMenu();
            EXPECT_EQ(console, ExpectedMenu(colour, Descriptions(entries), 42) + "Q\r\n")
                << Escaped(console);
        }
    }
}

TEST_F(MainMenuTest, NegativeMinutesAreShownWithTheirSign) {
    for (int minutes : {-5, 0, -1000, 1440}) {
        bool set = false;
        for (int attempt = 0; attempt < 3 && !set; ++attempt)
            set = MinutesLeft(minutes);
        ASSERT_TRUE(set);
        Load(1);
        RunMenu("q");
        EXPECT_NE(console.find(Sgr(White) + " You have " + std::to_string(minutes) +
                               " minutes left!\r\n"),
                  std::string::npos)
            << Escaped(console);
    }
}

TEST_F(MainMenuTest, KeysOfThreeDatabases) {
    struct KeyCase {
        const char* Keys;
        const char* Echo;
        int Choice; // CurrentChoice afterwards
        bool Quit;
    };
    const KeyCase cases[] = {
        {"b", "B\r\n", 2, false},
        {"dx\rb", "B\r\n", 2, false},
        {"A", "A\r\n", 1, false},
        {"c", "C\r\n", 3, false},
        {"q", "Q\r\n", 7, true},
        {"Q", "Q\r\n", 7, true},
        {"zrp\x1b\x08 1c", "C\r\n", 3, false},
        {"\x1b[A\x1bOPC", "C\r\n", 3, false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(Escaped(c.Keys));
        Load(3);
        CurrentChoice = 7;
        QuitRequested = false;
        // A database's own menu follows the echo; Q leaves it.
        std::string after = RunMenu(std::string(c.Keys) + (c.Quit ? "" : "q"));
        EXPECT_EQ(after.substr(0, std::string(c.Echo).size()), c.Echo) << Escaped(after);
        EXPECT_EQ(CurrentChoice, c.Choice);
        EXPECT_EQ(QuitRequested, c.Quit);
    }
}

TEST_F(MainMenuTest, SeventeenDatabasesSkipQ) {
    struct KeyCase {
        const char* Keys;
        const char* Echo;
        int Choice;
        bool Quit;
    };
    const KeyCase cases[] = {
        {"r", "R\r\n", 17, false},
        {"P", "P\r\n", 16, false},
        {"q", "Q\r\n", 9, true},
        {"szr", "R\r\n", 17, false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.Keys);
        Load(17);
        CurrentChoice = 9;
        QuitRequested = false;
        // A database's own menu follows the echo; Q leaves it.
        std::string after = RunMenu(std::string(c.Keys) + (c.Quit ? "" : "q"));
        EXPECT_EQ(after.substr(0, std::string(c.Echo).size()), c.Echo) << Escaped(after);
        EXPECT_EQ(CurrentChoice, c.Choice);
        EXPECT_EQ(QuitRequested, c.Quit);
    }
    Load(25);
    EXPECT_EQ(RunMenu("zq").substr(0, 3), "Z\r\n");
    EXPECT_EQ(CurrentChoice, 25);
}

TEST_F(MainMenuTest, ColourToggleTakesAnyKey) {
    struct ToggleCase {
        bool Before;
        const char* Answer;
        bool After;
    };
    const ToggleCase cases[] = {
        {false, "y", true}, {false, "Y", true},  {true, "n", false},
        {true, "N", false}, {false, "x", false}, {true, "x", true},
        {true, "\r", true}, {false, "n", false}, {true, "y", true},
    };
    for (const ToggleCase& c : cases) {
        SCOPED_TRACE(Escaped(c.Answer));
        Load(2);
        DoorSession.AnsiColor = c.Before;
        CurrentChoice = 1;
        std::string after = RunMenu(std::string("!") + c.Answer);
        EXPECT_EQ(after,
                  std::string("!\r\n\x1b[2J\r\nSelect ANSI Colors? [Y/N] ") + c.Answer + "\r\n")
            << Escaped(after);
        EXPECT_EQ(DoorSession.AnsiColor, c.After);
        EXPECT_FALSE(QuitRequested);
    }
    // The next drawing is in the new mode.
    DoorSession.AnsiColor = false;
    RunMenu("!y");
    RunMenu("q");
    EXPECT_EQ(console.rfind(ExpectedMenu(true, Descriptions(2), DoorMinutesLeft()), 0), 0u)
        << Escaped(console);
}

TEST_F(MainMenuTest, HelpShowsTheHelpFile) {
    Load(1);
    dir.Write("Help.ASC", "How to shop\r\n");
    std::string after = RunMenu("?\r");
    EXPECT_EQ(after, "?\r\n\r\n\x1b[2JHow to shop\r\n\r\n" + Sgr(White) + "< " + Sgr(White) +
                         "ENTER" + Sgr(White) + " > \x1b[2;1H\x1b[K\r\n\x1b[3;0H")
        << Escaped(after);
    EXPECT_FALSE(QuitRequested);
    // Without a help file the key clears the screen and returns.
    std::filesystem::remove(dir.File("Help.ASC"));
    EXPECT_EQ(RunMenu("?"), "?\r\n\r\n\x1b[2J");
}
