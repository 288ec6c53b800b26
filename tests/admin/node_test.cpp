// vendrix-admin node serves callers on its standard input and output as a board would: each
// in a node directory of its own that goes when the call ends, named by the telnet client's
// USER, its orders in the shop's order files.
#include "../e2e/demo_tour.h"
#include "admin_run.h"

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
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
        // Every other option the client asks for is refused, for the door to negotiate anew.
        if (c.Answer.find("\xFF\xFB\x18") != std::string::npos) {
            ASSERT_TRUE(node.Door.WaitRemote("\xFF\xFE\x18")) << node.Door.Describe();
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
    for (Node* node : {&first, &second}) {
        ASSERT_TRUE(node->At(DoNewEnviron, WillNewEnviron)) << node->Door.Describe();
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
