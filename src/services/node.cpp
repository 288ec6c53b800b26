// vendrix-admin node CONFIG: the shop for one caller on standard input and output with no
// board in front (a socket unit, inetd, socat). It plays the board's part: a node directory
// of the caller's own, a drop file for a guest, the door run there, the directory removed.
#include "line/line.h"
#include "pc/pc.h"
#include "screen/screen.h"
#include "services/services.h"
#include "services/services_internal.h"

#include <cctype>
#include <memory>
#include <vector>

namespace {
// The door's line: the caller on standard input and output, a telnet connection, the terminal
// profile decided by asking the caller's terminal.
std::string NodeLineSetting() {
    return "stdio,telnet,auto";
}

// The line setting without its ,telnet.
std::string LineWithoutTelnet(const std::string& line) {
    std::string rest = line + ",";
    std::size_t at = rest.find(",telnet,");
    rest.erase(at, 7);
    return rest.substr(0, rest.size() - 1);
}

constexpr int DefaultMinutes = 50;
constexpr std::size_t ConfigPathLength = 80; // what the door keeps of a path line
constexpr const char* NodePrefix = "vendrix-node-";

} // namespace

std::string NodeExchangeStart(NodeExchange& exchange) {
    exchange = NodeExchange();
    // Every question in one round: the terminal's answers come with the USER's, and a client
    // that answers none is known as no telnet client from the first silence.
    std::string asks = PcTelnetAskUser(exchange.Telnet);
    asks += PcTelnetAskTerminalType(exchange.Telnet);
    return asks + PcTelnetAskWindowAndCharset(exchange.Telnet);
}

void NodeExchangeFeed(NodeExchange& x, const unsigned char* bytes, std::size_t size,
                      std::string& replies) {
    std::string keys;
    PcTelnetDecode(x.Telnet, bytes, size, keys, replies);
    // A character set accepted decides the terminal whatever its name.
    x.TerminalDone = PcTelnetAllAnswered(x.Telnet) || !x.Telnet.Charset.empty();
    x.Done = x.Telnet.UserAnswered && x.TerminalDone;
    x.Heard = x.Telnet.Heard;
    x.User = x.Telnet.User;
}

