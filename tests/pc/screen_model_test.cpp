// The video BIOS cursor follows everything written to the console.
#include "pc/pc.h"

#include <gtest/gtest.h>

namespace {
struct CursorCase {
    const char* Written;
    int Row, Column;
};
} // namespace

TEST(ScreenModel, CursorFollowsOutput) {
    const CursorCase cases[] = {
        {"abc", 0, 3},
        {"abc\r\n", 1, 0},
        {"abc\b", 0, 2},
        {"\b", 0, 0},
        {"\x1b[10;20H", 9, 19},
        {"\x1b[10;20Hx\x1b[2J", 0, 0}, // a clear homes the cursor, as ANSI.SYS does
        {"\x1b[5;5H\x1b[s\x1b[1;1H\x1b[u", 4, 4},
        {"\x1b[5;5H\x1b[2A\x1b[3C", 2, 7},
        {"\x1b[79D", 0, 0},
        {"\x1b[25;1H\r\n", 24, 0}, // the bottom row scrolls
        {"\x1b[00;01;37mHi", 0, 2},
    };
    for (const CursorCase& c : cases) {
        std::string sink;
        PcConsoleCapture(&sink);
        PcConsoleWrite(c.Written);
        EXPECT_EQ(PcCursorRow(), c.Row) << testing::PrintToString(std::string(c.Written));
        EXPECT_EQ(PcCursorColumn(), c.Column) << testing::PrintToString(std::string(c.Written));
        PcConsoleCapture(nullptr);
    }
}

TEST(ScreenModel, EightyColumnsWrapToTheNextLine) {
    std::string sink;
    PcConsoleCapture(&sink);
    PcConsoleWrite(std::string(80, 'x'));
    EXPECT_EQ(PcCursorRow(), 1);
    EXPECT_EQ(PcCursorColumn(), 0);
    PcConsoleCapture(nullptr);
}
