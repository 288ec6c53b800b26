// The web server as a stranger on the internet meets it: WebSockets from other origins and
// paths, the headers of every response, calls held by one address, a flooding caller, a
// server killed outright. The real vendrix-admin web and websocketd, a plain client over TCP.
#include "door_harness.h"
#include "web_client.h"
#include "web_shop.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const FirstPrompt = "Select ANSI Color? [Y/N] ";

#define SKIP_WITHOUT_WEBSOCKETD()                                                                  \
    do {                                                                                           \
        if (InstalledProgram({"websocketd"}).empty())                                              \
            GTEST_SKIP() << "websocketd is not installed";                                         \
    } while (0)

std::string Own(const WebShop& shop) {
    return "http://127.0.0.1:" + std::to_string(shop.Port());
}

// CPU time (user and system) of a process and of every process under it, in clock ticks.
long long TicksOfTree(pid_t root) {
    long long ticks = 0;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        bool under = pid == root;
        for (pid_t up = ParentOf(pid); !under && up > 1; up = ParentOf(up))
            under = up == root;
        if (!under) continue;
        std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 13 && fields >> field; ++i) {
        }
        long long user = 0, system = 0;
        fields >> user >> system;
        ticks += user + system;
    }
    if (proc) closedir(proc);
    return ticks;
}

// The server directories under dir.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.path().filename().string().rfind("vendrix-web-", 0) == 0)
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Only the page's own origin opens a call, on the page's path; every other WebSocket is refused
// with 403 before any door starts, or hears that there is no shop there.
TEST(WebServer, OnlyThePagesOwnOriginOpensACallOnThePagesPath) {
    SKIP_WITHOUT_WEBSOCKETD();
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        std::string Origin; // "OWN": the page's own; "" sends none
        std::string Path;
        std::string Status; // the status line's code
        std::string Heard;  // what the caller hears first, on an upgrade
    };
    const Case cases[] = {
        {"own origin", {}, "OWN", "/", "101", FirstPrompt},
        {"own origin, a query", {}, "OWN", "/?from=menu", "101", FirstPrompt},
        {"foreign origin", {}, "http://evil.example", "/", "403", ""},
        {"null origin", {}, "null", "/", "403", ""},
        {"no origin", {}, "", "/", "403", ""},
        {"own host, other port", {}, "http://127.0.0.1:1", "/", "403", ""},
        {"other path", {}, "OWN", "/anything", "101", "There is no shop here."},
        {"nested path", {}, "OWN", "/xterm/", "101", "There is no shop here."},
        {"the proxy's name",
         {"--origin", "shop.example"},
         "https://shop.example",
         "/",
         "101",
         FirstPrompt},
        {"not the proxy's name",
         {"--origin", "shop.example"},
         "https://evil.example",
         "/",
         "403",
         ""},
        {"own origin, not listed", {"--origin", "shop.example"}, "OWN", "/", "403", ""},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        WebShop shop(dir, c.Args);
        ASSERT_TRUE(shop.Ready()) << shop.Describe();
        WebSocketClient client(shop.Port(), c.Origin == "OWN" ? Own(shop) : c.Origin, c.Path);
        EXPECT_NE(client.Status().find(" " + c.Status + " "), std::string::npos)
            << c.Name << ": " << client.Status();
        if (!c.Heard.empty()) {
            EXPECT_TRUE(client.WaitFor(c.Heard)) << c.Name << ": " << Escaped(client.Received());
        }
        if (c.Heard != FirstPrompt) {
            client.Pump(500);
            EXPECT_EQ(DoorsUnder(shop.Pid()).size(), 0u) << c.Name;
        }
    }
}

