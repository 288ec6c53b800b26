// The screen model follows everything written to the console as the PC's console does: its
// cells and cursor against libvterm configured as one, and its drawing on a terminal.
#include "door_harness.h"
#include "pc/pc.h"
#include "screen/screen.h"
#include "screen/screen_internal.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {
struct CursorCase {
    const char* Written;
    int Row, Column;
};

std::uint32_t CodepointOf(const std::string& utf8) {
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(utf8[i]) & 0xFF; };
    if (b(0) < 0x80) return b(0);
    if (b(0) < 0xE0) return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
}

// The character a code page 437 byte stands for on a screen fed by FeedAsPcConsole.
std::uint32_t PcCharacter(std::uint8_t glyph) {
    if (glyph == 0) return ' ';
    if (glyph < 0x20 || glyph == 0x7F) return 0xE000u + glyph;
    return CodepointOf(Cp437ToUtf8Text(std::string(1, static_cast<char>(glyph))));
}

bool Blank(std::uint8_t glyph) {
    return glyph == ' ' || glyph == 0;
}

// Where the model and a screen part; "" when they agree on every cell and the cursor. A
// blank's foreground does not show, so only its background counts. Control glyphs are
// compared only where the screen shows the PC's glyphs (pcGlyphs).
std::string Differences(const VtScreen& screen, bool pcGlyphs) {
    std::ostringstream out;
    for (int r = 0; r < PcScreenRows; ++r)
        for (int c = 0; c < PcScreenColumns; ++c) {
            PcScreenCell cell = PcScreenAt(r, c);
            std::uint32_t shown = screen.CharAt(r, c);
            if (shown == 0) shown = ' ';
            bool control = cell.Glyph < 0x20 || cell.Glyph == 0x7F;
            if ((pcGlyphs || !control) && shown != PcCharacter(cell.Glyph))
                out << "(" << r << "," << c << ") glyph " << int(cell.Glyph) << " shown as U+"
                    << std::hex << shown << std::dec << "\n";
            int mask = Blank(cell.Glyph) ? 0x70 : 0xFF;
            int attribute = screen.PcAttributeAt(r, c);
            if ((attribute & mask) != (cell.Attribute & mask))
                out << "(" << r << "," << c << ") attribute " << std::hex << int(cell.Attribute)
                    << " shown as " << attribute << std::dec << "\n";
        }
    if (screen.CursorRow() != PcCursorRow() || screen.CursorColumn() != PcCursorColumn())
        out << "cursor (" << PcCursorRow() << "," << PcCursorColumn() << ") shown at ("
            << screen.CursorRow() << "," << screen.CursorColumn() << ")\n";
    return out.str();
}

std::string Lines(int count, int width) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        line.resize(static_cast<std::size_t>(width), static_cast<char>('a' + i % 26));
        out += line + "\r\n";
    }
    return out;
}

// Bytes that reach every rule of the PC's console.
std::vector<std::string> Crafted() {
    std::string full80(80, '\xDB');
    return {
        full80,                                // the cursor wraps at once
        full80 + "\r\n" + full80 + "\r\nnext", // so CR LF after 80 columns skips a line
        Lines(40, 79) + Lines(3, 80),          // scrolling past row 25
        "\x1b[25;1H" + full80,                 // the last cell scrolls the screen
        "\x1b[25;80Hx\x1b[Ay",                 // ... and the cursor leaves the row
        "\x1b[00;01;33;44m" + Lines(30, 80) + "\x1b[0mend", // scrolled-in rows in the colour
        "\x1b[1;37;41m\x1b[2Jred\x1b[5;10H\x1b[K\x1b[0;32mgreen\x1b[K",
        "\x1b[99;99Hcorner\x1b[30A\x1b[200Dtop\x1b[0;0Hhome\x1b[B\x1b[100C!",
        "\x1b[10;20H\x1b[s\x1b[1;1Hmoved\x1b[u there\x1b[u\x1b[2J\x1b[u back",
        "\x1b[7;34mreverse\x1b[0;5;31mblink\x1b[0m\x1b[1mbold",
        "tab\there\t\t\t\t\t\t\t\t\t\tend\b\b\bbs\r\b\b\x07\x7f\x01\x1f",
        "\x1b[?25lprivate\x1b[=7hmode\x1b[2;3Xdropped\x1b[1;2\x1b[3;4Hnested\x1bM\x1b",
        "\x1b[1;33mabc\x1b[38;5;200mdef\x1b[90mghi\x1b[0;;1mjkl\x1b[m\x1b[;5H;",
        "\x1b[2J" + std::string(2000, '#') + "\x1b[13;40H" + "\x1b[K\x1b[2;1H\x1b[K",
    };
}

