// A write that fails while an order is written (a full disk, an I/O error): the run-time
// error ends the program with its code, and what the files held before is intact.
#include "order_session.h"

#include <csignal>
#include <sys/resource.h>

using namespace order_e2e;

namespace {
const std::string Earlier = Lines({"Order Taken : an earlier call", End});

// A first dialogue that orders a box of disks; false when the door ended before the end.
void OrderDisks(OrderCall& call) {
    ASSERT_TRUE(call.ToReady());
    ASSERT_TRUE(call.Step("y", std::string(20, '_')));
    ASSERT_TRUE(call.Step("jo\r", Confirm));
    ASSERT_TRUE(call.Step("y", "(ENTER=Abort): "));
    ASSERT_TRUE(call.Step("b-77\r", "? [Y/N]: "));
    ASSERT_TRUE(call.Step("y", "Order?: "));
    ASSERT_TRUE(call.Step("1\r", Confirm));
    ASSERT_TRUE(call.Step("y", "ENTER"));
    call.Type("\r");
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
        OrderDisks(call);
        EXPECT_EQ(call.door->WaitExit(), c.Code) << call.Describe();
        EXPECT_NE(call.door->LocalOutput().find("Runtime error " + std::to_string(c.Code)),
                  std::string::npos)
            << call.Describe();
        EXPECT_EQ(call.dir.Read("SHOP.ord"), Earlier);
        // The log has the whole entry: its lines were written before the order file's.
        std::string log = call.dir.Read("Shopper.Dat");
        EXPECT_EQ(log.substr(log.size() - End.size() - 2), End + "\r\n") << log;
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

TEST(OrderFaults, DiskFullHalfwayThroughTheEntryLeavesNoPartOfIt) {
    // A file-size limit stands in for a small disk: the entry's write gets part of the way.
    std::string earlier = Earlier;
    while (earlier.size() < 3900)
        earlier += Earlier;
    CallOptions o;
    rlimit before;
    getrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, SIG_IGN); // the door inherits it: an overlong write fails instead
    OrderCall call([&] {
        rlimit limit = before;
        limit.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &limit);
        return o;
    }());
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, SIG_DFL);
    call.dir.Write("SHOP.ord", earlier);
    OrderDisks(call);
    EXPECT_EQ(call.door->WaitExit(), 101) << call.Describe();
    EXPECT_EQ(call.dir.Read("SHOP.ord"), earlier);
}
