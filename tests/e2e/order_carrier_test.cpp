// A call that ends in the middle of an order dialogue (the caller hangs up, goes quiet, the
// sysop presses F9 or F10): exit code 0, and the order file, the log and the caller's block
// hold what the dialogue had produced up to that prompt.
#include "order_session.h"

#include <vector>

using namespace order_e2e;

namespace {
const char* const Control = "!\r\n10\r\nNAME\r\n"
                            "#\r\nPHONE\r\n"
                            "^\r\n"
                            "$\r\n3\r\nZIP\r\n"
                            "@\r\nDATE\r\n";

struct Step {
    const char* Keys;
    std::string Then;
};

// The order path, one step per prompt; after step k the door waits at prompt k.
const std::vector<Step> OrderPath = {
    {"y", std::string(10, '_')}, // 1 the name
    {"jo\r", Confirm},           // 2 its confirmation
    {"y", "Phone -> "},          // 3 the phone
    {"5551234567", Confirm},     // 4 its confirmation
    {"y", "ENTER"},              // 5 the pause
    {"\r", "___"},               // 6 the ZIP code
    {"123\r", Confirm},          // 7 its confirmation
    {"y", "Date -> "},           // 8 the date
    {"123456", Confirm},         // 9 its confirmation
    {"y", "(ENTER=Abort): "},    // 10 the SKU
    {"b-77\r", "? [Y/N]: "},     // 11 order this item
    {"y", "Order?: "},           // 12 how many
    {"3\r", Confirm},            // 13 its confirmation
    {"y", "ENTER"},              // 14 the last ENTER, the order written
};

// The steps from the SKU prompt (prompt 10) to the last ENTER of each outcome, and the lines
// that the outcome adds to the order file after the caller's block and to the log.
struct Outcome {
    const char* Name;
    std::vector<Step> Steps;
    std::string Ord, Log;
};

const std::string Answers[4] = {"NAME - JO", "PHONE - (555)123-4567", "ZIP - 123",
                                "DATE - 12-34-56"};
const std::string Amounts3 =
    Amounts("      5.00", "      0.00", "       3", "     15.00", "      0.00", "     15.00");

// The answer lines given before prompt k.
std::string AnswersBefore(int k) {
    std::string out;
    const int after[4] = {3, 5, 8, 10}; // the prompt that follows each answer
    for (int i = 0; i < 4; ++i)
        if (k >= after[i]) out += Answers[i] + "\r\n";
    return out;
}

struct Expected {
    bool FilesOpened;
    std::string Ord, Log, User;
};

Expected ExpectedAt(int k) {
    if (k == 0) return {false, "", "", ""};
    std::string answers = AnswersBefore(k);
    Expected e{true, "", Lines({Title, ""}) + answers, CallerBlock + answers};
    if (k >= 11) {
        e.Ord = e.User + Lines({Product, "DATABASE: SHOP"});
        e.Log += Lines({Product});
    }
    // The entry is whole, end rule included, before "Order Placed!" and its ENTER.
    if (k >= 14) {
        e.Ord += ShopFields(3) + Amounts3 + Lines({End});
        e.Log += ShopFields(3) + Amounts3 + Lines({End});
    }
    return e;
}

void ExpectFiles(const OrderCall& call, const Expected& e) {
    EXPECT_EQ(call.dir.Exists("SHOP.ord"), e.FilesOpened);
    EXPECT_EQ(call.dir.Exists("UserInfo.Dat"), e.FilesOpened);
    EXPECT_EQ(Escaped(call.dir.Read("SHOP.ord")), Escaped(e.Ord));
    EXPECT_EQ(Escaped(call.dir.Read("Shopper.Dat")), Escaped(e.Log));
    EXPECT_EQ(Escaped(call.dir.Read("UserInfo.Dat")), Escaped(e.User));
}

CallOptions Options() {
    CallOptions o;
    o.ControlFile = Control;
    return o;
}
} // namespace

class CarrierLostAtPrompt : public testing::TestWithParam<int> {};

TEST_P(CarrierLostAtPrompt, LeavesWhatTheDialogueHadWritten) {
    const int k = GetParam();
    OrderCall call(Options());
    ASSERT_TRUE(call.ExpectReady());
    for (int i = 0; i < k; ++i)
        ASSERT_TRUE(call.ExpectStep(OrderPath[static_cast<std::size_t>(i)].Keys,
                                    OrderPath[static_cast<std::size_t>(i)].Then));
    call.HangUp();
    EXPECT_EQ(call.door->WaitExit(), 0) << call.Describe();
    EXPECT_NE(call.door->LocalOutput().find("Carrier Dropped."), std::string::npos)
        << call.Describe();
    ExpectFiles(call, ExpectedAt(k));
}

