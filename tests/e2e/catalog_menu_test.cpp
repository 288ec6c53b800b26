// The database menu as the caller meets it over the line: the items that the table's field
// names call for, on every pass, the keys, and a table that cannot be opened.
#include "catalog_session.h"

#include <filesystem>

using namespace catalog_e2e;

namespace {
std::string Item(bool colour, char key, const std::string& text) {
    auto c = [&](const std::string& s) { return colour ? s : Sgr(White); };
    return c(Sgr(BoldWhite)) + "[" + c(Sgr(BoldRed)) + key + c(Sgr(BoldWhite)) + "]" +
           c(Sgr(BoldMagenta)) + " = " + c(Sgr(BoldCyan)) + text + "\r\n";
}

std::string Menu(bool colour, const std::string& items, const std::string& keys) {
    auto c = [&](const std::string& s) { return colour ? s : Sgr(White); };
    return ClearSequence + "\r\n" + c(Sgr(BoldYellow)) + "\xFE " + c(Sgr(BoldCyan)) +
           "Data Base Search And Ordering Menu" + c(Sgr(BoldYellow)) + " \xFE\r\n\r\n" + items +
           c(Sgr(BoldCyan)) + "\r\nEnter Your Choice " + c(Sgr(BoldRed)) + "[" + c(Sgr(BoldWhite)) +
           keys + c(Sgr(BoldRed)) + "]: " + c(Sgr(BoldWhite));
}

const char* const ViewText = "View Entire Data Base Or Search By Record #";
const char* const KeywordText = "Search Data Base By Key Word";
const char* const CategoryText = "Search Data Base By Catagory";
const char* const SkuText = "Search Data Base By SKU";
const char* const QuitText = "Quit To Main Menu";
} // namespace

TEST(CatalogMenu, ExactBytesInColour) {
    CatalogVisit v({"shop"}, true);
    std::size_t m = v.Mark();
    ASSERT_TRUE(v.Pick('a')) << v.Describe();
    v.Settle();
    EXPECT_EQ(v.Since(m), "A\r\n" + Menu(true,
                                         Item(true, 'A', ViewText) + Item(true, 'B', KeywordText) +
                                             Item(true, 'C', CategoryText) +
                                             Item(true, 'D', SkuText) + Item(true, 'Q', QuitText),
                                         "A,B,C,D,Q"))
        << v.Describe();
    EXPECT_EQ(v.Row(1), "■ Data Base Search And Ordering Menu ■");
    EXPECT_EQ(v.Row(3), "[A] = View Entire Data Base Or Search By Record #");
    EXPECT_EQ(v.Row(9), "Enter Your Choice [A,B,C,D,Q]:");
}

TEST(CatalogMenu, ItemsFollowTheFieldNames) {
    struct TableCase {
        const char* Table;
        bool Control; // a .CTL file beside the table
        bool Category, Sku;
        const char* Keys;
    };
    const TableCase cases[] = {
        {"shop", false, true, true, "A,B,C,D,Q"},
        {"plain", false, false, false, "A,B,Q"},
        {"fivewide", false, true, false, "A,B,C,Q"},
        // catagory_a and sku_number in lower case, and xsku_numbe that holds no SKU_NUMBER
        {"lowernames", false, true, true, "A,B,C,D,Q"},
        {"plain", true, false, false, "A,B,!,Q"},
        {"shop", true, true, true, "A,B,C,D,!,Q"},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(std::string(c.Table) + (c.Control ? " with a control file" : ""));
        CatalogVisit v({c.Table});
        if (c.Control) v.dir.Write(CatalogVisit::Upper(c.Table) + ".CTL", "x\r\n");
        std::size_t m = v.Mark();
        ASSERT_TRUE(v.Pick('a')) << v.Describe();
        v.Settle();
        std::string items = Item(false, 'A', ViewText) + Item(false, 'B', KeywordText);
        if (c.Category) items += Item(false, 'C', CategoryText);
        if (c.Sku) items += Item(false, 'D', SkuText);
        if (c.Control) items += Item(false, '!', "Place An Order");
        items += Item(false, 'Q', QuitText);
        EXPECT_EQ(v.Since(m), "A\r\n" + Menu(false, items, c.Keys)) << v.Describe();
    }
}

