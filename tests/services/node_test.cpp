// vendrix-admin node serves callers on its standard input and output as a board would: each
// in a node directory of its own that goes when the call ends, named by the telnet client's
// USER, its orders in the shop's order files.
#include "../admin/admin_run.h"
#include "../e2e/demo_tour.h"

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace admin_test;

namespace {
// A literal with its NUL bytes.
template <std::size_t N> std::string Raw(const char (&bytes)[N]) {
    return std::string(bytes, N - 1);
}

const std::string DoNewEnviron = "\xFF\xFD\x27";
const std::string SendUser = Raw("\xFF\xFA\x27\x01\x00USER\xFF\xF0");
const std::string WillNewEnviron = "\xFF\xFB\x27";
// The node's one round: DO NEW-ENVIRON, DO TERMINAL-TYPE, DO NAWS, WILL CHARSET.
const std::string NodeRound = DoNewEnviron + "\xFF\xFD\x18\xFF\xFD\x1F\xFF\xFB\x2A";

std::string IsList(const std::string& list) {
    return Raw("\xFF\xFA\x27\x00") + list + "\xFF\xF0";
}

int Entries(const std::string& dir) {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

struct Node {
    ScratchDir& Shop;
    DoorProcess Door;
    std::size_t Seen = 0;

    Node(ScratchDir& shop, const std::vector<std::string>& options)
        : Shop(shop), Door(shop, Run(shop, options)) {}

    static DoorRunOptions Run(ScratchDir& shop, const std::vector<std::string>& options) {
        DoorRunOptions run;
        run.Program = VENDRIX_ADMIN_PATH;
        run.ComStdio = true;
        // The clock starts on a whole minute, so that the seconds the door spends asking the
        // terminal (,auto) never take a minute off the time shown.
        run.Env["VENDRIX_CLOCK_START"] = "2026-12-22 14:05:00";
        run.Args = {"node", "--nodes", shop.File("nodes")};
        run.Args.insert(run.Args.end(), options.begin(), options.end());
        run.Args.push_back(shop.File("VENDRIX.CFG"));
        return run;
    }
    bool At(const std::string& prompt, const std::string& keys) {
        if (!Door.WaitRemote(prompt, 5000, Seen)) return false;
        Seen = Door.RemoteOutput().find(prompt, Seen) + prompt.size();
        Door.SendRemote(keys);
        return true;
    }
};

// The caller's client in the exchange of the name: what it answers to the question whether
// it will tell its environment, and to the request for USER.
struct ClientCase {
    const char* Title;
    std::string Answer; // to IAC DO NEW-ENVIRON
    std::string Reply;  // to the request for USER; empty: none is asked
    const char* Name;   // on the sysop's status line
};

const ClientCase ClientCases[] = {
    {"tells its USER", WillNewEnviron, IsList(Raw("\x00USER\x01Pat Doe")), "Pat Doe"},
    {"will not tell its environment", "\xFF\xFC\x27", "", "Guest"},
    // A user variable that happens to be called USER is not the well-known one; escaped
    // bytes are the value's own, control characters never reach the door.
    {"tells USER among other variables", WillNewEnviron + "\xFF\xFB\x18",
     IsList(Raw("\x03USER\x01Mallory\x00USER\x01"
                "Ann\x02\x01\x02\x02 Lee\x00LANG")),
     "Ann Lee"},
    {"sends an empty USER", WillNewEnviron, IsList(Raw("\x00USER\x01")), "Guest"},
};
} // namespace

TEST(AdminNode, TheCallerIsNamedFromTheTelnetClientsUserOrAGuest) {
    for (const ClientCase& c : ClientCases) {
        SCOPED_TRACE(c.Title);
        ScratchDir shop;
        CopyDemo(shop);
        shop.MakeDir("nodes");
        Node node(shop, {"--minutes", "30"});
        ASSERT_TRUE(node.At(DoNewEnviron, c.Answer)) << node.Door.Describe();
        if (!c.Reply.empty()) {
            ASSERT_TRUE(node.At(SendUser, c.Reply)) << node.Door.Describe();
        }
        // A terminal type offered is asked for at once, in the same round.
        if (c.Answer.find("\xFF\xFB\x18") != std::string::npos) {
            ASSERT_TRUE(node.Door.WaitRemote("\xFF\xFA\x18\x01\xFF\xF0")) << node.Door.Describe();
            EXPECT_EQ(node.Door.RemoteOutput().find("\xFF\xFE\x18"), std::string::npos);
        }
        ASSERT_TRUE(node.At("Select ANSI Color? [Y/N] ", "n")) << node.Door.Describe();
        ASSERT_TRUE(node.At("ENTER", "\r")) << node.Door.Describe();
        ASSERT_TRUE(node.At("You have 28 minutes left!", "")) << node.Door.Describe();
        ASSERT_TRUE(node.Door.WaitLocal(c.Name)) << node.Door.Describe();
        EXPECT_EQ(Entries(shop.File("nodes")), 1);
        ASSERT_TRUE(node.At(" SELECT: ", "q")) << node.Door.Describe();
        EXPECT_EQ(node.Door.WaitExit(), 0) << node.Door.Describe();
        EXPECT_EQ(Entries(shop.File("nodes")), 0) << "the node directory goes with the call";
    }
}

// Two callers at once, each in a node of its own; the order lands in the shop's order file,
// the caller's files go with the node.
TEST(AdminNode, TwoCallersAtOnceAndTheOrderStaysInTheShop) {
    ScratchDir shop;
    CopyDemo(shop);
    shop.MakeDir("nodes");
    Node first(shop, {}), second(shop, {});
    // Both clients speak at once, as telnet clients do, so that neither is taken for raw.
    for (Node* node : {&first, &second})
        ASSERT_TRUE(node->At(DoNewEnviron, WillNewEnviron)) << node->Door.Describe();
    for (Node* node : {&first, &second}) {
        ASSERT_TRUE(node->At(
            SendUser, IsList(node == &first ? Raw("\x00USER\x01Pat") : Raw("\x00USER\x01Lee"))))
            << node->Door.Describe();
        ASSERT_TRUE(node->At("Select ANSI Color? [Y/N] ", "n")) << node->Door.Describe();
        ASSERT_TRUE(node->At("ENTER", "\r")) << node->Door.Describe();
        ASSERT_TRUE(node->At("You have 48 minutes left!", "")) << node->Door.Describe();
    }
    EXPECT_EQ(Entries(shop.File("nodes")), 2);
    const std::vector<demo_tour::TourStep> order = demo_tour::Joined({
        {{" SELECT: ", "a"}},
        demo_tour::OrderTwoModems,
        {{"]: ", "q"}, {" SELECT: ", "q"}},
    });
    for (const demo_tour::TourStep& step : order)
        ASSERT_TRUE(first.At(step.Prompt, step.Keys)) << step.Prompt << first.Door.Describe();
    EXPECT_EQ(first.Door.WaitExit(), 0) << first.Door.Describe();
    ASSERT_TRUE(second.At(" SELECT: ", "q")) << second.Door.Describe();
    EXPECT_EQ(second.Door.WaitExit(), 0) << second.Door.Describe();

    std::string entry = shop.Read("PARTS.ord");
    EXPECT_NE(entry.find("BBS Users Name .... : Pat\r\n"), std::string::npos) << Escaped(entry);
    EXPECT_NE(entry.find("TOTAL PRICE:     276.90\r\n"), std::string::npos) << Escaped(entry);
    EXPECT_EQ(Entries(shop.File("nodes")), 0);
    for (const char* callersFile : {"Shopper.Dat", "UserInfo.Dat", "door.sys", "VENDRIX.ERR"})
        EXPECT_FALSE(shop.Exists(callersFile)) << callersFile;
}

// What the sysop is told when the shop cannot be served; nothing is left behind.
// A stop sent to node alone (kill PID, as a sysop or a supervisor does) ends the call the
// door's way and still removes the node directory.
TEST(AdminNode, AStopSentToNodeEndsTheCallAndLeavesNoNode) {
    ScratchDir shop;
    CopyDemo(shop);
    shop.MakeDir("nodes");
    Node node(shop, {});
    ASSERT_TRUE(node.At(DoNewEnviron, "\xFF\xFC\x27")) << node.Door.Describe();
    ASSERT_TRUE(node.At("Select ANSI Color? [Y/N] ", "")) << node.Door.Describe();
    EXPECT_EQ(Entries(shop.File("nodes")), 1);
    kill(node.Door.Pid(), SIGTERM);
    EXPECT_NE(node.Door.WaitExit(10000), -1) << node.Door.Describe();
    EXPECT_EQ(Entries(shop.File("nodes")), 0);
}

TEST(AdminNode, RefusalsAreOneLineAndLeaveNoNode) {
    ScratchDir shop;
    shop.MakeDir("nodes");
    std::string longDir(70, 'd');
    shop.MakeDir(longDir);
    shop.Write(longDir + "/VENDRIX.CFG", "BBS\r\nShop\r\nParts\r\nPARTS\r\n");
    shop.Write("VENDRIX.CFG", "BBS\r\nShop\r\nParts\r\nPARTS\r\n");
    struct Refusal {
        std::vector<std::string> Args;
        int Exit;
        const char* Says;
    } refusals[] = {
        {{"node", shop.File("NONE.CFG")}, 1, "NONE.CFG: no such file"},
        {{"node", shop.File(longDir + "/VENDRIX.CFG")}, 1, "give the path in full there"},
        {{"node", "--minutes", "many", shop.File("NONE.CFG")}, 2, "--minutes takes"},
        {{"node", "--nodes", shop.File("missing"), shop.File("VENDRIX.CFG")},
         1,
         "cannot make a node directory in"},
        {{"node"}, 2, "give the shop's configuration file"},
    };
    for (const Refusal& r : refusals) {
        AdminResult result = RunAdmin(shop.Path(), r.Args);
        EXPECT_EQ(result.Exit, r.Exit) << result.Err;
        EXPECT_NE(result.Err.find(r.Says), std::string::npos) << result.Err;
        EXPECT_TRUE(result.Out.empty()) << Escaped(result.Out);
    }
    EXPECT_EQ(Entries(shop.File("nodes")), 0);
}

// The socket unit's service as systemd runs it: its ExecStart line, read from
// systemd/vendrix@.service, on each connection that systemd-socket-activate accepts on
// loopback, the caller on Debian's telnet client, named by its USER (telnet -l).
namespace {
// The words of the unit's ExecStart line, its specifiers given.
std::vector<std::string> ExecStart(const std::string& unit, const std::string& stateDir) {
    std::istringstream lines(unit);
    std::vector<std::string> words;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("ExecStart=", 0) == 0) {
            std::istringstream split(line.substr(10));
            for (std::string word; split >> word;) {
                for (std::size_t at; (at = word.find("%S")) != std::string::npos;)
                    word.replace(at, 2, stateDir);
                words.push_back(word);
            }
        }
    return words;
}
} // namespace

