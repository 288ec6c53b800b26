// The order dialogue run in-process as a caller on a remote line: the outcomes with the exact
// content of the order file, the shopping log and the caller's block, the form once per
// call, the search, the amounts, and the files that cannot be opened.
#include "order_fixture.h"
#include "shop_table.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace shop_table;

namespace {
const std::string StampStart = "Order Taken : Tuesday 3-5-2024 : 14:";

} // namespace

class Dialogue : public OrderTest {
  protected:
    void SetUp() override {
        OrderTest::SetUp();
        AsRemoteCaller();
        DoorSession.CallerName = "JOHN SMITH";
        DoorSession.CallerDetail = "SPRINGFIELD";
        CopyTable("SHOP.DBF", "SHOP.DBF");
        dir.Write("SHOP.CTL", "!\r\n10\r\nNAME\r\n");
        Database("SHOP");
    }
    // The caller's block, with the time stamp that UserInfo.Dat holds (the clock runs fast).
    std::string ExpectBlock() const {
        std::string user = dir.Read("UserInfo.Dat");
        std::string stamp = user.substr(0, user.find("\r\n"));
        EXPECT_EQ(stamp.rfind(StampStart, 0), 0u) << stamp;
        return Lines({stamp, "BBS Users Name .... : JOHN SMITH",
                      "BBS Users Real Name : SPRINGFIELD", "NAME - JO"});
    }
    std::string LogStart() const { return Lines({Title, "", "NAME - JO"}); }
    // The keys up to the SKU prompt of a first dialogue.
    static std::string FirstKeys() {
        return "y"
               "jo\r"
               "y";
    }
    void ExpectOrder(const std::string& keys) {
        Keys(keys);
        PlaceOrder(database);
        EXPECT_FALSE(PcKeyboardPresent()) << "keys left unread";
    }
};

TEST_F(Dialogue, OrderWrittenToBothFiles) {
    ExpectOrder(FirstKeys() + "a12\r"
                              "y"
                              "2\r"
                              "y"
                              "\r");
    EXPECT_EQ(dir.Read("UserInfo.Dat"), ExpectBlock());
    const std::string amounts =
        Amounts("     99.95", "      5.00", "       2", "    199.90", "     10.00", "    209.90");
    EXPECT_EQ(Escaped(dir.Read("SHOP.ord")),
              Escaped(ExpectBlock() + Lines({Product, "DATABASE: SHOP"}) + ShopFields(1) + amounts +
                      Lines({End})));
    EXPECT_EQ(Escaped(dir.Read("Shopper.Dat")),
              Escaped(LogStart() + Lines({Product}) + ShopFields(1) + amounts + Lines({End})));
    EXPECT_TRUE(OrderFormDone);
    EXPECT_FALSE(DbfTable.IsOpen);
    EXPECT_EQ(OrderEntry.Handle, -1);
    std::string screen = ScreenOf(console);
    EXPECT_NE(screen.find("Order Placed! Thank You!"), std::string::npos) << screen;
}

TEST_F(Dialogue, SkuLeftEmptyAborts) {
    ExpectOrder(FirstKeys() + "\r"
                              "\r");
    EXPECT_EQ(dir.Read("SHOP.ord"), ExpectBlock() + Lines({"*:ABORTED By User!", End}));
    EXPECT_EQ(dir.Read("Shopper.Dat"), LogStart() + Lines({"*:ABORTED By User!", End}));
    EXPECT_TRUE(OrderFormDone);
    EXPECT_NE(console.find("ABORTED"), std::string::npos);
}

TEST_F(Dialogue, NoRecordMatches) {
    ExpectOrder(FirstKeys() + "zzz\r"
                              "\r");
    EXPECT_EQ(dir.Read("SHOP.ord"), ExpectBlock() + Lines({End}));
    EXPECT_EQ(dir.Read("Shopper.Dat"), LogStart() + Lines({End}));
    EXPECT_NE(console.find("Searching." + Sgr(White) + " ITEM NOT FOUND. Please Try Again.\r\n"),
              std::string::npos)
        << Escaped(console);
}