TEST(CatalogMenu, KeysWithoutTheirItem) {
    CatalogVisit v({"plain"});
    ASSERT_TRUE(v.Pick('a')) << v.Describe();
    v.Settle();
    const std::string menu = Menu(false,
                                  Item(false, 'A', ViewText) + Item(false, 'B', KeywordText) +
                                      Item(false, 'Q', QuitText),
                                  "A,B,Q");
    // C and D are taken and echoed, and only redraw the menu.
    for (const char* key : {"c", "D"}) {
        std::size_t m = v.Mark();
        v.Type(key);
        ASSERT_TRUE(v.Wait(MenuPrompt, m)) << v.Describe();
        v.Settle();
        EXPECT_EQ(v.Since(m), CatalogVisit::Upper(key) + "\r\n" + menu) << v.Describe();
    }
    // Other keys are ignored without echo.
    for (const char* key : {"x", "\r", "1", " ", "+"}) {
        std::size_t m = v.Mark();
        v.Type(key);
        v.Settle(150);
        EXPECT_EQ(v.Since(m), "") << Escaped(key);
    }
    // $ before any order in this call.
    std::string out = v.ExpectExchange("$", EnterPrompt);
    EXPECT_EQ(out, "$\r\n\r\nSorry, You Have Not Placed Any Orders Today!\r\n" + EnterPromptBytes)
        << v.Describe();
    out = v.ExpectExchange("x", MenuPrompt);
    EXPECT_NE(out.find(menu), std::string::npos) << v.Describe();
    // ! without a control file.
    out = v.ExpectExchange("!", EnterPrompt);
    EXPECT_EQ(out, "!\r\n\r\nInvalid Option! No CTL File Associated With This Database!\r\n" +
                       EnterPromptBytes)
        << v.Describe();
    out = v.ExpectExchange(" ", MenuPrompt);
    // Q goes back to the main menu.
    out = v.ExpectExchange("q", " SELECT: ");
    EXPECT_EQ(out.rfind("Q\r\n", 0), 0u) << v.Describe();
}

TEST(CatalogMenu, FieldsAreLookedAtOnEveryPassAndAMissingTableIsReported) {
    CatalogVisit v({"plain"});
    ASSERT_TRUE(v.Pick('a')) << v.Describe();
    EXPECT_NE(v.Screen().find("[A,B,Q]"), std::string::npos) << v.Describe();

    // The sysop puts another table in place: the next pass offers its searches.
    std::filesystem::copy_file(FixturePath("shop"), v.dir.File("PLAIN.DBF"),
                               std::filesystem::copy_options::overwrite_existing);
    std::string out = v.ExpectExchange("c", MenuPrompt);
    v.Settle();
    EXPECT_NE(v.Screen().find("[A,B,C,D,Q]"), std::string::npos) << v.Describe();

    // The table goes while C is on offer: the category search says why and comes back, and
    // nothing that the old field names offered is offered any more.
    const std::string message = "\r\nCan Not Open Current Data Base. Please Notify Sysop!\r\n";
    std::filesystem::remove(v.dir.File("PLAIN.DBF"));
    out = v.ExpectExchange("c", EnterPrompt);
    EXPECT_EQ(out, "C\r\n" + ClearSequence + message + EnterPromptBytes) << v.Describe();
    EXPECT_EQ(v.dir.Read("Catagory.Dat"), std::string(15, ' ') + std::string(10, '\xFE') +
                                              " CATAGORIES AVAILABLE " + std::string(9, '\xFE') +
                                              "\r\n \r\n");
    out = v.ExpectExchange("x", MenuPrompt);
    v.Settle();
    EXPECT_NE(v.Screen().find("[A,B,Q]"), std::string::npos) << v.Describe();
    for (const char* key : {"c", "d"}) {
        out = v.ExpectExchange(key, MenuPrompt);
        EXPECT_EQ(out.find("Catagor"), std::string::npos) << v.Describe();
    }

    // The viewer and the keyword search say why and come back to the menu.
    out = v.ExpectExchange("a", EnterPrompt);
    EXPECT_EQ(out, "A\r\n" + message + EnterPromptBytes) << v.Describe();
    v.ExpectExchange("x", MenuPrompt);
    v.ExpectExchange("b", KeywordPrompt);
    out = v.ExpectExchange("modem\r", EnterPrompt);
    EXPECT_EQ(out, "modem\r\n" + BlackBackground + ClearSequence + message + EnterPromptBytes)
        << v.Describe();
    v.ExpectExchange("x", MenuPrompt);
    v.Settle();
    EXPECT_NE(v.Screen().find("[A,B,Q]"), std::string::npos) << v.Describe();
    EXPECT_TRUE(v.door->Running());
}