TEST(AdminNode, TheSocketUnitsServiceTakesATelnetCallersOrder) {
    if (!!InstalledProgram({"systemd-socket-activate"}).empty())
        GTEST_SKIP() << "systemd-socket-activate is not installed (it comes with systemd)";
    if (!!InstalledProgram({"telnet"}).empty())
        GTEST_SKIP() << "telnet is not installed (make setup installs it)";
    std::string unit = ReadWhole(std::string(VENDRIX_SOURCE_DIR) + "/systemd/vendrix@.service");
    EXPECT_NE(unit.find("\nStandardInput=socket\n"), std::string::npos);
    EXPECT_NE(ReadWhole(std::string(VENDRIX_SOURCE_DIR) + "/systemd/vendrix.socket")
                  .find("\nAccept=yes\n"),
              std::string::npos);

    // %S/vendrix, the state directory, is the shop: the demo as it comes.
    ScratchDir dir;
    dir.MakeDir("vendrix");
    dir.MakeDir("tmp");
    for (const char* name : {"VENDRIX.CFG", "PARTS.DBF", "PARTS.CTL", "BOOKS.DBF", "BOOKS.CTL",
                             "MERCH.DBF", "Intro.ASC", "Help.ASC"})
        dir.Write(std::string("vendrix/") + name,
                  ReadWhole(std::string(VENDRIX_SOURCE_DIR) + "/demo/" + name));
    std::vector<std::string> command = ExecStart(unit, dir.Path());
    ASSERT_GE(command.size(), 2u) << unit;
    EXPECT_EQ(command[0], "vendrix-admin");
    int port = FreeLoopbackPort();
    DoorRunOptions listener;
    listener.Program = "systemd-socket-activate";
    listener.Args = {"--listen=127.0.0.1:" + std::to_string(port), "--accept", "--inetd"};
    listener.Args.insert(listener.Args.end(), command.begin(), command.end());
    std::string programs = std::filesystem::path(VENDRIX_ADMIN_PATH).parent_path().string();
    listener.Env = {{"PATH", programs + ":/usr/bin:/bin"}, {"TMPDIR", dir.File("tmp")}};
    DoorProcess systemd(dir, listener);
    ASSERT_TRUE(LoopbackListening(port)) << systemd.Describe();

    DoorRunOptions client;
    client.Program = "telnet";
    client.Args = {"-l", "Pat", "127.0.0.1", std::to_string(port)};
    DoorProcess caller(dir, client);
    std::size_t seen = 0;
    auto at = [&](const std::string& prompt, const std::string& keys) {
        if (!caller.WaitLocal(prompt, 5000, seen)) return false;
        seen = caller.LocalOutput().find(prompt, seen) + prompt.size();
        caller.TypeLocal(keys);
        return true;
    };
    const std::vector<demo_tour::TourStep> order = demo_tour::Joined({
        {{"Select ANSI Color? [Y/N] ", "n"}, {"ENTER", "\r"}, {" SELECT: ", "a"}},
        demo_tour::OrderTwoModems,
        {{"]: ", "q"}, {" SELECT: ", "q"}, {"Connection closed by foreign host.", ""}},
    });
    for (const demo_tour::TourStep& step : order)
        ASSERT_TRUE(at(step.Prompt, step.Keys))
            << step.Prompt << caller.Describe() << systemd.Describe();
    caller.WaitExit();

    std::string entry = dir.Read("vendrix/PARTS.ord");
    EXPECT_NE(entry.find("BBS Users Name .... : Pat\r\n"), std::string::npos) << Escaped(entry);
    EXPECT_NE(entry.find("TOTAL PRICE:     276.90\r\n"), std::string::npos) << Escaped(entry);
    for (int tries = 0; tries < 100 && Entries(dir.File("tmp")) > 0; ++tries)
        usleep(20000);
    EXPECT_EQ(Entries(dir.File("tmp")), 0) << "the node directory goes with the call";
}