std::vector<std::string> CorpusFiles() {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    fs::path root = fs::path(VENDRIX_SOURCE_DIR);
    for (const char* place : {"fuzz", "demo"})
        for (const auto& entry : fs::recursive_directory_iterator(root / place))
            if (entry.is_regular_file() && entry.file_size() < 200000) {
                std::ifstream in(entry.path(), std::ios::binary);
                out.push_back(std::string(std::istreambuf_iterator<char>(in), {}));
            }
    return out;
}

std::vector<std::string> AllInputs() {
    std::vector<std::string> inputs = Crafted();
    for (std::string& file : CorpusFiles())
        inputs.push_back(std::move(file));
    return inputs;
}

// Writes the pieces to the console one after another; after each, the model must show what
// the PC's screen shows of everything written so far. The first difference and the piece it
// came after, or "" when there is none.
std::string DifferenceWhileWriting(const std::vector<std::string>& pieces) {
    std::string sink;
    PcConsoleCapture(&sink);
    std::string written, found;
    for (const std::string& piece : pieces) {
        PcConsoleWrite(piece);
        written += piece;
        VtScreen pc;
        pc.FeedAsPcConsole(written);
        found = Differences(pc, true);
        if (!found.empty()) {
            found = "after " + std::to_string(piece.size()) + " bytes (" +
                    Escaped(piece.substr(0, 80)) + "): " + found;
            break;
        }
    }
    PcConsoleCapture(nullptr);
    return found;
}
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
    EXPECT_EQ(PcScreenAt(0, 79).Glyph, 'x');
    EXPECT_EQ(PcScreenAt(1, 0).Glyph, ' ');
    PcConsoleCapture(nullptr);
}

// The same bytes, on the model and on libvterm as a PC console: the crafted cases, every fuzz
// corpus and the demo's files (display files among them), whole.
TEST(ScreenModel, CellsAndCursorAsOnThePcConsole) {
    int compared = 0;
    for (const std::string& bytes : AllInputs()) {
        std::string sink;
        PcConsoleCapture(&sink);
        PcConsoleWrite(bytes);
        VtScreen pc;
        pc.FeedAsPcConsole(bytes);
        std::string differences = Differences(pc, true);
        EXPECT_EQ(differences, "") << Escaped(bytes.substr(0, 400));
        PcConsoleCapture(nullptr);
        ++compared;
    }
    EXPECT_GT(compared, 100);
}

