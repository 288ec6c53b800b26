// Callers on the terminals of today: the demo tour on each terminal profile of the line,
// rendered as the caller's terminal shows it against the sysop's screen; Backspace as BS and
// as DEL in every kind of input line; how an ,auto line decides; and Debian's own telnet
// client in an xterm-class terminal, end to end.
#include "demo_tour.h"
#include "door_harness.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace demo_tour;

namespace {
// The caller's 24 rows; the 25th is the sysop's status line, which names the profile.
std::string CallerRowsPart(const VtScreen& sysop, const VtScreen& caller) {
    std::string part = ScreensPart(sysop, caller), rows;
    std::size_t at = 0;
    while (at < part.size()) {
        std::size_t end = part.find(' ', at);
        if (end == std::string::npos) end = part.size();
        std::string cell = part.substr(at, end - at);
        if (cell.rfind("(24,", 0) != 0) rows += cell + " ";
        at = end + 1;
    }
    return rows;
}

struct TourRun {
    std::string Remote; // the bytes the caller received
    std::string Local;  // the sysop's console stream
};

// The tour over COM1 wired as given, the caller's screen compared with the sysop's at every
// key wait: a code page 437 line as an ANSI-BBS terminal shows it, a utf8 line as a UTF-8 VT
// terminal (libvterm as it comes) shows it.
TourRun ExpectTourOn(const std::string& wiring, const std::string& backspace) {
    const bool utf8 = wiring.find(",utf8") != std::string::npos;
    ScratchDir dir;
    CopyDemo(dir);
    DoorRunOptions options;
    options.ComSocket = true;
    options.ConsoleUtf8 = true;
    options.Args = {"/C:1", "/N:Pat_Doe", "/Z:62", "/J:VENDRIX.CFG"};
    options.Env["VENDRIX_CLOCK_START"] = "2026-12-22 14:05:00";
    options.Env["VENDRIX_COM1"] = wiring;
    DoorProcess door(dir, options);
    Caller caller(door);
    for (const TourStep& step : DemoTourCorrectedWith(backspace)) {
        EXPECT_TRUE(caller.Reach(step.Prompt)) << step.Prompt << door.Describe();
        if (testing::Test::HasFailure()) break;
        std::string part;
        for (int tries = 0; tries < 200; ++tries) {
            door.Pump(10);
            VtScreen sysop, callers(25, 80, true);
            door.LocalScreenInto(sysop);
            if (utf8)
                callers.Feed(door.RemoteOutput());
            else
                callers.FeedAsPcConsole(door.RemoteOutput());
            part = CallerRowsPart(sysop, callers);
            if (part.empty()) break;
        }
        EXPECT_EQ(part, "") << step.Prompt << door.Describe();
        door.SendRemote(step.Keys);
    }
    EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
    std::string order = dir.Read("PARTS.ord");
    EXPECT_EQ(order, DemoTourOrder()) << Escaped(order);
    return {door.RemoteOutput(), door.LocalOutput()};
}
} // namespace

TEST(TerminalProfiles, Cp437LinesSendTheSameBytesAndShowTheSysopsScreen) {
    TourRun plain = ExpectTourOn("fd:3", "\b");
    TourRun cp437 = ExpectTourOn("fd:3,cp437", "\b");
    EXPECT_TRUE(plain.Remote == cp437.Remote) << "the bytes of an explicit cp437 line differ";
    EXPECT_EQ(plain.Remote.find("\x1b[H"), std::string::npos);
    // Only the sysop's status line says so.
    EXPECT_EQ(plain.Local.find("cp437"), std::string::npos);
    EXPECT_NE(cp437.Local.find("cp437"), std::string::npos);
}

TEST(TerminalProfiles, Utf8LinesShowTheSysopsScreenOnAVtTerminal) {
    for (const char* backspace : {"\x7f", "\b"}) {
        SCOPED_TRACE(Escaped(backspace));
        TourRun run = ExpectTourOn("fd:3,utf8", backspace);
        EXPECT_NE(run.Remote.find("\x1b[2J\x1b[H"), std::string::npos);
        EXPECT_NE(run.Local.find("Pat Doe"), std::string::npos);
        EXPECT_NE(run.Local.find("utf8"), std::string::npos);
    }
}

TEST(TerminalProfiles, DelIsBackspaceOnCp437LinesToo) {
    ExpectTourOn("fd:3", "\x7f");
}

