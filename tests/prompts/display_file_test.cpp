// The intro and help screens: which file, paging, stopping, and what reaches the screen.
#include "../door/door_fixture.h"

#include <algorithm>
#include <dirent.h>

namespace {
const std::string MoreMono = Sgr(White) + "MORE: " + Sgr(White) + "<" + Sgr(White) + "S" +
                             Sgr(White) + ">" + Sgr(White) + "top, " + Sgr(White) + "<" +
                             Sgr(White) + "N" + Sgr(White) + ">" + Sgr(White) + "onstop, " +
                             Sgr(White) + "< " + Sgr(White) + "ENTER" + Sgr(White) + " >" +
                             Sgr(White) + " to continue?" + Sgr(White) + "\x1b[79D\x1b[K";
const std::string EnterMono =
    "\r\n" + Sgr(White) + "< " + Sgr(White) + "ENTER" + Sgr(White) + " > ";

std::string Lines(int from, int to, const char* lineEnd = "\r\n") {
    std::string s;
    for (int i = from; i <= to; ++i)
        s += "Line " + std::to_string(i) + lineEnd;
    return s;
}

int OpenDescriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}
} // namespace

class DisplayFiles : public DoorScreenTest {};

TEST_F(DisplayFiles, TheFileFollowsTheColourModeAndWhatIsThere) {
    struct PickCase {
        const char* Name;
        bool Colour, Ans, Asc;
        const char* Shown; // nullptr: nothing at all
    };
    const PickCase cases[] = {
        {"colour, both", true, true, true, "ansi text"},
        {"colour, only ASC", true, false, true, "plain text"},
        {"colour, only ANS", true, true, false, "ansi text"},
        {"mono, both", false, true, true, "plain text"},
        {"mono, only ANS", false, true, false, nullptr},
        {"mono, only ASC", false, false, true, "plain text"},
        {"colour, none", true, false, false, nullptr},
        {"mono, none", false, false, false, nullptr},
    };
    for (const PickCase& c : cases) {
        for (bool help : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (help ? " (help)" : " (intro)"));
            ScratchDir here;
            std::filesystem::current_path(here.Path());
            const std::string base = help ? "Help" : "Intro";
            if (c.Ans) here.Write(base + ".ANS", "\x1b[1;31mansi text\x1b[0m\r\n");
            if (c.Asc) here.Write(base + ".ASC", "plain text\r\n");
            DoorSession.AnsiColor = c.Colour;
            console.clear();
            PcConsoleCapture(&console);
            if (c.Shown) ExpectKeys("\r");
            help ? ShowHelp() : ShowIntro();
            std::filesystem::current_path(dir.Path());
            if (!c.Shown) {
                EXPECT_EQ(console, "");
                continue;
            }
            std::string line = std::string(c.Shown) == "ansi text"
                                   ? "\x1b[1;31mansi text\x1b[0m\r\n" // sent exactly as stored
                                   : "plain text\r\n";
            std::string colour = c.Colour ? Sgr(BoldYellow) : Sgr(White);
            std::string white = c.Colour ? Sgr(BoldWhite) : Sgr(White);
            EXPECT_EQ(console, line + "\r\n" + colour + "< " + white + "ENTER" + colour + " > " +
                                   "\x1b[2;1H\x1b[K\r\n\x1b[3;0H")
                << Escaped(console);
        }
    }
}

TEST_F(DisplayFiles, AReadOnlyFileIsShown) {
    // The door only reads display files: one that opens for reading is there, read-only
    // attribute or not (a catalogue on read-only media).
    dir.Write("Intro.ANS", "ansi\r\n", 0444);
    dir.Write("Intro.ASC", "plain\r\n");
    DoorSession.AnsiColor = true;
    ExpectKeys("\r");
    ShowIntro();
    EXPECT_EQ(console.rfind("ansi\r\n", 0), 0u) << Escaped(console);
}

TEST_F(DisplayFiles, FileNamesAreCaseBlind) {
    dir.Write("INTRO.ASC", "upper case name\r\n");
    ExpectKeys("\r");
    ShowIntro();
    EXPECT_EQ(console.rfind("upper case name\r\n", 0), 0u) << Escaped(console);
}

