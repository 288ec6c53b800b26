// Callers over SSH: a real sshd on loopback, started here with its own host key and a Match
// block that forces vendrix-admin node --ssh, and the real ssh client on a pty. Skipped with
// the reason where sshd cannot start.
#include "../admin/admin_run.h"
#include "../e2e/demo_tour.h"

#include <csignal>
#include <filesystem>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace admin_test;

namespace {
constexpr const char* Sshd = "/usr/sbin/sshd";

std::string OwnUser() {
    const passwd* entry = getpwuid(geteuid());
    return entry ? entry->pw_name : "";
}

bool InGroup(const char* name) {
    const group* entry = getgrnam(name);
    if (!entry) return true; // no such group: sshd leaves the pty's group alone
    if (getegid() == entry->gr_gid) return true;
    gid_t groups[256];
    int count = getgroups(256, groups);
    for (int i = 0; i < count; ++i)
        if (groups[i] == entry->gr_gid) return true;
    return false;
}

// sshd runs ForceCommand through the user's login shell: nologin or false run nothing.
std::string OwnShell() {
    const passwd* entry = getpwuid(geteuid());
    return entry && entry->pw_shell ? entry->pw_shell : "";
}

int Entries(const std::string& dir) {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

bool WaitEmpty(const std::string& dir, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs && Entries(dir) > 0; waited += 20)
        usleep(20000);
    return Entries(dir) == 0;
}

// The processes whose command line names text (the scratch directory: the call's).
int ProcessesNaming(const std::string& text) {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmdline = ReadWhole(entry.path().string() + "/cmdline");
        std::string stat = ReadWhole(entry.path().string() + "/stat");
        std::size_t paren = stat.rfind(')');
        bool zombie = paren != std::string::npos && stat.compare(paren + 1, 3, " Z ") == 0;
        if (!zombie && cmdline.find(text) != std::string::npos) ++n;
    }
    return n;
}

// The demo shop behind a private sshd; the shop's user is the test's own.
class SshShop {
  public:
    SshShop() {
        if (access(Sshd, X_OK) != 0) {
            Skip = std::string(Sshd) + " is not installed (openssh-server)";
            return;
        }
        if (InstalledProgram({"ssh"}).empty() || InstalledProgram({"ssh-keygen"}).empty()) {
            Skip = "ssh or ssh-keygen is not installed (openssh-client)";
            return;
        }
        std::string shell = OwnShell();
        if (shell.empty() || access(shell.c_str(), X_OK) != 0 ||
            shell.find("nologin") != std::string::npos ||
            shell.find("false") != std::string::npos) {
            Skip = "the test user's login shell (" + shell + ") cannot run sshd's ForceCommand";
            return;
        }
        if (geteuid() != 0 && !InGroup("tty")) {
            Skip = "an sshd not run as root cannot give the session's pty to group tty "
                   "(the test user is not in it), so it ends every session with a terminal";
            return;
        }
        // sshd run by root wants the directory its package makes at boot.
        if (geteuid() == 0 && access("/run/sshd", F_OK) != 0 && mkdir("/run/sshd", 0755) != 0) {
            Skip = "sshd as root needs /run/sshd, which cannot be made";
            return;
        }
        demo_tour::CopyDemo(Dir);
        Dir.MakeDir("nodes");
        for (const char* key : {"host_key", "client_key"})
            if (std::system(("ssh-keygen -q -t ed25519 -N '' -f " + Dir.File(key)).c_str()) != 0) {
                Skip = "ssh-keygen could not make a key";
                return;
            }
        Dir.Write("authorized_keys", Dir.Read("client_key.pub"), 0600);
        Port = FreeLoopbackPort();
        std::string node = std::string(VENDRIX_ADMIN_PATH) + " node --ssh --nodes " +
                           Dir.File("nodes") + " " + Dir.File("VENDRIX.CFG");
        Dir.Write("sshd_config", "Port " + std::to_string(Port) +
                                     "\n"
                                     "ListenAddress 127.0.0.1\n"
                                     "HostKey " +
                                     Dir.File("host_key") +
                                     "\n"
                                     "PidFile none\n"
                                     "AuthorizedKeysFile " +
                                     Dir.File("authorized_keys") +
                                     "\n"
                                     "StrictModes no\n"
                                     "UsePAM no\n"
                                     "PasswordAuthentication no\n"
                                     "KbdInteractiveAuthentication no\n"
                                     "PermitRootLogin prohibit-password\n"
                                     "Match User " +
                                     OwnUser() + "\n" + ShopMatchBlock(node));
        DoorRunOptions server;
        server.Program = Sshd;
        server.Args = {"-D", "-e", "-f", Dir.File("sshd_config")};
        Server = std::make_unique<DoorProcess>(Dir, server);
        if (!LoopbackListening(Port)) Skip = "sshd did not start: " + Server->LocalOutput();
    }

