// The order files' lines, the time stamp, numbers and amounts, and the order entry that is
// appended in one locked write.
#include "order_fixture.h"

#include <cmath>
#include <csignal>
#include <limits>
#include <sys/resource.h>

TEST(OrderNumbers, TextToNumber) {
    const struct {
        const char* Text;
        double Value;
    } cases[] = {
        {"12.50", 12.5},    {"  12.50", 12.5}, {"12.50 ", 0}, {"abc", 0},    {"", 0},
        {"   ", 0},         {"-3", -3},        {"+4.5", 4.5}, {"1e3", 1000}, {"2.5E-1", 0.25},
        {"12.", 12},        {".5", 0.5},       {".", 0},      {"-", 0},      {"1e", 0},
        {"1e+", 0},         {"1,5", 0},        {"0x10", 0},   {"inf", 0},    {"nan", 0},
        {"1e999", 0},       {"-1e999", 0},     {"\t5", 0},    {"5\t", 0},    {"007", 7},
        {"  -0.75", -0.75}, {"1 2", 0},        {"++1", 0},    {"1.2.3", 0},  {"1e-999", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToNumber(c.Text), c.Value) << Escaped(c.Text);
    EXPECT_EQ(TextToNumber(std::string("12\0", 3)), 0);
}

TEST(OrderNumbers, FormatAmount) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double Value;
        int Width;
        int Decimals;
        const char* Text;
    } cases[] = {
        {5, 10, 2, "      5.00"},
        {12, 8, 0, "      12"},
        {12.5, 8, 2, "   12.50"},
        {0, 10, 2, "      0.00"},
        {1234567.891, 10, 2, "1234567.89"},
        {12345678.9, 10, 2, "12345678.90"}, // wider when needed
        {-3.5, 10, 2, "     -3.50"},
        {99.999, 8, 2, "  100.00"},
        // Exact halves go away from zero.
        {0.125, 10, 2, "      0.13"},
        {0.375, 10, 2, "      0.38"},
        {0.625, 10, 2, "      0.63"},
        {-0.125, 10, 2, "     -0.13"},
        {2.5, 8, 0, "       3"},
        {3.5, 8, 0, "       4"},
        {-2.5, 8, 0, "      -3"},
        // Values below a half (2.675 is stored a little under it) round to nearest.
        {2.675, 10, 2, "      2.67"},
        {1.005, 10, 2, "      1.00"},
        // Zero is never negative.
        {-0.001, 10, 2, "      0.00"},
        {-0.0, 8, 0, "       0"},
        // Beyond the range of a double.
        {inf, 8, 2, "********"},
        {-inf, 10, 2, "**********"},
        {std::nan(""), 10, 2, "**********"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatAmount(c.Value, c.Width, c.Decimals), c.Text) << c.Value;
    // The largest double is written out in full.
    std::string big = FormatAmount(1e308, 10, 2);
    EXPECT_EQ(big.size(), 312u);
    EXPECT_EQ(big.substr(0, 4), "1000");
    EXPECT_EQ(big.substr(big.size() - 3), ".00");
}

