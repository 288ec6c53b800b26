// The catalogue's screens in-process: the database menu's items and prompt, the listing of a
// record's fields in its four styles with its pauses, and the review of the shopping log.
#include "../door/door_fixture.h"
#include "catalog/catalog.h"
#include "catalog/catalog_internal.h"
#include "dbf/dbf.h"

#include <filesystem>

namespace {
const std::string MorePromptBytes =
    Sgr(BoldYellow) + "MORE: " + Sgr(BoldWhite) + "<" + Sgr(BoldRed) + "S" + Sgr(BoldWhite) + ">" +
    Sgr(BoldBlue) + "top, " + Sgr(BoldWhite) + "<" + Sgr(BoldRed) + "N" + Sgr(BoldWhite) + ">" +
    Sgr(BoldBlue) + "onstop, " + Sgr(BoldWhite) + "< " + Sgr(BoldRed) + "ENTER" + Sgr(BoldWhite) +
    " >" + Sgr(BoldBlue) + " to continue?";

std::string Fixture(const std::string& table) {
    return std::string(VENDRIX_SOURCE_DIR) + "/tests/catalog/fixtures/" + table + ".dbf";
}
} // namespace

class CatalogScreenTest : public DoorScreenTest {
  protected:
    void SetUp() override {
        DoorScreenTest::SetUp();
        DbfInit();
        CatalogInit();
        DoorSession.AnsiColor = true;
    }
    void TearDown() override {
        DbfClose();
        DoorScreenTest::TearDown();
    }
    // Makes the table the chosen database, as TABLE.DBF in the working directory.
    void Choose(const std::string& table) {
        std::filesystem::copy_file(Fixture(table), dir.File(CatalogVisitName(table) + ".DBF"),
                                   std::filesystem::copy_options::overwrite_existing);
        chosen = CatalogVisitName(table);
    }
    std::string chosen;
    static std::string CatalogVisitName(std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return s;
    }
    void ExpectRecordOpened(const std::string& table, int record) {
        Choose(table);
        DbfTable.BaseName = CatalogVisitName(table);
        DbfOpen();
        ASSERT_TRUE(DbfTable.IsOpen);
        DbfReadRecord(record);
    }
};

TEST_F(CatalogScreenTest, MenuListsDollarBeforeBangButPromptsBangBeforeDollar) {
    Choose("shop");
    dir.Write("SHOP.CTL", "control\r\n");
    OrderFormDone = true;
    ExpectKeys("q");
    DatabaseMenu(chosen);
    auto item = [](char key, const std::string& text) {
        return Sgr(BoldWhite) + "[" + Sgr(BoldRed) + key + Sgr(BoldWhite) + "]" + Sgr(BoldMagenta) +
               " = " + Sgr(BoldCyan) + text + "\r\n";
    };
    std::string expected = "\x1b[2J\r\n" + Sgr(BoldYellow) + "\xFE " + Sgr(BoldCyan) +
                           "Data Base Search And Ordering Menu" + Sgr(BoldYellow) + " \xFE\r\n\r\n";
    expected += item('A', "View Entire Data Base Or Search By Record #");
    expected += item('B', "Search Data Base By Key Word");
    expected += item('C', "Search Data Base By Catagory");
    expected += item('D', "Search Data Base By SKU");
    expected += item('$', "Review Your Order(s)");
    expected += item('!', "Place An Order");
    expected += item('Q', "Quit To Main Menu");
    expected += Sgr(BoldCyan) + "\r\nEnter Your Choice " + Sgr(BoldRed) + "[" + Sgr(BoldWhite) +
                "A,B,C,D,!,$,Q" + Sgr(BoldRed) + "]: " + Sgr(BoldWhite) + "Q\r\n";
    EXPECT_EQ(console, expected) << Escaped(console);
    EXPECT_FALSE(DbfTable.IsOpen);
}

