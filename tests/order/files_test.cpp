// The order files' lines, the time stamp, numbers and amounts, and the order entry that is
// appended in one locked write.
#include "order_fixture.h"

#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <limits>
#include <sys/resource.h>
#include <system_error>
#include <utility>
#include <vector>

namespace {
// An amount from its text, which must be a number in range.
Amount Of(const std::string& text) {
    Amount value;
    EXPECT_EQ(ReadAmount(text, value), AmountRead::Number) << Escaped(text);
    return value;
}

// Every digit of an amount, trailing zeros of the fraction dropped.
std::string Exact(Amount value) {
    std::string text = FormatAmount(value, 0, AmountDecimals);
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

// How the door read prices and wrote amounts while they were doubles: the reference that
// ordinary amounts must still match byte for byte.
namespace former {
double TextToNumber(const std::string& text) {
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return 0;
    std::string number = text.substr(start);
    if (!IsDecimalNumber(number)) return 0;
    const char* first = number.data();
    const char* last = number.data() + number.size();
    if (*first == '+') ++first;
    double value = 0;
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || end != last || !std::isfinite(value)) return 0;
    return value;
}

std::string Fixed(double value, int decimals) {
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

bool ExactlyHalfway(double value, int decimals) {
    std::string s = Fixed(std::fabs(value), decimals + 4 * decimals + 64);
    std::size_t point = s.find('.');
    std::size_t first = point + 1 + static_cast<std::size_t>(decimals);
    if (first >= s.size() || s[first] != '5') return false;
    return s.find_first_not_of('0', first + 1) == std::string::npos;
}

std::string FormatAmount(double value, int width, int decimals) {
    double rounded = value;
    if (ExactlyHalfway(value, decimals))
        rounded = std::nextafter(value, value > 0 ? std::numeric_limits<double>::infinity()
                                                  : -std::numeric_limits<double>::infinity());
    std::string text = Fixed(rounded, decimals);
    if (!text.empty() && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos)
        text.erase(0, 1);
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}
} // namespace former
} // namespace

TEST(OrderNumbers, ReadAmount) {
    const AmountRead Number = AmountRead::Number, NoNumber = AmountRead::NoNumber,
                     OutOfRange = AmountRead::OutOfRange;
    const struct {
        const char* Text;
        AmountRead Read;
        const char* Value;
    } cases[] = {
        {"12.50", Number, "12.5"},
        {"  12.50", Number, "12.5"},
        {"12.50 ", NoNumber, "0"},
        {"abc", NoNumber, "0"},
        {"", NoNumber, "0"},
        {"   ", NoNumber, "0"},
        {"-3", Number, "-3"},
        {"+4.5", Number, "4.5"},
        {"1e3", Number, "1000"},
        {" 1e3", Number, "1000"},
        {"2.5E-1", Number, "0.25"},
        {"12.", Number, "12"},
        {".5", Number, "0.5"},
        {".", NoNumber, "0"},
        {"-", NoNumber, "0"},
        {"1e", NoNumber, "0"},
        {"1e+", NoNumber, "0"},
        {"1,5", NoNumber, "0"},
        {"0x10", NoNumber, "0"},
        {"inf", NoNumber, "0"},
        {"nan", NoNumber, "0"},
        {"\t5", NoNumber, "0"},
        {"5\t", NoNumber, "0"},
        {"007", Number, "7"},
        {"  -0.75", Number, "-0.75"},
        {"1 2", NoNumber, "0"},
        {"++1", NoNumber, "0"},
        {"1.2.3", NoNumber, "0"},
        {"-0", Number, "0"},
        {"0e999999999999", Number, "0"},
        // Beyond the range of a double, as ever: no number.
        {"1e999", NoNumber, "0"},
        {"-1e999", NoNumber, "0"},
        {"1e-999", NoNumber, "0"},
        // Exact where a double is not.
        {"0.1", Number, "0.1"},
        {"9007199254740993", Number, "9007199254740993"},
        {"1234567.891234567891234", Number, "1234567.891234567891234"},
        {"0.0000000000000000000001", Number, "0.0000000000000000000001"},
        {"1E-22", Number, "0.0000000000000000000001"},
        {"12.95e0", Number, "12.95"},
        {"0.00001295e6", Number, "12.95"},
        // Digits beyond 22 places are rounded there, a half away from zero.
        {"0.00000000000000000000005", Number, "0.0000000000000000000001"},
        {"0.00000000000000000000004999", Number, "0"},
        {"-0.00000000000000000000015", Number, "-0.0000000000000000000002"},
        {"1e-23", Number, "0"},
        // Sizes of 10^16 and more are held by no order.
        {"9999999999999999.99", Number, "9999999999999999.99"},
        {"10000000000000000", OutOfRange, "0"},
        {"1e16", OutOfRange, "0"},
        {"-1e16", OutOfRange, "0"},
        {"0.1e17", OutOfRange, "0"},
        {"1e308", OutOfRange, "0"},
        {"9999999999999999.9999999999999999999999", Number,
         "9999999999999999.9999999999999999999999"},
        {"9999999999999999.99999999999999999999995", OutOfRange, "0"},
        {"00000000000000000000000000000012.5", Number, "12.5"},
    };
    for (const auto& c : cases) {
        Amount value;
        value.Units = 12345;
        EXPECT_EQ(ReadAmount(c.Text, value), c.Read) << Escaped(c.Text);
        EXPECT_EQ(Exact(value), c.Value) << Escaped(c.Text);
    }
    Amount value;
    EXPECT_EQ(ReadAmount(std::string("12\0", 3), value), NoNumber);
}

TEST(OrderNumbers, FormatAmount) {
    const struct {
        const char* Value;
        int Width;
        int Decimals;
        const char* Text;
    } cases[] = {
        {"5", 10, 2, "      5.00"},
        {"12", 8, 0, "      12"},
        {"12.5", 8, 2, "   12.50"},
        {"0", 10, 2, "      0.00"},
        {"1234567.891", 10, 2, "1234567.89"},
        {"12345678.9", 10, 2, "12345678.90"}, // wider when needed
        {"-3.5", 10, 2, "     -3.50"},
        {"99.999", 8, 2, "  100.00"},
        // Exact halves go away from zero, those a double holds exactly and those it cannot.
        {"0.125", 10, 2, "      0.13"},
        {"0.375", 10, 2, "      0.38"},
        {"0.625", 10, 2, "      0.63"},
        {"-0.125", 10, 2, "     -0.13"},
        {"2.675", 10, 2, "      2.68"},
        {"1.005", 10, 2, "      1.01"},
        {"-1.005", 10, 2, "     -1.01"},
        {"2.5", 8, 0, "       3"},
        {"3.5", 8, 0, "       4"},
        {"-2.5", 8, 0, "      -3"},
        // Below a half by the least amount held: down.
        {"2.6749999999999999999999", 10, 2, "      2.67"},
        {"1.0049999999999999999999", 10, 2, "      1.00"},
        // Zero is never negative.
        {"-0.001", 10, 2, "      0.00"},
        {"-0.0", 8, 0, "       0"},
        {"-0.0049999999999999999999", 10, 2, "      0.00"},
        {"-0.005", 10, 2, "     -0.01"},
        // The ends of the range.
        {"9999999999999999.99", 0, 2, "9999999999999999.99"},
        {"9999999999999999.995", 0, 2, "10000000000000000.00"},
        {"-9999999999999999.9999999999999999999999", 0, 0, "-10000000000000000"},
        {"0.0000000000000000000001", 0, 22, "0.0000000000000000000001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatAmount(Of(c.Value), c.Width, c.Decimals), c.Text) << c.Value;
}

TEST(OrderNumbers, AmountFitsItsField) {
    const struct {
        const char* Value;
        int Width;
        int Decimals;
        bool Fits;
    } cases[] = {
        {"9999999.99", 10, 2, true},   {"9999999.994999", 10, 2, true},
        {"9999999.995", 10, 2, false}, // rounds to 10000000.00
        {"10000000", 10, 2, false},    {"-999999.99", 10, 2, true},
        {"-999999.995", 10, 2, false}, {"-0.004", 10, 2, true}, // 0.00, no sign
        {"99999999", 8, 0, true},      {"99999999.5", 8, 0, false},
        {"12.5", 4, 2, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AmountFits(Of(c.Value), c.Width, c.Decimals), c.Fits) << c.Value;
}

TEST(OrderNumbers, ArithmeticIsExactAndChecked) {
    const struct {
        const char* Price;
        std::int64_t Count;
        const char* Product; // nullptr: beyond the range
    } products[] = {
        {"0.1", 3, "0.3"},
        {"19.99", 99999999, "1998999980.01"},
        {"9999999.99", 99999999, "999999989000000.01"},
        {"0.0000000000000000000001", 99999999, "0.0000000000000099999999"},
        {"-12.5", 4, "-50"},
        {"1000000000000000", 9, "9000000000000000"},
        {"1000000000000000", 10, nullptr},
        {"9999999999999999.99", 2, nullptr},
        {"-9999999999999999.99", 99999999, nullptr},
        {"5", 0, "0"},
    };
    for (const auto& c : products) {
        std::optional<Amount> product = MultiplyAmount(Of(c.Price), c.Count);
        SCOPED_TRACE(std::string(c.Price) + " x " + std::to_string(c.Count));
        ASSERT_EQ(product.has_value(), c.Product != nullptr);
        if (product) {
            EXPECT_EQ(Exact(*product), c.Product);
        }
    }
    const struct {
        const char* A;
        const char* B;
        const char* Sum;
    } sums[] = {
        {"0.1", "0.2", "0.3"},
        {"9999999999999999.99", "-9999999999999999.99", "0"},
        {"5000000000000000", "4999999999999999.9999999999999999999999",
         "9999999999999999.9999999999999999999999"},
        {"5000000000000000", "5000000000000000", nullptr},
        {"-9999999999999999.99", "-0.01", nullptr},
    };
    for (const auto& c : sums) {
        std::optional<Amount> sum = AddAmounts(Of(c.A), Of(c.B));
        SCOPED_TRACE(std::string(c.A) + " + " + c.B);
        ASSERT_EQ(sum.has_value(), c.Sum != nullptr);
        if (sum) {
            EXPECT_EQ(Exact(*sum), c.Sum);
        }
    }
}

// The order file's bytes for ordinary amounts are what they were with doubles: the prices of
// a table (in the forms a table holds them), their totals for a range of quantities and the
// per-unit total.
TEST(OrderNumbers, OrdinaryAmountsWrittenAsWithDoubles) {
    // Prices and shipping of whole cents (with the forms a table holds them in), and amounts
    // of eighths of a unit, whose halves of a cent a double holds exactly.
    const char* const centPrices[] = {
        "0",          "0.01", "   12.95", "99.95",  "  5.00", "1.5",      "-3",
        "1e3",        "0.3",  "0.7",      "2.5E-1", "4.99",   "49999.99", "0.015e1",
        "15.2",       "0.29", "1.15",     "  1.25", "999.99", "-0.99",    "1234.5",
        "9999999.99", "",     "abc",      "12.50 ", "1e999",
    };
    const char* const centShipping[] = {"0", "1.25", "4.95", "0.01", "  12.00"};
    const char* const eighthPrices[] = {"0.125",  "0.375", "0.625", "0.875",  "12.125",
                                        "-0.125", "2.5",   "1.875", "0.0625", "1000.375"};
    const char* const eighthShipping[] = {"0", "0.625", "0.125", "2.5"};
    std::vector<std::pair<const char*, const char*>> pairs;
    for (const char* price : centPrices)
        for (const char* shipping : centShipping)
            pairs.emplace_back(price, shipping);
    for (const char* price : eighthPrices)
        for (const char* shipping : eighthShipping)
            pairs.emplace_back(price, shipping);
    const std::int64_t quantities[] = {0, 1, 2, 3, 7, 12, 99, 100, 1000, 9999, 99999};
    for (const auto& [price, shipping] : pairs) {
        SCOPED_TRACE(std::string(price) + " / " + shipping);
        Amount p, s;
        ReadAmount(price, p);
        ReadAmount(shipping, s);
        const double oldP = former::TextToNumber(price), oldS = former::TextToNumber(shipping);
        EXPECT_EQ(FormatAmount(p, 10, 2), former::FormatAmount(oldP, 10, 2));
        EXPECT_EQ(FormatAmount(*AddAmounts(p, s), 8, 2), former::FormatAmount(oldP + oldS, 8, 2));
        for (std::int64_t q : quantities) {
            std::optional<Amount> total = MultiplyAmount(p, q);
            std::optional<Amount> totalS = MultiplyAmount(s, q);
            ASSERT_TRUE(total && totalS);
            const double d = static_cast<double>(q);
            // Only amounts that fit their field are ever written (a double loses the
            // half in 9999999.99 x 99 + 0.625 x 99, which does not fit).
            Amount sum = *AddAmounts(*total, *totalS);
            if (!AmountFits(*total, 10, 2) || !AmountFits(sum, 10, 2)) continue;
            EXPECT_EQ(FormatAmount(*total, 10, 2), former::FormatAmount(d * oldP, 10, 2)) << q;
            EXPECT_EQ(FormatAmount(sum, 10, 2), former::FormatAmount(d * oldP + d * oldS, 10, 2))
                << q;
        }
    }
    // Every price of whole cents up to 3 000.00, once and three times.
    for (int cents = -100; cents <= 300000; ++cents) {
        char text[32];
        std::snprintf(text, sizeof text, "%d.%02d", cents / 100, std::abs(cents % 100));
        if (cents < 0 && cents > -100) std::snprintf(text, sizeof text, "-0.%02d", -cents);
        Amount p;
        ReadAmount(text, p);
        const double old = former::TextToNumber(text);
        ASSERT_EQ(FormatAmount(p, 10, 2), former::FormatAmount(old, 10, 2)) << text;
        ASSERT_EQ(FormatAmount(*MultiplyAmount(p, 3), 10, 2), former::FormatAmount(3 * old, 10, 2))
            << text;
    }
}

// Halves of a cent that a double holds a little below the half were rounded down: exact
// amounts take every half away from zero.
TEST(OrderNumbers, DecimalHalvesNowAlwaysGoAwayFromZero) {
    const struct {
        const char* Price;
        const char* Before;
        const char* Now;
    } cases[] = {
        {"2.675", "      2.67", "      2.68"},
        {"1.005", "      1.00", "      1.01"},
        {"0.015", "      0.01", "      0.02"},
        {"-1.005", "     -1.00", "     -1.01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(former::FormatAmount(former::TextToNumber(c.Price), 10, 2), c.Before) << c.Price;
        EXPECT_EQ(FormatAmount(Of(c.Price), 10, 2), c.Now) << c.Price;
    }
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
    OrderDialogue.UnitPrice = Of("5");
    OrderDialogue.UnitShipping = Of("0.5");
    OrderDialogue.Quantity = 12;
    OrderDialogue.PriceTotal = Of("60");
    OrderDialogue.ShippingTotal = Of("6");
    OrderDialogue.OrderTotal = Of("66");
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
