// A write that fails while an order is written (a full disk, an I/O error): the run-time
// error ends the program with its code, and what the files held before is intact.
#include "order_session.h"

using namespace order_e2e;

namespace {
const std::string Earlier = Lines({"Order Taken : an earlier call", End});
const std::string PlacedText = "Order Placed! Thank You!";
// The log of a first dialogue that answered the form and has written no entry.
const std::string LogBeforeTheEntry = Lines({Title, "", "YOUR NAME - JO"});

// A first dialogue up to the confirmation of one box of disks; the next "y" writes the order.
void ToQuantityConfirmation(OrderCall& call) {
    ASSERT_TRUE(call.ToReady());
    ASSERT_TRUE(call.Step("y", std::string(20, '_')));
    ASSERT_TRUE(call.Step("jo\r", Confirm));
    ASSERT_TRUE(call.Step("y", "(ENTER=Abort): "));
    ASSERT_TRUE(call.Step("b-77\r", "? [Y/N]: "));
    ASSERT_TRUE(call.Step("y", "Order?: "));
    ASSERT_TRUE(call.Step("1\r", Confirm));
}

// The order's write fails: the run-time error ends the door before the caller is told that
// the order is placed, and no part of the entry is in either file.
void ExpectOrderNotPlaced(OrderCall& call, const std::string& orders, int code) {
    std::size_t mark = call.Mark();
    call.Type("y");
    EXPECT_EQ(call.door->WaitExit(), code) << call.Describe();
    EXPECT_NE(call.door->LocalOutput().find("Runtime error " + std::to_string(code)),
              std::string::npos)
        << call.Describe();
    EXPECT_NE(call.Out().find("Writing Order.", mark), std::string::npos) << call.Describe();
    EXPECT_EQ(call.Out().find(PlacedText, mark), std::string::npos) << call.Describe();
    EXPECT_EQ(call.door->LocalOutput().find(PlacedText), std::string::npos) << call.Describe();
    EXPECT_EQ(Escaped(call.dir.Read("SHOP.ord")), Escaped(orders));
    EXPECT_EQ(Escaped(call.dir.Read("Shopper.Dat")), Escaped(LogBeforeTheEntry));
}
} // namespace

TEST(OrderFaults, OrderFileWriteFailsWithTheRuntimeErrorAndEarlierEntriesStay) {
    const struct {
        const char* Fault;
        int Code;
    } cases[] = {{"SHOP.ord:ENOSPC", 101}, {".ORD:EIO", 162}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fault);
        CallOptions o;
        o.Env["VENDRIX_FAULT_WRITE"] = c.Fault;
        OrderCall call(o);
        call.dir.Write("SHOP.ord", Earlier);
        ToQuantityConfirmation(call);
        ExpectOrderNotPlaced(call, Earlier, c.Code);
    }
}

TEST(OrderFaults, LogOrCallerFileWriteFailsBeforeTheOrderFileIsTouched) {
    const struct {
        const char* Fault;
        int Code;
    } cases[] = {{"Shopper.Dat:ENOSPC", 101}, {"UserInfo.Dat:EIO", 162}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fault);
        CallOptions o;
        o.Env["VENDRIX_FAULT_WRITE"] = c.Fault;
        OrderCall call(o);
        call.dir.Write("SHOP.ord", Earlier);
        ASSERT_TRUE(call.ToReady());
        call.Type("y");
        EXPECT_EQ(call.door->WaitExit(), c.Code) << call.Describe();
        EXPECT_NE(call.door->LocalOutput().find("Runtime error " + std::to_string(c.Code)),
                  std::string::npos)
            << call.Describe();
        EXPECT_EQ(call.dir.Read("SHOP.ord"), Earlier);
    }
}

TEST(OrderFaults, FileSizeLimitHalfwayThroughTheEntryIsADiskFullWithNoPartOfIt) {
    // ulimit -f stands in for a small disk: the entry's write gets part of the way, and the
    // door, not killed by SIGXFSZ, cuts it back and ends with the disk-full error.
    std::string earlier = Earlier;
    while (earlier.size() < 3900)
        earlier += Earlier;
    CallOptions o;
    o.FileSizeLimit = 4096;
    OrderCall call(o);
    call.dir.Write("SHOP.ord", earlier);
    ToQuantityConfirmation(call);
    ExpectOrderNotPlaced(call, earlier, 101);
}