TEST_F(CatalogScreenTest, FieldListingInItsFourStyles) {
    ExpectRecordOpened("shop", 1);
    struct StyleCase {
        FieldStyle Style;
        int Marked;
        std::string Separators[4];
    };
    const std::string plain = Sgr(BoldWhite) + " --- ";
    const StyleCase cases[] = {
        {FieldStyle::Viewer, 0, {plain, plain, plain, plain}},
        {FieldStyle::CategoryHit, 0, {plain, plain, plain, plain}},
        {FieldStyle::SkuHit, 0, {" --- ", " --- ", " --- ", " --- "}},
        {FieldStyle::KeywordHit, 3, {" --- ", " --- ", Sgr(BoldYellow) + " --> ", " --- "}},
        {FieldStyle::KeywordHit, 1, {Sgr(BoldYellow) + " --> ", " --- ", " --- ", " --- "}},
    };
    const char* names[] = {"CATAGORY\0\0\0", "SKU_NUMBER\0", "DESCRIPT\0\0\0", "PRICE\0\0\0\0\0\0"};
    const char* texts[] = {"Books     ", "BK-100    ", "Night owl almanac             ",
                           "   12.50"};
    for (const StyleCase& c : cases) {
        console.clear();
        ShowRecordFields(c.Style, c.Marked);
        std::string expected;
        for (int i = 0; i < 4; ++i)
            expected += Sgr(Magenta) + std::string(names[i], 11) + c.Separators[i] + Sgr(Magenta) +
                        texts[i] + "\r\n";
        EXPECT_EQ(console, expected) << Escaped(console);
    }
    // Monochrome callers get white in place of every colour.
    DoorSession.AnsiColor = false;
    console.clear();
    ShowRecordFields(FieldStyle::KeywordHit, 2);
    const std::string start = Sgr(White) + std::string(names[0], 11) + " --- " + Sgr(White) +
                              texts[0] + "\r\n" + Sgr(White) + std::string(names[1], 11) +
                              Sgr(White) + " --> " + Sgr(White) + texts[1] + "\r\n";
    EXPECT_EQ(console.substr(0, start.size()), start) << Escaped(console);
}

TEST_F(CatalogScreenTest, LongRecordPausesAndStopsOrGoesOnNonstop) {
    ExpectRecordOpened("wide", 1);
    struct PauseCase {
        int ScreenLines;
        std::string Keys;
        int Fields;  // fields listed
        int Prompts; // MORE prompts shown
    };
    const PauseCase cases[] = {
        {24, "\r\r", 50, 2}, // after fields 22 and 43
        {24, "\rs", 43, 2},  // S ends the listing at once
        {24, "s", 22, 1},
        {24, "n", 50, 1},              // N: the rest without pause
        {10, "\r\r\r\r\r\r\r", 50, 7}, // after fields 8, 15, ... 50
        {3, "n", 50, 1},               // N holds on a tiny screen too
        {3, std::string(50, '\r'), 50, 50},
    };
    for (const PauseCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.ScreenLines) + " lines, keys " + Escaped(c.Keys));
        DoorSession.ScreenLines = static_cast<std::uint8_t>(c.ScreenLines);
        console.clear();
        ExpectKeys(c.Keys);
        ShowRecordFields(FieldStyle::Viewer);
        EXPECT_EQ(Count(console, "\r\n"), c.Fields) << Escaped(console);
        EXPECT_EQ(Count(console, "MORE: "), c.Prompts);
        EXPECT_NE(console.find(std::string("F") + (c.Fields < 10 ? "0" : "") +
                               std::to_string(c.Fields) + std::string(8, '\0') + Sgr(BoldWhite) +
                               " --- " + Sgr(Magenta) + "v0" + (c.Fields < 10 ? "0" : "") +
                               std::to_string(c.Fields) + "\r\n"),
                  std::string::npos);
    }
    // The first pause with 24 lines: right after field 22, the prompt erased after the key.
    DoorSession.ScreenLines = 24;
    console.clear();
    ExpectKeys("s");
    ShowRecordFields(FieldStyle::Viewer);
    EXPECT_EQ(console.substr(console.find("v022\r\n") + 6),
              MorePromptBytes + Sgr(BoldWhite) + "\x1b[79D\x1b[K")
        << Escaped(console);
    EXPECT_TRUE(MoreStop);
}

