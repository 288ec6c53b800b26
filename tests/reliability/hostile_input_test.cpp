// Hostile bytes from the caller at every kind of prompt: escape sequences, control characters,
// runs of 0xFF, bursts beyond the receive ring, very long lines, and over telnet floods of
// negotiation and subnegotiation. None of it reaches a file or the sysop's screen as a control
// code, and the door keeps answering (or ends by its own rules, never hanging).
#include "reliability_session.h"

#include <chrono>

using namespace reliability;

namespace {

const Script Main = {{"", ColourPrompt}, {"n", EnterPrompt}, {"\r", MainPrompt}};
const Script Database = Main + Script{{"a", DatabasePrompt}};
const Script Name = Database + Script{{"!", Confirm}, {"y", "Full Name -> "}};
const Script Zip =
    Name + Script{{"jo\r", Confirm},  {"y", "Address -> "},   {"1 elm st\r", Confirm},
                  {"y", "State -> "}, {"erie pa\r", Confirm}, {"y", "Zip Code -> "}};
const Script Phone = Zip + Script{{"16501\r", Confirm}, {"y", "Day Phone -> " + Sgr(White) + "("}};
const Script Birth = Phone + Script{{"8145551234", Confirm}, {"y", "(Mm-dd-yy) -> " + Sgr(White)}};
const Script OrderSku =
    Birth + Script{{"010270", Confirm}, {"y", EnterPrompt}, {"\r", OrderSkuPrompt}};
const Script Quantity = OrderSku + Script{{"mdm-14400\r", OrderItemPrompt}, {"y", QuantityPrompt}};

// Where the bytes arrive, and what the caller types after them to finish the answer.
struct Prompt {
    const char* Name;
    Script To;
    std::string Finish;
};

const std::vector<Prompt>& Prompts() {
    static const std::vector<Prompt> prompts = {
        {"MainMenu", Main, ""},
        {"ColourToggle", Main + Script{{"!", "Select ANSI Colors? [Y/N] "}}, ""},
        {"DatabaseMenu", Database, ""},
        {"Viewer", Database + Script{{"a", ViewerPrompt}}, ""},
        {"KeywordLine", Database + Script{{"b", KeywordPrompt}}, "\r"},
        {"LineEditor", Name, "\ry"},
        {"NumericEditor", Zip, "\ry"},
        {"PhoneEditor", Phone, "\ry"},
        {"DateEditor", Birth, "\ry"},
        {"OrderSkuLine", OrderSku, "\r"},
        {"QuantityEditor", Quantity, "\ry"},
    };
    return prompts;
}

// Shift-out first: one such byte on a terminal turns the rest of its screen to line graphics.
std::string ControlCharacters() {
    std::string s = "\x0E";
    for (int c = 0; c < 32; ++c)
        if (c != '\r' && c != '\b') s += static_cast<char>(c);
    return s + "\x7F\x9B";
}

struct Payload {
    const char* Name;
    std::string Bytes;
};

const std::vector<Payload>& Payloads() {
    static const std::vector<Payload> payloads = {
        // A screen clear, a cursor report request, a window title, the alternate screen, a
        // terminal query and blinking red: what a caller's terminal must never pass on.
        {"EscapeSequences", "\x1b[2J\x1b[6n\x1b]0;owned\x07\x1b[?1049h\x1bP+q544e\x1b\\\x1b[31;5m"},
        {"ControlCharacters", ControlCharacters()},
        {"RunOfFF", std::string(300, '\xFF')},
        {"BurstBeyondTheRing", std::string(6000, '7')},
        {"VeryLongLine", std::string(10000, 'L')},
    };
    return payloads;
}

// Lines of a file of the door: the field lines of a table keep their names (NULs and all),
// everything else is printable text.
void ExpectPrintableFile(const ScratchDir& dir, const std::string& name) {
    std::string text = dir.Read(name);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << name << " ends in the middle of a line";
        std::string line = text.substr(at, end - at);
        at = end + 2;
        std::size_t field = line.find(" --- ");
        std::string checked = field == std::string::npos ? line : line.substr(field + 5);
        for (unsigned char c : checked)
            ASSERT_TRUE(c >= 32 && c <= 126) << name << ": " << Escaped(line);
    }
}

// The sysop's screen and the caller's (over telnet: its data, a bare CR's NUL taken out).
void ExpectCleanScreens(const DemoCall& call, bool telnet = false) {
    std::string caller = call.door->RemoteOutput();
    const std::string& local = call.door->LocalOutput();
    if (telnet) {
        caller = ParseTelnet(caller).Data;
        for (std::size_t at = caller.find(std::string("\r\0", 2)); at != std::string::npos;
             at = caller.find(std::string("\r\0", 2), at))
            caller.erase(at + 1, 1);
    }
    for (const std::string* stream : {&local, static_cast<const std::string*>(&caller)}) {
        std::size_t bad = ForeignControl(*stream);
        EXPECT_EQ(bad, std::string::npos)
            << "at " << bad << ": "
            << Escaped(stream->substr(bad == std::string::npos ? 0 : (bad > 40 ? bad - 40 : 0), 80))
            << "\n"
            << call.Describe();
    }
}