TEST_F(Dialogue, CallerDeclinesTheItem) {
    ExpectOrder(FirstKeys() + "a12\r"
                              "n"
                              "\r");
    EXPECT_EQ(dir.Read("SHOP.ord"),
              ExpectBlock() +
                  Lines({Product, "DATABASE: SHOP", "*:Selected To Not Ordered Item.", End}));
    EXPECT_EQ(dir.Read("Shopper.Dat"),
              LogStart() + Lines({Product, "*:Selected To Not Ordered Item.", End}));
}

TEST_F(Dialogue, NoToReadyOpensNothing) {
    ExpectOrder("n");
    EXPECT_FALSE(dir.Exists("SHOP.ord"));
    EXPECT_FALSE(dir.Exists("Shopper.Dat"));
    EXPECT_FALSE(dir.Exists("UserInfo.Dat"));
    EXPECT_FALSE(OrderFormDone);
    EXPECT_NE(console.find("Ready To Place An Order"), std::string::npos);
}

TEST_F(Dialogue, SecondDialogueReusesTheFormAndItsBlock) {
    ExpectOrder(FirstKeys() + "zzz\r"
                              "\r");
    // What the second dialogue copies is UserInfo.Dat as it stands: its time is the first's.
    std::string user = dir.Read("UserInfo.Dat");
    dir.Write("UserInfo.Dat",
              "Order Taken : the first dialogue's time\r\n" + user.substr(user.find("\r\n") + 2));
    const std::string reused = dir.Read("UserInfo.Dat");
    // A second database, ordered from in the same call.
    CopyTable("TWOPRICE.DBF", "TWO.DBF");
    dir.Write("TWO.CTL", "!\r\n10\r\nNEVER ASKED\r\n");
    Database("TWO");
    ExpectOrder("y"
                "t1\r"
                "y"
                "1\r"
                "y"
                "\r");
    EXPECT_EQ(dir.Read("UserInfo.Dat"), reused);
    const std::string two =
        reused + Lines({Product, "DATABASE: TWO"}) + std::string("SKU_NUMBER\0", 11) +
        " --- T1  \r\n" + std::string("PRICE\0\0\0\0\0\0", 11) + " ---  10.00\r\n" +
        std::string("SHIPPING\0\0\0", 11) + " ---  1.00\r\n" + std::string("SALE_PRICE\0", 11) +
        " ---   8.00\r\n" +
        Amounts("      8.00", "      1.00", "       1", "      8.00", "      1.00", "      9.00") +
        Lines({End});
    EXPECT_EQ(Escaped(dir.Read("TWO.ord")), Escaped(two));
    EXPECT_EQ(console.find("Never Asked"), std::string::npos);
    // The log goes on from the first dialogue, without a new title.
    std::string log = dir.Read("Shopper.Dat");
    EXPECT_EQ(log.rfind(LogStart() + Lines({End}) + Lines({Product}), 0), 0u) << log;
    EXPECT_EQ(log.find(Title, 1), std::string::npos);
}

TEST_F(Dialogue, LaterDialogueCreatesAMissingLogEmpty) {
    ExpectOrder(FirstKeys() + "zzz\r"
                              "\r");
    unlink("Shopper.Dat");
    ExpectOrder("y"
                "\r"
                "\r");
    EXPECT_EQ(dir.Read("Shopper.Dat"), Lines({"*:ABORTED By User!", End}));
}

TEST_F(Dialogue, SearchTakesTheFirstRecordContainingTheText) {
    const struct {
        const char* Sku;
        int Record;
    } cases[] = {{"12", 1}, {"a12", 1}, {"A1234567", 1}, {" ", 2}, {"b-77", 3}, {"S   ", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sku);
        unlink("SHOP.ord");
        OrderFormDone = false;
        ExpectOrder(FirstKeys() + c.Sku + "\r" + (c.Record ? "n" : "") + "\r");
        std::string ord = dir.Read("SHOP.ord");
        if (c.Record) {
            EXPECT_NE(
                ord.find(Lines({Product, "DATABASE: SHOP", "*:Selected To Not Ordered Item."})),
                std::string::npos)
                << ord;
            std::string sku = ShopFields(c.Record).substr(0, ShopFields(c.Record).find("\r\n"));
            EXPECT_NE(console.find(sku.substr(16)), std::string::npos);
        } else {
            EXPECT_EQ(ord, ExpectBlock() + Lines({End}));
        }
    }
}