// The telnet exchange before the door, against clients that never finish it: each is given
// one deadline for the whole exchange and bounded memory, and every ending of the node, a
// stop during the exchange or a SIGKILL during the call included, leaves no node behind.
namespace {
// A field of /proc/PID/status in KiB (VmRSS, VmHWM); -1 when there is none.
long StatusKiB(pid_t pid, const std::string& field) {
    std::istringstream lines(ReadWhole("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

std::vector<pid_t> Children(pid_t pid) {
    std::string p = std::to_string(pid);
    std::istringstream words(ReadWhole("/proc/" + p + "/task/" + p + "/children"));
    std::vector<pid_t> children;
    for (pid_t child; words >> child;)
        children.push_back(child);
    return children;
}

// The process has ended (gone, or a zombie no one has reaped yet).
bool Ended(pid_t pid) {
    std::string stat = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
    std::size_t paren = stat.rfind(')');
    return paren == std::string::npos || stat.compare(paren + 1, 3, " Z ") == 0;
}

bool WaitEnded(pid_t pid, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (Ended(pid)) return true;
        usleep(20000);
    }
    return Ended(pid);
}

// The door's first offer to the caller (IAC WILL ECHO): the door has started.
const std::string DoorsFirstOffer = "\xFF\xFB\x01";

std::vector<std::string> NodeDirs(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

// A subnegotiation that never ends, sent as fast as the node takes it: the node keeps its
// few KiB of it, its memory stays where it was, and the door starts at the deadline.
TEST(AdminNode, AnEndlessSubnegotiationNeitherGrowsTheNodeNorHoldsTheDoorBack) {
    struct Flood {
        const char* Title;
        bool AnswerWill; // the client first agrees to tell its environment
        std::string Opening;
    } floods[] = {
        {"the environment's list", true, Raw("\xFF\xFA\x27\x00\x00USER\x01")},
        {"another option's subnegotiation", false, Raw("\xFF\xFA\x18\x00")},
    };
    constexpr std::size_t Limit = std::size_t(1) << 30; // 1 GiB
    for (const Flood& f : floods) {
        SCOPED_TRACE(f.Title);
        ScratchDir shop;
        CopyDemo(shop);
        shop.MakeDir("nodes");
        Node node(shop, {});
        ASSERT_TRUE(node.Door.WaitRemote(DoNewEnviron)) << node.Door.Describe();
        auto start = std::chrono::steady_clock::now();
        if (f.AnswerWill) {
            ASSERT_TRUE(node.At(DoNewEnviron, WillNewEnviron)) << node.Door.Describe();
            ASSERT_TRUE(node.Door.WaitRemote(SendUser)) << node.Door.Describe();
        }
        long before = StatusKiB(node.Door.Pid(), "VmRSS");
        ASSERT_GT(before, 0);
        node.Door.SendRemote(f.Opening);
        const std::string chunk(16 * 1024, 'x');
        std::size_t sent = 0;
        // Until the door is there (the node reads no more) or 1 GiB has gone.
        while (sent < Limit && Children(node.Door.Pid()).empty() && SecondsSince(start) < 20) {
            node.Door.SendRemote(chunk);
            sent += chunk.size();
        }
        long peak = StatusKiB(node.Door.Pid(), "VmHWM");
        EXPECT_LT(peak - before, 16 * 1024) << sent << " bytes sent, RSS " << before << " KiB then";
        ASSERT_TRUE(node.Door.WaitRemote(DoorsFirstOffer, 5000)) << sent << " bytes sent";
        EXPECT_LT(SecondsSince(start), 6.0) << "the door waited for the flood to end";
        // The door takes the rest of the subnegotiation as its own filter does; the call goes
        // on as any other once it ends.
        node.Door.SendRemote("\xFF\xF0");
        ASSERT_TRUE(node.At("Select ANSI Color? [Y/N] ", "n")) << node.Door.Describe();
        ASSERT_TRUE(node.At("ENTER", "\r")) << node.Door.Describe();
        ASSERT_TRUE(node.At(" SELECT: ", "q")) << node.Door.Describe();
        EXPECT_EQ(node.Door.WaitExit(), 0) << node.Door.Describe();
        EXPECT_EQ(Entries(shop.File("nodes")), 0);
    }
}

// A client that keeps sending a little, never finishing: the whole exchange still ends at its
// deadline (1.5 s), not a wait from its last byte, and the door serves the caller.
TEST(AdminNode, ATrickleOfBytesDoesNotHoldTheNodeBeyondItsDeadline) {
    struct Trickle {
        const char* Title;
        std::string Answer; // to IAC DO NEW-ENVIRON, before the trickle
        std::string Byte;   // sent every 200 ms
    } trickles[] = {
        {"a NOP", "", "\xFF\xF1"},
        {"the environment's list a byte at a time",
         WillNewEnviron + Raw("\xFF\xFA\x27\x00\x00USER\x01"), "x"},
        {"the same option asked for again", "", "\xFF\xFB\x18"},
    };
    for (const Trickle& t : trickles) {
        SCOPED_TRACE(t.Title);
        ScratchDir shop;
        CopyDemo(shop);
        shop.MakeDir("nodes");
        Node node(shop, {});
        ASSERT_TRUE(node.At(DoNewEnviron, t.Answer)) << node.Door.Describe();
        auto start = std::chrono::steady_clock::now();
        while (node.Door.RemoteOutput().find(DoorsFirstOffer) == std::string::npos &&
               SecondsSince(start) < 10 && node.Door.Running()) {
            node.Door.SendRemote(t.Byte);
            node.Door.Pump(200);
        }
        double took = SecondsSince(start);
        ASSERT_NE(node.Door.RemoteOutput().find(DoorsFirstOffer), std::string::npos)
            << node.Door.Describe();
        EXPECT_GE(took, 1.3) << "the client was not given its time";
        EXPECT_LT(took, 5.0) << "the trickle held the node";
        ASSERT_TRUE(node.At("Select ANSI Color? [Y/N] ", "n")) << node.Door.Describe();
        ASSERT_TRUE(node.At("ENTER", "\r")) << node.Door.Describe();
        ASSERT_TRUE(node.Door.WaitLocal("Guest")) << node.Door.Describe();
        // The caller goes: the door ends the call, the node goes with it.
        node.Door.CloseRemote();
        EXPECT_NE(node.Door.WaitExit(10000), -1) << node.Door.Describe();
        EXPECT_EQ(Entries(shop.File("nodes")), 0);
    }
}

// A client that asks for the same options over and over is refused each once, so that what
// the node sends stays a few bytes whatever the client sends (and whether it reads or not).
TEST(AdminNode, EachOptionIsRefusedOnceHoweverOftenItIsAskedFor) {
    ScratchDir shop;
    CopyDemo(shop);
    shop.MakeDir("nodes");
    Node node(shop, {});
    std::string asks;
    for (int round = 0; round < 2000; ++round)
        asks += "\xFF\xFB\x18\xFF\xFB\x22\xFF\xFD\x03\xFF\xFB\x27";
    ASSERT_TRUE(node.At(DoNewEnviron, asks + "\xFF\xFC\x27")) << node.Door.Describe();
    ASSERT_TRUE(node.Door.WaitRemote(DoorsFirstOffer)) << node.Door.Describe();
    std::string exchange = node.Door.RemoteOutput();
    exchange.resize(exchange.find(DoorsFirstOffer));
    // The terminal type, asked for, is agreed to and its name asked once; the WONT that ends
    // the environment, after its WILL was agreed to, is acknowledged (RFC 1143).
    const std::string refusedOnce = NodeRound + Raw("\xFF\xFA\x18\x01\xFF\xF0") +
                                    "\xFF\xFE\x22\xFF\xFC\x03" + SendUser + "\xFF\xFE\x27";
    EXPECT_EQ(exchange.size(), refusedOnce.size());
    EXPECT_EQ(Escaped(exchange.substr(0, 96)), Escaped(refusedOnce));
    node.Door.CloseRemote();
    EXPECT_NE(node.Door.WaitExit(10000), -1) << node.Door.Describe();
    EXPECT_EQ(Entries(shop.File("nodes")), 0);
}

// A stop while the node waits for the client's answer: the node directory goes, no door
// starts, and the node ends by the signal it was sent.
TEST(AdminNode, EachStopDuringTheExchangeRemovesTheNode) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        for (bool midSubnegotiation : {false, true}) {
            SCOPED_TRACE(midSubnegotiation ? "in a subnegotiation" : "waiting");
            ScratchDir shop;
            CopyDemo(shop);
            shop.MakeDir("nodes");
            Node node(shop, {});
            ASSERT_TRUE(node.At(DoNewEnviron, midSubnegotiation ? Raw("\xFF\xFA\x27\x00") : ""))
                << node.Door.Describe();
            node.Door.Pump(100);
            EXPECT_EQ(Entries(shop.File("nodes")), 1);
            kill(node.Door.Pid(), signal);
            EXPECT_EQ(node.Door.WaitExit(3000), 128 + signal) << node.Door.Describe();
            EXPECT_EQ(Entries(shop.File("nodes")), 0);
            EXPECT_EQ(node.Door.RemoteOutput().find(DoorsFirstOffer), std::string::npos);
        }
    }
}

// A node killed outright (SIGKILL) while its caller is in the shop: the door hangs up and
// goes rather than go on alone, and the next node to start removes the directory left.
TEST(AdminNode, ANodeKilledOutrightTakesItsDoorAndTheNextNodeRemovesItsDirectory) {
    std::string self = std::to_string(getpid());
    if (!std::filesystem::exists("/proc/" + self + "/task/" + self + "/children"))
        GTEST_SKIP() << "this kernel does not list a process's children in /proc";
    ScratchDir shop;
    CopyDemo(shop);
    shop.MakeDir("nodes");
    Node first(shop, {});
    ASSERT_TRUE(first.At(DoNewEnviron, "\xFF\xFC\x27")) << first.Door.Describe();
    ASSERT_TRUE(first.At("Select ANSI Color? [Y/N] ", "")) << first.Door.Describe();
    std::vector<std::string> left = NodeDirs(shop.File("nodes"));
    ASSERT_EQ(left.size(), 1u);
    std::vector<pid_t> doors = Children(first.Door.Pid());
    ASSERT_EQ(doors.size(), 1u);
    kill(first.Door.Pid(), SIGKILL);
    EXPECT_EQ(first.Door.WaitExit(3000), 128 + SIGKILL);
    EXPECT_TRUE(WaitEnded(doors[0], 10000)) << "the door goes on without its node";
    EXPECT_EQ(NodeDirs(shop.File("nodes")), left);

    Node second(shop, {});
    ASSERT_TRUE(second.Door.WaitRemote(DoNewEnviron)) << second.Door.Describe();
    std::vector<std::string> now = NodeDirs(shop.File("nodes"));
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now[0], left[0]) << "the dead node's directory is still there";
    // A caller gone before the door is there had no call: the node ends at once, the door
    // never starts.
    second.Door.CloseRemote();
    EXPECT_EQ(second.Door.WaitExit(3000), 0) << second.Door.Describe();
    EXPECT_EQ(Entries(shop.File("nodes")), 0);
    EXPECT_EQ(Escaped(second.Door.RemoteOutput()), Escaped(NodeRound));
}

// What a node start finds in the nodes directory: it removes the directories of nodes gone
// and nothing else, whatever else is there under a node's name (a local user may put
// anything in /tmp).
namespace {
enum LeftoverKind { Directory, LinkToDirectory, PlainFile };
enum LeftoverLock { NoLock, FreeLock, HeldLock, LockIsALink };
struct Leftover {
    const char* Title;
    const char* Name;
    LeftoverKind What;
    int Mode;
    LeftoverLock LockFile;
    bool Old; // last changed two minutes ago
    bool OtherUsers;
    bool Removed;
};

const Leftover Leftovers[] = {
    {"a node gone, its lock free", "vendrix-node-gone01", Directory, 0700, FreeLock, false, false,
     true},
    {"a node killed before it took its lock", "vendrix-node-early1", Directory, 0700, NoLock, true,
     false, true},
    {"a node starting, its lock not taken yet", "vendrix-node-start1", Directory, 0700, NoLock,
     false, false, false},
    {"a node running, its lock held", "vendrix-node-live01", Directory, 0700, HeldLock, true, false,
     false},
    {"a link to a directory", "vendrix-node-link01", LinkToDirectory, 0700, FreeLock, true, false,
     false},
    {"a file", "vendrix-node-file01", PlainFile, 0600, NoLock, true, false, false},
    {"a directory open to others", "vendrix-node-open01", Directory, 0755, FreeLock, true, false,
     false},
    {"a lock file that is a link", "vendrix-node-lnk01", Directory, 0700, LockIsALink, true, false,
     false},
    {"another program's directory", "vendrix-web-abcdef", Directory, 0700, FreeLock, true, false,
     false},
};
const Leftover OtherUsersNode = {"another user's directory",
                                 "vendrix-node-other1",
                                 Directory,
                                 0700,
                                 FreeLock,
                                 true,
                                 true,
                                 false};

// Makes the leftover in shop/nodes; a lock it holds is added to held.
void ExpectLeftoverMade(const ScratchDir& shop, const Leftover& l, std::vector<int>& held) {
    std::string path = shop.File(std::string("nodes/") + l.Name);
    if (l.What == LinkToDirectory) {
        ASSERT_EQ(symlink(shop.File("elsewhere").c_str(), path.c_str()), 0);
        return;
    }
    if (l.What == PlainFile) {
        shop.Write(std::string("nodes/") + l.Name, "a file", l.Mode);
        return;
    }
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    shop.Write(std::string("nodes/") + l.Name + "/door.sys", "COM1:\r\n");
    if (l.LockFile == FreeLock || l.LockFile == HeldLock)
        shop.Write(std::string("nodes/") + l.Name + "/node.lock", "", 0600);
    if (l.LockFile == LockIsALink) {
        ASSERT_EQ(symlink(shop.File("elsewhere/node.lock").c_str(), (path + "/node.lock").c_str()),
                  0);
    }
    if (l.LockFile == HeldLock) {
        int fd = open((path + "/node.lock").c_str(), O_RDWR | O_CLOEXEC);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
        held.push_back(fd);
    }
    ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(l.Mode)), 0);
    if (l.OtherUsers) {
        ASSERT_EQ(chown((path + "/node.lock").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
    if (l.Old) {
        timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 120, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
}

// Makes the leftovers, starts a node for a caller who hangs up at once (the node finds the
// caller gone and ends) and checks what is left.
void ExpectNodeStartsAmong(const std::vector<Leftover>& leftovers) {
    ScratchDir shop;
    CopyDemo(shop);
    shop.MakeDir("nodes");
    shop.MakeDir("elsewhere");
    shop.Write("elsewhere/node.lock", "");
    shop.Write("elsewhere/keep", "kept");
    std::vector<int> held;
    std::vector<std::string> remaining;
    for (const Leftover& l : leftovers) {
        SCOPED_TRACE(l.Title);
        ExpectLeftoverMade(shop, l, held);
        if (!l.Removed) remaining.push_back(l.Name);
    }
    std::sort(remaining.begin(), remaining.end());
    AdminResult result =
        RunAdmin(shop.Path(), {"node", "--nodes", shop.File("nodes"), shop.File("VENDRIX.CFG")});
    EXPECT_EQ(result.Exit, 0) << result.Err;
    EXPECT_EQ(Escaped(result.Out), Escaped(NodeRound));
    EXPECT_EQ(result.Err, "");
    EXPECT_EQ(NodeDirs(shop.File("nodes")), remaining);
    EXPECT_EQ(shop.Read("elsewhere/keep"), "kept");
    EXPECT_TRUE(shop.Exists("elsewhere/node.lock"));
    for (int fd : held)
        close(fd);
}
} // namespace

TEST(AdminNode, ANodeStartRemovesOnlyTheDirectoriesOfNodesGone) {
    ExpectNodeStartsAmong(std::vector<Leftover>(std::begin(Leftovers), std::end(Leftovers)));
}

TEST(AdminNode, ANodeStartLeavesAnotherUsersNodeAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a directory to another user";
    ExpectNodeStartsAmong({OtherUsersNode});
}

// ---------------------------------------------------------------------------------------------
// How each kind of client is served on an ,auto line: the profile it gets and how soon it
// sees the first screen, through vendrix-admin node and on a board's telnet socket.

namespace {
const std::string DoorAsksType = "\xFF\xFD\x18";
const std::string DoorSendsType = "\xFF\xFA\x18\x01\xFF\xF0";
const std::string DoorOffersCharsets = "\xFF\xFA\x2A\x01;UTF-8;IBM437;CP437\xFF\xF0";
const std::string Probe = "\x1b[6n\xc3\xa9\x1b[6n";
const std::string WontEnviron = "\xFF\xFC\x27";
// WILL TERMINAL-TYPE, WONT NAWS, DONT CHARSET.
const std::string OnlyTheType = "\xFF\xFB\x18\xFF\xFC\x1F\xFF\xFE\x2A";

std::string TypeIs(const std::string& name) {
    return Raw("\xFF\xFA\x18\x00") + name + "\xFF\xF0";
}

// What the client sends once the bytes awaited have come (from the start of the call).
struct Reaction {
    std::string Awaited; // empty: at once
    std::string Sends;
    bool NodeOnly; // the node's question for USER, which a board's line never asks
};

struct ProfileCase {
    const char* Title;
    std::vector<Reaction> Client;
    const char* Note; // on the sysop's status line (of a raw client's, what both lines say)
    bool Answers;     // a client that answers everything at once, served at once
    bool TooSmall;    // told of its 60 x 24 window
};

const ProfileCase ProfileCases[] = {
    {"telnet, xterm",
     {{DoNewEnviron, WontEnviron, true},
      {DoorAsksType, OnlyTheType, false},
      {DoorSendsType, TypeIs("xterm-256color"), false}},
     "utf8 (auto: terminal type xterm-256color)",
     true,
     false},
    {"telnet, SyncTERM",
     {{DoNewEnviron, WontEnviron, true},
      {DoorAsksType, OnlyTheType, false},
      {DoorSendsType, TypeIs("SyncTERM"), false}},
     "cp437 (auto: terminal type SyncTERM)",
     true,
     false},
    {"telnet, ansi in a UTF-8 terminal",
     {{DoNewEnviron, WontEnviron, true},
      {DoorAsksType, OnlyTheType, false},
      {DoorSendsType, TypeIs("ansi"), false},
      {Probe, "\x1b[2;4R\x1b[2;5R", false}},
     "utf8 (auto: terminal type ansi, probe: 1 column)",
     true,
     false},
    {"telnet, CHARSET UTF-8 accepted",
     {{DoNewEnviron, WontEnviron, true},
      {DoorAsksType, "\xFF\xFB\x18\xFF\xFC\x1F\xFF\xFD\x2A", false},
      {DoorOffersCharsets, "\xFF\xFA\x2A\x02UTF-8\xFF\xF0", false}},
     "utf8 (auto: character set UTF-8)",
     true,
     false},
    {"telnet, CHARSET CP437 accepted by an xterm",
     {{DoNewEnviron, WontEnviron, true},
      {DoorAsksType, "\xFF\xFB\x18\xFF\xFC\x1F\xFF\xFD\x2A", false},
      {DoorSendsType, TypeIs("xterm"), false},
      {DoorOffersCharsets, "\xFF\xFA\x2A\x02IBM437\xFF\xF0", false}},
     "cp437 (auto: character set IBM437)",
     true,
     false},
    {"telnet refusing the terminal type, an 8-bit terminal",
     {{DoNewEnviron, WontEnviron, true},
      {DoorAsksType, "\xFF\xFC\x18\xFF\xFC\x1F\xFF\xFE\x2A", false},
      {Probe, "\x1b[2;4R\x1b[2;6R", false}},
     "cp437 (auto: no terminal type, probe: 2 columns)",
     true,
     false},
    {"telnet in a window of 60 x 24",
     {{DoNewEnviron, WontEnviron, true},
      {DoorAsksType,
       "\xFF\xFB\x18\xFF\xFB\x1F" + Raw("\xFF\xFA\x1F\x00\x3C\x00\x18\xFF\xF0") + "\xFF\xFE\x2A",
       false},
      {DoorSendsType, TypeIs("xterm"), false}},
     "utf8 (auto: terminal type xterm)",
     true,
     true},
    {"raw, a UTF-8 terminal's reports",
     {{Probe, "\x1b[5;1R\x1b[5;2R", false}},
     "probe: 1 column)",
     false,
     false},
    {"raw, an 8-bit terminal's reports, keys typed",
     {{"", "yy", false}, {Probe, "\x1b[5;1R\x1b[5;3R", false}},
     "probe: 2 columns)",
     false,
     false},
    {"raw and silent", {}, "no answer to the probe)", false, false},
};

// Runs one client against the door; the seconds from the start to the colour question.
double ServeClient(DoorProcess& door, const ProfileCase& c, bool node) {
    auto start = std::chrono::steady_clock::now();
    for (const Reaction& r : c.Client) {
        if (r.NodeOnly && !node) continue;
        if (!r.Awaited.empty() && !door.WaitRemote(r.Awaited, 5000)) {
            ADD_FAILURE() << "never came: " << Escaped(r.Awaited) << door.Describe();
            return 0;
        }
        door.SendRemote(r.Sends);
    }
    const std::string question = "Select ANSI Color? [Y/N] ";
    if (!door.WaitRemote(question, 5000)) {
        ADD_FAILURE() << "no first screen" << door.Describe();
        return 0;
    }
    double took = SecondsSince(start);
    const std::string& remote = door.RemoteOutput();
    const std::string small = "This shop needs a window of 80 x 25; yours is 60 x 24.\r\n";
    std::size_t told = remote.find(small);
    EXPECT_EQ(told != std::string::npos, c.TooSmall) << door.Describe();
    if (c.TooSmall) {
        EXPECT_EQ(remote.find(small, told + 1), std::string::npos) << "told twice";
        EXPECT_LT(told, remote.find(question));
    }
    // Whatever reached the screen before is cleared by the first screen.
    EXPECT_NE(remote.find("\x1b[2J"), std::string::npos) << door.Describe();
    EXPECT_TRUE(door.WaitLocal(c.Note)) << door.Describe();
    door.SendRemote("n");
    EXPECT_TRUE(door.WaitRemote("ENTER", 5000, remote.find(question))) << door.Describe();
    door.CloseRemote();
    EXPECT_NE(door.WaitExit(10000), -1) << door.Describe();
    return took;
}

// Generous bounds on a busy machine: the goals are 0.1 s and 1.0 s (bench/ measures them).
double FirstScreenBound(const ProfileCase& c) {
    return c.Answers ? 1.0 : 2.5;
}
} // namespace

// A telnet client through node is asked everything in one round: every question first, each
// DO and WILL it sees before the first screen sent once (the door asks nothing again).
void ExpectOneRound(const std::string& remote) {
    std::string before = remote.substr(0, remote.find("\x1b[2J"));
    EXPECT_EQ(Escaped(before.substr(0, NodeRound.size())), Escaped(NodeRound));
    std::map<std::string, int> seen;
    for (std::size_t i = 0; i + 2 < before.size(); ++i) {
        auto verb = static_cast<unsigned char>(before[i + 1]);
        if (static_cast<unsigned char>(before[i]) == 0xFF && (verb == 0xFB || verb == 0xFD))
            ++seen[before.substr(i, 3)];
    }
    EXPECT_GE(seen.size(), 4u);
    for (const auto& [ask, times] : seen)
        EXPECT_EQ(times, 1) << Escaped(ask) << " in " << Escaped(before);
}

TEST(AdminNode, EachClientGetsItsProfileAndTheFirstScreenSoon) {
    for (const ProfileCase& c : ProfileCases) {
        SCOPED_TRACE(c.Title);
        ScratchDir shop;
        CopyDemo(shop);
        shop.MakeDir("nodes");
        Node node(shop, {});
        double took = ServeClient(node.Door, c, true);
        EXPECT_LT(took, FirstScreenBound(c)) << c.Title;
        if (!c.Client.empty() && c.Client[0].NodeOnly) ExpectOneRound(node.Door.RemoteOutput());
        std::printf("node, %s: first screen after %.3f s\n", c.Title, took);
        EXPECT_EQ(Entries(shop.File("nodes")), 0);
    }
}

TEST(AdminNode, EachClientOnABoardsTelnetSocketToo) {
    for (const ProfileCase& c : ProfileCases) {
        SCOPED_TRACE(c.Title);
        ScratchDir shop;
        CopyDemo(shop);
        DoorRunOptions options;
        options.ComSocket = true;
        options.Args = {"/C:1", "/N:Pat_Doe", "/J:VENDRIX.CFG"};
        options.Env["VENDRIX_COM1"] = "fd:3,telnet,auto";
        DoorProcess door(shop, options);
        double took = ServeClient(door, c, false);
        EXPECT_LT(took, FirstScreenBound(c)) << c.Title;
        std::printf("board socket, %s: first screen after %.3f s\n", c.Title, took);
    }
}