// The caller hangs up: a door that still reads its keys ends (the wait is generous for a
// loaded machine; a door that missed the hang-up would never end).
void ExpectAnsweringEnd(DemoCall& call) {
    if (call.door->Running()) {
        call.HangUp();
        EXPECT_EQ(call.door->WaitExit(10000), 0) << call.Describe();
    } else {
        EXPECT_EQ(call.door->WaitExit(0), 0) << call.Describe();
    }
}

struct Case {
    std::size_t PromptIndex, PayloadIndex;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << Prompts()[c.PromptIndex].Name << " " << Payloads()[c.PayloadIndex].Name;
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (std::size_t p = 0; p < Prompts().size(); ++p)
        for (std::size_t b = 0; b < Payloads().size(); ++b)
            cases.push_back({p, b});
    return cases;
}
} // namespace

class HostileInput : public testing::TestWithParam<Case> {};

TEST_P(HostileInput, ReachesNoFileOrScreenAndTheDoorAnswers) {
    const Prompt& prompt = Prompts()[GetParam().PromptIndex];
    const Payload& payload = Payloads()[GetParam().PayloadIndex];
    ScratchDir dir;
    CopyDemo(dir);
    DemoCall call(dir);
    for (const Step& s : prompt.To)
        ASSERT_TRUE(call.ExpectStep(s.Keys, s.Then));
    call.Type(payload.Bytes);
    call.door->Pump(150);
    call.Type(prompt.Finish);
    call.door->Pump(250);
    ExpectAnsweringEnd(call);
    ExpectCleanScreens(call);
    for (const char* file : {"UserInfo.Dat", "Shopper.Dat", "PARTS.ord", "Catagory.Dat"})
        ExpectPrintableFile(dir, file);
}

INSTANTIATE_TEST_SUITE_P(EveryPromptKind, HostileInput, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(Prompts()[info.param.PromptIndex].Name) + "_" +
                                    Payloads()[info.param.PayloadIndex].Name;
                         });

// Over a telnet line: commands are taken out whole, however many and however long, and what
// the caller sends after them is read as usual.
TEST(HostileTelnet, FloodsOfCommandsAreTakenOutAndTheCallGoesOn) {
    const unsigned char iac = 255, sb = 250, se = 240, will = 251, wont = 252, doo = 253,
                        dont = 254;
    auto cmd = [](std::initializer_list<unsigned char> b) {
        return std::string(b.begin(), b.end());
    };
    std::string junk;
    for (int i = 0; i < 2000; ++i)
        junk += "\x1b[6n\x1b]0;owned\x07" + cmd({iac, iac}) + "q";
    std::string negotiation;
    for (int i = 0; i < 3000; ++i)
        negotiation += cmd({iac, doo, 24, iac, dont, 24, iac, will, 31, iac, wont, 31, iac, 241});
    const struct {
        const char* Name;
        std::string Bytes;
    } floods[] = {
        {"subnegotiation", cmd({iac, sb, 24}) + junk + cmd({iac, se})},
        {"negotiation", negotiation},
        {"doubled 0xFF", std::string(2000, '\xFF')},
    };
    for (const auto& flood : floods) {
        SCOPED_TRACE(flood.Name);
        ScratchDir dir;
        CopyDemo(dir);
        CallSetup setup;
        setup.Env["VENDRIX_COM1"] = "fd:3,telnet";
        DemoCall call(dir, setup);
        for (const Step& s : Main)
            ASSERT_TRUE(call.ExpectStep(s.Keys, s.Then));
        call.Type(flood.Bytes);
        call.door->Pump(200);
        // The flood took no menu key: the door still waits at the main menu and quits on Q.
        ASSERT_TRUE(call.ExpectStep("q", "Returning To The BBS...")) << flood.Name;
        EXPECT_EQ(call.door->WaitExit(2000), 0) << call.Describe();
        ExpectCleanScreens(call, true);
        // Nothing of the flood came back as data, and no answer was sent twice for one request.
        TelnetStream back = ParseTelnet(call.Out());
        EXPECT_EQ(back.Data.find("owned"), std::string::npos);
        EXPECT_LE(back.Commands.size(), 4u + 2u * 3000u);
    }
}

// A subnegotiation that never ends makes the door deaf to the rest of the line; the call then
// ends like any silent call, after two minutes, and does not hang.
TEST(HostileTelnet, SubnegotiationThatNeverEndsEndsLikeASilentCall) {
    ScratchDir dir;
    CopyDemo(dir);
    CallSetup setup;
    setup.Env["VENDRIX_COM1"] = "fd:3,telnet";
    setup.Env["VENDRIX_CLOCK_RATE"] = "100"; // two minutes in 1.2 seconds
    DemoCall call(dir, setup);
    for (const Step& s : Main)
        ASSERT_TRUE(call.ExpectStep(s.Keys, s.Then));
    call.Type(std::string("\xFF\xFA\x18", 3) + std::string(20000, 'q'));
    EXPECT_EQ(call.door->WaitExit(5000), 0) << call.Describe();
    EXPECT_NE(call.door->LocalOutput().find("Program timeout.  No input for 2 minutes."),
              std::string::npos)
        << call.Describe();
    EXPECT_FALSE(dir.Exists("Shopper.Dat")); // no Q reached the menu: no closing
}
