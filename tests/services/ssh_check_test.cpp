// vendrix-admin ssh-check: each way the SSH user's effective sshd settings open beyond the
// shop, named on one line, from the text of sshd -T (a script standing for sshd) and from
// the real sshd with the example block.
#include "../admin/admin_run.h"

#include <unistd.h>

using namespace admin_test;

namespace {
// sshd -T as it prints the example's Match block: nothing open.
const std::string Shut = "port 22\n"
                         "forcecommand vendrix-admin node --ssh /var/lib/vendrix/VENDRIX.CFG\n"
                         "passwordauthentication yes\n"
                         "permitemptypasswords yes\n"
                         "permittty yes\n"
                         "disableforwarding yes\n"
                         "allowtcpforwarding yes\n"
                         "allowstreamlocalforwarding yes\n"
                         "allowagentforwarding yes\n"
                         "x11forwarding no\n"
                         "permittunnel no\n"
                         "permituserrc no\n"
                         "acceptenv LANG\n"
                         "acceptenv LC_*\n"
                         "acceptenv VENDRIX_CALLER\n";

// Shut with the first occurrence of from replaced by to. The text in from has to be there:
// otherwise find gives npos and replace throws std::out_of_range, so a case cannot silently test
// the unchanged block. The cases below call this while the globals are being set up, which works
// because Shut stands before them in the same file.
std::string With(const std::string& from, const std::string& to) {
    std::string text = Shut;
    std::size_t at = text.find(from);
    return text.replace(at, from.size(), to);
}

// Named is compared with the joined "open: " lines as a whole, so it ends each line with a
// newline, and a case that opens several doors lists them in the report's order.
struct DoorCase {
    const char* Title;
    std::string SshdText;
    const char* Named; // the one line of stdout naming the open door; "" when none is
};

// DisableForwarding yes overrides the three forwarding settings that Shut leaves at yes, so the
// example's block opens nothing. Turning that one line to no uncovers all three at once, hence
// three lines in that case; the X11 case sets those three to no so that X11Forwarding is the one
// door left open. In the AcceptEnv case LANG shares its line with LD_*, and just LD_* may be
// named.
const DoorCase DoorCases[] = {
    {"the example's block", Shut, ""},
    {"no ForceCommand",
     With("forcecommand vendrix-admin node --ssh /var/lib/vendrix/VENDRIX.CFG\n", ""),
     "open: no ForceCommand: the user's shell and any command given to ssh are reachable\n"},
    {"ForceCommand a shell",
     With("vendrix-admin node --ssh /var/lib/vendrix/VENDRIX.CFG", "/bin/bash"),
     "open: ForceCommand /bin/bash is not vendrix-admin node --ssh alone\n"},
    {"ForceCommand the shop then a shell", With("VENDRIX.CFG\n", "VENDRIX.CFG; exec /bin/sh\n"),
     "open: ForceCommand vendrix-admin node --ssh /var/lib/vendrix/VENDRIX.CFG; exec /bin/sh is "
     "not vendrix-admin node --ssh alone\n"},
    {"forwarding not disabled", With("disableforwarding yes", "disableforwarding no"),
     "open: AllowTcpForwarding yes: ports of this machine and its network reachable through the "
     "caller's connection\n"
     "open: AllowStreamLocalForwarding yes: this machine's Unix sockets reachable\n"
     "open: AllowAgentForwarding yes: the caller's agent forwarded\n"},
    {"X11 without DisableForwarding",
     With("disableforwarding yes\nallowtcpforwarding yes\nallowstreamlocalforwarding yes\n"
          "allowagentforwarding yes\nx11forwarding no",
          "disableforwarding no\nallowtcpforwarding no\nallowstreamlocalforwarding no\n"
          "allowagentforwarding no\nx11forwarding yes"),
     "open: X11Forwarding yes: X11 programs' displays forwarded\n"},
    {"a tunnel", With("permittunnel no", "permittunnel point-to-point"),
     "open: PermitTunnel point-to-point: network tunnels to this machine\n"},
    {"the user's rc", With("permituserrc no", "permituserrc yes"),
     "open: PermitUserRC yes: the user's ~/.ssh/rc runs before the shop\n"},
    {"no terminal", With("permittty yes", "permittty no"),
     "open: PermitTTY no: callers get no terminal\n"},
    {"a variable beyond the locale and the name", With("acceptenv LANG\n", "acceptenv LANG LD_*\n"),
     "open: AcceptEnv LD_*: the caller sets variables beyond LANG, LC_* and VENDRIX_CALLER\n"},
};

// A newline follows the last line too, and an empty list gives an empty text, which is what Named
// holds when nothing is open.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// A script that prints text as sshd -T would, and keeps its arguments.
std::string FakeSshd(const ScratchDir& dir, const std::string& text, int code = 0) {
    // The text goes through a file and cat, so the shell does not interpret it. The script finds
    // its files beside itself through $0 and does not depend on the directory it is run in. A
    // second call with the same dir replaces both the text and the exit code.
    dir.Write("sshd.out", text);
    dir.Write("sshd",
              "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/sshd.args\"\ncat \"$(dirname "
              "\"$0\")/sshd.out\"\nexit " +
                  std::to_string(code) + "\n",
              0755);
    return dir.File("sshd");
}
} // namespace