// Every response, the page's files, a missing one, a directory and the upgrade, carries the
// headers that keep other sites from framing or sniffing the shop; no directory is listed.
TEST(WebServer, EveryResponseCarriesTheSecurityHeadersAndNoDirectoryIsListed) {
    SKIP_WITHOUT_WEBSOCKETD();
    ScratchDir dir;
    WebShop shop(dir);
    ASSERT_TRUE(shop.Ready()) << shop.Describe();
    struct Case {
        std::string Path, Status, Absent; // Absent: what the body must not hold
    };
    const Case cases[] = {
        {"/", "200", ""},
        {"/vendrix-web.js", "200", ""},
        {"/xterm/xterm.js", "200", ""},
        {"/xterm/", "200", "xterm.js"},
        {"/xterm", "301", ""},
        {"/missing.html", "404", ""},
    };
    const std::pair<std::string, std::string> headers[] = {
        {"Content-Security-Policy", "default-src 'self';"},
        {"Content-Security-Policy", "frame-ancestors 'self'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "SAMEORIGIN"},
    };
    for (const Case& c : cases) {
        std::string response = HttpGet(shop.Port(), c.Path);
        EXPECT_NE(StatusLine(response).find(" " + c.Status + " "), std::string::npos)
            << c.Path << ": " << StatusLine(response);
        for (const auto& [name, value] : headers)
            EXPECT_NE(HeaderOf(response, name).find(value), std::string::npos)
                << c.Path << " " << name << ":\n"
                << response.substr(0, response.find("\r\n\r\n"));
        std::string body = response.substr(response.find("\r\n\r\n") + 4);
        if (!c.Absent.empty()) {
            EXPECT_EQ(body.find(c.Absent), std::string::npos) << c.Path << " lists:\n" << body;
        }
    }
    WebSocketClient call(shop.Port(), Own(shop));
    ASSERT_TRUE(call.Upgraded()) << call.Status();
    // The upgrade's own headers are read back from a second, raw request.
    std::string upgrade = HttpExchange(
        shop.Port(),
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(shop.Port()) +
            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nOrigin: " + Own(shop) +
            "\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
        1500);
    EXPECT_NE(StatusLine(upgrade).find(" 101 "), std::string::npos) << StatusLine(upgrade);
    for (const auto& [name, value] : headers)
        EXPECT_NE(HeaderOf(upgrade, name).find(value), std::string::npos) << "upgrade " << name;
}

// Calls by address: the third call from one address hears the busy message while callers from
// other addresses are served; the address behind a proxy is the last of X-Forwarded-For, and
// only when the peer is a proxy named with --proxy; IPv6 addresses count by their /64.
TEST(WebServer, TheThirdCallFromOneAddressHearsTheShopIsBusy) {
    SKIP_WITHOUT_WEBSOCKETD();
    auto busy = [](int held) {
        return "\r\nThe shop is busy: your address holds " + std::to_string(held) +
               " of its lines already. Please call again later.\r\n";
    };
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        std::vector<std::string> Forwarded; // each call's X-Forwarded-For ("" for none)
        std::vector<bool> Served;
        int Limit = 2;
    };
    const Case cases[] = {
        {"one address", {}, {"", "", "", ""}, {true, true, false, false}},
        {"forwarded, but no proxy named",
         {},
         {"10.0.0.1", "10.0.0.2", "10.0.0.3"},
         {true, true, false}},
        {"behind the proxy",
         {"--proxy", "127.0.0.1"},
         {"10.0.0.1", "10.0.0.1", "10.0.0.1", "10.0.0.2", "", ""},
         {true, true, false, true, true, true}},
        {"a caller's own forwarded addresses",
         {"--proxy", "127.0.0.1"},
         {"1.1.1.1, 10.0.0.9", "2.2.2.2, 10.0.0.9", "3.3.3.3,10.0.0.9", "10.0.0.9, 4.4.4.4"},
         {true, true, false, true}},
        {"one IPv6 network",
         {"--proxy", "127.0.0.1"},
         {"2001:db8::1", "2001:DB8:0:0:ffff::2", "2001:db8::3", "2001:db8:0:1::1"},
         {true, true, false, true}},
        {"IPv4 as IPv6 gives it",
         {"--proxy", "127.0.0.1"},
         {"192.0.2.7", "::ffff:192.0.2.7", "192.0.2.7"},
         {true, true, false}},
        {"a limit of one", {"--per-address", "1"}, {"", ""}, {true, false}, 1},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        WebShop shop(dir, c.Args);
        ASSERT_TRUE(shop.Ready()) << shop.Describe();
        std::vector<std::unique_ptr<WebSocketClient>> calls;
        for (std::size_t i = 0; i < c.Forwarded.size(); ++i) {
            std::vector<std::string> headers;
            if (!c.Forwarded[i].empty()) headers.push_back("X-Forwarded-For: " + c.Forwarded[i]);
            calls.push_back(
                std::make_unique<WebSocketClient>(shop.Port(), Own(shop), "/", headers));
            WebSocketClient& call = *calls.back();
            ASSERT_TRUE(call.Upgraded()) << c.Name << " " << i << ": " << call.Status();
            if (c.Served[i]) {
                EXPECT_TRUE(call.WaitFor(FirstPrompt))
                    << c.Name << " " << i << ": " << Escaped(call.Received());
            } else {
                EXPECT_TRUE(call.WaitFor(busy(c.Limit)))
                    << c.Name << " " << i << ": " << Escaped(call.Received());
                call.Pump(3000);
                EXPECT_TRUE(call.Closed()) << c.Name << " " << i;
            }
        }
    }
}

