// The order dialogue as a caller on the COM line meets it: the example order form answered in
// full, the four outcomes with the exact files, a second dialogue in the same call, the
// review of the log, and the files that cannot be opened.
#include "order_session.h"

#include <sys/stat.h>
#include <vector>

using namespace order_e2e;

namespace {
const std::string Block = CallerBlock + Lines({"YOUR NAME - JO"});

const std::string SkuPrompt = "(ENTER=Abort): ";
const std::string OrderItem = "? [Y/N]: ";
const std::string HowMany = "How Many Would You Like To Order?: ";
const std::string Enter = "ENTER";

// The first dialogue of a call with the default one-question form, up to the SKU prompt.
bool ToSku(OrderCall& call) {
    return call.ExpectReady() && call.ExpectStep("y", std::string(20, '_')) &&
           call.ExpectStep("jo\r", Confirm) && call.ExpectStep("y", SkuPrompt);
}
} // namespace

TEST(OrderDialogue, ExampleFormAnsweredInFullAndTheOrderWritten) {
    CallOptions options;
    options.ControlFile = ExampleControlFile;
    OrderCall call(options);
    ASSERT_TRUE(call.ExpectReady());
    ASSERT_TRUE(call.ExpectStep("y", std::string(30, '_')));
    ASSERT_TRUE(call.ExpectStep("John Smith\r", Confirm));
    ASSERT_TRUE(call.ExpectStep("y", "Day Phone -> "));
    ASSERT_TRUE(call.ExpectStep("5551234567", Confirm));
    ASSERT_TRUE(call.ExpectStep("y", Enter));
    ASSERT_TRUE(call.ExpectStep("\r", std::string(5, '_')));
    ASSERT_TRUE(call.ExpectStep("12345\r", Confirm));
    ASSERT_TRUE(call.ExpectStep("y", SkuPrompt));
    ASSERT_TRUE(call.ExpectStep("a12\r", OrderItem));
    ASSERT_TRUE(call.ExpectStep("y", HowMany));
    ASSERT_TRUE(call.ExpectStep("2\r", Confirm));
    ASSERT_TRUE(call.ExpectStep("y", Enter));
    EXPECT_NE(call.door->RemoteScreen().find("Order Placed! Thank You!"), std::string::npos)
        << call.Describe();
    // The entry is complete once the caller has pressed ENTER: the end rule comes last.
    ASSERT_TRUE(call.ExpectStep("\r", "$,Q"));

    const std::string block =
        CallerBlock +
        Lines({"YOUR FULL NAME - JOHN SMITH", "DAY PHONE - (555)123-4567", "ZIP CODE - 12345"});
    const std::string amounts =
        Amounts("     99.95", "      5.00", "       2", "    199.90", "     10.00", "    209.90");
    EXPECT_EQ(call.dir.Read("UserInfo.Dat"), block);
    EXPECT_EQ(Escaped(call.dir.Read("SHOP.ord")),
              Escaped(block + Lines({Product, "DATABASE: SHOP"}) + ShopFields(1) + amounts +
                      Lines({End})));
    EXPECT_EQ(Escaped(call.dir.Read("Shopper.Dat")),
              Escaped(Lines({Title, "", "YOUR FULL NAME - JOHN SMITH", "DAY PHONE - (555)123-4567",
                             "ZIP CODE - 12345", Product}) +
                      ShopFields(1) + amounts + Lines({End})));

    // Back on the database menu the log can be reviewed; at the closing it is started afresh.
    ASSERT_TRUE(call.ExpectStep("$", Enter));
    std::string screen = call.door->RemoteScreen();
    EXPECT_NE(screen.find("Online Shopping Log"), std::string::npos) << screen;
    EXPECT_NE(screen.find("ZIP CODE - 12345"), std::string::npos) << screen;
    EXPECT_NE(screen.find("TOTAL PRICE:     209.90"), std::string::npos) << screen;
    ASSERT_TRUE(call.ExpectStep("\r", "$,Q"));
    ASSERT_TRUE(call.ExpectStep("Q", " SELECT: "));
    call.Type("Q");
    EXPECT_EQ(call.door->WaitExit(), 0) << call.Describe();
    EXPECT_EQ(call.dir.Read("Shopper.Dat"), Lines({Title, ""}));
    EXPECT_EQ(call.dir.Read("SHOP.ord").find(Title), std::string::npos);
}