// Long texts of lines (a display file's run) fed whole, on the model and on libvterm: colours
// that reset or add to the one before, line counts about the screen's height, lines that wrap,
// and the things that make a text other than lines and colours, before, among and after them.
TEST(ScreenModel, LongRunsOfLinesAsOnThePcConsole) {
    auto coloured = [](int count, int width, const std::string& colour0, const std::string& colour1,
                       const char* end = "\r\n") {
        std::string out;
        for (int i = 0; i < count; ++i) {
            std::string line = (i % 2 ? colour1 : colour0) + std::to_string(i) + " ";
            line.resize(line.size() + static_cast<std::size_t>(width),
                        static_cast<char>('A' + i % 26));
            out += line + end;
        }
        return out;
    };
    std::string XCr; // 8,000 bytes on one row
    for (int i = 0; i < 4000; ++i)
        XCr += "x\r";
    const std::string reset = "\x1b[00;01;31m", resetBlue = "\x1b[0;34;47m";
    struct RunCase {
        const char* What;
        std::vector<std::string> Pieces;
    };
    const RunCase cases[] = {
        {"colours that reset", {coloured(300, 77, reset, resetBlue)}},
        {"the last colour adds to the one before",
         {coloured(300, 77, reset, "\x1b[44m"), coloured(300, 77, "\x1b[5m", "\x1b[;32m")}},
        {"no colour in the text: the one before stays", {"\x1b[1;33;41m", Lines(300, 70), "tail"}},
        {"an empty first parameter resets", {coloured(300, 60, "\x1b[;36m", "\x1b[m")}},
        {"24, 25, 26, 49 and 50 lines of five rows",
         {coloured(24, 390, reset, resetBlue), coloured(25, 390, resetBlue, reset),
          coloured(26, 390, reset, resetBlue), coloured(49, 390, resetBlue, reset),
          coloured(50, 390, reset, resetBlue)}},
        {"lines of 80 columns skip a row each", {coloured(200, 80 - 4, reset, resetBlue)}},
        {"LF alone but every tenth",
         {coloured(400, 40, reset, resetBlue, "\n") + "\r\n" +
          coloured(9, 40, reset, resetBlue, "\n") + "\r\n"}},
        {"started mid-row and inside a sequence",
         {"\x1b[5;40Habc\x1b[1;3", "2m" + coloured(300, 50, reset, resetBlue)}},
        {"a placement first, a move up among the last lines",
         {"\x1b[1;1H" + coloured(300, 70, reset, resetBlue),
          coloured(300, 70, reset, resetBlue) + "\x1b[10A\x1b[20Cup" + Lines(5, 30)}},
        {"a save and restore, an erase, a clear",
         {"\x1b[3;3H\x1b[s" + coloured(300, 70, reset, resetBlue) + "\x1b[u\x1b[K",
          coloured(300, 70, reset, resetBlue) + "\x1b[2J" + Lines(3, 10)}},
        {"tabs, backspaces and bells in the lines",
         {coloured(300, 30, reset + "\t\b\a", resetBlue + "\t\t\t\t\t\t\t\t\t\t")}},
        {"an escape not followed by a bracket", {coloured(300, 70, reset, "\x1b(")}},
        {"colours only before the last lines",
         {coloured(300, 70, reset, "\x1b[5m") + Lines(30, 70),
          coloured(300, 70, reset, "\x1b[5m") + "\x1b[0;32m\x1b[44m" + Lines(30, 70), "\x1b[0;32m",
          coloured(300, 70, "\x1b[0;31m", "\x1b[05m") + Lines(30, 70)}},
        {"few line feeds before the last lines",
         {"\x1b[2J" + std::string(1999, '#') + "\x1b[1;1H", XCr + Lines(26, 10)}},
    };
    for (const RunCase& c : cases)
        EXPECT_EQ(DifferenceWhileWriting(c.Pieces), "") << c.What;
}

// The drawing, as a terminal of the xterm kind shows it, is the model at every point: drawn
// by changes after every piece of output (pieces of every size), and drawn whole for a second
// terminal that comes in the middle, in both encodings.
TEST(ScreenModel, TerminalsDrawnFromTheModelShowIt) {
    std::vector<std::string> inputs = Crafted();
    std::vector<std::string> files = CorpusFiles();
    inputs.insert(inputs.end(), files.begin(),
                  files.begin() + std::min<std::size_t>(40, files.size()));
    for (bool utf8 : {true, false}) {
        for (const std::string& bytes : inputs) {
            std::string sink;
            PcConsoleCapture(&sink);
            PcScreenView view;
            view.Utf8 = utf8;
            VtScreen terminal;
            std::size_t piece = 1;
            for (std::size_t at = 0; at < bytes.size(); at += piece, piece = piece * 3 % 997 + 1) {
                PcConsoleWrite(bytes.substr(at, piece));
                std::string drawn;
                PcScreenRenderChanges(view, drawn);
                terminal.Feed(utf8 ? drawn : Cp437ToUtf8Text(drawn));
                ASSERT_EQ(Differences(terminal, false), "")
                    << (utf8 ? "utf8 " : "cp437 ") << at << " " << Escaped(bytes.substr(0, 200));
                if (at == bytes.size() / 2) {
                    PcScreenView late;
                    late.Utf8 = utf8;
                    VtScreen second;
                    std::string whole;
                    PcScreenRenderAll(late, whole);
                    second.Feed(utf8 ? whole : Cp437ToUtf8Text(whole));
                    ASSERT_EQ(Differences(second, false), "") << Escaped(bytes.substr(0, 200));
                }
            }
            std::string nothing;
            PcScreenRenderChanges(view, nothing);
            EXPECT_EQ(nothing, "") << "nothing new, nothing drawn";
            PcConsoleCapture(nullptr);
        }
    }
}