TEST_F(CatalogScreenTest, ReviewWithoutOrdersSaysSo) {
    OrderFormDone = false;
    ExpectKeys("x");
    ReviewOrders();
    EXPECT_EQ(console.rfind("\r\nSorry, You Have Not Placed Any Orders Today!\r\n\r\n" +
                                Sgr(BoldYellow) + "< " + Sgr(BoldWhite) + "ENTER" +
                                Sgr(BoldYellow) + " > ",
                            0),
              0u)
        << Escaped(console);
}

TEST_F(CatalogScreenTest, ReviewPagesAfterTwentyFourLinesThenEveryTwentyThree) {
    OrderFormDone = true;
    struct ReviewCase {
        int Lines;
        const char* Keys;
        int Prompts;
        int Shown; // lines written before the ENTER prompt
    };
    const ReviewCase cases[] = {
        {1, "x", 0, 2}, // the one line and an empty one read past the end
        {23, "x", 0, 23},
        {24, "\rx", 1, 24}, // the pause follows line 24 even at the end of
                            // the file
        {25, "\rx", 1, 25},
        {30, "\rx", 1, 30},
        {47, "\r\rx", 2, 47},
        {48, "\r\rx", 2, 48},
        {30, "sx", 1, 24}, // S stops the listing
    };
    for (const ReviewCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Lines) + " lines, keys " + Escaped(c.Keys));
        std::string log;
        for (int i = 1; i <= c.Lines; ++i)
            log += "Line " + std::to_string(i) + "\r\n";
        dir.Write("Shopper.Dat", log);
        DoorSession.ScreenLines = 10; // the review's count does not follow the screen
        console.clear();
        ExpectKeys(c.Keys);
        ReviewOrders();
        std::string shown = console.substr(0, console.rfind("\r\n" + Sgr(BoldYellow) + "< "));
        EXPECT_EQ(Count(shown, "MORE: "), c.Prompts) << Escaped(shown);
        EXPECT_EQ(Count(shown, "\r\n"), c.Shown) << Escaped(shown);
        EXPECT_EQ(shown.rfind("\x1b[2J" + Sgr(BoldMagenta) + "Line 1\r\n" + Sgr(BoldWhite), 0), 0u);
        if (c.Prompts > 0) {
            EXPECT_NE(shown.find("Line 24\r\n" + MorePromptBytes), std::string::npos);
        }
    }
    // A line longer than 80 characters shows its first 80; the rest is skipped.
    dir.Write("Shopper.Dat", "Title\r\n" + std::string(80, 'a') + "bcd\r\nnext\r\n");
    console.clear();
    ExpectKeys("x");
    ReviewOrders();
    EXPECT_NE(
        console.find(Sgr(BoldWhite) + std::string(80, 'a') + "\r\n" + Sgr(BoldWhite) + "next\r\n"),
        std::string::npos)
        << Escaped(console);
}

TEST_F(CatalogScreenTest, UnreadableShoppingLogLeavesTheDatabaseMenu) {
    Choose("shop");
    OrderFormDone = true;
    // "$", then any key at the ENTER prompt; no Q is needed to leave.
    ExpectKeys("$x");
    DatabaseMenu(chosen);
    EXPECT_NE(
        console.find("$\r\nThere is a error on your account log. Please notify the sysop!\r\n"),
        std::string::npos)
        << Escaped(console);
    EXPECT_EQ(Count(console, "Data Base Search And Ordering Menu"), 1);
}
