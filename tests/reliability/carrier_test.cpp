// The caller hangs up at every prompt of every dialogue of the demo catalogue: each time the
// door ends within a second with exit code 0, says so on the local console, leaves the console
// as it found it, and the files hold what the call had written up to that prompt and nothing
// else; what earlier calls wrote is untouched.
#include "reliability_session.h"

#include <chrono>

using namespace reliability;

namespace {
std::string Field(const std::string& label, int length) {
    return label + " -> " + Sgr(White) + std::string(static_cast<std::size_t>(length), '_');
}

// The prompts of the demo, each script ending at one of them.
const Script Colour = {{"", ColourPrompt}};
const Script Intro = Colour + Script{{"n", EnterPrompt}};
const Script Main = Intro + Script{{"\r", MainPrompt}};
const Script Database = Main + Script{{"a", DatabasePrompt}};
const Script Viewer = Database + Script{{"a", ViewerPrompt}};
const Script RecordNumber =
    Viewer + Script{{"r", "RANGE 1 To 14" + Sgr(White) + ")" + Sgr(White) + ": "}};
const Script Keyword = Database + Script{{"b", KeywordPrompt}};
const Script Sku = Database + Script{{"d", SkuPrompt}};
const Script Category = Database + Script{{"c", CategoryPrompt}};
const Script CategoryHit = Category + Script{{"drives\r", NextPrompt}};
const Script Ready = Database + Script{{"!", Confirm}};
const Script Name = Ready + Script{{"y", Field("Full Name", 30)}};
const Script NameOk = Name + Script{{"jo\r", Confirm}};
const Script Street = NameOk + Script{{"y", Field("Street Address", 35)}};
const Script StreetOk = Street + Script{{"1 elm st\r", Confirm}};
const Script City = StreetOk + Script{{"y", Field("City And State", 25)}};
const Script CityOk = City + Script{{"erie pa\r", Confirm}};
const Script Zip = CityOk + Script{{"y", Field("Zip Code", 5)}};
const Script ZipOk = Zip + Script{{"16501\r", Confirm}};
const Script Phone = ZipOk + Script{{"y", "Day Phone -> " + Sgr(White) + "("}};
const Script PhoneOk = Phone + Script{{"8145551234", Confirm}};
const Script Birth = PhoneOk + Script{{"y", "(Mm-dd-yy) -> " + Sgr(White)}};
const Script BirthOk = Birth + Script{{"010270", Confirm}};
const Script Pause =
    BirthOk + Script{{"y", "UPS GROUND\r\n\r\n" + Sgr(White) + "< " + Sgr(White) + EnterPrompt}};
const Script OrderSku = Pause + Script{{"\r", OrderSkuPrompt}};
const Script Item = OrderSku + Script{{"mdm-14400\r", OrderItemPrompt}};
const Script Quantity = Item + Script{{"y", QuantityPrompt}};
const Script QuantityOk = Quantity + Script{{"2\r", Confirm}};
const Script QuantityAgain = QuantityOk + Script{{"n", QuantityPrompt}};
const Script LastEnter = QuantityOk + Script{{"y", "Order Placed! Thank You!"}};
const Script Ordered = LastEnter + Script{{"\r", DatabasePrompt}};
const Script SecondSku = Ordered + Script{{"!", Confirm}, {"y", OrderSkuPrompt}};
const Script SecondOrdered = SecondSku + Script{{"cbl-null\r", OrderItemPrompt},
                                                {"y", QuantityPrompt},
                                                {"1\r", Confirm},
                                                {"y", "Order Placed! Thank You!"},
                                                {"\r", DatabasePrompt}};

// What earlier calls left in the files.
const std::string EarlierLog = "a log left by an earlier call\r\n";
const std::string EarlierOrders = Lines({"Order Taken : an earlier call", EndRule});
const std::string EarlierUser = "the block of an earlier caller\r\n";

std::string Answers(int n) {
    std::string out;
    std::size_t at = 0;
    for (int i = 0; i < n; ++i)
        at = PartsAnswers.find("\r\n", at) + 2;
    return PartsAnswers.substr(0, at);
}

std::string Amounts(const char* quantity, const char* price, const char* shipping,
                    const char* total) {
    return Lines({" ", "       PRICE PER UNIT:     129.95", "         S/H PER UNIT:       8.50",
                  std::string("             QUANTITY: ") + quantity,
                  std::string("TOTAL PRICE FOR ITEMS: ") + price,
                  std::string("  TOTAL S/H FOR ITEMS: ") + shipping,
                  std::string("          TOTAL PRICE: ") + total});
}
const std::string TwoModems =
    ModemFields() + Amounts("       2", "    259.90", "     17.00", "    276.90");

struct Files {
    std::string Log = EarlierLog;
    std::string Orders = EarlierOrders;
    std::string User = EarlierUser;
    bool Categories = false; // Catagory.Dat holds the list of PARTS.DBF
};

// The files of a call that has answered n questions of the form.
Files Form(int n) {
    return {Lines({LogTitle, ""}) + Answers(n), EarlierOrders, UserHeader + Answers(n)};
}
// ... and has given the SKU of the modem: the entry so far reaches the order file at the end.
Files Offered() {
    Files f = Form(6);
    f.Log += Lines({ProductRule});
    f.Orders += UserHeader + Answers(6) + Lines({ProductRule, "DATABASE: PARTS"});
    return f;
}
// ... and has ordered the two modems: the whole entry is in both files from the moment the
// door says "Order Placed!".
Files Written() {
    Files f = Offered();
    f.Log += TwoModems + Lines({EndRule});
    f.Orders += TwoModems + Lines({EndRule});
    return f;
}

// ... and has ordered a null-modem cable after that.
Files TwoOrders() {
    Files f = Written();
    const std::string cable =
        std::string("CATAGORY\0\0\0", 11) + " --- CABLES         \r\n" +
        std::string("SKU_NUMBER\0", 11) + " --- CBL-NULL  \r\n" +
        std::string("DESCRIPT\0\0\0", 11) +
        " --- Null modem cable DB9 to DB9                  \r\n" +
        std::string("PRICE\0\0\0\0\0\0", 11) + " ---     7.95\r\n" +
        std::string("SHIPPING\0\0\0", 11) + " ---   2.00\r\n" +
        Lines({" ", "       PRICE PER UNIT:       7.95", "         S/H PER UNIT:       2.00",
               "             QUANTITY:        1", "TOTAL PRICE FOR ITEMS:       7.95",
               "  TOTAL S/H FOR ITEMS:       2.00", "          TOTAL PRICE:       9.95", EndRule});
    f.Log += Lines({ProductRule}) + cable;
    f.Orders += UserHeader + Answers(6) + Lines({ProductRule, "DATABASE: PARTS"}) + cable;
    return f;
}

struct Case {
    const char* Name;
    Script Steps;
    Files Expected;
};

Files Listed() {
    Files f;
    f.Categories = true;
    return f;
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"ColourQuestion", Colour, {}},
        {"IntroPause", Intro, {}},
        {"MainMenu", Main, {}},
        {"ColourToggle", Main + Script{{"!", "Select ANSI Colors? [Y/N] "}}, {}},
        {"HelpPause", Main + Script{{"?", EnterPrompt}}, {}},
        {"DatabaseMenu", Database, {}},
        {"Viewer", Viewer, {}},
        {"ViewerAfterStepping", Viewer + Script{{"-", "Record #" + Sgr(White) + "14"}}, {}},
        {"RecordNumber", RecordNumber, {}},
        {"NoSuchRecordPause", RecordNumber + Script{{"99\r", EnterPrompt}}, {}},
        {"Keyword", Keyword, {}},
        {"KeywordOccurrence", Keyword + Script{{"modem\r", OccurrencePrompt}}, {}},
        {"KeywordEndPause", Keyword + Script{{"zebra\r", "END Of Search!"}}, {}},
        {"KeywordAbortedPause", Keyword + Script{{"\r", "ABORTED"}}, {}},
        {"Sku", Sku, {}},
        {"SkuOccurrence", Sku + Script{{"ram\r", NextPrompt}}, {}},
        {"SkuEndPause",
         Sku + Script{{"ram\r", NextPrompt}, {"+", NextPrompt}, {"+", "END Of Search!"}},
         {}},
        {"Category", Category, Listed()},
        {"CategoryRecord", CategoryHit, Listed()},
        {"CategoryEndPause",
         CategoryHit + Script{{"+", NextPrompt}, {"+", NextPrompt}, {"+", "END Of Search!"}},
         Listed()},
        {"CategoryAbortedPause", Category + Script{{"\r", "ABORTED"}}, Listed()},
        {"ReadyToOrder", Ready, {}},
        {"NameEditor", Name, Form(0)},
        {"NameConfirmation", NameOk, Form(0)},
        {"StreetEditor", Street, Form(1)},
        {"StreetConfirmation", StreetOk, Form(1)},
        {"CityEditor", City, Form(2)},
        {"CityConfirmation", CityOk, Form(2)},
        {"ZipEditor", Zip, Form(3)},
        {"ZipConfirmation", ZipOk, Form(3)},
        {"PhoneEditor", Phone, Form(4)},
        {"PhoneEditorHalfway",
         Phone + Script{{"81455", ")" + Sgr(White) + "5" + Sgr(White) + Sgr(White) + "5"}},
         Form(4)},
        {"PhoneConfirmation", PhoneOk, Form(4)},
        {"DateEditor", Birth, Form(5)},
        {"DateConfirmation", BirthOk, Form(5)},
        {"PauseAfterTheComment", Pause, Form(6)},
        {"OrderSku", OrderSku, Form(6)},
        {"OrderThisItem", Item, Offered()},
        {"Quantity", Quantity, Offered()},
        {"QuantityConfirmation", QuantityOk, Offered()},
        {"QuantityAskedAgain", QuantityAgain, Offered()},
        {"LastPauseOfTheOrder", LastEnter, Written()},
        {"DatabaseMenuAfterTheOrder", Ordered, Written()},
        {"ReviewPause", Ordered + Script{{"$", EnterPrompt}}, Written()},
        {"SecondOrderSku", SecondSku, Written()},
        {"ReviewMorePause", SecondOrdered + Script{{"$", " to continue?"}}, TwoOrders()},
    };
    return cases;
}