namespace {
// A progress line as a search rewrites it: the cursor placed, a reset colour, a spinner.
std::string Progress(int step, int record) {
    static const char* const colors[] = {"37", "33", "36", "34"};
    return "\x1b[1;1H\x1b[00;01;" + std::string(colors[step % 4]) + "m" + "|/-\\"[step % 4] +
           "  \x1b[2;1H\r\n\x1b[00;01;32mSearching Record #" + std::to_string(record) +
           " of 1000 For X! \r\n\x1b[00;01;37m\r\nPress any key to ABORT!";
}

std::vector<std::string> ProgressRun(int from, int to) {
    std::vector<std::string> pieces;
    for (int n = from; n <= to; ++n)
        pieces.push_back(Progress(n, n));
    return pieces;
}
} // namespace

// Texts written again and again, each in one write, as a search's progress is: the model
// after every write is what the bytes make of the PC's console, also where a text only looks
// like a rewrite of an earlier one (its effect depends on what came before, it scrolls, a
// character turns into a control).
TEST(ScreenModel, RewrittenTextsAsOnThePcConsole) {
    struct RewriteCase {
        const char* What;
        std::vector<std::string> Pieces;
    };
    std::vector<std::string> between;
    for (int n = 1; n <= 12; ++n) {
        between.push_back(Progress(n, n * 7));
        between.push_back(n % 2 ? "\x1b[0;31mred\x1b[12;5H" : "\x1b[1;44mZ\r\n");
    }
    std::vector<std::string> dots = {"\x1b[24;60H"};
    for (int n = 1; n <= 40; ++n)
        dots.push_back(n % 9 ? "\b\x1b[00;01;37m.." : "\b\x1b[00;01;37m..\x1b[0;32m");
    for (const char* piece : {"\r", "\b\x1b[00;01;37m..", "\r\b\x1b[00;01;37m..", "\x1b[1;78H",
                              "\x1b[0m\x1b[5Dab\x1b[2C", "\x1b[0m\x1b[5Dab\x1b[2C", "\x1b[1;2H",
                              "\x1b[0m\x1b[5Dab\x1b[2C", "\x1b[0m\a\x1b[3Cx", "Z"})
        dots.push_back(piece);
    const RewriteCase cases[] = {
        {"dots after a backspace, row after row to the last, past its end and at its start", dots},
        {"record numbers growing a digit, the spinner's four steps", ProgressRun(1, 120)},
        {"other output between, in other colours and places", between},
        {"a rewrite on the last row that scrolls",
         {"\x1b[25;1H\x1b[0mA\r\nB", "\x1b[25;1H\x1b[0mC\r\nD", "\x1b[25;1H\x1b[0mC\r\nD", "Z"}},
        {"a colour that adds to the one before",
         {"\x1b[0;32m", "\x1b[1;1H\x1b[1mX", "\x1b[0;35m", "\x1b[1;1H\x1b[1mX", "Z",
          "\x1b[1;1H\x1b[0m\x1b[1mX", "\x1b[0;36m", "\x1b[1;1H\x1b[0m\x1b[1mY", "Z", "\x1b[0;31m",
          "\x1b[2;2H\r\n", "\x1b[0;32m", "\x1b[2;2H\r\n", "Z"}},
        {"a character that turns into a control",
         {"\x1b[3;3H\x1b[0mabcdefghij", "\x1b[3;3H\x1b[0ma\ncdefghij", "\x1b[3;3H\x1b[0mab",
          "\x1b[3;3H\x1b[0ma\n", "\x1b[3;3H\x1b[0ma\x1b", "[5mq", "\x1b[3;3H\x1b[0ma\t",
          "\x1b[3;3H\x1b[0ma\b", "Z"}},
        {"a cell written twice, a wrap at the last column, moves after the placement",
         {"\x1b[1;1H\x1b[0mab\x1b[1;1Hc", "\x1b[1;1H\x1b[0mxy\x1b[1;1Hz",
          "\x1b[5;79H\x1b[0mabcd\x1b[2A\x1b[3Dq", "\x1b[5;79H\x1b[0mefgh\x1b[2A\x1b[3Dr",
          "\x1b[9;9H\x1b[s\x1b[0mu\x1b[u", "\x1b[9;9H\x1b[s\x1b[0mv\x1b[u", "Z"}},
        {"a clear and a saved cursor between",
         {Progress(0, 5), "\x1b[10;10H\x1b[s\x1b[2J", Progress(1, 6), "\x1b[u", Progress(0, 5),
          "\x1b[K", Progress(1, 7), "Z"}},
    };
    for (const RewriteCase& c : cases)
        EXPECT_EQ(DifferenceWhileWriting(c.Pieces), "") << c.What;
}