INSTANTIATE_TEST_SUITE_P(EachPrompt, CarrierLostAtPrompt, testing::Range(0, 15));

// The last ENTER of every outcome: the entry is in both files whole, with its end rule, before
// the caller is told the outcome. A hang-up there, or a kill that no program can catch (a node
// reset, the out-of-memory killer), finds nothing left to write.
TEST(CarrierLost, AtTheLastEnterOfEachOutcomeTheEntryIsWhole) {
    const std::string block = CallerBlock + AnswersBefore(10);
    const Outcome outcomes[] = {
        {"aborted",
         {{"\r", "ENTER"}},
         Lines({"*:ABORTED By User!", End}),
         Lines({"*:ABORTED By User!", End})},
        {"not found", {{"zz\r", "ENTER"}}, Lines({End}), Lines({End})},
        {"declined",
         {{"b-77\r", "? [Y/N]: "}, {"n", "ENTER"}},
         Lines({Product, "DATABASE: SHOP", "*:Selected To Not Ordered Item.", End}),
         Lines({Product, "*:Selected To Not Ordered Item.", End})},
        {"ordered",
         {{"b-77\r", "? [Y/N]: "}, {"y", "Order?: "}, {"3\r", Confirm}, {"y", "ENTER"}},
         Lines({Product, "DATABASE: SHOP"}) + ShopFields(3) + Amounts3 + Lines({End}),
         Lines({Product}) + ShopFields(3) + Amounts3 + Lines({End})},
    };
    for (bool killed : {false, true})
        for (const Outcome& c : outcomes) {
            SCOPED_TRACE(std::string(c.Name) + (killed ? ", killed" : ", hung up"));
            OrderCall call(Options());
            ASSERT_TRUE(call.ExpectReady());
            for (int i = 0; i < 10; ++i)
                ASSERT_TRUE(call.ExpectStep(OrderPath[static_cast<std::size_t>(i)].Keys,
                                            OrderPath[static_cast<std::size_t>(i)].Then));
            for (const Step& s : c.Steps)
                ASSERT_TRUE(call.ExpectStep(s.Keys, s.Then));
            if (killed) {
                kill(call.door->Pid(), SIGKILL);
                EXPECT_EQ(call.door->WaitExit(), 128 + SIGKILL) << call.Describe();
            } else {
                call.HangUp();
                EXPECT_EQ(call.door->WaitExit(), 0) << call.Describe();
            }
            ExpectFiles(call, {true, block + c.Ord, Lines({Title, ""}) + AnswersBefore(10) + c.Log,
                               CallerBlock + AnswersBefore(10)});
        }
}

struct CallEnd {
    const char* Name;
    const char* LocalKeys; // typed by the sysop; empty: the caller goes quiet
    const char* Shown;
};

class CallEndsInTheDialogue : public testing::TestWithParam<CallEnd> {};

TEST_P(CallEndsInTheDialogue, LeavesWhatTheDialogueHadWritten) {
    const CallEnd& c = GetParam();
    CallOptions o = Options();
    // Two minutes of silence pass in a second and a half, the hang-up of F9 in a moment.
    o.Env["VENDRIX_CLOCK_RATE"] = "80";
    OrderCall call(o);
    ASSERT_TRUE(call.ExpectReady());
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(call.ExpectStep(OrderPath[static_cast<std::size_t>(i)].Keys,
                                    OrderPath[static_cast<std::size_t>(i)].Then));
    if (*c.LocalKeys) call.door->TypeLocal(c.LocalKeys);
    EXPECT_EQ(call.door->WaitExit(), 0) << call.Describe();
    EXPECT_NE(call.door->LocalOutput().find(c.Shown), std::string::npos) << call.Describe();
    ExpectFiles(call, ExpectedAt(11));
}

INSTANTIATE_TEST_SUITE_P(
    SysopKeysAndSilence, CallEndsInTheDialogue,
    testing::Values(CallEnd{"F10", "\x1b[21~", "The SysOp has terminated this program."},
                    CallEnd{"F9", "\x1b[20~", ""},
                    CallEnd{"Silence", "", "No input for 2 minutes."}),
    [](const testing::TestParamInfo<CallEnd>& info) { return std::string(info.param.Name); });
