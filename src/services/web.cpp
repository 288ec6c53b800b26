// vendrix-admin web CONFIG: the shop in a web browser. websocketd serves the page and runs
// one process per WebSocket connection; each is one call through vendrix-admin node with the
// caller's bytes in UTF-8, the calls at once counted by slots that outlive no call, in all and
// by the caller's address. Only the page's own origin may open a call, on the page's path.
#include "pc/pc.h"
#include "services/services.h"
#include "services/services_internal.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>

namespace {
constexpr int DefaultMaxCalls = 16;
constexpr int DefaultCallsPerAddress = 2;
// What a person types and pastes: a paste of up to 2 KiB at once, then 512 bytes a second
// (key repeat of the cursor keys is about 100). Faster input waits unread, and with it the
// sender's WebSocket, so that a flood costs next to nothing here.
constexpr PcInputPace CallerPace = {512, 2048};
// The directories of the page served: each has its index.html, so that none is listed.
constexpr int PageDepth = 4;
const char* const ServerLockName = "server";
const char* const OwnDirPrefix = "vendrix-web-";
// Every response: the page's own scripts only, no frame on another site, no guessed types,
// no address of the shop handed to links.
const char* const SecurityHeaders[] = {
    "Content-Security-Policy: default-src 'self'; "
    "img-src 'self' data:; style-src 'self' 'unsafe-inline'; frame-ancestors 'self'; "
    "base-uri 'none'; form-action 'none'",
    "X-Content-Type-Options: nosniff",
    "Referrer-Policy: no-referrer",
    "X-Frame-Options: SAMEORIGIN",
};
// The line of a call: websocketd hands on the browser's bytes as they are, no telnet.
const char* const WebLine = "stdio,utf8";

struct WebOptions {
    std::string Config;
    std::string Address = "127.0.0.1";
    std::string Port = "8080";
    int MaxCalls = DefaultMaxCalls;
    int PerAddress = DefaultCallsPerAddress;
    std::vector<std::string> Origins; // none: the page's own
    std::vector<std::string> Proxies; // peers whose X-Forwarded-For names the caller
    std::string Page;
    std::string SlotFile; // --call: one connection
};

bool AllDigits(const std::string& text) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// ADDR:PORT; an IPv6 address in brackets, as websocketd takes it.
bool ParseListen(const std::string& text, WebOptions& options) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string address = text.substr(0, colon), port = text.substr(colon + 1);
    if (!AllDigits(port) || std::atoi(port.c_str()) < 1 || std::atoi(port.c_str()) > 65535)
        return false;
    if (address.find(':') != std::string::npos && (address.front() != '[' || address.back() != ']'))
        return false;
    options.Address = address;
    options.Port = port;
    return true;
}

// HOST, HOST:PORT or SCHEME://HOST[:PORT], as websocketd's origin list takes them.
bool IsOriginName(const std::string& text) {
    if (text.empty() || text.size() > 255) return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == ':' || c == '/' || c == '[' || c == ']'))
            return false;
    return text.front() != ':' && text.front() != '/';
}

// An IPv4 or IPv6 address in text, as a peer's address is given.
bool IsAddress(const std::string& text) {
    if (text.empty() || text.size() > 45) return false;
    bool colon = text.find(':') != std::string::npos;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' ||
              (colon && (c == ':' || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))))
            return false;
    return colon || std::count(text.begin(), text.end(), '.') == 3;
}

// A stranger's text fit for a message: control bytes and all beyond ASCII as '?', 80 at most.
std::string Printable(const std::string& text) {
    std::string out;
    for (char c : text.substr(0, 80))
        out += c >= ' ' && c <= '~' ? c : '?';
    return out;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

int ParseArgs(const AdminArgs& args, WebOptions& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool hasValue = i + 1 < args.size();
        if (arg == "--listen" || arg == "--max-calls" || arg == "--page" || arg == "--call" ||
            arg == "--per-address" || arg == "--origin" || arg == "--proxy") {
            if (!hasValue) return ServicesUsageError("web", arg + " needs a value");
            const std::string& value = args[++i];
            if (arg == "--listen" && !ParseListen(value, options))
                return ServicesUsageError("web", "--listen takes ADDR:PORT, not \"" + value + "\"");
            if (arg == "--max-calls") {
                if (!AllDigits(value) || std::atoi(value.c_str()) < 1)
                    return ServicesUsageError("web", "--max-calls takes a number of 1 or more");
                options.MaxCalls = std::atoi(value.c_str());
            }
            if (arg == "--per-address") {
                if (!AllDigits(value) || std::atoi(value.c_str()) < 1)
                    return ServicesUsageError("web", "--per-address takes a number of 1 or more");
                options.PerAddress = std::atoi(value.c_str());
            }
            if (arg == "--origin") {
                if (!IsOriginName(value))
                    return ServicesUsageError("web", "--origin takes a host name, HOST:PORT or "
                                                     "SCHEME://HOST[:PORT], not \"" +
                                                         Printable(value) + "\"");
                options.Origins.push_back(value);
            }
            if (arg == "--proxy") {
                if (!IsAddress(value))
                    return ServicesUsageError("web",
                                              "--proxy takes the proxy's IP address, not \"" +
                                                  Printable(value) + "\"");
                options.Proxies.push_back(Lower(value));
            }
            if (arg == "--page") options.Page = value;
            if (arg == "--call") options.SlotFile = value;
        } else if (!arg.empty() && arg[0] == '-') {
            return ServicesUsageError("web", "unknown option \"" + arg + "\"");
        } else if (options.Config.empty()) {
            options.Config = arg;
        } else {
            return ServicesUsageError("web", "give one CONFIG");
        }
    }
    if (options.Config.empty()) return ServicesUsageError("web", "give the shop's CONFIG");
    return AdminOk;
}