    // The block of examples/sshd_config.d/vendrix.conf, with this test's ForceCommand.
    static std::string ShopMatchBlock(const std::string& forceCommand) {
        std::string example =
            ReadWhole(std::string(VENDRIX_SOURCE_DIR) + "/examples/sshd_config.d/vendrix.conf");
        std::string block;
        std::size_t match = example.find("\nMatch User ");
        std::istringstream lines(example.substr(example.find('\n', match + 1) + 1));
        for (std::string line; std::getline(lines, line);) {
            std::size_t first = line.find_first_not_of(" \t");
            if (first == std::string::npos || line[first] == '#') continue;
            if (line.compare(first, 12, "ForceCommand") == 0)
                line = "    ForceCommand " + forceCommand;
            block += line + "\n";
        }
        return block;
    }

    // The ssh client on a pty of 80 x 25 (or the size given) reaching the shop.
    std::unique_ptr<DoorProcess> Client(const std::map<std::string, std::string>& env,
                                        const std::vector<std::string>& options,
                                        const std::string& window = "") {
        std::string command = "ssh -F /dev/null -o StrictHostKeyChecking=no -o "
                              "UserKnownHostsFile=/dev/null -o BatchMode=yes "
                              "-o SendEnv=LANG -o SendEnv=LC_ALL -i " +
                              Dir.File("client_key") + " -p " + std::to_string(Port);
        for (const std::string& option : options)
            command += " " + option;
        DoorRunOptions client;
        client.Program = "sh";
        client.Args = {"-c", (window.empty() ? "" : "stty " + window + "; ") + "exec " + command};
        client.Env = env;
        client.Env["PATH"] = "/usr/bin:/bin";
        client.Env["HOME"] = Dir.Path();
        client.ConsoleUtf8 = true;
        return std::make_unique<DoorProcess>(Dir, client);
    }
    std::string Target() const { return OwnUser() + "@127.0.0.1"; }

    ScratchDir Dir;
    int Port = 0;
    std::unique_ptr<DoorProcess> Server;
    std::string Skip;
};

// The caller's side of a client on the console pty: waits for a prompt after what was seen,
// then types.
struct SshCaller {
    DoorProcess& Client;
    std::size_t Seen = 0;
    bool At(const std::string& prompt, const std::string& keys, int timeoutMs = 8000) {
        if (!Client.WaitLocal(prompt, timeoutMs, Seen)) return false;
        Seen = Client.LocalOutput().find(prompt, Seen) + prompt.size();
        Client.TypeLocal(keys);
        return true;
    }
};