TEST_F(DisplayFiles, PagesEveryScreenLinesLessThree) {
    struct PageCase {
        int ScreenLines, FileLines, Mores;
    };
    const PageCase cases[] = {
        {24, 50, 2}, {24, 21, 1}, {24, 20, 0}, {24, 42, 2}, {25, 22, 1}, {5, 7, 3},
        {4, 3, 3},   {3, 4, 4},   {2, 3, 3},   {1, 2, 2},   {0, 3, 3},   {24, 0, 0},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE("screen " + std::to_string(c.ScreenLines) + ", lines " +
                     std::to_string(c.FileLines));
        dir.Write("Intro.ASC", Lines(1, c.FileLines));
        DoorSession.ScreenLines = static_cast<std::uint8_t>(c.ScreenLines);
        console.clear();
        PcConsoleCapture(&console);
        ExpectKeys(std::string(static_cast<std::size_t>(c.Mores), '\r') + " ");
        ShowIntro();
        EXPECT_EQ(Count(console, "MORE: "), c.Mores) << Escaped(console);
        EXPECT_EQ(Count(console, "ENTER" + Sgr(White) + " > "), 1) << Escaped(console);
        // Each MORE comes right after the last line of its page.
        int page = std::max(1, c.ScreenLines - 3);
        for (int m = 1; m <= c.Mores; ++m) {
            std::string after = "Line " + std::to_string(m * page) + "\r\n" + MoreMono;
            EXPECT_NE(console.find(after), std::string::npos) << "MORE " << m;
        }
    }
}

TEST_F(DisplayFiles, FiftyLinesOnATwentyFourLineScreen) {
    dir.Write("Intro.ASC", Lines(1, 50));
    ExpectKeys("\r\r\r");
    ShowIntro();
    EXPECT_EQ(console, Lines(1, 21) + MoreMono + Lines(22, 42) + MoreMono + Lines(43, 50) +
                           EnterMono + "\x1b[25;1H\x1b[K\r\n\x1b[25;0H")
        << Escaped(console);
}

TEST_F(DisplayFiles, StopAtTheFirstMoreEndsAtOnceAndClosesTheFile) {
    for (const char* key : {"s", "S"}) {
        dir.Write("Intro.ASC", Lines(1, 50));
        console.clear();
        PcConsoleCapture(&console);
        int before = OpenDescriptors();
        ExpectKeys(key);
        ShowIntro();
        EXPECT_EQ(console, Lines(1, 21) + MoreMono) << Escaped(console);
        EXPECT_TRUE(MoreStop);
        EXPECT_EQ(OpenDescriptors(), before);
    }
}

TEST_F(DisplayFiles, NonstopRunsToTheEndThenAsksForEnter) {
    for (const char* key : {"n", "N"}) {
        dir.Write("Help.ASC", Lines(1, 70));
        console.clear();
        PcConsoleCapture(&console);
        int before = OpenDescriptors();
        ExpectKeys(std::string(key) + "\r");
        ShowHelp();
        EXPECT_EQ(console.substr(0, console.find("\x1b[25;1H")),
                  Lines(1, 21) + MoreMono + Lines(22, 70) + EnterMono)
            << Escaped(console);
        EXPECT_EQ(OpenDescriptors(), before);
    }
}

TEST_F(DisplayFiles, FlagsAreClearedBeforeEachShow) {
    dir.Write("Intro.ASC", Lines(1, 22));
    MoreStop = true;
    MoreNonstop = true;
    ExpectKeys("\r\r");
    ShowIntro();
    EXPECT_EQ(Count(console, "MORE: "), 1) << Escaped(console);
    EXPECT_FALSE(MoreStop);
    EXPECT_FALSE(MoreNonstop);
}

