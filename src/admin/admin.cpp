// The command line of vendrix-admin: one table of commands, each with its usage, so that a
// new command is one more row.
#include "admin/admin.h"
#include "pc/pc.h"
#include "screen/screen.h"

#include <cstdio>
#include <iconv.h>

namespace {
struct AdminCommand {
    const char* Name;
    const char* Usage; // the arguments after the name
    const char* Summary;
    int (*Run)(const AdminArgs& args);
};

const AdminCommand Commands[] = {
    {"check", "[--json] CONFIG", "report everything a caller would trip over in a shop",
     AdminCheck},
    {"orders",
     "[--csv | --json] [--since YYYY-MM-DD] FILE.ord | --take FILE.ord --to ARCHIVE | "
     "--follow [--json] FILE.ord",
     "read an order file into its entries", AdminOrders},
    {"import",
     "[--force] [--delimiter C] [--encoding NAME] CSV TABLE.DBF [NAME:C20 | NAME:N9.2 ...]",
     "write a dBASE III table from CSV", AdminImport},
    {"export", "TABLE.DBF", "write a table as CSV (UTF-8) on standard output", AdminExport},
    {"spy", "PATH", "watch a node's screen and type on its keyboard (Ctrl-] detaches)", AdminSpy},
    {"node", "[--minutes N] [--nodes DIR] [--line SETTING] CONFIG",
     "serve one telnet caller on standard input and output, with no board", AdminNode},
    {"web", "CONFIG [--listen ADDR:PORT] [--max-calls N] [--page DIR]",
     "serve the shop to web browsers, each WebSocket connection one call", AdminWeb},
};

const AdminCommand* FindCommand(const std::string& name) {
    for (const AdminCommand& command : Commands)
        if (name == command.Name) return &command;
    return nullptr;
}

std::string UsageText() {
    std::string text = "Usage:";
    bool first = true;
    for (const AdminCommand& command : Commands) {
        text += std::string(first ? " " : "       ") + "vendrix-admin " + command.Name + " " +
                command.Usage + "\n";
        first = false;
    }
    text += "       vendrix-admin --help | --version\n";
    return text;
}

std::string HelpText() {
    std::string text = UsageText() + "\nSysop's tool of the VENDRIX shopping door.\n\n";
    for (const AdminCommand& command : Commands) {
        std::string name = command.Name;
        text += "  " + name + std::string(name.size() < 8 ? 8 - name.size() : 1, ' ') +
                command.Summary + "\n";
    }
    text += "\nExit codes: 0 all is well, 1 a problem was found, 2 a bad command line.\n"
            "Manual: man vendrix-admin\n";
    return text;
}
} // namespace

void AdminOut(const std::string& text) {
    PcStandardOutputWrite(text);
}

void AdminError(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

int AdminUsageError(const std::string& command, const std::string& message) {
    AdminError("vendrix-admin: " + message + "\n");
    if (const AdminCommand* found = FindCommand(command))
        AdminError(std::string("Usage: vendrix-admin ") + found->Name + " " + found->Usage + "\n");
    else
        AdminError(UsageText());
    return AdminBadCommandLine;
}

int AdminMain(const AdminArgs& args) {
    if (args.empty()) return AdminUsageError("", "no command given");
    if (args[0] == "--help" || args[0] == "-h") {
        AdminOut(HelpText());
        return AdminOk;
    }
    if (args[0] == "--version") {
        AdminOut("vendrix-admin (VENDRIX 1.12b)\n");
        return AdminOk;
    }
    const AdminCommand* command = FindCommand(args[0]);
    if (!command) return AdminUsageError("", "unknown command \"" + args[0] + "\"");
    AdminArgs rest(args.begin() + 1, args.end());
    if (rest.size() == 1 && rest[0] == "--help") {
        AdminOut(std::string("Usage: vendrix-admin ") + command->Name + " " + command->Usage +
                 "\n" + command->Summary + "\n");
        return AdminOk;
    }
    return command->Run(rest);
}

std::string AdminCp437ToUtf8(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) return bytes;
    std::string out;
    out.reserve(bytes.size() * 3);
    std::string in = bytes;
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // Every byte is a character of code page 437; should iconv refuse one, keep it.
            out += '?';
            ++inPtr;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

std::string AdminJsonString(const std::string& utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string AdminCsvCell(const std::string& cp437) {
    std::string utf8 = AdminCp437ToUtf8(cp437);
    if (utf8.find_first_of(",\"\r\n") == std::string::npos) return utf8;
    std::string out = "\"";
    for (char c : utf8)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}
