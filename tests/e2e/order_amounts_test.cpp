// Amounts at the ends of the order file's fields, as a caller on the COM line meets them: a
// price that no order can hold, a quantity of more digits than the file takes, totals beyond
// their fields; the exact files the door leaves.
#include "order_session.h"

using namespace order_e2e;

namespace {
const std::string Block = CallerBlock + Lines({"YOUR NAME - JO"});
const std::string SkuPrompt = "(ENTER=Abort): ";
const std::string HowMany = "How Many Would You Like To Order?: ";
const std::string Enter = "ENTER";

// A call on the table tests/order/fixtures/RANGE.DBF, up to the SKU prompt.
bool ToRangeSku(OrderCall& call) {
    call.dir.Write("SHOP.DBF", ReadFixture("RANGE.DBF"));
    return call.ExpectReady() && call.ExpectStep("y", std::string(20, '_')) &&
           call.ExpectStep("jo\r", Confirm) && call.ExpectStep("y", SkuPrompt);
}

std::string RangeFields(const std::string& sku, const std::string& price,
                        const std::string& shipping) {
    return Lines({std::string("SKU_NUMBER\0", 11) + " --- " + sku,
                  std::string("PRICE\0\0\0\0\0\0", 11) + " --- " + price,
                  std::string("SHIPPING\0\0\0", 11) + " --- " + shipping});
}
} // namespace

// The item is shown, the caller is told that it cannot be ordered, and the entry says why:
// no amount is written.
TEST(OrderAmounts, APriceBeyondItsFieldTakesNoOrder) {
    const struct {
        const char* Sku;
        const char* Field;
    } cases[] = {{"r2\r", "PRICE"}, {"r4\r", "PRICE"}, {"r3\r", "SHIPPING"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sku);
        OrderCall call;
        ASSERT_TRUE(ToRangeSku(call));
        const std::string field = c.Field;
        ASSERT_TRUE(call.ExpectStep(c.Sku, " This Item's " + field +
                                               " Is Out Of Range... Please Notify Sysop!\r\n"));
        ASSERT_TRUE(call.ExpectStep("\r", "$,Q"));
        EXPECT_EQ(call.Out().find("Order This Item"), std::string::npos);
        const std::string refused = "*:ORDER NOT TAKEN: " + field + " OUT OF RANGE";
        EXPECT_EQ(Escaped(call.dir.Read("SHOP.ord")),
                  Escaped(Block + Lines({Product, "DATABASE: SHOP", refused, End})));
        EXPECT_EQ(Escaped(call.dir.Read("Shopper.Dat")),
                  Escaped(Lines({Title, "", "YOUR NAME - JO", Product, refused, End})));
    }
}

// The quantity editor takes eight digits; a quantity whose totals do not fit is refused and
// asked again; the largest price that fits is ordered once.
TEST(OrderAmounts, QuantityOfEightDigitsAndTotalsInsideTheirFields) {
    OrderCall call;
    ASSERT_TRUE(ToRangeSku(call));
    ASSERT_TRUE(call.ExpectStep("r1\r", "TOTAL --- 9999999.99\r\n"));
    ASSERT_TRUE(call.ExpectStep("y", HowMany));
    ASSERT_TRUE(call.ExpectStep("123456789\r", Confirm));
    EXPECT_NE(call.door->RemoteScreen().find("12345678"), std::string::npos) << call.Describe();
    ASSERT_TRUE(call.ExpectStep("y", "Sorry, That Quantity Is Too Large!\r\n"));
    ASSERT_TRUE(call.ExpectStep("1\r", Confirm));
    ASSERT_TRUE(call.ExpectStep("y", Enter));
    ASSERT_TRUE(call.ExpectStep("\r", "$,Q"));
    EXPECT_EQ(call.Out().find("123456789"), std::string::npos);
    const std::string entry =
        Lines({Product}) + RangeFields("R1  ", "   9999999.990", "         0.000") +
        Amounts("9999999.99", "      0.00", "       1", "9999999.99", "      0.00", "9999999.99") +
        Lines({End});
    EXPECT_EQ(
        Escaped(call.dir.Read("SHOP.ord")),
        Escaped(Block + Lines({Product, "DATABASE: SHOP"}) + entry.substr(Product.size() + 2)));
    EXPECT_EQ(Escaped(call.dir.Read("Shopper.Dat")),
              Escaped(Lines({Title, "", "YOUR NAME - JO"}) + entry));
}

// Halves of a cent go up exactly: 2.675 and 0.005, three of each.
TEST(OrderAmounts, HalvesOfACentGoAwayFromZero) {
    OrderCall call;
    ASSERT_TRUE(ToRangeSku(call));
    ASSERT_TRUE(call.ExpectStep("r5\r", "TOTAL ---     2.68\r\n"));
    ASSERT_TRUE(call.ExpectStep("y", HowMany));
    ASSERT_TRUE(call.ExpectStep("3\r", Confirm));
    ASSERT_TRUE(call.ExpectStep("y", Enter));
    ASSERT_TRUE(call.ExpectStep("\r", "$,Q"));
    EXPECT_NE(call.dir.Read("SHOP.ord")
                  .find(RangeFields("R5  ", "         2.675", "         0.005") +
                        Amounts("      2.68", "      0.01", "       3", "      8.03", "      0.02",
                                "      8.04")),
              std::string::npos)
        << Escaped(call.dir.Read("SHOP.ord"));
}