TEST(OrderStamp, DateStampAt) {
    const struct {
        PcDateTime When;
        const char* Text;
    } cases[] = {
        {{2024, 3, 5, 2, 14, 5, 30, 0}, "Tuesday 3-5-2024 : 14:5"},
        {{2025, 1, 1, 3, 9, 5, 0, 0}, "Wednesday 1-1-2025 : 9:5"},
        {{1999, 12, 31, 5, 23, 59, 59, 99}, "Friday 12-31-1999 : 23:59"},
        {{2026, 6, 7, 0, 0, 0, 0, 0}, "Sunday 6-7-2026 : 0:0"},
        {{2026, 6, 13, 6, 10, 30, 0, 0}, "Saturday 6-13-2026 : 10:30"},
        {{2026, 6, 8, 1, 1, 1, 0, 0}, "Monday 6-8-2026 : 1:1"},
        {{2026, 6, 11, 4, 12, 0, 0, 0}, "Thursday 6-11-2026 : 12:0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateStampAt(c.When), c.Text);
}

class OrderFiles : public OrderTest {};

TEST_F(OrderFiles, AmountLinesHaveTheirLabelsWidthsAndDecimals) {
    OrderDialogue.UnitPrice = 5;
    OrderDialogue.UnitShipping = 0.5;
    OrderDialogue.Quantity = 12;
    OrderDialogue.PriceTotal = 60;
    OrderDialogue.ShippingTotal = 6;
    OrderDialogue.OrderTotal = 66;
    const char* const lines[6] = {
        "       PRICE PER UNIT:       5.00", "         S/H PER UNIT:       0.50",
        "             QUANTITY:       12",   "TOTAL PRICE FOR ITEMS:      60.00",
        "  TOTAL S/H FOR ITEMS:       6.00", "          TOTAL PRICE:      66.00",
    };
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(AmountLine(n), lines[n - 1]);
}

TEST_F(OrderFiles, UserInfoHeaderLeavesOutEmptyNames) {
    const struct {
        const char* Name;
        const char* Detail;
        const char* Lines;
    } cases[] = {
        {"?", "?", "BBS Users Name .... : ?\r\nBBS Users Real Name : ?\r\n"},
        {"JOHN SMITH", "", "BBS Users Name .... : JOHN SMITH\r\n"},
        {"", "Springfield", "BBS Users Real Name : Springfield\r\n"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        DoorSession.CallerName = c.Name;
        DoorSession.CallerDetail = c.Detail;
        PcTextFile file;
        ASSERT_EQ(PcTextCreate(file, "UserInfo.Dat"), DosOk);
        WriteUserInfoHeader(file);
        PcTextClose(file);
        std::string content = dir.Read("UserInfo.Dat");
        ASSERT_EQ(content.rfind("Order Taken : ", 0), 0u) << content;
        std::size_t first = content.find("\r\n");
        EXPECT_EQ(content.substr(first + 2), c.Lines);
    }
}

TEST_F(OrderFiles, StartedLogIsTheTitleAndAnEmptyLine) {
    dir.Write("Shopper.Dat", "an old call's log\r\n");
    PcTextFile log;
    ASSERT_EQ(StartShopperLog(log), DosOk);
    EXPECT_EQ(dir.Read("Shopper.Dat"),
              "<<<<<<<<<<<<<<<<<<<<<<<<<< Online Shopping Log >>>>>>>>>>>>>>>>>>>>>>>>>>\r\n\r\n");
    PcTextClose(log);
    EXPECT_EQ(std::string(LogTitle),
              "<<<<<<<<<<<<<<<<<<<<<<<<<< Online Shopping Log >>>>>>>>>>>>>>>>>>>>>>>>>>");
    EXPECT_EQ(std::string(LogTitle).size(), 73u);
    EXPECT_EQ(std::string(ProductRule),
              "*----------------------------- Product Data -----------------------------*");
    EXPECT_EQ(std::string(ProductRule).size(), 74u);
    EXPECT_EQ(std::string(EndRule),
              "*---------------------------------- END ---------------------------------*");
    EXPECT_EQ(std::string(EndRule).size(), 74u);
}

TEST_F(OrderFiles, EntryReachesTheFileInOneWriteAtTheEnd) {
    dir.Write("SHOP.ord", "an earlier entry\r\n");
    ASSERT_EQ(OrderFileOpen("shop.ORD"), DosOk);
    OrderFileLine("first");
    OrderFileLine("second");
    EXPECT_EQ(dir.Read("SHOP.ord"), "an earlier entry\r\n");
    OrderFileClose();
    EXPECT_EQ(dir.Read("SHOP.ord"), "an earlier entry\r\nfirst\r\nsecond\r\n");
}

TEST_F(OrderFiles, OrderFileIsCreatedWhenMissingAndAnEndingCtrlZIsDropped) {
    ASSERT_EQ(OrderFileOpen("NEW.ord"), DosOk);
    EXPECT_TRUE(dir.Exists("NEW.ord"));
    OrderFileLine("x");
    OrderFileClose();
    EXPECT_EQ(dir.Read("NEW.ord"), "x\r\n");

    dir.Write("OLD.ord", "kept\r\n\x1a");
    ASSERT_EQ(OrderFileOpen("OLD.ord"), DosOk);
    OrderFileLine("y");
    OrderFileClose();
    EXPECT_EQ(dir.Read("OLD.ord"), "kept\r\ny\r\n");

    dir.Write("RO.ord", "kept\r\n", 0444);
    EXPECT_NE(OrderFileOpen("RO.ord"), DosOk);
    EXPECT_EQ(dir.Read("RO.ord"), "kept\r\n");
}

TEST_F(OrderFiles, ExitInsideTheDialogueWritesWhatWasGathered) {
    dir.Write("SHOP.ord", "before\r\n");
    EXPECT_EXIT(
        {
            PcSetExitHook(nullptr);
            OrderFileOpen("SHOP.ord");
            OrderFileLine("block line");
            OrderFileLine(ProductRule);
            PcExit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(dir.Read("SHOP.ord"), "before\r\nblock line\r\n" + std::string(ProductRule) + "\r\n");
}

TEST_F(OrderFiles, RuntimeErrorInsideTheDialogueWritesWhatWasGathered) {
    EXPECT_EXIT(
        {
            PcSetExitHook(nullptr);
            OrderFileOpen("SHOP.ord");
            OrderFileLine("block line");
            PcRuntimeError(101);
        },
        testing::ExitedWithCode(101), "");
    EXPECT_EQ(dir.Read("SHOP.ord"), "block line\r\n");
}

TEST_F(OrderFiles, WriteCutShortByAFullDiskLeavesTheFileAsItWas) {
    // The file-size limit stands in for a full disk: the write gets part of the way.
    const std::string earlier = "*-- an earlier entry --*\r\n";
    dir.Write("SHOP.ord", earlier);
    EXPECT_EXIT(
        {
            PcSetExitHook(nullptr);
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = 4096;
            setrlimit(RLIMIT_FSIZE, &limit);
            OrderFileOpen("SHOP.ord");
            for (int i = 0; i < 200; ++i)
                OrderFileLine(std::string(70, 'x'));
            OrderFileClose();
        },
        testing::ExitedWithCode(101), "");
    EXPECT_EQ(dir.Read("SHOP.ord"), earlier);
}