void PutEarlierFiles(const ScratchDir& dir) {
    CopyDemo(dir);
    dir.Write("Shopper.Dat", EarlierLog);
    dir.Write("PARTS.ord", EarlierOrders);
    dir.Write("UserInfo.Dat", EarlierUser);
}

// Drops the line (the caller hangs up, unless told otherwise) and checks how the door ended.
void ExpectCarrierLossEnd(DemoCall& call, bool hangUp = true) {
    std::size_t mark = call.door->LocalOutput().size();
    auto start = std::chrono::steady_clock::now();
    if (hangUp)
        call.HangUp();
    else
        kill(call.door->Pid(), SIGHUP); // what the line's driver sends when carrier drops
    int code = call.door->WaitExit(10000);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    EXPECT_EQ(code, 0) << "ended after " << took << " ms\n" << call.Describe();
    const std::string local = call.door->LocalOutput().substr(mark);
    EXPECT_NE(local.find("Program timeout.  Carrier Dropped.\r\nReturning control to BBS.\r\n"),
              std::string::npos)
        << call.Describe();
    EXPECT_TRUE(ConsoleRestored(*call.door));
}
} // namespace

class CarrierLoss : public testing::TestWithParam<std::size_t> {};

TEST_P(CarrierLoss, AtThePromptEndsTheCallAndLeavesTheFilesAsWritten) {
    const Case& c = Cases()[GetParam()];
    ScratchDir dir;
    PutEarlierFiles(dir);
    DemoCall call(dir);
    for (const Step& s : c.Steps)
        ASSERT_TRUE(call.ExpectStep(s.Keys, s.Then));
    ExpectCarrierLossEnd(call);

    EXPECT_EQ(Escaped(dir.Read("Shopper.Dat")), Escaped(c.Expected.Log));
    EXPECT_EQ(Escaped(dir.Read("PARTS.ord")), Escaped(c.Expected.Orders));
    EXPECT_EQ(Escaped(dir.Read("UserInfo.Dat")), Escaped(c.Expected.User));
    if (c.Expected.Categories)
        EXPECT_EQ(Escaped(dir.Read("Catagory.Dat")), Escaped(PartsCategories()));
    else
        EXPECT_FALSE(dir.Exists("Catagory.Dat"));
}

