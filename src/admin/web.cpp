// vendrix-admin web CONFIG: the shop in a web browser. websocketd serves the page and runs
// one process per WebSocket connection; each is one call through vendrix-admin node with the
// caller's bytes in UTF-8, the calls at once counted by slots that outlive no call.
#include "admin/admin.h"
#include "pc/pc.h"

#include <cstdlib>

namespace {
constexpr int DefaultMaxCalls = 16;
// The line of a call: websocketd hands on the browser's bytes as they are, no telnet.
const char* const WebLine = "stdio,utf8";

struct WebOptions {
    std::string Config;
    std::string Address = "127.0.0.1";
    std::string Port = "8080";
    int MaxCalls = DefaultMaxCalls;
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

int ParseArgs(const AdminArgs& args, WebOptions& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool hasValue = i + 1 < args.size();
        if (arg == "--listen" || arg == "--max-calls" || arg == "--page" || arg == "--call") {
            if (!hasValue) return AdminUsageError("web", arg + " needs a value");
            const std::string& value = args[++i];
            if (arg == "--listen" && !ParseListen(value, options))
                return AdminUsageError("web", "--listen takes ADDR:PORT, not \"" + value + "\"");
            if (arg == "--max-calls") {
                if (!AllDigits(value) || std::atoi(value.c_str()) < 1)
                    return AdminUsageError("web", "--max-calls takes a number of 1 or more");
                options.MaxCalls = std::atoi(value.c_str());
            }
            if (arg == "--page") options.Page = value;
            if (arg == "--call") options.SlotFile = value;
        } else if (!arg.empty() && arg[0] == '-') {
            return AdminUsageError("web", "unknown option \"" + arg + "\"");
        } else if (options.Config.empty()) {
            options.Config = arg;
        } else {
            return AdminUsageError("web", "give one CONFIG");
        }
    }
    if (options.Config.empty()) return AdminUsageError("web", "give the shop's CONFIG");
    return AdminOk;
}

// The page: beside the program in a build tree, under share/ when installed.
std::string FindPage() {
    std::string bin = PcProgramDirectory();
    for (const std::string& dir : {bin + "/web", bin + "/../share/vendrix/web"})
        if (!PcFullPath(dir + "/index.html").empty()) return PcFullPath(dir);
    return "";
}

// One connection: a slot, then the call (this process becomes vendrix-admin node, the slot
// held on); without a slot the caller hears why.
int RunCall(const WebOptions& options) {
    int slot = PcHoldCallSlot(options.SlotFile, options.MaxCalls);
    if (slot == PcCallSlotsBusy) {
        AdminOut("\r\nThe shop is busy: all " + std::to_string(options.MaxCalls) +
                 " lines are taken. Please call again later.\r\n");
        return AdminOk;
    }
    if (slot == PcCallSlotsUnavailable) {
        AdminOut("\r\nThe shop cannot take calls just now. Please call again later.\r\n");
        AdminError("vendrix-admin web: " + options.SlotFile + ": no call slot can be held\n");
        return AdminProblem;
    }
    std::string reason = PcReplaceProgram(PcProgramDirectory() + "/vendrix-admin",
                                          {"node", "--line", WebLine, options.Config});
    AdminError("vendrix-admin web: cannot run vendrix-admin node: " + reason + "\n");
    return AdminProblem;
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
        if (PcMakeFreshDirectory(tmp.empty() ? "/tmp" : tmp, "vendrix-web-", ownDir, reason) !=
            DosOk) {
            AdminError("vendrix-admin web: cannot make a directory for the call slots: " + reason +
                       "\n");
            return AdminProblem;
        }
        runDir = ownDir;
    }
    std::string slotFile = runDir + "/calls";

    AdminOut("vendrix-admin web: the shop " + config + " on http://" + options.Address + ":" +
             options.Port + "/ (" + std::to_string(options.MaxCalls) +
             " calls at once); Ctrl-C stops it\n");
    // websocketd ends at Ctrl-C or when the service stops (both reach it as well as us).
    int code = PcRunProgram(
        "websocketd",
        {"--address=" + options.Address, "--port=" + options.Port, "--staticdir=" + page,
         "--binary=true", "--reverselookup=false",
         // A call whose caller has gone is sent signals from 5 s on, should it not end.
         "--closems=5000", "--passenv=" + PassedSettings(), self, "web", "--call", slotFile,
         "--max-calls", std::to_string(options.MaxCalls), config},
        ".", {}, {}, reason);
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