TEST_F(Dialogue, ProductScreenAndTotalPerUnit) {
    DoorSession.AnsiColor = true;
    ExpectOrder(FirstKeys() + "b-77\r"
                              "n"
                              "\r");
    const std::string name = std::string("DESCRIPT\0\0\0", 11);
    EXPECT_NE(console.find(Sgr(BoldRed) + name + Sgr(BoldCyan) + " --- " + Sgr(BoldYellow) +
                           "Box Of Disks        " + "\r\n"),
              std::string::npos)
        << Escaped(console);
    EXPECT_NE(console.find("\r\n\r\n" + Sgr(BoldRed) + "TOTAL ---     5.00\r\n \r\n" +
                           Sgr(BoldWhite) + "Order This Item " + Sgr(BoldCyan) + "JOHN SMITH" +
                           Sgr(BoldWhite) + "? [Y/N]: " + "No\r\n"),
              std::string::npos)
        << Escaped(console);
}

TEST_F(Dialogue, NameShownWithTheQuestion) {
    const struct {
        const char* Name;
        const char* Detail;
        const char* Shown;
    } cases[] = {{"JOHN", "X", "JOHN"}, {"?", "Springfield", "Springfield"}, {"?", "?", ""}};
    for (const auto& c : cases) {
        DoorSession.CallerName = c.Name;
        DoorSession.CallerDetail = c.Detail;
        OrderFormDone = false;
        console.clear();
        ExpectOrder(FirstKeys() + "b-77\r"
                                  "n"
                                  "\r");
        EXPECT_NE(
            console.find("Order This Item " + Sgr(White) + c.Shown + Sgr(White) + "? [Y/N]: No"),
            std::string::npos)
            << Escaped(console);
    }
}

TEST_F(Dialogue, QuantityShownAsTypedAndWrittenAsANumber) {
    ExpectOrder(FirstKeys() + "b-77\r"
                              "y"
                              "007\r"
                              "y"
                              "\r");
    EXPECT_NE(console.find(";0H\x1b[K007" + Sgr(White) + ", is this correct? "), std::string::npos)
        << Escaped(console);
    EXPECT_NE(console.find("Quantity Ordered:          7\r\n"), std::string::npos);
    EXPECT_NE(dir.Read("SHOP.ord").find("             QUANTITY:        7\r\n"), std::string::npos);
}

TEST_F(Dialogue, QuantityLeftEmptyIsZeroAndAskedAgainOnN) {
    ExpectOrder(FirstKeys() + "b-77\r"
                              "y"
                              "3\r"
                              "n"
                              "\r"
                              "y"
                              "\r");
    EXPECT_NE(console.find("\x1b[K3" + Sgr(White) + ", is this correct? "), std::string::npos);
    EXPECT_NE(console.find("\x1b[K0" + Sgr(White) + ", is this correct? "), std::string::npos);
    EXPECT_NE(dir.Read("SHOP.ord")
                  .find(Amounts("      5.00", "      0.00", "       0", "      0.00", "      0.00",
                                "      0.00")),
              std::string::npos)
        << dir.Read("SHOP.ord");
}

TEST_F(Dialogue, ConfirmationScreenShowsTheSixAmounts) {
    ExpectOrder(FirstKeys() + "a12\r"
                              "y"
                              "2\r"
                              "y"
                              "\r");
    EXPECT_NE(console.find("Price Per Unit:      99.95\r\n" + Sgr(White) +
                           "Shipping Per Unit:       5.00\r\n" + Sgr(White) +
                           "Quantity Ordered:          2\r\n" + Sgr(White) +
                           "Total Price For Item(s):     199.90\r\n" + Sgr(White) +
                           "Total Shipping For Items:      10.00\r\n" + Sgr(White) +
                           "Total Price For Order:     209.90\r\n"),
              std::string::npos)
        << Escaped(console);
    // One more dot for every field, each written over the backspace before it.
    EXPECT_NE(console.find("Writing Order." + Sgr(White) + "..\b..\b..\b..\b..\b" + Sgr(White) +
                           "\x1b[79D"),
              std::string::npos)
        << Escaped(console);
}

