// The ENTER, ABORTED and MORE prompts: their exact bytes in both modes and their keys.
#include "../door/door_fixture.h"

namespace {
// The prompt pieces in colour mode; in monochrome every piece is white.
std::string EnterPrompt(bool colour) {
    return (colour ? Sgr(BoldYellow) : Sgr(White)) + "< " + (colour ? Sgr(BoldWhite) : Sgr(White)) +
           "ENTER" + (colour ? Sgr(BoldYellow) : Sgr(White)) + " > ";
}

std::string MoreText(bool colour) {
    auto c = [&](const std::string& s) { return colour ? s : Sgr(White); };
    return c(Sgr(BoldYellow)) + "MORE: " + c(Sgr(BoldWhite)) + "<" + c(Sgr(BoldRed)) + "S" +
           c(Sgr(BoldWhite)) + ">" + c(Sgr(BoldBlue)) + "top, " + c(Sgr(BoldWhite)) + "<" +
           c(Sgr(BoldRed)) + "N" + c(Sgr(BoldWhite)) + ">" + c(Sgr(BoldBlue)) + "onstop, " +
           c(Sgr(BoldWhite)) + "< " + c(Sgr(BoldRed)) + "ENTER" + c(Sgr(BoldWhite)) + " >" +
           c(Sgr(BoldBlue)) + " to continue?" + c(Sgr(BoldWhite));
}
} // namespace

class Prompts : public DoorScreenTest {};

TEST_F(Prompts, WaitForEnterTakesAnyKeyAndPutsTheCursorBack) {
    for (bool colour : {true, false}) {
        for (const char* key : {"\r", " ", "\x1b", "x"}) {
            SCOPED_TRACE(std::string(colour ? "colour " : "mono ") + Escaped(key));
            DoorSession.AnsiColor = colour;
            PcConsoleCapture(&console);
            PcConsoleWrite("\x1b[5;12H");
            console.clear();
            ExpectKeys(key);
            WaitForEnter();
            EXPECT_EQ(console, "\r\n" + EnterPrompt(colour) + "\x1b[5;12H\x1b[K\r\n")
                << Escaped(console);
        }
    }
}

TEST_F(Prompts, WaitForEnterOnTheLastRowErasesItsOwnLine) {
    const std::string before = "\x1b[24;1Hlast line\r\n";
    PcConsoleWrite(before);
    console.clear();
    ExpectKeys("\r");
    WaitForEnter();
    // The line end scrolled the screen: the prompt stands on row 25 and is erased there.
    EXPECT_EQ(console, "\r\n" + EnterPrompt(false) + "\x1b[25;1H\x1b[K\r\n") << Escaped(console);
    VtScreen screen(25, 80, false);
    screen.Feed(before + console);
    EXPECT_EQ(screen.Row(21), "last line") << screen.Text();
    EXPECT_EQ(screen.Text().find("ENTER"), std::string::npos) << screen.Text();
}

TEST_F(Prompts, AbortedBannerThenEnter) {
    for (bool colour : {true, false}) {
        DoorSession.AnsiColor = colour;
        PcConsoleCapture(&console);
        console.clear();
        ExpectKeys("\r");
        ShowAborted();
        EXPECT_EQ(console, "\r\n" + (colour ? Sgr(BoldYellow) : Sgr(White)) + "\xFE" +
                               (colour ? Sgr(BoldRed) : Sgr(White)) + "ABORTED" +
                               (colour ? Sgr(BoldYellow) : Sgr(White)) + "\xFE\r\n\r\n" +
                               EnterPrompt(colour) + "\x1b[3;1H\x1b[K\r\n")
            << Escaped(console);
    }
}

TEST_F(Prompts, MoreAnswersSetTheFlagsAndEraseThePromptLine) {
    struct MoreCase {
        const char* Key;
        bool Stop, Nonstop;
    };
    const MoreCase cases[] = {
        {"s", true, false},   {"S", true, false},  {"n", false, true},  {"N", false, true},
        {"\r", false, false}, {"x", false, false}, {" ", false, false}, {"q", false, false},
    };
    for (bool colour : {true, false}) {
        for (const MoreCase& c : cases) {
            SCOPED_TRACE(std::string(colour ? "colour " : "mono ") + Escaped(c.Key));
            DoorSession.AnsiColor = colour;
            MoreStop = MoreNonstop = false;
            console.clear();
            ExpectKeys(c.Key);
            MorePrompt();
            EXPECT_EQ(MoreStop, c.Stop);
            EXPECT_EQ(MoreNonstop, c.Nonstop);
            EXPECT_EQ(console, MoreText(colour) + "\x1b[79D\x1b[K") << Escaped(console);
        }
    }
    VtScreen screen(25, 80, false);
    screen.Feed(MoreText(true));
    EXPECT_EQ(screen.Row(0), "MORE: <S>top, <N>onstop, < ENTER > to continue?");
    screen.Feed("\x1b[79D\x1b[K");
    EXPECT_EQ(screen.Row(0), "");
}

TEST_F(Prompts, MoreLeavesAFlagThatIsAlreadySet) {
    MoreNonstop = true;
    ExpectKeys("s");
    MorePrompt();
    EXPECT_TRUE(MoreStop);
    EXPECT_TRUE(MoreNonstop);
}
