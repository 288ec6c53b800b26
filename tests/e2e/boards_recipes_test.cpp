// The set-ups of docs/boards.md run as written: the raw telnet listener's script and socat
// command line, taken from the page itself, serve real telnet clients on a loopback port.
// And the README's serial caller on one machine, its commands in the README's order.
#include "door_harness.h"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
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

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The caller's terminal program where picocom is not installed: it opens the line as picocom
// does (raw, 19200 baud, its waiting input emptied) and keeps what arrives.
class LineReader {
  public:
    explicit LineReader(const std::string& path) {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) return;
        termios t;
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        cfsetspeed(&t, B19200);
        tcsetattr(fd_, TCSANOW, &t);
        tcflush(fd_, TCIOFLUSH);
    }
    ~LineReader() {
        if (fd_ >= 0) close(fd_);
    }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    bool Open() const { return fd_ >= 0; }
    void Type(const std::string& keys) {
        if (write(fd_, keys.data(), keys.size()) < 0) return;
    }
    bool WaitFor(const std::string& text, int timeoutMs = 5000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (seen_.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) return false;
            seen_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    const std::string& Seen() const { return seen_; }

  private:
    int fd_ = -1;
    std::string seen_;
};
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

// The README's serial caller: socat's pty pair, the terminal program on the caller's end, then
// the door on the other, each command line as the README gives it, in its order. The caller
// sees the first screen, answers it and quits.
TEST(ReadmeRecipes, SerialCallerOnAPtyPairSeesTheFirstScreen) {
    if (InstalledProgram({"socat"}).empty())
        GTEST_SKIP() << "socat is not installed (make setup installs it)";
    std::string recipe =
        BlockStartingWith(CodeBlocks(SourceFile("README.md")), "mkdir -p /tmp/shop");
    ASSERT_FALSE(recipe.empty()) << "README.md has the serial recipe";
    ScratchDir dir;
    recipe = Replaced(recipe, "/tmp/shop", dir.Path());
    std::vector<std::string> lines;
    std::istringstream in(recipe);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u) << recipe;
    ASSERT_EQ(lines[1].rfind("socat ", 0), 0u) << recipe;
    ASSERT_EQ(lines[2].rfind("picocom ", 0), 0u) << "the terminal program before the door";
    ASSERT_NE(lines[3].find(" vendrix "), std::string::npos) << recipe;
    const std::string path = Directory(VendrixBinary()) + ":/usr/bin:/bin";

    // The copy of the demo, from the top of the source tree.
    DoorRunOptions copy;
    copy.Program = "sh";
    copy.Args = {"-c", "cd '" + std::string(VENDRIX_SOURCE_DIR) + "' && " + lines[0]};
    DoorProcess copying(dir, copy);
    ASSERT_EQ(copying.WaitExit(), 0) << copying.Describe();
    ASSERT_TRUE(dir.Exists("VENDRIX.CFG")) << copying.Describe();

    DoorRunOptions pair;
    pair.Program = "sh";
    pair.Args = {"-c", "exec " + lines[1]};
    DoorProcess socat(dir, pair);
    for (int tries = 0; tries < 250 && !(Exists(dir.File("com1")) && Exists(dir.File("caller")));
         ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(Exists(dir.File("com1")) && Exists(dir.File("caller"))) << socat.Describe();

    // picocom itself where it is installed, on a terminal of its own; else a reader that opens
    // the line as it does.
    std::unique_ptr<DoorProcess> picocom;
    std::unique_ptr<LineReader> reader;
    if (!InstalledProgram({"picocom"}).empty()) {
        DoorRunOptions terminal;
        terminal.Program = "sh";
        terminal.Args = {"-c", "exec " + lines[2]};
        terminal.Env = {{"PATH", path}};
        picocom = std::make_unique<DoorProcess>(dir, terminal);
        ASSERT_TRUE(picocom->WaitLocal("Terminal ready")) << picocom->Describe();
    } else {
        reader = std::make_unique<LineReader>(dir.File("caller"));
        ASSERT_TRUE(reader->Open()) << "the caller's end of the pty pair opens";
    }
    auto callerSees = [&](const std::string& text) {
        return picocom ? picocom->WaitLocal(text) : reader->WaitFor(text);
    };
    auto callerTypes = [&](const std::string& keys) {
        if (picocom)
            picocom->TypeLocal(keys);
        else
            reader->Type(keys);
    };
    auto callerScreen = [&] { return picocom ? picocom->Describe() : reader->Seen(); };

    DoorRunOptions start;
    start.Program = "sh";
    start.Args = {"-c", lines[3]};
    start.Env = {{"PATH", path}};
    DoorProcess door(dir, start);
    ASSERT_TRUE(callerSees("Select ANSI Color? [Y/N] ")) << callerScreen() << door.Describe();
    callerTypes("n");
    ASSERT_TRUE(callerSees("ENTER")) << callerScreen() << door.Describe();
    callerTypes("\r");
    ASSERT_TRUE(callerSees(" SELECT: ")) << callerScreen() << door.Describe();
    callerTypes("q");
    ASSERT_TRUE(callerSees("Returning To The BBS...")) << callerScreen() << door.Describe();
    EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
}