// Backspace in the search and SKU lines: on a utf8 line it blanks the character (a VT
// terminal keeps it otherwise), on a code page 437 line it moves back over it as ever.
TEST(TerminalProfiles, BackspaceEchoInTheSearchAndSkuLines) {
    const struct {
        const char* Wiring;
        const char* Backspace;
        const char* SearchEcho;
        const char* SkuEcho;
    } cases[] = {
        {"fd:3", "\b", "zox\bom\r\n", "mdm-14x\b4\r\n"},
        {"fd:3", "\x7f", "zox\bom\r\n", "mdm-14x\b4\r\n"},
        {"fd:3,cp437", "\b", "zox\bom\r\n", "mdm-14x\b4\r\n"},
        {"fd:3,utf8", "\b", "zox\b \bom\r\n", "mdm-14x\b \b4\r\n"},
        {"fd:3,utf8", "\x7f", "zox\b \bom\r\n", "mdm-14x\b \b4\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Wiring) + " " + Escaped(c.Backspace));
        TourRun run = ExpectTourOn(c.Wiring, c.Backspace);
        EXPECT_NE(run.Remote.find(c.SearchEcho), std::string::npos) << Escaped(run.Remote);
        EXPECT_NE(run.Remote.find(c.SkuEcho), std::string::npos) << Escaped(run.Remote);
    }
}

// A terminal's cursor, editing and function keys pressed inside every kind of input line
// leave nothing there, digits in them (ESC [ 3 ~, ESC [ 2 4 ~) included, on every profile
// (SyncTERM sends the same on a code page 437 line); Escape at a pause still goes on.
TEST(TerminalProfiles, EveryLineTakesTheKeysOfATerminalWhole) {
    const std::vector<TourStep> tour = DemoTourWith({
        {.Keys = "zoom\r", .Typed = "z\x1b[Doo\x1b[3~m\x1bOP\r"},
        {.Keys = "John Smith\r", .Typed = "John\x1b[1;5C Smi\x1b[Dth\x1b[H\r"},
        {.Keys = "62704\r", .Typed = "627\x1b[3~04\r"},
        {.Keys = "2175551234", .Typed = "217\x1b[2~555\x1b[15~1234"},
        {.Keys = "010170", .Typed = "01\x1b[6~0170"},
        {.Keys = "mdm-144\r", .Typed = "\x1bOPmdm-1\x1b[D\x1b[C44\r"},
        {.Keys = "2\r", .Typed = "\x1b[24~2\x1b[A\r"},
        // The intro's pause and the order form's, with the Escape key.
        {.Prompt = "ENTER", .Typed = "\x1b", .Times = 2},
    });
    for (const char* wiring :
         {"fd:3", "fd:3,cp437", "fd:3,utf8", "fd:3,telnet", "fd:3,telnet,cp437"}) {
        SCOPED_TRACE(wiring);
        ScratchDir dir;
        CopyDemo(dir);
        DoorRunOptions options;
        options.ComSocket = true;
        options.Args = {"/C:1", "/N:Pat_Doe", "/Z:62", "/J:VENDRIX.CFG"};
        options.Env["VENDRIX_CLOCK_START"] = "2026-12-22 14:05:00";
        options.Env["VENDRIX_COM1"] = wiring;
        DoorProcess door(dir, options);
        Caller caller(door);
        for (const TourStep& step : tour)
            ASSERT_TRUE(caller.At(step.Prompt, step.Keys)) << step.Prompt << door.Describe();
        EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
        std::string order = dir.Read("PARTS.ord");
        EXPECT_EQ(order, DemoTourOrder()) << Escaped(order);
        // The keyword line echoed only what was typed.
        EXPECT_NE(door.RemoteOutput().find("(ENTER=Quit): \x1b[00;01;35mzoom\r\n"),
                  std::string::npos)
            << door.Describe();
    }
}

// ---------------------------------------------------------------------------------------------
// ,auto: the caller's side scripted as each kind of terminal answers.

namespace {
enum class Reports { Utf8, EightBit, None };

struct AutoCase {
    const char* Name;
    bool Telnet;
    const char* TerminalType; // nullptr: no answer to DO TERMINAL-TYPE; "": WONT
    bool Probed;              // the cursor probe comes
    Reports Answer;
    const char* TypedMeanwhile;
    bool Utf8;
    const char* Note; // on the sysop's status line
};

const AutoCase AutoCases[] = {
    {"SyncTERM's type", true, "SyncTERM", false, Reports::None, "", false,
     "cp437 (auto: terminal type SyncTERM)"},
    {"ANSI-BBS type", true, "ansi-bbs", false, Reports::None, "", false,
     "cp437 (auto: terminal type ansi-bbs)"},
    {"xterm's type", true, "XTERM-256COLOR", false, Reports::None, "", true,
     "utf8 (auto: terminal type XTERM-256COLOR)"},
    {"the Linux console's type", true, "LINUX", false, Reports::None, "", true,
     "utf8 (auto: terminal type LINUX)"},
    {"tmux's type", true, "tmux-256color", false, Reports::None, "", true,
     "utf8 (auto: terminal type tmux-256color)"},
    {"an unknown type, a UTF-8 terminal", true, "dumb", true, Reports::Utf8, "", true,
     "utf8 (auto: terminal type dumb, probe: 1 column)"},
    // Names that terminals of every kind send: TERM=ansi in a UTF-8 terminal, an ANSI-BBS
    // client that calls itself vt100.
    {"ANSI from a UTF-8 terminal", true, "ANSI", true, Reports::Utf8, "", true,
     "utf8 (auto: terminal type ANSI, probe: 1 column)"},
    {"VT100 from an 8-bit terminal", true, "VT100", true, Reports::EightBit, "", false,
     "cp437 (auto: terminal type VT100, probe: 2 columns)"},
    {"type refused, an 8-bit terminal", true, "", true, Reports::EightBit, "", false,
     "cp437 (auto: no terminal type, probe: 2 columns)"},
    {"no type, no reports", true, nullptr, true, Reports::None, "", false,
     "cp437 (auto: no terminal type, no answer to the probe)"},
    {"no telnet, a UTF-8 terminal, keys typed meanwhile", false, nullptr, true, Reports::Utf8,
     "y\r", true, "utf8 (auto: probe: 1 column)"},
    {"no telnet, an 8-bit terminal", false, nullptr, true, Reports::EightBit, "", false,
     "cp437 (auto: probe: 2 columns)"},
    {"no telnet, no reports, keys typed meanwhile", false, nullptr, true, Reports::None, "yy",
     false, "cp437 (auto: no answer to the probe)"},
};
} // namespace

TEST(TerminalProfiles, AutoLinesDecideBeforeTheColourQuestion) {
    const std::string question = "Select ANSI Color? [Y/N] ";
    for (const AutoCase& c : AutoCases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        CopyDemo(dir);
        DoorRunOptions options;
        options.ComSocket = true;
        options.Args = {"/C:1", "/N:Pat_Doe", "/J:VENDRIX.CFG"};
        options.Env["VENDRIX_COM1"] = c.Telnet ? "fd:3,telnet,auto" : "fd:3,auto";
        DoorProcess door(dir, options);
        if (c.Telnet) {
            ASSERT_TRUE(door.WaitRemote("\xff\xfd\x18")) << door.Describe(); // DO TERMINAL-TYPE
            if (c.TerminalType && *c.TerminalType) {
                door.SendRemote("\xff\xfb\x18"); // WILL
                ASSERT_TRUE(door.WaitRemote("\xff\xfa\x18\x01\xff\xf0")) << door.Describe();
                door.SendRemote(std::string("\xff\xfa\x18\x00", 4) + c.TerminalType + "\xff\xf0");
            } else if (c.TerminalType) {
                door.SendRemote("\xff\xfc\x18"); // WONT
            }
        }
        if (c.Probed) {
            ASSERT_TRUE(door.WaitRemote("\x1b[6n\xc3\xa9\x1b[6n", 5000)) << door.Describe();
            door.SendRemote(c.TypedMeanwhile);
            if (c.Answer != Reports::None)
                door.SendRemote(c.Answer == Reports::Utf8 ? "\x1b[3;7R\x1b[3;8R"
                                                          : "\x1b[3;7R\x1b[3;9R");
        }
        ASSERT_TRUE(door.WaitRemote(question)) << door.Describe();
        const std::string& remote = door.RemoteOutput();
        EXPECT_EQ(remote.find("\x1b[6n") != std::string::npos, c.Probed) << door.Describe();
        if (c.Probed && c.Answer != Reports::None) { // erased where it stood
            EXPECT_NE(remote.find("\x1b[3;7H\x1b[K"), std::string::npos) << door.Describe();
        }
        EXPECT_EQ(remote.find("\x1b[2J\x1b[H") != std::string::npos, c.Utf8) << door.Describe();
        // The probe went before the first screen.
        if (c.Probed) {
            EXPECT_LT(remote.find("\x1b[6n"), remote.find("\x1b[2J")) << door.Describe();
        }
        ASSERT_TRUE(door.WaitLocal(c.Note)) << door.Describe();
        // What was typed during the probe did not answer the question.
        std::size_t asked = remote.find(question) + question.size();
        door.SendRemote("n");
        ASSERT_TRUE(door.WaitRemote("No", 5000, asked)) << door.Describe();
        EXPECT_EQ(remote.find("Yes", asked), std::string::npos) << door.Describe();
        door.CloseRemote();
        EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
    }
}

// ---------------------------------------------------------------------------------------------
// Debian's telnet client in an xterm-class terminal, against the demo as make demo-remote
// serves it.

namespace {
// Types at a prompt once the terminal shows it, after what was seen so far.
class TelnetCaller {
  public:
    explicit TelnetCaller(DoorProcess& client) : client_(client) {}
    bool At(const std::string& prompt, const std::string& keys) {
        if (!client_.WaitLocal(prompt, 5000, seen_)) return false;
        seen_ = client_.LocalOutput().find(prompt, seen_) + prompt.size();
        client_.TypeLocal(keys);
        return true;
    }

  private:
    DoorProcess& client_;
    std::size_t seen_ = 0;
};
} // namespace

TEST(TerminalProfiles, DebiansTelnetInAnXtermShowsTheShopAndOrders) {
    if (!!InstalledProgram({"socat"}).empty())
        GTEST_SKIP() << "socat is not installed (make setup installs it)";
    if (!!InstalledProgram({"telnet"}).empty())
        GTEST_SKIP() << "telnet is not installed (make setup installs it)";
    ScratchDir dir;
    int port = FreeLoopbackPort();
    DoorRunOptions listener;
    listener.Program = "sh";
    listener.Args = {std::string(VENDRIX_SOURCE_DIR) + "/demo/serve-telnet.sh", VendrixBinary(),
                     std::to_string(port)};
    // The doors' local screens, in one file: vendrix-admin node gives them none of their own.
    listener.Env = {{"PATH", "/usr/bin:/bin"},
                    {"TMPDIR", dir.Path()},
                    {"VENDRIX_LOCAL", dir.File("local.log")}};
    DoorProcess server(dir, listener);
    ASSERT_TRUE(LoopbackListening(port, 5000)) << server.Describe();

    DoorRunOptions client;
    client.Program = "telnet";
    client.Args = {"127.0.0.1", std::to_string(port)};
    client.Env = {{"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}};
    DoorProcess telnet(dir, client);
    TelnetCaller caller(telnet);
    ASSERT_TRUE(caller.At("Select ANSI Color? [Y/N] ", "y")) << telnet.Describe();
    ASSERT_TRUE(caller.At("ENTER", "\r")) << telnet.Describe();
    ASSERT_TRUE(telnet.WaitLocal(" SELECT: ")) << telnet.Describe();
    telnet.Pump(200);
    {
        // The terminal's own screen: the title box whole, in its place, and the menu.
        VtScreen screen(25, 80, true);
        screen.Feed(telnet.LocalOutput());
        const std::string bar = [] {
            std::string s;
            for (int i = 0; i < 50; ++i)
                s += "\xe2\x95\x90"; // ═
            return s;
        }();
        EXPECT_EQ(screen.Row(0), "\xe2\x95\x94" + bar + "\xe2\x95\x97") << screen.Text();
        EXPECT_EQ(screen.Row(3), "\xe2\x95\x9a" + bar + "\xe2\x95\x9d \xe2\x94\x82")
            << screen.Text();
        EXPECT_NE(screen.Text().find("<A>  Computer Parts And Modems"), std::string::npos)
            << screen.Text();
    }
    const TourStep order[] = {
        {" SELECT: ", "a"},
        {"]: ", "!"},
        {"]: ", "y"},
        {"Your Full Name -> ", "Jo Smitx\x7fh\r"},
        {"]: ", "y"},
        {"Street Address -> ", "1 Main St\r"},
        {"]: ", "y"},
        {"City And State -> ", "Springfield IL\r"},
        {"]: ", "y"},
        {"Zip Code -> ", "62704\r"},
        {"]: ", "y"},
        {"Day Phone -> ", "2175551234"},
        {"]: ", "y"},
        {"-> ", "010170"},
        {"]: ", "y"},
        {"ENTER", "\r"},
        {"(ENTER=Abort): ", "mdm-144\r"},
        {"? [Y/N]: ", "y"},
        {"How Many Would You Like To Order?: ", "1\r"},
        {"]: ", "y"},
    };
    for (const TourStep& step : order)
        ASSERT_TRUE(caller.At(step.Prompt, step.Keys)) << step.Prompt << telnet.Describe();
    ASSERT_TRUE(telnet.WaitLocal("Order Placed! Thank You!")) << telnet.Describe();
    ASSERT_TRUE(caller.At("ENTER", "\r")) << telnet.Describe();
    ASSERT_TRUE(caller.At("]: ", "q")) << telnet.Describe();
    ASSERT_TRUE(caller.At(" SELECT: ", "q")) << telnet.Describe();
    ASSERT_TRUE(telnet.WaitLocal("Connection closed by foreign host.")) << telnet.Describe();
    EXPECT_NE(telnet.WaitExit(), -1) << telnet.Describe();

    // The shop's order file, in code page 437 as ever; the sysop's view named the profile.
    int shops = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        std::string shop = entry.path().filename().string();
        if (shop.rfind("vendrix-demo-shop-", 0) != 0 || !dir.Exists(shop + "/PARTS.ord")) continue;
        ++shops;
        std::string ordered = dir.Read(shop + "/PARTS.ord");
        EXPECT_NE(ordered.find("YOUR FULL NAME - JO SMITH\r\n"), std::string::npos) << ordered;
        EXPECT_NE(ordered.find("MDM-14400"), std::string::npos) << ordered;
    }
    EXPECT_EQ(shops, 1);
    EXPECT_NE(dir.Read("local.log").find("utf8 (auto: terminal type XTERM-256COLOR)"),
              std::string::npos)
        << Escaped(dir.Read("local.log"));
}

// A long intro to a caller who reads nothing for a while, so that the door's writes fill the
// line and take part of a write: on a utf8 line every byte still arrives once, in order, as
// the code page 437 line's bytes translated. The screen has long stretches sent as they lie
// (plain text with cursor and colour sequences, a J in the text) and of box characters between
// letters, and clears.
TEST(TerminalProfiles, Utf8LinesSendEveryByteInOrderWhenTheCallerFallsBehind) {
    std::string intro;
    for (int line = 0; intro.size() < 2000000; ++line) {
        if (line / 3000 % 2 == 0) {
            intro += "\x1b[0;1;3" + std::to_string(1 + line % 7) + "m\xBA ";
            for (int i = 0; i < 74; ++i)
                intro += static_cast<char>(i % 9 == 0 ? '\xCD' : 'A' + (line + i) % 26);
            intro += " \xBA\r\n";
        } else if (line % 2500 == 1) {
            intro += "\x1b[2JCleared " + std::to_string(line) + "\r\n";
        } else {
            intro += "\x1b[1;1H\x1b[1;37m|  \x1b[1;2H\r\n\x1b[1;32mSearching Record #" +
                     std::to_string(line) + " of 99999 For JACKET 2J! \r\n";
        }
    }
    auto introOn = [&](const std::string& profile) {
        ScratchDir dir;
        dir.Write("x.cfg", "Board\r\nMenu\r\nBooks\r\nBOOKS\r\n");
        dir.Write("Intro.ANS", intro);
        DoorRunOptions options;
        options.ComSocket = true;
        options.ComSendBuffer = 4096; // the line takes part of a write when it fills
        options.ComOptions = profile;
        options.Args = {"/C:1", "/N:Pat_Doe", "/J:x.cfg"};
        DoorProcess door(dir, options);
        EXPECT_TRUE(door.WaitRemote("[Y/N] ")) << door.Describe();
        door.SendRemote("y");
        EXPECT_TRUE(door.WaitRemote("onstop, ")) << door.Describe();
        door.SendRemote("n");
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the caller falls behind
        EXPECT_TRUE(door.WaitRemote("ENTER", 20000)) << door.Describe();
        door.Pump(100);
        return door.RemoteOutput();
    };
    const std::string cp437 = introOn("");
    const std::string utf8 = introOn(",utf8");
    ASSERT_GT(cp437.size(), intro.size());
    // A clear also homes the cursor on a utf8 line, as the PC's screen does.
    std::string expected;
    for (std::size_t at = 0; at < cp437.size();) {
        std::size_t clear = cp437.find("\x1b[2J", at);
        if (clear == std::string::npos) clear = cp437.size();
        expected += cp437.substr(at, clear - at);
        if (clear == cp437.size()) break;
        expected += "\x1b[2J\x1b[H";
        at = clear + 4;
    }
    expected = Cp437ToUtf8Text(expected);
    ASSERT_EQ(utf8.size(), expected.size());
    EXPECT_TRUE(utf8 == expected)
        << "first difference at byte "
        << std::mismatch(utf8.begin(), utf8.end(), expected.begin()).first - utf8.begin();
}