TEST_F(DisplayFiles, CtrlZEndsLongLinesAreCutAndBytesPassUnchanged) {
    struct ContentCase {
        const char* Name;
        std::string File, Shown;
    };
    const std::string long300 = std::string(255, 'a') + std::string(45, 'b');
    const ContentCase cases[] = {
        {"Ctrl-Z", "before\r\nhalf\x1a after\r\nnever\r\n", "before\r\nhalf\r\n"},
        {"Ctrl-Z first", "\x1aLine\r\n", ""},
        {"300 characters", long300 + "\r\nnext\r\n", std::string(255, 'a') + "\r\nnext\r\n"},
        {"escape sequences and cp437",
         "\x1b[2J\x1b[1;33;44m\xC9\xCD\xBB\x1b[0m\r\n\x1b[10;10HHere\r\n",
         "\x1b[2J\x1b[1;33;44m\xC9\xCD\xBB\x1b[0m\r\n\x1b[10;10HHere\r\n"},
        {"LF only and CR only", "one\ntwo\rthree\r\n", "one\r\ntwo\r\nthree\r\n"},
        {"no line end at the end", "one\r\ntwo", "one\r\ntwo\r\n"},
        {"empty file", "", ""},
    };
    for (const ContentCase& c : cases) {
        SCOPED_TRACE(c.Name);
        dir.Write("Intro.ASC", c.File);
        console.clear();
        PcConsoleCapture(&console);
        ExpectKeys("\r");
        ShowIntro();
        EXPECT_EQ(console.substr(0, console.find(EnterMono)), c.Shown) << Escaped(console);
        EXPECT_EQ(Count(console, "MORE: "), 0);
        EXPECT_EQ(Count(console, EnterMono), 1);
    }
}

// A file of many buffers' worth (the reader takes 32 KiB at a time) with lines of every kind
// among stored ones, or with LF alone after every line: each shown line is the stored one cut
// to 255 characters with CR LF, and the MORE prompt comes after the 21st.
TEST_F(DisplayFiles, ALongFileIsShownLineForLineAcrossTheReadersBuffer) {
    for (bool lfOnly : {false, true}) {
        SCOPED_TRACE(lfOnly ? "LF alone" : "lines of every kind");
        std::string file, shown;
        for (int i = 1; i <= 1500; ++i) {
            std::string text = "\x1b[0;3" + std::to_string(i % 8) + "m" + std::to_string(i) +
                               std::string(static_cast<std::size_t>(60 + i % 37), '\xCD');
            const char* end = lfOnly ? "\n" : "\r\n";
            if (i % 97 == 0) text += std::string(300, '\xB0'); // cut to 255
            if (i % 101 == 0 || i == 5) end = "\n";
            if (i % 103 == 0) end = "\r";
            if (i % 107 == 0) text += "\ttab\abell";
            file += text + (i == 1500 ? "" : end);
            shown += text.substr(0, 255) + "\r\n";
            if (i == 21) shown += MoreMono;
        }
        dir.Write("Intro.ASC", file);
        console.clear();
        PcConsoleCapture(&console);
        ExpectKeys("n\r");
        ShowIntro();
        ASSERT_EQ(Count(console, "MORE: "), 1);
        EXPECT_TRUE(console.substr(0, console.find(EnterMono)) == shown)
            << "first difference at byte "
            << std::mismatch(shown.begin(), shown.end(), console.begin(), console.end()).first -
                   shown.begin();
        EXPECT_EQ(Count(console, EnterMono), 1);
    }
}

TEST_F(DisplayFiles, AFileThatCannotBeOpenedGivesTheMessageAndBells) {
    struct FailCase {
        bool Help;
        const char* Name;
        const char* Message;
    };
    const FailCase cases[] = {
        {false, "Intro.ASC", "ERROR With INTRO.TXT! Please Notify Sysop!"},
        {true, "Help.ASC", "ERROR With HELP.*! Please Notify Sysop!"},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.Name);
        dir.Write(c.Name, Lines(1, 5));
        ASSERT_TRUE(FileExists(c.Name));
        setenv("VENDRIX_FAULT_OPEN_READ", (std::string(c.Name) + ":13").c_str(), 1);
        PcForgetSettings();
        console.clear();
        PcConsoleCapture(&console);
        c.Help ? ShowHelp() : ShowIntro(); // no key is read
        unsetenv("VENDRIX_FAULT_OPEN_READ");
        PcForgetSettings();
        EXPECT_EQ(console, std::string(c.Message) + "\a\a\a") << Escaped(console);
    }
}
