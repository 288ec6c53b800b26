// The set-ups of docs/boards.md run as written: the raw telnet listener's script and socat
// command line, taken from the page itself, serve real telnet clients on a loopback port.
#include "door_harness.h"

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
std::string SourceFile(const std::string& name) {
    std::ifstream in(std::string(VENDRIX_SOURCE_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The indented code blocks of a Markdown page, each without its indentation.
std::vector<std::string> CodeBlocks(const std::string& page) {
    std::vector<std::string> blocks;
    std::istringstream lines(page);
    std::string line, block, blanks;
    bool previousBlank = true;
    while (std::getline(lines, line)) {
        bool indented = line.rfind("    ", 0) == 0;
        if (indented && (!block.empty() || previousBlank)) {
            block += blanks + line.substr(4) + "\n";
            blanks.clear();
        } else if (line.empty() && !block.empty()) {
            blanks += "\n";
        } else if (!block.empty()) {
            blocks.push_back(block);
            block.clear();
            blanks.clear();
        }
        previousBlank = line.empty();
    }
    if (!block.empty()) blocks.push_back(block);
    return blocks;
}

std::string BlockStartingWith(const std::vector<std::string>& blocks, const std::string& start) {
    for (const std::string& b : blocks)
        if (b.rfind(start, 0) == 0) return b;
    return "";
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::string Directory(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}
} // namespace

TEST(BoardsRecipes, RawTelnetListenerServesEachTelnetCallerInANodeOfItsOwn) {
    if (!!InstalledProgram({"socat"}).empty())
        GTEST_SKIP() << "socat is not installed (make setup installs it)";
    if (!!InstalledProgram({"telnet"}).empty())
        GTEST_SKIP() << "telnet is not installed (make setup installs it)";
    std::vector<std::string> blocks = CodeBlocks(SourceFile("docs/boards.md"));
    std::string listen = BlockStartingWith(blocks, "socat TCP-LISTEN:2323,");
    ASSERT_FALSE(listen.empty()) << "docs/boards.md has the socat command line";

    // The page's /srv/vendrix is the scratch directory, holding the demo shop as it comes
    // (database paths relative to the configuration file); its port a free one on loopback.
    ScratchDir dir;
    int port = FreeLoopbackPort();
    listen = Replaced(Replaced(listen, "/srv/vendrix", dir.Path()), "TCP-LISTEN:2323,",
                      "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,");
    for (const char* name : {"VENDRIX.CFG", "PARTS.DBF", "PARTS.CTL", "BOOKS.DBF", "BOOKS.CTL",
                             "MERCH.DBF", "Intro.ASC"})
        dir.Write(name, SourceFile(std::string("demo/") + name));
    dir.MakeDir("tmp");

    DoorRunOptions listener;
    listener.Program = "sh";
    listener.Args = {"-c", "exec " + listen};
    listener.Env = {{"PATH", Directory(VendrixBinary()) + ":/usr/bin:/bin"},
                    {"TMPDIR", dir.File("tmp")}};
    DoorProcess socat(dir, listener);
    ASSERT_TRUE(LoopbackListening(port, 5000)) << socat.Describe();

    // Two callers at once, each with Debian's telnet client on a terminal of its own.
    DoorRunOptions client;
    client.Program = "telnet";
    client.Args = {"127.0.0.1", std::to_string(port)};
    DoorProcess first(dir, client);
    DoorProcess second(dir, client);
    for (DoorProcess* caller : {&first, &second}) {
        ASSERT_TRUE(caller->WaitLocal("Select ANSI Color? [Y/N] ")) << caller->Describe();
        caller->TypeLocal(caller == &first ? "y" : "n");
        ASSERT_TRUE(caller->WaitLocal("Welcome to the Demo Board shopping mall!"))
            << caller->Describe();
        ASSERT_TRUE(caller->WaitLocal("ENTER")) << caller->Describe();
        caller->TypeLocal("\r");
        ASSERT_TRUE(caller->WaitLocal(" SELECT: ")) << caller->Describe();
        EXPECT_NE(caller->LocalOutput().find("Computer Parts And Modems"), std::string::npos)
            << caller->Describe();
    }
    EXPECT_NE(first.LocalOutput().find("Yes"), std::string::npos) << first.Describe();
    EXPECT_NE(second.LocalOutput().find("No"), std::string::npos) << second.Describe();

    // One node directory per connection while the calls last, none after.
    auto nodes = [&] {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.File("tmp")))
            n += entry.path().filename().string().rfind("vendrix-node-", 0) == 0;
        return n;
    };
    EXPECT_EQ(nodes(), 2);
    for (DoorProcess* caller : {&first, &second}) {
        caller->TypeLocal("q");
        ASSERT_TRUE(caller->WaitLocal("Returning To The BBS...")) << caller->Describe();
        ASSERT_TRUE(caller->WaitLocal("Connection closed by foreign host.")) << caller->Describe();
        EXPECT_NE(caller->WaitExit(), -1) << caller->Describe();
    }
    for (int tries = 0; tries < 100 && nodes() > 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(nodes(), 0) << "each node directory goes with its call";
    EXPECT_FALSE(dir.Exists("Shopper.Dat")) << "the callers' files stay in their nodes";
}