// The page: beside the program in a build tree, under share/ when installed.
std::string FindPage() {
    std::string bin = PcProgramDirectory();
    for (const std::string& dir : {bin + "/web", bin + "/../share/vendrix/web"})
        if (!PcFullPath(dir + "/index.html").empty()) return PcFullPath(dir);
    return "";
}

// The caller's address: the peer's, or when the peer is one of the proxies, the last address
// of its X-Forwarded-For (the one that proxy added; those before it anyone may have written).
std::string CallerAddress(const WebOptions& options) {
    std::string peer = Lower(PcSetting("REMOTE_ADDR"));
    if (std::find(options.Proxies.begin(), options.Proxies.end(), peer) == options.Proxies.end())
        return peer;
    std::string forwarded = PcSetting("HTTP_X_FORWARDED_FOR");
    std::size_t comma = forwarded.rfind(',');
    std::string last = comma == std::string::npos ? forwarded : forwarded.substr(comma + 1);
    std::size_t first = last.find_first_not_of(" \t"), end = last.find_last_not_of(" \t");
    last = first == std::string::npos ? "" : Lower(last.substr(first, end - first + 1));
    // Without a usable address, the callers behind it share the proxy's own.
    return IsAddress(last) ? last : peer;
}

// What the calls of one caller are counted under: an IPv4 address (also as IPv6 gives it,
// ::ffff:a.b.c.d), or an IPv6 address's /64 network, as one site gets a /64 to pick from.
std::string AddressKey(const std::string& address) {
    unsigned char bytes[16];
    if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), bytes) != 1)
        return address;
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::equal(mapped, mapped + 12, bytes))
        return std::to_string(bytes[12]) + "." + std::to_string(bytes[13]) + "." +
               std::to_string(bytes[14]) + "." + std::to_string(bytes[15]);
    static const char hex[] = "0123456789abcdef";
    std::string key;
    for (int i = 0; i < 8; ++i) {
        key += hex[bytes[i] >> 4];
        key += hex[bytes[i] & 15];
        if (i % 2 == 1) key += ':';
    }
    return key + ":/64";
}

// One connection: on the page's path only, a slot in all and one of its address, then the
// call (this process paces the caller's input to vendrix-admin node, the slots held on);
// without a slot the caller hears why.
int RunCall(const WebOptions& options) {
    // websocketd takes every path for the call; the page opens it where the page is.
    if (PcSetting("PATH_INFO") != "/") {
        AdminOut("\r\nThere is no shop here.\r\n");
        return AdminOk;
    }
    std::string address = AddressKey(CallerAddress(options));
    int slot = PcHoldAddressSlot(options.SlotFile, options.MaxCalls, address, options.PerAddress);
    if (slot == PcCallSlotsBusy) {
        AdminOut("\r\nThe shop is busy: all " + std::to_string(options.MaxCalls) +
                 " lines are taken. Please call again later.\r\n");
        return AdminOk;
    }
    if (slot == PcAddressSlotsBusy) {
        AdminOut("\r\nThe shop is busy: your address holds " + std::to_string(options.PerAddress) +
                 " of its lines already. Please call again later.\r\n");
        return AdminOk;
    }
    if (slot == PcCallSlotsUnavailable) {
        AdminOut("\r\nThe shop cannot take calls just now. Please call again later.\r\n");
        AdminError("vendrix-admin web: " + options.SlotFile + ": no call slot can be held\n");
        return AdminProblem;
    }
    std::string reason;
    int code = PcRunPacedProgram(PcProgramDirectory() + "/vendrix-admin",
                                 {"node", "--line", WebLine, options.Config}, CallerPace, reason);
    if (code < 0) {
        AdminError("vendrix-admin web: cannot run vendrix-admin node: " + reason + "\n");
        return AdminProblem;
    }
    return code;
}

bool IsLoopback(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "[::1]" || address == "localhost";
}

// The settings that reach each call: websocketd clears the rest.
std::string PassedSettings() {
    std::string names = "PATH,LANG,LC_ALL,TMPDIR,HOME";
    for (const std::string& name : PcSettingNames("VENDRIX_"))
        names += "," + name;
    return names;
}
} // namespace