INSTANTIATE_TEST_SUITE_P(EveryPrompt, CarrierLoss, testing::Range<std::size_t>(0, Cases().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(Cases()[info.param].Name);
                         });

// Over a serial device (a pty, as a null-modem line without modem lines), the line's settings
// are given back as the door found them when the line drops. A closed pty keeps no settings to
// look at, so the drop comes as the hang-up signal that a terminal line's driver sends.
TEST(CarrierLossOnASerialLine, GivesTheLineBackAsFound) {
    for (const char* name : {"MainMenu", "Keyword", "NameEditor", "Quantity"}) {
        SCOPED_TRACE(name);
        const Case* c = nullptr;
        for (const Case& k : Cases())
            if (std::string(k.Name) == name) c = &k;
        ASSERT_NE(c, nullptr);
        ScratchDir dir;
        PutEarlierFiles(dir);
        CallSetup setup;
        setup.ComSocket = false;
        setup.ComPty = true;
        DemoCall call(dir, setup);
        for (const Step& s : c->Steps)
            ASSERT_TRUE(call.ExpectStep(s.Keys, s.Then));
        termios before = call.door->ComModeBefore();
        ExpectCarrierLossEnd(call, false);
        termios after = call.door->ComModeNow();
        EXPECT_EQ(before.c_iflag, after.c_iflag);
        EXPECT_EQ(before.c_oflag, after.c_oflag);
        EXPECT_EQ(before.c_lflag, after.c_lflag);
        EXPECT_EQ(before.c_cflag, after.c_cflag);
        EXPECT_EQ(Escaped(dir.Read("Shopper.Dat")), Escaped(c->Expected.Log));
        EXPECT_EQ(Escaped(dir.Read("PARTS.ord")), Escaped(c->Expected.Orders));
    }
}
