// vendrix-admin node --ssh: the caller on the pty of an SSH session that sshd's ForceCommand
// started. No telnet on that line: what the session tells (TERM, LANG/LC_*, the caller's
// name variable, the pty's window) stands in for what a telnet client is asked.
#include "line/line.h"
#include "pc/pc.h"
#include "services/services_internal.h"

namespace {
// What is kept of a variable the client sent: sshd passes whatever it accepts, any length.
constexpr std::size_t SessionValueLimit = 64;

// A stranger's value, printable ASCII only and bounded.
std::string SessionValue(const char* name) {
    std::string value;
    for (char c : PcSetting(name)) {
        if (value.size() == SessionValueLimit) break;
        if (c >= 32 && c < 127) value += c;
    }
    return value;
}

// The locale in force for characters, as the C library picks it: LC_ALL, LC_CTYPE, LANG.
bool LocaleIsUtf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        std::string value = SessionValue(name);
        if (value.empty()) continue;
        for (char& c : value)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return value.find("UTF-8") != std::string::npos || value.find("UTF8") != std::string::npos;
    }
    return false;
}
} // namespace

NodeSshSession NodeSshStart() {
    NodeSshSession session;
    std::string term = SessionValue("TERM");
    std::string profile = PcTerminalProfileOfName(term);
    // An ANSI-BBS client is one whatever locale it claims; a VT-class name shows UTF-8 only
    // with a UTF-8 locale beside it; otherwise the cursor probe decides.
    if (profile == "utf8" && !LocaleIsUtf8()) profile.clear();
    session.Line = "stdio," + (profile.empty() ? std::string("auto") : profile);
    session.Caller = SessionValue(NodeSshCallerVariable);
    int columns = 0, rows = 0;
    if (PcStandardInputWindow(columns, rows))
        session.WindowNote = PcTerminalWindowNote(columns, rows);
    return session;
}