TEST(SshCheck, NamesEachOpenDoor) {
    for (const DoorCase& c : DoorCases) {
        SCOPED_TRACE(c.Title);
        // A new directory per case, so that the sshd.args read below cannot be left over from the
        // case before.
        ScratchDir dir;
        AdminResult r =
            RunAdmin(dir.Path(), {"ssh-check", "--sshd", FakeSshd(dir, c.SshdText), "shop"});
        std::string named = Lines(LinesStarting(r.Out, "open: "));
        EXPECT_EQ(named, c.Named) << r.Out << r.Err;
        EXPECT_EQ(r.Exit, std::string(c.Named).empty() ? 0 : 1) << r.Out << r.Err;
        // sshd applies Match blocks in -T for the connection that -C describes; without the user
        // there, the settings printed would be those outside the block.
        EXPECT_EQ(dir.Read("sshd.args"), "-T -C user=shop,host=localhost,addr=127.0.0.1\n");
    }
}

TEST(SshCheck, LoginAndRefusals) {
    ScratchDir dir;
    AdminResult r = RunAdmin(dir.Path(), {"ssh-check", "--sshd", FakeSshd(dir, Shut), "shop"});
    EXPECT_NE(r.Out.find("login: callers log in with the user's empty password"), std::string::npos)
        << r.Out;
    // How callers log in is reported but counts as no open door: with empty passwords refused the
    // exit code is still 0.
    r = RunAdmin(dir.Path(),
                 {"ssh-check", "--sshd",
                  FakeSshd(dir, With("permitemptypasswords yes", "permitemptypasswords no")),
                  "shop"});
    EXPECT_NE(r.Out.find("login: callers need a key added for them"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Exit, 0);
    // When sshd itself fails there are no settings to judge, so the result is exit 1 with sshd's
    // text quoted on stderr, not a report without open doors.
    r = RunAdmin(dir.Path(), {"ssh-check", "--sshd",
                              FakeSshd(dir, "Bad configuration option: x\n", 255), "shop"});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_EQ(r.Err, "vendrix-admin ssh-check: " + dir.File("sshd") +
                         " -T failed (exit 255): Bad configuration option: x\n");
    // A comma separates the items of -C, so this name would add a second user to it. It is refused
    // as a usage error, exit 2, which a script can tell from an open door, exit 1.
    r = RunAdmin(dir.Path(), {"ssh-check", "shop,user=root"});
    EXPECT_EQ(r.Exit, 2) << "a user name cannot add to sshd's -C";
    EXPECT_NE(r.Err.find("a user name is letters, digits, . _ and -"), std::string::npos) << r.Err;
}

// The example block through the real sshd: nothing open.
TEST(SshCheck, ExampleThroughRealSshd) {
    if (access("/usr/sbin/sshd", X_OK) != 0) GTEST_SKIP() << "/usr/sbin/sshd is not installed";
    ScratchDir dir;
    // sshd -T stops when it can load no host key, and the machine's own keys may be unreadable to
    // the user who runs the tests, so the test makes one.
    if (std::system(("ssh-keygen -q -t ed25519 -N '' -f " + dir.File("host_key")).c_str()) != 0)
        GTEST_SKIP() << "ssh-keygen could not make a host key";
    dir.Write("sshd_config", "HostKey " + dir.File("host_key") + "\nUsePAM no\nInclude " +
                                 VENDRIX_SOURCE_DIR + "/examples/sshd_config.d/vendrix.conf\n");
    // The arguments of ssh-check pass through "$@" after -f, and exec makes sshd's exit code the
    // script's own.
    dir.Write("sshd", "#!/bin/sh\nexec /usr/sbin/sshd -f " + dir.File("sshd_config") + " \"$@\"\n",
              0755);
    AdminResult r = RunAdmin(dir.Path(), {"ssh-check", "--sshd", dir.File("sshd"), "shop"});
    EXPECT_EQ(r.Exit, 0) << r.Out << r.Err;
    EXPECT_EQ(LinesStarting(r.Out, "open: ").size(), 0u) << r.Out;
    // The same file with a user whom the Match block does not cover gives the settings outside it,
    // which shows that the pass above comes from the block.
    r = RunAdmin(dir.Path(), {"ssh-check", "--sshd", dir.File("sshd"), "someone-else"});
    EXPECT_EQ(r.Exit, 1) << "another user is outside the block: " << r.Out;
}