const std::map<std::string, std::string> Xterm = {{"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}};
} // namespace

// A whole order from a UTF-8 terminal: the intro's boxes as UTF-8, the caller's name from
// the variable the client sent, the order in the shop's file, and the node gone after.
TEST(NodeSsh, WholeOrderOnUtf8Terminal) {
    SshShop shop;
    if (!shop.Skip.empty()) GTEST_SKIP() << shop.Skip;
    auto client = shop.Client(Xterm, {"-tt", "-o", "SetEnv=VENDRIX_CALLER=Pat", shop.Target()});
    SshCaller caller{*client};
    ASSERT_TRUE(caller.At("Select ANSI Color? [Y/N] ", "y"))
        << client->Describe() << shop.Server->LocalOutput();
    ASSERT_TRUE(caller.At("ENTER", "")) << client->Describe();
    std::string intro = client->LocalScreen();
    EXPECT_TRUE(intro.find("\u2550") != std::string::npos ||
                intro.find("\u2500") != std::string::npos ||
                intro.find("\u2588") != std::string::npos)
        << "the intro's boxes as the terminal shows them:\n"
        << intro;
    EXPECT_EQ(client->LocalOutput().find("\xC9"), std::string::npos)
        << "no raw code page 437 on a UTF-8 line";
    const std::vector<demo_tour::TourStep> order = demo_tour::Joined({
        {{"", "\r"}, {" SELECT: ", "a"}},
        demo_tour::OrderTwoModems,
        {{"]: ", "q"}, {" SELECT: ", "q"}},
    });
    for (const demo_tour::TourStep& step : order)
        ASSERT_TRUE(caller.At(step.Prompt, step.Keys)) << step.Prompt << client->Describe();
    EXPECT_EQ(client->WaitExit(), 0) << client->Describe();
    std::string entry = shop.Dir.Read("PARTS.ord");
    EXPECT_NE(entry.find("BBS Users Name .... : Pat\r\n"), std::string::npos) << Escaped(entry);
    EXPECT_NE(entry.find("TOTAL PRICE:     276.90\r\n"), std::string::npos) << Escaped(entry);
    EXPECT_TRUE(WaitEmpty(shop.Dir.File("nodes"), 3000)) << "the node directory goes";
}

// A name sent by a stranger's client with control codes in it: they never reach the order file
// (nor any screen); the printable rest is the name.
TEST(NodeSsh, ControlCodesInTheCallersNameAreDropped) {
    SshShop shop;
    if (!shop.Skip.empty()) GTEST_SKIP() << shop.Skip;
    auto client =
        shop.Client(Xterm, {"-tt", "-o", "SetEnv=VENDRIX_CALLER=Eve\x1b[2J\x07x", shop.Target()});
    SshCaller caller{*client};
    const std::vector<demo_tour::TourStep> order = demo_tour::Joined({
        {{"Select ANSI Color? [Y/N] ", "n"}, {"ENTER", "\r"}, {" SELECT: ", "a"}},
        demo_tour::OrderTwoModems,
        {{"]: ", "q"}, {" SELECT: ", "q"}},
    });
    for (const demo_tour::TourStep& step : order)
        ASSERT_TRUE(caller.At(step.Prompt, step.Keys)) << step.Prompt << client->Describe();
    EXPECT_EQ(client->WaitExit(), 0) << client->Describe();
    std::string entry = shop.Dir.Read("PARTS.ord");
    EXPECT_NE(entry.find("BBS Users Name .... : Eve[2Jx\r\n"), std::string::npos) << Escaped(entry);
    EXPECT_EQ(entry.find('\x1b'), std::string::npos) << Escaped(entry);
    EXPECT_EQ(entry.find('\x07'), std::string::npos) << Escaped(entry);
}

// The client killed mid-call: sshd hangs up the session, the door and node end, the node's
// directory goes, and no process of the call is left.
TEST(NodeSsh, ClientKilledMidCall) {
    SshShop shop;
    if (!shop.Skip.empty()) GTEST_SKIP() << shop.Skip;
    auto client = shop.Client(Xterm, {"-tt", shop.Target()});
    SshCaller caller{*client};
    ASSERT_TRUE(caller.At("Select ANSI Color? [Y/N] ", "n")) << client->Describe();
    ASSERT_TRUE(caller.At("ENTER", "\r")) << client->Describe();
    ASSERT_TRUE(caller.At(" SELECT: ", "a")) << client->Describe();
    ASSERT_TRUE(caller.At("]: ", "!")) << client->Describe();
    ASSERT_TRUE(caller.At("]: ", "")) << client->Describe();
    ASSERT_EQ(Entries(shop.Dir.File("nodes")), 1);
    kill(client->Pid(), SIGKILL);
    client->WaitExit();
    // Well within a second on an idle machine; the margin is for a loaded one.
    EXPECT_TRUE(WaitEmpty(shop.Dir.File("nodes"), 3000)) << "the node directory goes";
    for (int waited = 0; waited < 3000 && ProcessesNaming(shop.Dir.File("nodes")) > 0; waited += 20)
        usleep(20000);
    EXPECT_EQ(ProcessesNaming(shop.Dir.File("nodes")), 0) << "no process of the call is left";
    EXPECT_FALSE(shop.Dir.Exists("PARTS.ord")) << "an order not placed is not written";
}

// Nothing but the shop through the session: a command asked for runs the shop, and a
// forwarded port is refused.
TEST(NodeSsh, OnlyTheShop) {
    SshShop shop;
    if (!shop.Skip.empty()) GTEST_SKIP() << shop.Skip;
    {
        auto client =
            shop.Client(Xterm, {"-tt", shop.Target(), "/bin/sh", "-c", "'echo $((6*7))-shell'"});
        SshCaller caller{*client};
        EXPECT_TRUE(caller.At("Select ANSI Color? [Y/N] ", "")) << client->Describe();
        EXPECT_EQ(client->LocalOutput().find("42-shell"), std::string::npos);
        kill(client->Pid(), SIGKILL);
        client->WaitExit();
    }
    {
        int local = FreeLoopbackPort();
        auto client = shop.Client(
            Xterm, {"-N", "-L", std::to_string(local) + ":127.0.0.1:" + std::to_string(shop.Port),
                    shop.Target()});
        ASSERT_TRUE(LoopbackListening(local)) << client->Describe();
        // A connection through the forwarded port: the server refuses its channel.
        std::system(
            ("socat -T1 - TCP:127.0.0.1:" + std::to_string(local) + " </dev/null >/dev/null 2>&1")
                .c_str());
        EXPECT_TRUE(client->WaitLocal("administratively prohibited", 5000)) << client->Describe();
        kill(client->Pid(), SIGKILL);
        client->WaitExit();
    }
    EXPECT_TRUE(WaitEmpty(shop.Dir.File("nodes"), 3000));
}

// A terminal named only "ansi": the probe decides, and an 8-bit answer (the probe's
// character two columns wide) gives code page 437 as it is.
TEST(NodeSsh, AnsiTerminalAnsweringAs8Bit) {
    SshShop shop;
    if (!shop.Skip.empty()) GTEST_SKIP() << shop.Skip;
    auto client = shop.Client({{"TERM", "ansi"}}, {"-tt", shop.Target()});
    SshCaller caller{*client};
    ASSERT_TRUE(caller.At("\x1b[6n", "\x1b[1;1R")) << client->Describe();
    ASSERT_TRUE(caller.At("\x1b[6n", "\x1b[1;3R")) << client->Describe();
    ASSERT_TRUE(caller.At("Select ANSI Color? [Y/N] ", "y")) << client->Describe();
    ASSERT_TRUE(caller.At("ENTER", "")) << client->Describe();
    std::string bytes = client->LocalOutput().substr(caller.Seen);
    std::string all = client->LocalOutput();
    bool raw437 = false;
    for (unsigned char c : all)
        if (c >= 0xB0 && c <= 0xDF) raw437 = true;
    EXPECT_TRUE(raw437) << "the intro's box bytes as they are: " << Escaped(all);
    EXPECT_EQ(all.find("\xE2\x95"), std::string::npos) << "no UTF-8 boxes";
    kill(client->Pid(), SIGKILL);
    client->WaitExit();
    EXPECT_TRUE(WaitEmpty(shop.Dir.File("nodes"), 3000));
}

// A window narrower than the shop's screens is told so before the first screen.
TEST(NodeSsh, SmallWindowTold) {
    SshShop shop;
    if (!shop.Skip.empty()) GTEST_SKIP() << shop.Skip;
    auto client = shop.Client(Xterm, {"-tt", shop.Target()}, "cols 60 rows 24");
    SshCaller caller{*client};
    EXPECT_TRUE(caller.At("This shop needs a window of 80 x 25; yours is 60 x 24.", ""))
        << client->Describe();
    EXPECT_TRUE(caller.At("Select ANSI Color? [Y/N] ", "")) << client->Describe();
    kill(client->Pid(), SIGKILL);
    client->WaitExit();
}

// The SSH line is decided from the session: a line given as well is refused, not ignored.
TEST(NodeSsh, LineOptionRefusedBeside) {
    ScratchDir dir;
    demo_tour::CopyDemo(dir);
    AdminResult r =
        RunAdmin(dir.Path(), {"node", "--ssh", "--line", "stdio,cp437", dir.File("VENDRIX.CFG")});
    EXPECT_EQ(r.Exit, 2);
    EXPECT_EQ(r.Err, "vendrix-admin: --ssh decides the line itself: give --ssh or --line\n"
                     "Usage: vendrix-admin node [--minutes N] [--nodes DIR] [--line SETTING | "
                     "--ssh] CONFIG\n");
}