TEST_F(Dialogue, PriceTextsThatAreNoNumbersCountAsZero) {
    const struct {
        const char* Table;
        const char* Sku;
        const char* Total;
        const char* Amounts;
    } cases[] = {
        // Blanks before a number are skipped.
        {"NUMS.DBF", "P1", "   13.50", "     12.50|      1.00|     12.50|      1.00|     13.50"},
        // The halves of the unit amounts go up; the total is of the amounts unrounded.
        {"NUMS.DBF", "P5", "    0.75", "      0.13|      0.63|      0.13|      0.63|      0.75"},
        // A blank after the number, a word, a lone sign: 0.
        {"TEXTS.DBF", "P2", "    0.00", "      0.00|      0.00|      0.00|      0.00|      0.00"},
        {"TEXTS.DBF", "P3", "    0.00", "      0.00|      0.00|      0.00|      0.00|      0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sku);
        CopyTable(c.Table, "SHOP.DBF");
        unlink("SHOP.ord");
        OrderFormDone = false;
        console.clear();
        ExpectOrder(FirstKeys() + c.Sku +
                    "\r"
                    "y"
                    "1\r"
                    "y"
                    "\r");
        EXPECT_NE(console.find(std::string("TOTAL --- ") + c.Total + "\r\n"), std::string::npos)
            << Escaped(console);
        std::string a = c.Amounts;
        auto part = [&](int n) { return a.substr(static_cast<std::size_t>(n) * 11, 10); };
        std::string ord = dir.Read("SHOP.ord");
        EXPECT_NE(ord.find(Amounts(part(0).c_str(), part(1).c_str(), "       1", part(2).c_str(),
                                   part(3).c_str(), part(4).c_str())),
                  std::string::npos)
            << ord;
    }
}

// A price or shipping amount that does not fit its field of the order file (ten characters,
// two decimals): the product is shown, the entry says why no order was taken, and no amounts
// are written. A text beyond the range of a double is still no number, 0.
TEST_F(Dialogue, UnitAmountBeyondItsFieldTakesNoOrder) {
    const struct {
        const char* Table;
        const char* Sku;
        const char* Field; // nullptr: the order is taken
    } cases[] = {
        {"RANGE.DBF", "R1", nullptr},    // 9999999.99
        {"RANGE.DBF", "R6", nullptr},    // -999999.99
        {"RANGE.DBF", "R2", "PRICE"},    // 10000000.00
        {"RANGE.DBF", "R4", "PRICE"},    // 9999999.995, written 10000000.00
        {"RANGE.DBF", "R3", "SHIPPING"}, // -1000000.00
        {"TEXTS.DBF", "P4", "SHIPPING"}, // price 1e999 (no number), shipping 1e308
        {"TEXTS.DBF", "P6", "PRICE"},    // both 1e308: the price is named
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sku);
        CopyTable(c.Table, "SHOP.DBF");
        unlink("SHOP.ord");
        OrderFormDone = false;
        console.clear();
        if (!c.Field) {
            ExpectOrder(FirstKeys() + c.Sku + "\ry1\ry\r");
            EXPECT_NE(console.find("Order Placed! Thank You!"), std::string::npos);
            continue;
        }
        ExpectOrder(FirstKeys() + c.Sku + "\r\r");
        const std::string field = c.Field;
        std::string ord = dir.Read("SHOP.ord");
        EXPECT_NE(ord.find(Lines({"*:ORDER NOT TAKEN: " + field + " OUT OF RANGE", End})),
                  std::string::npos)
            << ord;
        EXPECT_EQ(ord.find("PER UNIT"), std::string::npos) << ord;
        EXPECT_NE(dir.Read("Shopper.Dat").find("*:ORDER NOT TAKEN: " + field + " OUT OF RANGE"),
                  std::string::npos);
        EXPECT_NE(
            console.find(" This Item's " + field + " Is Out Of Range... Please Notify Sysop!\r\n"),
            std::string::npos)
            << Escaped(console);
        EXPECT_EQ(console.find("TOTAL ---"), std::string::npos);
        EXPECT_EQ(console.find("Order This Item"), std::string::npos);
    }
}

