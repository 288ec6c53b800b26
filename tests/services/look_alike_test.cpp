// The demo served as make demo-remote serves it (vendrix-admin node on the shop's
// configuration), with a complete look-alike shop made beside the shop's directory in another
// letter case, as another local user may in a world-writable directory: every order still
// lands in the shop, and the look-alike is left as it was made.
#include "../admin/admin_run.h"
#include "../e2e/demo_tour.h"

#include <algorithm>
#include <filesystem>

using namespace admin_test;

namespace {
const char* const DemoFiles[] = {"VENDRIX.CFG", "PARTS.DBF", "PARTS.CTL", "BOOKS.DBF", "BOOKS.CTL",
                                 "MERCH.DBF",   "Intro.ANS", "Intro.ASC", "Help.ANS",  "Help.ASC"};

void CopyDemoInto(const ScratchDir& dir, const std::string& sub) {
    for (const char* name : DemoFiles)
        dir.Write(sub + "/" + name, ReadWhole(std::string(VENDRIX_SOURCE_DIR) + "/demo/" + name));
}

} // namespace

TEST(LookAlikeShop, ANodeOfTheShopOrdersIntoTheShopNotIntoALookAlike) {
    for (const char* lookAlike : {"VENDRIX-DEMO-SHOP", "Vendrix-Demo-Shop"}) {
        SCOPED_TRACE(lookAlike);
        ScratchDir dir;
        CopyDemoInto(dir, "vendrix-demo-shop");
        CopyDemoInto(dir, lookAlike);
        dir.MakeDir("nodes");
        const std::string before = dir.Listing(lookAlike);

        DoorRunOptions run;
        run.Program = VENDRIX_ADMIN_PATH;
        run.ComStdio = true;
        run.Env["VENDRIX_CLOCK_START"] = "2026-12-22 14:05:00";
        run.Args = {"node", "--nodes", dir.File("nodes"),
                    dir.File("vendrix-demo-shop/VENDRIX.CFG")};
        DoorProcess node(dir, run);
        demo_tour::Caller caller(node);
        // The client will not tell its environment: the caller is a guest.
        ASSERT_TRUE(caller.At("\xFF\xFD\x27", "\xFF\xFC\x27")) << node.Describe();
        ASSERT_TRUE(caller.At("Select ANSI Color? [Y/N] ", "n")) << node.Describe();
        ASSERT_TRUE(caller.At("ENTER", "\r")) << node.Describe();
        const std::vector<demo_tour::TourStep> order = demo_tour::Joined({
            {{" SELECT: ", "a"}},
            demo_tour::OrderTwoModems,
            {{"]: ", "q"}, {" SELECT: ", "q"}},
        });
        for (const demo_tour::TourStep& step : order)
            ASSERT_TRUE(caller.At(step.Prompt, step.Keys)) << step.Prompt << node.Describe();
        EXPECT_EQ(node.WaitExit(), 0) << node.Describe();

        std::string entry = dir.Read("vendrix-demo-shop/PARTS.ord");
        EXPECT_NE(entry.find("STREET ADDRESS - 1 MAIN ST\r\n"), std::string::npos)
            << Escaped(entry);
        EXPECT_NE(entry.find("TOTAL PRICE:     276.90\r\n"), std::string::npos) << Escaped(entry);
        EXPECT_EQ(dir.Listing(lookAlike), before);
    }
}
