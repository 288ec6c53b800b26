// vendrix-admin ssh-check USER: what sshd would do for the shop's SSH user (sshd -T -C), and
// every way it leaves open to more than the shop.
#include "pc/pc.h"
#include "services/services.h"
#include "services/services_internal.h"

#include <map>
#include <sstream>

namespace {
// sshd -T's text is read this far at most.
constexpr std::size_t SshdOutputLimit = 256 * 1024;

// The name goes into the connection string "user=NAME,host=..." that SshdEffective hands to sshd,
// so a comma, an equals sign or a blank in it would change what is asked. All three fail here, as
// do an empty name, a leading '-' and more than 32 characters.
bool IsUserName(const std::string& user) {
    return !user.empty() && user.size() <= 32 && user[0] != '-' &&
           user.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                  "0123456789._-") == std::string::npos;
}

// sshd -T's lines: keyword (lower case) to its value; a keyword given more than once
// (acceptenv) has its values joined by spaces.
using SshdSettings = std::map<std::string, std::string>;

// Splits each line at its first space. Keys are kept as sshd wrote them, so OpenDoors and
// LoginNote must look them up in lower case.
SshdSettings ParseSshdSettings(const std::string& text) {
    SshdSettings settings;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::size_t space = line.find(' ');
        // A line without a space, or one that starts with a space, has no keyword and value to
        // store.
        if (space == std::string::npos || space == 0) continue;
        std::string key = line.substr(0, space);
        std::string& value = settings[key];
        // The value is empty on a keyword's first line, so the joining space is added from the
        // second on: "acceptenv LANG" then "acceptenv LC_*" gives "LANG LC_*", which OpenDoors
        // splits again.
        value += (value.empty() ? "" : " ") + line.substr(space + 1);
    }
    return settings;
}

// Drops control bytes and bytes beyond ASCII, then cuts to 200 characters, so that text from sshd
// or its configuration cannot drive the sysop's terminal or flood a message.
std::string Printable(const std::string& text) {
    std::string clean;
    for (char c : text)
        if (c >= 32 && c < 127) clean += c;
    return clean.substr(0, 200);
}