TEST(OrderDialogue, FourOutcomesInBothFiles) {
    const std::string amounts =
        Amounts("      5.00", "      0.00", "       3", "     15.00", "      0.00", "     15.00");
    struct Step {
        const char* Keys;
        std::string Then;
    };
    const struct {
        const char* Name;
        std::vector<Step> Steps; // from the SKU prompt to the last ENTER prompt
        std::string Ord;
        std::string Log;
    } cases[] = {
        {"SKU left empty",
         {{"\r", Enter}},
         Block + Lines({"*:ABORTED By User!", End}),
         Lines({"*:ABORTED By User!", End})},
        {"no record matches", {{"zz\r", Enter}}, Block + Lines({End}), Lines({End})},
        {"caller answers N",
         {{"b-77\r", OrderItem}, {"n", Enter}},
         Block + Lines({Product, "DATABASE: SHOP", "*:Selected To Not Ordered Item.", End}),
         Lines({Product, "*:Selected To Not Ordered Item.", End})},
        {"order written",
         {{"b-77\r", OrderItem}, {"y", HowMany}, {"3\r", Confirm}, {"y", Enter}},
         Block + Lines({Product, "DATABASE: SHOP"}) + ShopFields(3) + amounts + Lines({End}),
         Lines({Product}) + ShopFields(3) + amounts + Lines({End})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        OrderCall call;
        ASSERT_TRUE(ToSku(call));
        for (const Step& step : c.Steps)
            ASSERT_TRUE(call.ExpectStep(step.Keys, step.Then));
        ASSERT_TRUE(call.ExpectStep("\r", "$,Q"));
        EXPECT_EQ(Escaped(call.dir.Read("SHOP.ord")), Escaped(c.Ord));
        EXPECT_EQ(Escaped(call.dir.Read("Shopper.Dat")),
                  Escaped(Lines({Title, "", "YOUR NAME - JO"}) + c.Log));
        EXPECT_EQ(call.dir.Read("UserInfo.Dat"), Block);
    }
}

TEST(OrderDialogue, SecondDialogueReusesTheFormAndItsOrderTakenTime) {
    // The clock runs a minute a second: the second dialogue starts minutes later. On the
    // local console, which has no inactivity limit to run out meanwhile.
    CallOptions options;
    options.OverCom = false;
    options.Env["VENDRIX_CLOCK_RATE"] = "60";
    options.ClockStart = "2024-03-05 14:05:00";
    OrderCall call(options);
    ASSERT_TRUE(ToSku(call));
    ASSERT_TRUE(call.ExpectStep("zz\r", Enter));
    ASSERT_TRUE(call.ExpectStep("\r", "$,Q"));
    std::string user = call.dir.Read("UserInfo.Dat");
    call.door->Pump(1200);
    EXPECT_EQ(user.rfind("Order Taken : Tuesday 3-5-2024 : 14:5\r\n", 0), 0u) << user;
    ASSERT_TRUE(call.ExpectStep("!", Confirm));
    // No form this time: straight to the SKU.
    ASSERT_TRUE(call.ExpectStep("y", SkuPrompt));
    ASSERT_TRUE(call.ExpectStep("a1\r", OrderItem));
    ASSERT_TRUE(call.ExpectStep("n", Enter));
    ASSERT_TRUE(call.ExpectStep("\r", "$,Q"));
    EXPECT_EQ(call.dir.Read("UserInfo.Dat"), user);
    std::string ord = call.dir.Read("SHOP.ord");
    // Both entries carry the first dialogue's block, its time included.
    EXPECT_EQ(ord, user + Lines({End}) + user +
                       Lines({Product, "DATABASE: SHOP", "*:Selected To Not Ordered Item.", End}));
    EXPECT_EQ(call.dir.Read("Shopper.Dat"), Lines({Title, "", "YOUR NAME - JO", End, Product,
                                                   "*:Selected To Not Ordered Item.", End}));
    EXPECT_EQ(call.Out().find("Your Name", call.Out().rfind("Ready To Place")), std::string::npos);
}

TEST(OrderDialogue, FormIsAskedOnceWhateverTheDatabase) {
    OrderCall call;
    call.dir.Write("OTHER.DBF", ReadFixture("TWOPRICE.DBF"));
    call.dir.Write("OTHER.CTL", "!\r\n20\r\nNEVER ASKED\r\n");
    ASSERT_TRUE(ToSku(call));
    ASSERT_TRUE(call.ExpectStep("\r", Enter));
    ASSERT_TRUE(call.ExpectStep("\r", "$,Q"));
    ASSERT_TRUE(call.ExpectStep("Q", " SELECT: "));
    ASSERT_TRUE(call.ExpectStep("B", "]: "));
    ASSERT_TRUE(call.ExpectStep("!", Confirm));
    ASSERT_TRUE(call.ExpectStep("y", SkuPrompt));
    ASSERT_TRUE(call.ExpectStep("t1\r", OrderItem));
    ASSERT_TRUE(call.ExpectStep("n", Enter));
    ASSERT_TRUE(call.ExpectStep("\r", "]: "));
    EXPECT_EQ(call.dir.Read("OTHER.ord"),
              Block + Lines({Product, "DATABASE: OTHER", "*:Selected To Not Ordered Item.", End}));
    EXPECT_EQ(call.Out().find("Never Asked"), std::string::npos);
}

TEST(OrderDialogue, TypedAheadKeysAreDroppedOnceALineFieldIsFull) {
    CallOptions options;
    options.ControlFile = "!\r\n5\r\nNAME\r\n";
    OrderCall call(options);
    ASSERT_TRUE(call.ExpectReady());
    ASSERT_TRUE(call.ExpectStep("y", std::string(5, '_')));
    // The backspace arrives with the rest; it is dropped with them once the field is full.
    std::size_t m = call.Mark();
    call.Type("abcdefg\b\b");
    ASSERT_TRUE(call.Wait("e", m)) << call.Describe();
    call.door->Pump(200);
    ASSERT_TRUE(call.ExpectStep("\r", Confirm));
    ASSERT_TRUE(call.ExpectStep("y", SkuPrompt));
    EXPECT_EQ(call.dir.Read("UserInfo.Dat").substr(call.dir.Read("UserInfo.Dat").rfind("NAME")),
              "NAME - ABCDE\r\n");
}

TEST(OrderDialogue, NoToReadyLeavesNoFile) {
    OrderCall call;
    ASSERT_TRUE(call.ExpectReady());
    ASSERT_TRUE(call.ExpectStep("n", "]: "));
    EXPECT_FALSE(call.dir.Exists("SHOP.ord"));
    EXPECT_FALSE(call.dir.Exists("UserInfo.Dat"));
    EXPECT_FALSE(call.dir.Exists("Shopper.Dat"));
    // "$" before any order.
    ASSERT_TRUE(call.ExpectStep("$", "Sorry, You Have Not Placed Any Orders Today!"));
}

TEST(OrderDialogue, FilesThatCannotBeOpenedEndTheCallWithCode1) {
    const struct {
        const char* Name;
        const char* Message;
    } cases[] = {
        {"control file", "Error Opening CTL File... Please Notify Sysop"},
        {"order file", "Error Opening ORD File... Please Notify Sysop!"},
        {"UserInfo.Dat created", "Error Creating USERINFO.DAT... Please Notify Sysop!"},
        {"UserInfo.Dat copied", "Error Opening USERINFO.DAT! Please Notify Sysop."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        OrderCall call;
        std::string name = c.Name;
        call.dir.Write("SHOP.ord", "an earlier entry\r\n");
        if (name == "order file") chmod(call.dir.File("SHOP.ord").c_str(), 0444);
        if (name == "UserInfo.Dat created") call.dir.MakeDir("UserInfo.Dat");
        ASSERT_TRUE(call.ExpectReady());
        // The menu found the control file; it is gone when the dialogue opens it.
        if (name == "control file") std::filesystem::remove(call.dir.File("SHOP.CTL"));
        if (name == "UserInfo.Dat copied") {
            ASSERT_TRUE(call.ExpectStep("y", std::string(20, '_')));
            ASSERT_TRUE(call.ExpectStep("jo\r", Confirm));
            ASSERT_TRUE(call.ExpectStep("y", SkuPrompt));
            chmod(call.dir.File("UserInfo.Dat").c_str(), 0444);
            call.Type("a12\r");
        } else {
            call.Type("y");
        }
        ASSERT_TRUE(call.Wait(c.Message, 0)) << call.Describe();
        EXPECT_EQ(call.door->WaitExit(), 1) << call.Describe();
        EXPECT_EQ(call.dir.Read("SHOP.ord"), "an earlier entry\r\n");
    }
}

TEST(OrderDialogue, ShoppingLogThatCannotBeCreatedGoesBackToTheMenu) {
    OrderCall call;
    call.dir.MakeDir("Shopper.Dat");
    ASSERT_TRUE(call.ExpectReady());
    std::size_t m = call.Mark();
    call.Type("y");
    ASSERT_TRUE(call.Wait("Error with purchase log!\r\n", m)) << call.Describe();
    ASSERT_TRUE(call.Wait("Enter Your Choice ", m)) << call.Describe();
    EXPECT_TRUE(call.door->Running());
    EXPECT_FALSE(call.dir.Exists("UserInfo.Dat"));
}