namespace {
// The caller's name for the drop file: what the client's USER holds in printable ASCII, at
// most 39 characters, or "Guest".
std::string GuestName(const std::string& user) {
    std::string name;
    for (char c : user)
        if (c >= 32 && c < 127) name += c;
    std::size_t first = name.find_first_not_of(' ');
    name = first == std::string::npos ? ""
                                      : name.substr(first, name.find_last_not_of(' ') - first + 1);
    return name.empty() ? "Guest" : name.substr(0, 39);
}

// Asks the client on standard input and output for its USER variable and its terminal,
// within one deadline however its bytes come; gone is set when the client went away
// meanwhile, heard when it spoke telnet, learnt to what it told of its terminal (for the
// door's VENDRIX_TELNET_LEARNT). A stop (SIGHUP, SIGTERM, SIGINT) ends the exchange early,
// for the caller to find in PcHeldStop.
std::string AskTelnetUser(bool& gone, bool& heard, std::string& learnt) {
    gone = false;
    NodeExchange exchange;
    PcStandardOutputWrite(NodeExchangeStart(exchange));
    const long long start = PcMonotonicMs();
    const long long deadline = start + NodeExchangeMs;
    std::string bytes, replies;
    while (!exchange.Done) {
        long long until = !exchange.Heard                 ? start + NodeFirstSilenceMs
                          : !exchange.Telnet.UserAnswered ? deadline
                          : exchange.TerminalDone         ? deadline
                                                          : start + NodeTerminalMs;
        long long left = until - PcMonotonicMs();
        if (left <= 0) break;
        bytes.clear();
        int got = PcStandardInputRead(bytes, static_cast<int>(left));
        if (got < 0) gone = true;
        if (got != 1) break;
        replies.clear();
        NodeExchangeFeed(exchange, reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size(), replies);
        // Each option is refused once, so that the replies stay a few bytes whatever comes.
        if (!replies.empty()) PcStandardOutputWrite(replies);
    }
    heard = exchange.Heard;
    learnt = PcTelnetLearnt(exchange.Telnet);
    return exchange.User;
}

bool IsFullPath(const std::string& path) {
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
           (path.size() >= 2 && path[1] == ':' &&
            std::isalpha(static_cast<unsigned char>(path[0])));
}

// The shop's configuration for the node: the same lines, each database path that is not a
// full path made one from the configuration file's directory, so that the tables are read
// and the orders written where the shop keeps them.
bool NodeConfiguration(const std::string& config, const std::string& shopDir, std::string& content,
                       std::string& problem) {
    auto file = std::make_unique<PcTextFile>();
    if (PcTextOpenRead(*file, config, PcReadOnlyShared) != DosOk) {
        problem = "cannot read " + config;
        return false;
    }
    content.clear();
    for (int line = 1; line <= 52 && !PcTextEof(*file); ++line) {
        std::string text = PcTextReadLine(*file, 255);
        if (line >= 4 && line % 2 == 0) {
            text = text.substr(0, ConfigPathLength);
            if (!text.empty() && !IsFullPath(text)) {
                text = shopDir + "/" + text;
                if (text.size() > ConfigPathLength) {
                    problem = "line " + std::to_string(line) + " of " + config + " names " + text +
                              ", longer than the door's " + std::to_string(ConfigPathLength) +
                              " characters; give the path in full there";
                    PcTextClose(*file);
                    return false;
                }
            }
        }
        content += text + "\r\n";
    }
    PcTextClose(*file);
    return true;
}

// door.sys in the full ("GAP") layout for the guest on COM1.
std::string GuestDoorSys(const std::string& name, int minutes) {
    std::string lines[52];
    for (std::string& line : lines)
        line = "0";
    lines[0] = "COM1:";
    lines[1] = "38400";
    lines[2] = "8";
    lines[3] = "1";
    lines[4] = "N";
    lines[5] = "Y";
    lines[9] = name;
    lines[10] = "Telnet";
    lines[11] = "";
    lines[12] = "";
    lines[13] = "";
    lines[14] = "10";
    lines[17] = std::to_string(minutes * 60);
    lines[18] = std::to_string(minutes);
    lines[19] = "GR";
    lines[20] = "24";
    lines[21] = "N";
    lines[34] = "Sysop";
    lines[35] = name;
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

bool WriteWhole(const std::string& path, const std::string& content) {
    int handle = -1;
    if (PcFileCreate(path, handle) != DosOk) return false;
    bool ok = PcFileWrite(handle, content.data(), content.size()) == DosOk;
    return PcFileClose(handle) == DosOk && ok;
}

bool ReadWhole(const std::string& path, std::string& content) {
    int handle = -1;
    if (PcFileOpen(path, PcReadOnlyShared, handle) != DosOk) return false;
    content.clear();
    char buffer[4096];
    std::size_t got = 0;
    bool ok = true;
    while ((ok = PcFileRead(handle, buffer, sizeof buffer, got) == DosOk) && got > 0)
        content.append(buffer, got);
    PcFileClose(handle);
    return ok;
}

// The display files are read from the door's working directory: the node gets copies of the
// shop's.
void CopyDisplayFiles(const std::string& shopDir, const std::string& node) {
    for (const char* name : {"Intro.ANS", "Intro.ASC", "Help.ANS", "Help.ASC"}) {
        std::string found, content;
        if (PcResolvePath(shopDir + "/" + name, found) != DosOk) continue;
        if (!ReadWhole(found, content)) continue;
        std::size_t slash = found.rfind('/');
        WriteWhole(node + "/" + found.substr(slash + 1), content);
    }
}

void EndNode(const std::string& node) {
    if (!PcRemoveDirectoryTree(node))
        AdminError("vendrix-admin node: could not remove all of " + node + "\n");
}

// A stop before the door was there: the node goes, and this process ends by the stop.
[[noreturn]] void EndNodeByStop(const std::string& node) {
    EndNode(node);
    PcEndBySignal(PcHeldStop());
}

// The door beside this program, else the one in PATH.
std::string DoorProgram() {
    std::string beside = PcProgramDirectory() + "/vendrix";
    return PcFullPath(beside).empty() ? "vendrix" : beside;
}
} // namespace

int AdminNode(const AdminArgs& args) {
    int minutes = DefaultMinutes;
    std::string nodes, config, line = NodeLineSetting();
    bool ssh = false, lineGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--minutes" || arg == "--nodes" || arg == "--line") {
            if (i + 1 == args.size()) return ServicesUsageError("node", arg + " needs a value");
            const std::string& value = args[++i];
            if (arg == "--nodes") {
                nodes = value;
                continue;
            }
            // The door's line in place of the telnet one (vendrix-admin web: stdio,utf8).
            if (arg == "--line") {
                line = value;
                lineGiven = true;
                continue;
            }
            bool digits = !value.empty() && value.size() <= 5 &&
                          value.find_first_not_of("0123456789") == std::string::npos;
            if (!digits || std::stoi(value) > 32767)
                return ServicesUsageError("node", "--minutes takes a whole number 0 to 32767");
            minutes = std::stoi(value);
        } else if (arg == "--ssh") {
            ssh = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return ServicesUsageError("node", "unknown option " + arg);
        } else if (config.empty()) {
            config = arg;
        } else {
            return ServicesUsageError("node", "give one configuration file");
        }
    }
    if (config.empty()) return ServicesUsageError("node", "give the shop's configuration file");
    if (ssh && lineGiven)
        return ServicesUsageError("node", "--ssh decides the line itself: give --ssh or --line");

    std::string configPath;
    if (PcResolvePath(config, configPath) != DosOk || PcFullPath(configPath).empty()) {
        AdminError("vendrix-admin node: " + config + ": no such file\n");
        return AdminProblem;
    }
    configPath = PcFullPath(configPath);
    std::string shopDir = configPath.substr(0, configPath.rfind('/'));
    if (shopDir.empty()) shopDir = "/";
    std::string nodeConfig, problem;
    if (!NodeConfiguration(configPath, shopDir == "/" ? "" : shopDir, nodeConfig, problem)) {
        AdminError("vendrix-admin node: " + problem + "\n");
        return AdminProblem;
    }

    if (nodes.empty()) nodes = PcSetting("TMPDIR");
    if (nodes.empty()) nodes = "/tmp";
    // From here on every ending removes the node directory: a stop is noted, not obeyed at
    // once, and the directories of nodes killed outright go at the next start.
    PcHoldStops();
    PcRemoveAbandonedNodes(nodes, NodePrefix);
    std::string node, reason;
    if (PcMakeFreshDirectory(nodes, NodePrefix, node, reason) != DosOk) {
        AdminError("vendrix-admin node: cannot make a node directory in " + nodes + ": " + reason +
                   "\n");
        return AdminProblem;
    }
    if (PcLockNodeDirectory(node, reason) < 0) {
        AdminError("vendrix-admin node: cannot lock " + node + ": " + reason + "\n");
        EndNode(node);
        return AdminProblem;
    }

    NodeSshSession session;
    if (ssh) {
        session = NodeSshStart();
        line = session.Line;
    }
    // Only a telnet client is asked for its USER.
    bool telnet = (line + ",").find(",telnet,") != std::string::npos, gone = false, heard = false;
    std::string learnt;
    std::string name = GuestName(telnet ? AskTelnetUser(gone, heard, learnt) : session.Caller);
    if (PcHeldStop() != 0) EndNodeByStop(node);
    if (telnet && !heard && !gone) {
        // No telnet client: the door speaks to it without telnet, and the request it was
        // shown goes from its screen.
        line = LineWithoutTelnet(line);
        PcStandardOutputWrite("\r\x1b[K");
    }
    // A caller who left before the door was there had no call.
    if (gone) {
        EndNode(node);
        return AdminOk;
    }
    int code = AdminProblem;
    if (!WriteWhole(node + "/VENDRIX.CFG", nodeConfig) ||
        !WriteWhole(node + "/door.sys", GuestDoorSys(name, minutes))) {
        AdminError("vendrix-admin node: cannot write into " + node + "\n");
    } else {
        CopyDisplayFiles(shopDir, node);
        PcStandardOutputWrite(session.WindowNote);
        if (PcHeldStop() != 0) EndNodeByStop(node);
        // /C:1 first: COM1 is the caller's line whatever the drop file says of the port.
        // What the client told of its terminal goes to the door, which asks no more; a value
        // from anywhere else is never passed on.
        std::vector<std::string> settings = {"VENDRIX_COM1=" + line};
        std::vector<std::string> unset = {"VENDRIX_WORKDIR"};
        if (heard)
            settings.push_back("VENDRIX_TELNET_LEARNT=" + learnt);
        else
            unset.push_back("VENDRIX_TELNET_LEARNT");
        code = PcRunProgram(DoorProgram(), {"/C:1", "/S", "/J:VENDRIX.CFG"}, node, settings, unset,
                            reason);
        if (code < 0) {
            AdminError("vendrix-admin node: cannot run the door: " + reason + "\n");
            code = AdminProblem;
        }
        // A start-up fault is told in the node's error file, which goes with the node.
        std::string errors;
        if (ReadWhole(node + "/VENDRIX.ERR", errors)) AdminError(errors);
    }
    EndNode(node);
    return code;
}
