// The rows of the commands that serve callers in the tool's table.
#include "services/services.h"
#include "services/services_internal.h"

namespace {
// Each row pairs a command's name and help with the function that runs it; the rows' order is the
// order in which the tool lists them. The adjacent string literals of an option block join into
// one field, so only the last of them is followed by a comma. The help is plain text that nothing
// here ties to the code: node's default of 50 minutes is DefaultMinutes in node.cpp, its
// stdio,telnet,auto is NodeLineSetting, and AdminNode itself refuses --line together with --ssh,
// so a change there needs one here.
const AdminCommand Commands[] = {
    {"spy", "PATH", "watch a node's screen and type on its keyboard (Ctrl-] detaches)", AdminSpy,
     "  PATH              the node's VENDRIX_SPY socket\n"
     "  Ctrl-]            detaches; the terminal is cleared and given back as it was\n"},
    {"node", "[--minutes N] [--nodes DIR] [--line SETTING | --ssh] CONFIG",
     "serve one telnet caller on standard input and output, with no board", AdminNode,
     "  --minutes N       the minutes the caller is granted, 0 to 32767 (default: 50)\n"
     "  --nodes DIR       where the node directories are made (default: $TMPDIR, else /tmp)\n"
     "  --line SETTING    the door's VENDRIX_COM1 (default: stdio,telnet,auto)\n"
     "  --ssh             the caller on an SSH session's pty (sshd's ForceCommand): no\n"
     "                    telnet; the profile from TERM and LANG/LC_*, else the probe; the\n"
     "                    name from VENDRIX_CALLER, else Guest\n"},
    {"ssh-check", "[--sshd PATH] USER", "name each way sshd lets the shop's SSH user past the shop",
     AdminSshCheck,
     "  USER              the shop's SSH user (the Match User of its sshd_config block)\n"
     "  --sshd PATH       the sshd to ask with -T -C (default: /usr/sbin/sshd)\n"},
    {"web", "CONFIG [--listen ADDR:PORT] [--max-calls N] [--page DIR]",
     "serve the shop to web browsers, each WebSocket connection one call", AdminWeb,
     "  --listen ADDR:PORT  the address to serve (default: 127.0.0.1:8080; IPv6 as [::1]:8080)\n"
     "  --max-calls N     the calls served at once (default: 16)\n"
     "  --per-address N   the calls from one address at once (default: 2)\n"
     "  --page DIR        the web page's files (default: the web directory of the install)\n"
     "  --origin HOST     a further name the page is reached by, repeatable (default: the\n"
     "                    host and port the browser asked for)\n"
     "  --proxy ADDR      a proxy whose X-Forwarded-For names the caller, repeatable\n"
     "                    (default: none)\n"},
};
} // namespace

// The span takes its length from the array, so a new row is picked up without a count to update.
// It copies nothing, and it stays valid because the table has static storage.
std::span<const AdminCommand> ServicesCommands() {
    return Commands;
}

// The whole table goes along so that the usage line can come from the row named by command, which
// therefore has to be spelled as in that row. AdminNode returns this result directly: --minutes as
// the last argument ends the command with "--minutes needs a value".
int ServicesUsageError(const std::string& command, const std::string& message) {
    return AdminCommandUsageError(Commands, command, message);
}