// A served call that ends frees its place: the next call from that address is served.
TEST(WebServer, AnAddressGetsItsPlaceBackWhenItsCallEnds) {
    SKIP_WITHOUT_WEBSOCKETD();
    ScratchDir dir;
    WebShop shop(dir);
    ASSERT_TRUE(shop.Ready()) << shop.Describe();
    auto first = std::make_unique<WebSocketClient>(shop.Port(), Own(shop));
    WebSocketClient second(shop.Port(), Own(shop));
    ASSERT_TRUE(first->WaitFor(FirstPrompt));
    ASSERT_TRUE(second.WaitFor(FirstPrompt));
    first.reset();
    // Its slot goes with the last of its processes: the door, the node and the paced input.
    ASSERT_TRUE(Eventually([&] {
        return DoorsUnder(shop.Pid()).size() == 1 &&
               ProcessesNamed("vendrix-admin", shop.Pid()).size() == 2;
    })) << shop.Describe();
    WebSocketClient third(shop.Port(), Own(shop));
    EXPECT_TRUE(third.WaitFor(FirstPrompt)) << Escaped(third.Received());
}

// A caller who floods input costs the server next to nothing: the whole server, websocketd and
// every call, uses little CPU (from /proc, with a wide margin over what it should take), and a
// second caller's keys are answered at once.
TEST(WebServer, AFloodingCallerIsPacedAndAnotherCallerIsStillServed) {
    SKIP_WITHOUT_WEBSOCKETD();
    ScratchDir dir;
    WebShop shop(dir, {"--per-address", "4"});
    ASSERT_TRUE(shop.Ready()) << shop.Describe();
    WebSocketClient flood(shop.Port(), Own(shop));
    ASSERT_TRUE(flood.WaitFor(FirstPrompt)) << Escaped(flood.Received());
    // Keys the colour question ignores, sent as fast as the connection takes them.
    std::atomic<bool> stop{false};
    std::atomic<long long> sent{0};
    std::thread sender([&] {
        const std::string chunk(16384, 'x');
        while (!stop)
            if (flood.Send(chunk, 100)) sent += static_cast<long long>(chunk.size());
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    long long ticksBefore = TicksOfTree(shop.Pid());
    auto start = std::chrono::steady_clock::now();

    WebSocketClient other(shop.Port(), Own(shop));
    ASSERT_TRUE(other.WaitFor(FirstPrompt)) << Escaped(other.Received());
    std::size_t seen = other.Received().size();
    auto typed = std::chrono::steady_clock::now();
    ASSERT_TRUE(other.Send("y"));
    EXPECT_TRUE(other.WaitFor("ENTER", 10000, seen)) << Escaped(other.Received());
    auto answered = std::chrono::steady_clock::now();

    std::this_thread::sleep_for(std::chrono::seconds(4));
    long long ticks = TicksOfTree(shop.Pid()) - ticksBefore;
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop = true;
    shutdown(flood.Fd(), SHUT_RDWR);
    sender.join();
    double cores = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
    RecordProperty("server_cores", std::to_string(cores));
    RecordProperty("bytes_sent", std::to_string(sent.load()));
    // The pace keeps it under 1% here (1.1 cores unpaced); the margin is for a loaded machine.
    EXPECT_LT(cores, 0.25) << "the server used " << cores << " of a core while " << sent.load()
                           << " bytes were sent";
    EXPECT_LT(std::chrono::duration<double>(answered - typed).count(), 2.0);
}

// Killed outright (SIGKILL), the server leaves no process behind: websocketd and the calls end,
// the port is free for a restart, and the next start removes the slot directory the killed one
// left, while look-alike directories that are not its own stay. A call's node killed outright
// takes its door with it and frees its line.
TEST(WebServer, AServerKilledOutrightLeavesNothingAndRestartsOnItsPort) {
    SKIP_WITHOUT_WEBSOCKETD();
    ScratchDir dir;
    std::string tmp = dir.File("tmp");
    std::filesystem::create_directories(tmp);
    // Look-alikes: a directory open to others, and a link to one of ours-to-be.
    std::filesystem::create_directories(tmp + "/vendrix-web-OPEN00");
    chmod((tmp + "/vendrix-web-OPEN00").c_str(), 0755);
    std::ofstream(tmp + "/vendrix-web-OPEN00/server");
    std::filesystem::create_directories(dir.File("elsewhere"));
    std::ofstream(dir.File("elsewhere/server"));
    chmod(dir.File("elsewhere").c_str(), 0700);
    std::filesystem::create_directory_symlink(dir.File("elsewhere"), tmp + "/vendrix-web-LINK00");
    std::vector<std::string> lookAlikes = Entries(tmp);

    int port = 0;
    {
        auto shop = std::make_unique<WebShop>(dir, std::vector<std::string>{},
                                              std::map<std::string, std::string>{{"TMPDIR", tmp}});
        ASSERT_TRUE(shop->Ready()) << shop->Describe();
        port = shop->Port();
        WebSocketClient call(port, Own(*shop));
        ASSERT_TRUE(call.WaitFor(FirstPrompt)) << Escaped(call.Received());
        ASSERT_EQ(Entries(tmp).size(), lookAlikes.size() + 1);
        pid_t server = shop->Pid();
        std::vector<pid_t> websocketd = ProcessesNamed("websocketd", server);
        std::set<pid_t> doors = DoorsUnder(server);
        ASSERT_EQ(websocketd.size(), 1u);
        ASSERT_EQ(doors.size(), 1u);
        kill(server, SIGKILL);
        EXPECT_TRUE(Eventually([&] {
            return kill(websocketd[0], 0) != 0 && kill(*doors.begin(), 0) != 0;
        })) << "websocketd or the door outlived the server";
        shop.reset();
    }
    EXPECT_EQ(Entries(tmp).size(), lookAlikes.size() + 1) << "the killed server's directory";

    WebShop again(dir, {}, {{"TMPDIR", tmp}}, port);
    ASSERT_TRUE(again.Ready()) << again.Describe();
    std::vector<std::string> now = Entries(tmp);
    EXPECT_EQ(now.size(), lookAlikes.size() + 1);
    for (const std::string& name : lookAlikes)
        EXPECT_NE(std::find(now.begin(), now.end(), name), now.end()) << name << " was removed";
    EXPECT_TRUE(std::filesystem::exists(dir.File("elsewhere/server")));

    WebSocketClient first(port, Own(again)), second(port, Own(again));
    ASSERT_TRUE(first.WaitFor(FirstPrompt)) << Escaped(first.Received());
    ASSERT_TRUE(second.WaitFor(FirstPrompt)) << Escaped(second.Received());
    // A call's node is its door's parent.
    std::set<pid_t> doors = DoorsUnder(again.Pid());
    ASSERT_EQ(doors.size(), 2u);
    pid_t node = ParentOf(*doors.begin());
    kill(node, SIGKILL);
    EXPECT_TRUE(Eventually([&] { return kill(*doors.begin(), 0) != 0; })) << "the door outlived";
    EXPECT_TRUE(Eventually([&] {
        return DoorsUnder(again.Pid()).size() == 1 &&
               ProcessesNamed("vendrix-admin", again.Pid()).size() == 2;
    })) << "the killed node's call stayed";
    // Its line is free: a third call from this address is served.
    WebSocketClient third(port, Own(again));
    EXPECT_TRUE(third.WaitFor(FirstPrompt)) << Escaped(third.Received());
}

// On an address other than loopback without a proxy named, the server warns once that the
// proxy of the manual is needed; with a proxy named it does not. (192.0.2.1 is an address for
// documentation, on no interface here: websocketd cannot listen on it, and the server ends.)
TEST(WebServer, WarnsOnceWhenServedBeyondLoopbackWithoutAProxy) {
    SKIP_WITHOUT_WEBSOCKETD();
    const std::string warning = "is not a loopback address";
    struct Case {
        std::vector<std::string> Args;
        int Warnings;
    };
    const Case cases[] = {
        {{"--listen", "192.0.2.1:8080"}, 1},
        {{"--listen", "192.0.2.1:8080", "--proxy", "127.0.0.1"}, 0},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        CopyDemo(dir);
        std::vector<std::string> args = {"web", dir.File("VENDRIX.CFG")};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        auto result = admin_test::RunAdmin(dir.Path(), args);
        int count = 0;
        for (std::size_t at = result.Err.find(warning); at != std::string::npos;
             at = result.Err.find(warning, at + 1))
            ++count;
        EXPECT_EQ(count, c.Warnings) << result.Err;
    }
}