// Totals that would not fit their fields: the quantity is refused and asked again.
TEST_F(Dialogue, QuantityWhoseTotalsDoNotFitIsAskedAgain) {
    CopyTable("RANGE.DBF", "SHOP.DBF");
    ExpectOrder(FirstKeys() + "R1\r"
                              "y"
                              "2\r"
                              "y"
                              "99999999\r"
                              "y"
                              "1\r"
                              "y"
                              "\r");
    EXPECT_NE(console.find("TOTAL --- 9999999.99\r\n"), std::string::npos) << Escaped(console);
    std::size_t first = console.find("Sorry, That Quantity Is Too Large!\r\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(console.find("Sorry, That Quantity Is Too Large!\r\n", first + 1), std::string::npos);
    std::string ord = dir.Read("SHOP.ord");
    EXPECT_NE(ord.find(Amounts("9999999.99", "      0.00", "       1", "9999999.99", "      0.00",
                               "9999999.99")),
              std::string::npos)
        << ord;
    // A negative price: the largest quantity whose total still fits.
    CopyTable("RANGE.DBF", "SHOP.DBF");
    unlink("SHOP.ord");
    OrderFormDone = false;
    console.clear();
    ExpectOrder(FirstKeys() + "R6\r"
                              "y"
                              "2\r"
                              "y"
                              "1\r"
                              "y"
                              "\r");
    EXPECT_NE(console.find("Sorry, That Quantity Is Too Large!\r\n"), std::string::npos);
    EXPECT_NE(dir.Read("SHOP.ord")
                  .find(Amounts("-999999.99", "      0.00", "       1", "-999999.99", "      0.00",
                                "-999999.99")),
              std::string::npos);
}

// Halves of a cent are exact: 2.675 and 0.005 go up, as 0.125 does.
TEST_F(Dialogue, HalvesOfACentGoAwayFromZero) {
    CopyTable("RANGE.DBF", "SHOP.DBF");
    ExpectOrder(FirstKeys() + "R5\r"
                              "y"
                              "3\r"
                              "y"
                              "\r");
    EXPECT_NE(console.find("TOTAL ---     2.68\r\n"), std::string::npos) << Escaped(console);
    // 3 x 2.675 = 8.025 and 3 x 0.005 = 0.015; the order total 8.04 is of the exact amounts.
    EXPECT_NE(dir.Read("SHOP.ord")
                  .find(Amounts("      2.68", "      0.01", "       3", "      8.03", "      0.02",
                                "      8.04")),
              std::string::npos)
        << dir.Read("SHOP.ord");
}

TEST_F(Dialogue, LaterPriceFieldTakesTheRole) {
    CopyTable("TWOPRICE.DBF", "SHOP.DBF");
    ExpectOrder(FirstKeys() + "T1\r"
                              "y"
                              "2\r"
                              "y"
                              "\r");
    EXPECT_NE(dir.Read("SHOP.ord").find("       PRICE PER UNIT:       8.00\r\n"),
              std::string::npos);
}

TEST_F(Dialogue, EmptyTableFindsNothing) {
    CopyTable("EMPTY.DBF", "SHOP.DBF");
    ExpectOrder(FirstKeys() + "x\r"
                              "\r");
    EXPECT_EQ(dir.Read("SHOP.ord"), ExpectBlock() + Lines({End}));
    EXPECT_NE(console.find(" ITEM NOT FOUND. Please Try Again."), std::string::npos);
}

TEST_F(Dialogue, TableThatCannotTakeOrders) {
    const struct {
        const char* Fixture; // nullptr: no table at all
        const char* Screen;
        const char* Line;
    } cases[] = {
        {nullptr, "This Database Cannot Be Opened... Please Notify Sysop!",
         "*:ORDER NOT TAKEN: DATABASE CANNOT BE OPENED"},
        {"NOSKU.DBF", "This Database Has No SKU_NUMBER Field... Please Notify Sysop!",
         "*:ORDER NOT TAKEN: NO SKU_NUMBER FIELD"},
        {"NOPRICE.DBF", "This Database Has No PRICE Field... Please Notify Sysop!",
         "*:ORDER NOT TAKEN: NO PRICE FIELD"},
        {"NOSHIP.DBF", "This Database Has No SHIPPING Field... Please Notify Sysop!",
         "*:ORDER NOT TAKEN: NO SHIPPING FIELD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        unlink("SHOP.DBF");
        unlink("SHOP.ord");
        if (c.Fixture) CopyTable(c.Fixture, "SHOP.DBF");
        OrderFormDone = false;
        console.clear();
        ExpectOrder(FirstKeys() + "n1\r"
                                  "\r");
        EXPECT_EQ(dir.Read("SHOP.ord"), ExpectBlock() + Lines({c.Line, End}));
        EXPECT_EQ(dir.Read("Shopper.Dat"), LogStart() + Lines({c.Line, End}));
        EXPECT_NE(console.find(c.Screen), std::string::npos) << Escaped(console);
        EXPECT_FALSE(DbfTable.IsOpen);
    }
}

TEST_F(Dialogue, BlockLinesAreCutTo80InTheOrderFileOnly) {
    dir.Write("SHOP.CTL", "!\r\n99\r\n" + std::string(70, 'Q') + "\r\n");
    ExpectOrder("y" + std::string(20, 'a') +
                "\r"
                "y"
                "\r"
                "\r");
    std::string answer = std::string(70, 'Q') + " - " + std::string(20, 'A');
    EXPECT_NE(dir.Read("UserInfo.Dat").find(answer + "\r\n"), std::string::npos);
    EXPECT_NE(dir.Read("Shopper.Dat").find(answer + "\r\n"), std::string::npos);
    EXPECT_NE(dir.Read("SHOP.ord").find(answer.substr(0, 80) + "\r\n*:ABORTED"), std::string::npos)
        << dir.Read("SHOP.ord");
}

TEST_F(Dialogue, ShoppingLogThatCannotBeOpenedGoesBackToTheMenu) {
    dir.MakeDir("Shopper.Dat");
    ExpectOrder("y");
    EXPECT_NE(console.find("Opening Data Files...Error with purchase log!\r\n"), std::string::npos)
        << Escaped(console);
    EXPECT_FALSE(dir.Exists("UserInfo.Dat"));
    EXPECT_TRUE(dir.Exists("SHOP.ord"));
    EXPECT_EQ(OrderEntry.Handle, -1);
    EXPECT_FALSE(OrderFormDone);
}

class DialogueFailure : public Dialogue {
  protected:
    // Runs the dialogue in a child whose console goes to its stderr; expects exit code 1 and
    // the message.
    void ExpectExit1(const std::string& keys, const std::string& message) {
        EXPECT_EXIT(
            {
                PcKeyboardInject(keys);
                PcSetExitHook(nullptr);
                PcConsoleCapture(nullptr);
                dup2(2, 1);
                PlaceOrder(database);
                std::_Exit(99);
            },
            testing::ExitedWithCode(1), message);
    }
};

TEST_F(DialogueFailure, ControlFileThatCannotBeOpened) {
    unlink("SHOP.CTL");
    ExpectExit1("y",
                "Opening Data Files\\.\\.\\.Error Opening CTL File\\.\\.\\. Please Notify Sysop");
    // One that is there but cannot be read (a directory in its place).
    dir.MakeDir("SHOP.CTL");
    ExpectExit1("y", "Error Opening CTL File\\.\\.\\. Please Notify Sysop");
    EXPECT_FALSE(dir.Exists("SHOP.ord"));
}

TEST_F(DialogueFailure, OrderFileThatCannotBeOpened) {
    dir.Write("SHOP.ord", "an entry\r\n", 0444);
    ExpectExit1("y", "Error Opening ORD File\\.\\.\\. Please Notify Sysop!");
    EXPECT_EQ(dir.Read("SHOP.ord"), "an entry\r\n");
    EXPECT_FALSE(dir.Exists("Shopper.Dat"));
}

TEST_F(DialogueFailure, UserInfoThatCannotBeCreated) {
    dir.MakeDir("UserInfo.Dat");
    ExpectExit1("y", "Error Creating USERINFO\\.DAT\\.\\.\\. Please Notify Sysop!");
}

TEST_F(DialogueFailure, UserInfoMissingWhenTheFormWasAnswered) {
    OrderFormDone = true;
    ExpectExit1("y", "Error Creating USERINFO\\.DAT\\.\\.\\. Please Notify Sysop!");
    EXPECT_EQ(dir.Read("SHOP.ord"), "");
}
