// The rows of the shop's-files commands in the tool's table, and the text they write.
#include "shopfiles/shopfiles.h"
#include "shopfiles/shopfiles_internal.h"

#include <cerrno>
#include <cstdio>
#include <iconv.h>

namespace {
// Binds the names check, orders, import and export to their handlers and help texts, and turns
// text into the forms those handlers print. ShopFilesCommands hands the table out and
// ShopFilesUsageError passes the same table on, so a usage message is built from the row that
// dispatches the command. ShopFilesInit forwards to the two parts that keep state between
// commands. The JSON functions escape UTF-8 and convert nothing, so code page 437 text has to pass
// through AdminCp437ToUtf8 before it reaches them.
const AdminCommand Commands[] = {
    {"check", "[--json] CONFIG", "report everything a caller would trip over in a shop", AdminCheck,
     "  CONFIG            the door's configuration file (VENDRIX.CFG)\n"
     "  --json            the report as one JSON object (default: text)\n"},
    {"orders",
     "[--csv | --json] [--since YYYY-MM-DD] FILE.ord | --take FILE.ord --to ARCHIVE | "
     "--follow [--json] FILE.ord",
     "read an order file into its entries", AdminOrders,
     "  --csv             one row per entry with a header row (default: text)\n"
     "  --json            an array of entries as JSON (default: text)\n"
     "  --since YYYY-MM-DD  only the entries taken on that day or later; an entry\n"
     "                    without a date is kept (default: every entry)\n"
     "  --take FILE.ord --to ARCHIVE\n"
     "                    appends the entries to ARCHIVE (made when missing), then\n"
     "                    empties FILE.ord, under the doors' own lock\n"
     "  --follow          each entry that lands from now on, until stopped; with --json\n"
     "                    one JSON object a line (default: text)\n"},
    {"import",
     "[--force] [--delimiter C] [--encoding NAME] CSV TABLE.DBF [NAME:C20 | NAME:N9.2 ...]",
     "write a dBASE III table from CSV", AdminImport,
     "  --force           replaces TABLE.DBF where it exists (default: refused, kept)\n"
     "  --delimiter C     the cell separator: one character, or tab (default: ,)\n"
     "  --encoding NAME   utf-8, cp1252, latin1 or cp437 (default: utf-8)\n"
     "  NAME:C20 | NAME:N9.2\n"
     "                    a field's type: text of 1 to 254 characters, or a number of\n"
     "                    width 1 to 19 with its decimals (default: N where every\n"
     "                    cell is a number, else C as wide as the longest cell)\n"},
    {"export", "TABLE.DBF", "write a table as CSV (UTF-8) on standard output", AdminExport,
     "  TABLE.DBF         the table; memo texts come from its memo file beside it\n"},
};
} // namespace

// The span points into the static table, so it stays valid for the whole run and the caller owns
// nothing.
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

// Without a converter the bytes come back unchanged. Otherwise the text goes through a 4096-byte
// buffer in rounds: iconv moves inPtr and inLeft itself, and a full buffer (E2BIG) just starts the
// next round. The reserve of three bytes for each input byte fits the widest case, as a
// box-drawing character takes three bytes in UTF-8.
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
            // iconv stops at the byte it refuses without passing it, so the loop would never end
            // unless the byte is stepped over here.
            ++inPtr;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

// Bytes from 0x80 up pass through unchecked, so the caller must hand in valid UTF-8. For a"b the
// first run is a, the quote becomes \" and the next run starts at b.
void AdminAppendJsonString(std::string& out, std::string_view utf8) {
    out += '"';
    // Runs that need no escape are copied whole.
    std::size_t at = 0;
    while (at < utf8.size()) {
        std::size_t run = at;
        while (run < utf8.size()) {
            auto c = static_cast<unsigned char>(utf8[run]);
            if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') break;
            ++run;
        }
        out.append(utf8.substr(at, run - at));
        if (run == utf8.size()) break;
        at = run + 1;
        unsigned char c = static_cast<unsigned char>(utf8[run]);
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
            }
        }
    }
    out += '"';
}

std::string AdminJsonString(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    AdminAppendJsonString(out, utf8);
    return out;
}