// The variables a caller may send: the locale and the name.
bool AcceptedVariable(const std::string& pattern) {
    return pattern == "LANG" || pattern == "LC_*" || pattern == NodeSshCallerVariable ||
           (pattern.rfind("LC_", 0) == 0 &&
            pattern.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") == std::string::npos);
}

// A forwarding that DisableForwarding shuts whatever its own keyword says.
struct Forwarding {
    const char* Keyword;
    const char* Name;
    const char* Open; // its value that opens it, else any but "no"
    const char* Reach;
};
constexpr Forwarding Forwardings[] = {
    {"allowtcpforwarding", "AllowTcpForwarding", nullptr,
     "ports of this machine and its network reachable through the caller's connection"},
    {"allowstreamlocalforwarding", "AllowStreamLocalForwarding", nullptr,
     "this machine's Unix sockets reachable"},
    {"allowagentforwarding", "AllowAgentForwarding", nullptr, "the caller's agent forwarded"},
    {"x11forwarding", "X11Forwarding", "yes", "X11 programs' displays forwarded"},
};

// Returns one sentence per finding, and an empty list is what lets AdminSshCheck report success. A
// keyword missing from the settings reads as "": that counts as open for ForceCommand, but as shut
// for the forwardings, the tunnel and the rc file.
std::vector<std::string> OpenDoors(const SshdSettings& s) {
    auto get = [&](const char* key) {
        auto found = s.find(key);
        return found == s.end() ? std::string() : found->second;
    };
    std::vector<std::string> doors;
    std::string force = get("forcecommand");
    if (force.empty() || force == "none")
        doors.push_back("no ForceCommand: the user's shell and any command given to ssh are "
                        "reachable");
    else if (force.find("vendrix-admin node") == std::string::npos ||
             force.find("--ssh") == std::string::npos ||
             force.find_first_of(";&|`$<>") != std::string::npos)
        doors.push_back("ForceCommand " + Printable(force) +
                        " is not vendrix-admin node --ssh alone");
    // This switch covers the forwardings of the table alone; PermitTunnel below is reported
    // whatever it says.
    bool disabled = get("disableforwarding") == "yes";
    for (const Forwarding& f : Forwardings) {
        std::string value = get(f.Keyword);
        // With no Open value, anything but "no" counts, so AllowTcpForwarding "local" is reported
        // as well as "yes". X11Forwarding has an Open value and is reported for "yes" alone.
        bool open = f.Open ? value == f.Open : (!value.empty() && value != "no");
        if (open && !disabled)
            doors.push_back(std::string(f.Name) + " " + Printable(value) + ": " + f.Reach);
    }
    std::string tunnel = get("permittunnel");
    if (!tunnel.empty() && tunnel != "no")
        doors.push_back("PermitTunnel " + Printable(tunnel) + ": network tunnels to this machine");
    if (get("permituserrc") == "yes")
        doors.push_back("PermitUserRC yes: the user's ~/.ssh/rc runs before the shop");
    // This gives callers less rather than more, but the shop needs a terminal, so it fails the
    // check like a door.
    if (get("permittty") == "no") doors.push_back("PermitTTY no: callers get no terminal");
    std::istringstream accepted(get("acceptenv"));
    for (std::string pattern; accepted >> pattern;)
        if (!AcceptedVariable(pattern))
            doors.push_back("AcceptEnv " + Printable(pattern) +
                            ": the caller sets variables beyond LANG, LC_* and " +
                            NodeSshCallerVariable);
    return doors;
}

// How callers log in, for the sysop: not a door, but what they will be asked.
std::string LoginNote(const SshdSettings& s) {
    auto get = [&](const char* key) {
        auto found = s.find(key);
        return found == s.end() ? std::string() : found->second;
    };
    if (get("passwordauthentication") == "yes" && get("permitemptypasswords") == "yes")
        return "callers log in with the user's empty password (or a key added for them)";
    return "callers need a key added for them, or the user's password: PermitEmptyPasswords "
           "and PasswordAuthentication are not both yes";
}

// Runs sshd -T for the user, its output into a scratch file (sh does the redirection).
bool SshdEffective(const std::string& sshd, const std::string& user, std::string& output,
                   std::string& problem) {
    std::string parent = PcSetting("TMPDIR");
    if (parent.empty()) parent = "/tmp";
    std::string dir, reason;
    if (PcMakeFreshDirectory(parent, "vendrix-ssh-check-", dir, reason) != DosOk) {
        problem = "cannot make a scratch directory in " + parent + ": " + reason;
        return false;
    }
    // The program, the connection string and the output path travel as $0, $1 and $2, so the shell
    // does not parse their contents. Because of exec, the exit code is sshd's own, and 2>&1 puts
    // its error text into the file for the message below.
    int code = PcRunProgram("sh",
                            {"-c", "exec \"$0\" -T -C \"$1\" >\"$2\" 2>&1", sshd,
                             "user=" + user + ",host=localhost,addr=127.0.0.1", dir + "/out"},
                            dir, {}, {}, reason);
    int handle = -1;
    output.clear();
    if (PcFileOpen(dir + "/out", PcReadOnlyShared, handle) == DosOk) {
        char buffer[4096];
        std::size_t got = 0;
        // The limit is tested before each read, so the text can pass it by less than one buffer.
        while (output.size() < SshdOutputLimit &&
               PcFileRead(handle, buffer, sizeof buffer, got) == DosOk && got > 0)
            output.append(buffer, got);
        PcFileClose(handle);
    }
    // The directory goes before the exit code is judged, so that the failure returns below leave
    // nothing behind.
    PcRemoveDirectoryTree(dir);
    // A negative code means that sh itself did not run. A missing sshd makes the shell's exec fail
    // instead, which is a positive exit code and is handled next.
    if (code < 0) {
        problem = "cannot run " + sshd + ": " + reason;
        return false;
    }
    if (code != 0) {
        std::string first = output.substr(0, output.find('\n'));
        problem = sshd + " -T failed (exit " + std::to_string(code) + "): " + Printable(first);
        return false;
    }
    return true;
}
} // namespace

// Reads the arguments, asks sshd for its effective settings and prints one "open:" line per door.
// The login line is information and does not affect the result; a single door makes it
// AdminProblem.
int AdminSshCheck(const AdminArgs& args) {
    std::string user, sshd = "/usr/sbin/sshd";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--sshd") {
            if (i + 1 == args.size()) return ServicesUsageError("ssh-check", "--sshd needs a path");
            sshd = args[++i];
        } else if (!args[i].empty() && args[i][0] == '-') {
            return ServicesUsageError("ssh-check", "unknown option " + args[i]);
        } else if (user.empty()) {
            user = args[i];
        } else {
            return ServicesUsageError("ssh-check", "give one user");
        }
    }
    if (user.empty()) return ServicesUsageError("ssh-check", "give the shop's SSH user");
    if (!IsUserName(user))
        return ServicesUsageError("ssh-check", "a user name is letters, digits, . _ and -");
    std::string output, problem;
    if (!SshdEffective(sshd, user, output, problem)) {
        AdminError("vendrix-admin ssh-check: " + problem + "\n");
        return AdminProblem;
    }
    SshdSettings settings = ParseSshdSettings(output);
    std::vector<std::string> doors = OpenDoors(settings);
    for (const std::string& door : doors)
        AdminOut("open: " + door + "\n");
    AdminOut("login: " + LoginNote(settings) + "\n");
    if (!doors.empty()) return AdminProblem;
    AdminOut("ssh-check: " + user + " reaches the shop and nothing else\n");
    return AdminOk;
}
