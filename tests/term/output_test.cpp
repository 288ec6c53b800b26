// Terminal output: colour sequences, DoorWrite's copies, the status line.
#include "pc/pc.h"
#include "screen/screen.h"
#include "startup/startup.h"
#include "term/term.h"

#include <gtest/gtest.h>

namespace {
class TermOutput : public testing::Test {
  protected:
    void SetUp() override {
        SessionInit();
        TermInit();
        PcConsoleCapture(&console);
    }
    void TearDown() override { PcConsoleCapture(nullptr); }
    std::string console;
};
} // namespace

TEST_F(TermOutput, SetColorSequences) {
    const std::pair<int, const char*> cases[] = {
        {37, "\x1b[00;37m"},      {87, "\x1b[00;01;37m"}, {131, "\x1b[00;05;31m"},
        {187, "\x1b[01;05;37m"},  {50, "\x1b[00;50m"},    {150, "\x1b[00;05;50m"},
        {151, "\x1b[01;05;1m"},   {0, "\x1b[00;0m"},      {51, "\x1b[00;01;1m"},
        {255, "\x1b[01;05;105m"},
    };
    for (auto [code, bytes] : cases) {
        console.clear();
        DoorSetColor(static_cast<std::uint8_t>(code));
        EXPECT_EQ(console, bytes) << "code " << code;
    }
}

// The names stand for the codes of their colours and attributes.
TEST_F(TermOutput, ColorNamesGiveTheirSequences) {
    struct NamedColours {
        const char* Digit;
        ColorCode Plain, Bold, Blink, BoldBlink;
    };
    const NamedColours cases[] = {
        {"0", Black, BoldBlack, BlinkBlack, BoldBlinkBlack},
        {"1", Red, BoldRed, BlinkRed, BoldBlinkRed},
        {"2", Green, BoldGreen, BlinkGreen, BoldBlinkGreen},
        {"3", Yellow, BoldYellow, BlinkYellow, BoldBlinkYellow},
        {"4", Blue, BoldBlue, BlinkBlue, BoldBlinkBlue},
        {"5", Magenta, BoldMagenta, BlinkMagenta, BoldBlinkMagenta},
        {"6", Cyan, BoldCyan, BlinkCyan, BoldBlinkCyan},
        {"7", White, BoldWhite, BlinkWhite, BoldBlinkWhite},
    };
    for (const NamedColours& c : cases) {
        const std::string digit = c.Digit;
        EXPECT_EQ(ColorSequence(c.Plain), "\x1b[00;3" + digit + "m");
        EXPECT_EQ(ColorSequence(c.Bold), "\x1b[00;01;3" + digit + "m");
        EXPECT_EQ(ColorSequence(c.Blink), "\x1b[00;05;3" + digit + "m");
        EXPECT_EQ(ColorSequence(c.BoldBlink), "\x1b[01;05;3" + digit + "m");
    }
}

TEST_F(TermOutput, ColorPicksByModeAndBackColorOnlyForColours) {
    DoorSession.AnsiColor = true;
    DoorColor(BoldBlue, BoldWhite);
    EXPECT_EQ(console, "\x1b[00;01;34m");
    console.clear();
    DoorSession.AnsiColor = false;
    DoorColor(BoldBlue, BoldWhite);
    EXPECT_EQ(console, "\x1b[00;01;37m");
    console.clear();
    DoorBackColor(Black);
    EXPECT_EQ(console, "\x1b[00;40m");
    console.clear();
    DoorBackColor(38);
    DoorBackColor(29);
    EXPECT_EQ(console, "");
}

TEST_F(TermOutput, WriteWithLineEndAndQuietLocal) {
    DoorWrite("", true);
    EXPECT_EQ(console, "\r\n");
    console.clear();
    DoorSession.QuietLocal = true;
    DoorWrite("a\ab", false);
    EXPECT_EQ(console, "ab");
}

TEST_F(TermOutput, CursorMovesAndWindow) {
    DoorGotoXY(5, 3);
    DoorClearEol();
    DoorLineStart();
    EXPECT_EQ(console, "\x1b[3;5H\x1b[K\x1b[79D");
    console.clear();
    DoorWindow(1, 1, 200, 30);
    EXPECT_EQ(TerminalState.WindowRight, 80);
    EXPECT_EQ(TerminalState.WindowBottom, 24);
    EXPECT_EQ(console, "\x1b[1;1H");
    PcConsoleWrite("\x1b[7;12H");
    EXPECT_EQ(DoorWhereX(), 12);
    EXPECT_EQ(DoorWhereY(), 7);
}

TEST_F(TermOutput, ClearScreenDrawsTheStatusLineOnlyForAKnownRemoteCaller) {
    DoorClearScreen();
    EXPECT_EQ(console, "\x1b[2J");

    console.clear();
    DoorSession.CallerNameKnown = true;
    DoorSession.CallerName = "PAT DOE";
    DoorClearScreen(); // local mode: no status line
    EXPECT_EQ(console, "\x1b[2J");

    console.clear();
    DoorSession.LocalMode = false;
    DoorSession.LocalEcho = true;
    DoorSession.CallerDetailKnown = true;
    DoorSession.CallerDetail = "#12";
    DoorClearScreen();
    EXPECT_EQ(console, "\x1b[2J\x1b[s\x1b[25;1HCurrent User : PAT DOE, #12\x1b[u\x1b[1;1H");
}

TEST_F(TermOutput, StatusLineIsCutTo79Characters) {
    DoorSession.LocalMode = false;
    DoorSession.LocalEcho = true;
    DoorSession.CallerNameKnown = DoorSession.CallerDetailKnown = true;
    DoorSession.CallerName = std::string(39, 'N');
    DoorSession.CallerDetail = std::string(39, 'D');
    DoorClearScreen();
    EXPECT_EQ(TerminalState.StatusLine.size(), 79u);
    EXPECT_EQ(
        TerminalState.StatusLine,
        ("Current User : " + std::string(39, 'N') + ", " + std::string(39, 'D')).substr(0, 79));
}

TEST_F(TermOutput, StatusLineEndsWithTheTerminalProfileWhenTheLineNamesOne) {
    DoorSession.LocalMode = false;
    DoorSession.LocalEcho = true;
    TerminalState.ProfileNote = "utf8 (auto: terminal type XTERM)";
    const struct {
        bool NameKnown;
        std::string Name;
        std::string Line;
    } cases[] = {
        {true, "PAT DOE",
         "Current User : PAT DOE" + std::string(79 - 22 - 32, ' ') + TerminalState.ProfileNote},
        {false, "", std::string(79 - 32, ' ') + TerminalState.ProfileNote},
        // The caller's name first: the profile is cut.
        {true, std::string(39, 'N'),
         ("Current User : " + std::string(39, 'N') + "  " + TerminalState.ProfileNote)
             .substr(0, 79)},
    };
    for (const auto& c : cases) {
        DoorSession.CallerNameKnown = c.NameKnown;
        DoorSession.CallerName = c.Name;
        DoorClearScreen();
        EXPECT_EQ(TerminalState.StatusLine, c.Line);
        EXPECT_EQ(TerminalState.StatusLine.size(), 79u);
    }
}