int AdminWeb(const AdminArgs& args) {
    WebOptions options;
    if (int bad = ParseArgs(args, options); bad != AdminOk) return bad;
    std::string config = PcFullPath(options.Config);
    if (config.empty()) {
        AdminError("vendrix-admin web: " + options.Config + ": no such file\n");
        return AdminProblem;
    }
    options.Config = config;
    if (!options.SlotFile.empty()) return RunCall(options);

    std::string self = PcProgramDirectory() + "/vendrix-admin";
    std::string page = options.Page.empty() ? FindPage() : PcFullPath(options.Page);
    if (page.empty() || PcFullPath(page + "/index.html").empty()) {
        AdminError("vendrix-admin web: no page" +
                   (options.Page.empty() ? " beside " + self
                                         : ": " + options.Page + " has no index.html") +
                   "\n");
        return AdminProblem;
    }

    // The slot file: in the service's runtime directory, else in a scratch one of our own.
    std::string runDir = PcSetting("RUNTIME_DIRECTORY"), ownDir, reason;
    if (std::size_t colon = runDir.find(':'); colon != std::string::npos) runDir.resize(colon);
    if (runDir.empty()) {
        std::string tmp = PcSetting("TMPDIR");
        if (tmp.empty()) tmp = "/tmp";
        // What a server killed outright left behind; a directory some other user made under
        // the same name is not ours, and stays.
        PcReclaimStaleServerDirectories(tmp, OwnDirPrefix, ServerLockName);
        if (PcMakeFreshDirectory(tmp, OwnDirPrefix, ownDir, reason) != DosOk ||
            !PcHoldServerLock(ownDir + "/" + ServerLockName)) {
            if (reason.empty()) reason = "no lock can be held in " + ownDir;
            if (!ownDir.empty()) PcRemoveDirectoryTree(ownDir);
            AdminError("vendrix-admin web: cannot make a directory for the call slots: " + reason +
                       "\n");
            return AdminProblem;
        }
        runDir = ownDir;
    }
    std::string slotFile = runDir + "/calls";

    if (std::string bare = PcDirectoryWithout(page, "index.html", PageDepth); !bare.empty()) {
        AdminError("vendrix-admin web: " + bare +
                   " has no index.html (or lies too deep): its files would be listed\n");
        if (!ownDir.empty()) PcRemoveDirectoryTree(ownDir);
        return AdminProblem;
    }
    if (!IsLoopback(options.Address) && options.Proxies.empty())
        AdminError("vendrix-admin web: warning: " + options.Address +
                   " is not a loopback address: on the internet, put the proxy of "
                   "vendrix-admin(1) in front (with --proxy), as websocketd itself never times "
                   "out an idle or half-open connection\n");
    AdminOut("vendrix-admin web: the shop " + config + " on http://" + options.Address + ":" +
             options.Port + "/ (" + std::to_string(options.MaxCalls) +
             " calls at once); Ctrl-C stops it\n");
    // websocketd ends at Ctrl-C or when the service stops (both reach it as well as us).
    std::vector<std::string> serverArgs = {
        "--address=" + options.Address, "--port=" + options.Port, "--staticdir=" + page,
        "--binary=true", "--reverselookup=false",
        // A call whose caller has gone is sent signals from 5 s on, should it not end.
        "--closems=5000",
        // Connections beyond the calls (busy callers, refused paths) end at once; more at
        // once than that are refused before any process starts.
        "--maxforks=" + std::to_string(2 * options.MaxCalls + 8)};
    // Only the page's own origin may open a call: the Origin header must name the host the
    // browser asked for, or one of the names given (a proxy's public name).
    if (options.Origins.empty()) {
        serverArgs.push_back("--sameorigin=true");
    } else {
        std::string list;
        for (const std::string& origin : options.Origins)
            list += (list.empty() ? "" : ",") + origin;
        serverArgs.push_back("--origin=" + list);
    }
    for (const char* header : SecurityHeaders) {
        serverArgs.push_back(std::string("--header-http=") + header);
        serverArgs.push_back(std::string("--header-ws=") + header);
    }
    serverArgs.insert(serverArgs.end(), {"--passenv=" + PassedSettings(), self, "web", "--call",
                                         slotFile, "--max-calls", std::to_string(options.MaxCalls),
                                         "--per-address", std::to_string(options.PerAddress)});
    for (const std::string& proxy : options.Proxies)
        serverArgs.insert(serverArgs.end(), {"--proxy", proxy});
    serverArgs.push_back(config);
    int code = PcRunProgram("websocketd", serverArgs, ".", {}, {}, reason);
    if (!ownDir.empty())
        PcRemoveDirectoryTree(ownDir);
    else
        PcFileDelete(slotFile);
    if (code < 0) {
        AdminError("vendrix-admin web: cannot run websocketd: " + reason +
                   " (Debian: apt install websocketd)\n");
        return AdminProblem;
    }
    // Stopped by the sysop or the service manager: a normal end.
    if (code == 128 + 2 || code == 128 + 15 || code == 0) return AdminOk;
    AdminError("vendrix-admin web: websocketd ended with exit code " + std::to_string(code) + "\n");
    return AdminProblem;
}
