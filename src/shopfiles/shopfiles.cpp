// The rows of the shop's-files commands in the tool's table, and the text they write.
#include "shopfiles/shopfiles.h"
#include "shopfiles/shopfiles_internal.h"

#include <cerrno>
#include <cstdio>
#include <iconv.h>

namespace {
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
};
} // namespace

std::span<const AdminCommand> ShopFilesCommands() {
    return Commands;
}

void ShopFilesInit() {
    CheckInit();
    TablesInit();
}

int ShopFilesUsageError(const std::string& command, const std::string& message) {
    return AdminCommandUsageError(Commands, command, message);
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
