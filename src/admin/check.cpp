// check: the shop as a caller will meet it, read with the door's own code (the configuration
// loader, the table reader, the control file's marks and lengths, the file name resolution).
#include "admin/admin.h"
#include "dbf/dbf.h"
#include "door/door.h"
#include "order/order.h"
#include "pc/pc.h"
#include "startup/startup.h"

#include <cstdint>
#include <map>
#include <optional>

namespace {
// One finding: a line of the report, a problem when it breaks something for a caller.
struct Finding {
    bool Problem = false;
    std::string Text;
};

struct DisplayCheck {
    std::string Name; // "Intro" or "Help"
    std::string AnsPath, AscPath;
    int AnsLines = -1, AscLines = -1; // -1: not found
};

struct DatabaseCheck {
    char Letter = ' ';
    std::string Description;
    std::string Path;
    std::string TablePath;
    std::vector<Finding> Findings;
    std::map<std::string, bool> Keys; // C, D, !, $: offered
};

struct CheckRecord {
    std::string ConfigPath;
    std::string WorkDir;
    std::vector<Finding> ShopFindings;
    std::vector<DatabaseCheck> Databases;
} Check;

constexpr int FirstFew = 5;

void Note(std::vector<Finding>& to, const std::string& text) {
    to.push_back({false, text});
}
void Problem(std::vector<Finding>& to, const std::string& text) {
    to.push_back({true, text});
}

std::string Resolved(const std::string& dosName) {
    std::string path;
    if (PcResolvePath(dosName, path) != DosOk) return "";
    return path;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string RecordList(const std::vector<std::int32_t>& records) {
    std::string text;
    for (std::size_t i = 0; i < records.size() && i < FirstFew; ++i)
        text += (i ? ", " : "") + std::to_string(records[i]);
    if (records.size() > FirstFew) text += ", ...";
    return text;
}

std::string TrimRight(const std::string& text) {
    std::size_t end = text.find_last_not_of(std::string(" \0", 2));
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// The header as the file stores it: what the reader does not keep (version byte, the count
// the header claims, the field types and decimals).
struct RawHeader {
    bool Read = false;
    std::uint8_t Version = 0;
    std::uint32_t Claimed = 0;
    std::uint16_t HeaderLength = 0, RecordLength = 0;
    std::int64_t FileSize = 0;
    std::vector<char> Types;
    std::vector<int> Decimals;
};

RawHeader ReadRawHeader(const std::string& dosName) {
    RawHeader header;
    int handle = -1;
    if (PcFileOpen(dosName, PcReadOnlyShared, handle) != DosOk) return header;
    unsigned char bytes[32 + 128 * 32] = {};
    std::size_t got = 0;
    PcFileRead(handle, bytes, sizeof bytes, got);
    PcFileSize(handle, header.FileSize);
    PcFileClose(handle);
    if (got < 32) return header;
    header.Read = true;
    header.Version = bytes[0];
    header.Claimed = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | std::uint32_t(bytes[7]) << 24;
    header.HeaderLength = static_cast<std::uint16_t>(bytes[8] | bytes[9] << 8);
    header.RecordLength = static_cast<std::uint16_t>(bytes[10] | bytes[11] << 8);
    for (std::size_t at = 32; at + 32 <= got && bytes[at] != 0x0D; at += 32) {
        header.Types.push_back(static_cast<char>(bytes[at + 11]));
        header.Decimals.push_back(bytes[at + 17]);
    }
    return header;
}

// The fields that the order dialogue takes for its roles: the last whose name holds the word.
int FieldWith(const std::string& word) {
    int found = 0;
    for (int i = 1; i <= DbfTable.FieldCount && i <= 128; ++i)
        if (UpperText(DbfTable.FieldName[i]).find(word) != std::string::npos) found = i;
    return found;
}

// A text the door reads as an amount: blanks before one decimal number, nothing after it.
bool ReadsAsNumber(const std::string& text) {
    std::size_t start = text.find_first_not_of(' ');
    return start != std::string::npos && IsDecimalNumber(text.substr(start));
}
bool IsBlank(const std::string& text) {
    return text.find_first_not_of(std::string(" \0", 2)) == std::string::npos;
}

void CheckAmounts(DatabaseCheck& db, int field, const char* role) {
    std::vector<std::int32_t> bad;
    for (std::int32_t n = 1; n <= DbfTable.RecordCount; ++n) {
        DbfReadRecord(n);
        const std::string& text = DbfTable.FieldText[field];
        if (!IsBlank(text) && !ReadsAsNumber(text)) bad.push_back(n);
    }
    if (bad.empty()) return;
    DbfReadRecord(bad[0]);
    Problem(db.Findings, std::to_string(bad.size()) + " record(s) (" + RecordList(bad) +
                             ") hold a " + role + " that is not a number to the end of the field" +
                             " (record " + std::to_string(bad[0]) + ": " +
                             Quoted(DbfTable.FieldText[field]) + "), so they are ordered at " +
                             "0.00: store " + role + " as a number, right-aligned");
}

void CheckSkus(DatabaseCheck& db, int field) {
    std::vector<std::int32_t> empty;
    std::vector<std::string> seen; // upper-cased, trailing blanks gone, by record
    int unreachable = 0;
    for (std::int32_t n = 1; n <= DbfTable.RecordCount; ++n) {
        DbfReadRecord(n);
        std::string sku = UpperText(TrimRight(DbfTable.FieldText[field]));
        seen.push_back(sku);
        if (sku.empty()) {
            empty.push_back(n);
            continue;
        }
        // The SKU search takes the first record whose SKU holds the typed text.
        for (std::int32_t m = 1; m < n; ++m) {
            const std::string& earlier = seen[static_cast<std::size_t>(m - 1)];
            if (earlier.find(sku) == std::string::npos) continue;
            if (++unreachable <= FirstFew)
                Problem(db.Findings,
                        "record " + std::to_string(n) + "'s SKU " + Quoted(sku) +
                            (earlier == sku ? " is a duplicate of" : " is found first in") +
                            " record " + std::to_string(m) + " (" + Quoted(earlier) +
                            "), so a caller typing it gets record " + std::to_string(m) +
                            ": give each product a SKU of its own");
            break;
        }
    }
    if (unreachable > FirstFew)
        Problem(db.Findings, std::to_string(unreachable - FirstFew) +
                                 " more record(s) with an SKU found first in an earlier record");
    if (!empty.empty())
        Problem(db.Findings, std::to_string(empty.size()) + " record(s) (" + RecordList(empty) +
                                 ") have an empty SKU and cannot be ordered: fill in SKU_NUMBER");
}

const char* KindName(FormKind kind) {
    switch (kind) {
    case FormKind::Line:
        return "text";
    case FormKind::Numeric:
        return "number";
    case FormKind::Date:
        return "date";
    case FormKind::Phone:
        return "phone";
    case FormKind::Comment:
        return "comment";
    case FormKind::Enter:
        return "ENTER";
    }
    return "";
}

// The control file read as the order form reads it.
void CheckControlFile(DatabaseCheck& db, const std::string& name) {
    PcTextFile file;
    if (PcTextOpenRead(file, name, PcReadOnlyShared) != DosOk) return;
    FormKind kind = FormKind::Comment;
    int line = 0, questions = 0;
    while (!PcTextEof(file)) {
        std::string markLine = PcTextReadLine(file);
        int itemLine = ++line;
        char mark = markLine.empty() ? '\r' : markLine[0];
        std::optional<FormKind> marked = FormKindOfMark(mark);
        if (marked) kind = *marked;
        int length = 0;
        std::string lengthLine;
        if (mark == '!' || mark == '$') {
            lengthLine = PcTextReadLine(file);
            ++line;
            length = FormFieldLength(lengthLine);
        }
        std::string text;
        if (mark != '^') {
            text = PcTextReadLine(file, 80);
            ++line;
        }
        std::string item = "control line " + std::to_string(itemLine) + ": ";
        if (!marked)
            Problem(db.Findings, item + "\"" + markLine.substr(0, 20) +
                                     "\" is no mark (! $ @ # * ^), so it is taken as a " +
                                     KindName(kind) + " item and the file is read out of step " +
                                     "from here: put a mark line before each item");
        if ((kind == FormKind::Line || kind == FormKind::Numeric) && length < 1) {
            Problem(db.Findings, item + KindName(kind) + " question " + Quoted(text) +
                                     " has length " + Quoted(lengthLine) +
                                     ", no usable width, and is left out of the form: give a " +
                                     "length of 1 to 99 on the line after the mark");
            continue;
        }
        std::string detail = std::string(KindName(kind)) +
                             (length > 0 ? " (" + std::to_string(length) + ")" : "") +
                             (kind == FormKind::Enter ? "" : " " + Quoted(text));
        if (kind != FormKind::Comment && kind != FormKind::Enter) ++questions;
        Note(db.Findings, item + detail);
    }
    PcTextClose(file);
    Note(db.Findings, "the order form asks " + std::to_string(questions) + " question(s)");
}

// Whether a file could be written: an existing one opened for writing, a missing one made
// (under another name, so that no door's file is ever touched) beside it.
bool CanWrite(const std::string& name) {
    if (FileExists(name)) return true;
    if (FileReadable(name)) return false;
    std::size_t slash = name.find_last_of("/\\");
    std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    return PathWritable(dir + "VXCHECK.$$$");
}

void CheckDatabase(DatabaseCheck& db) {
    std::vector<Finding>& f = db.Findings;
    const std::string table = db.Path + ".DBF";
    db.TablePath = Resolved(table);
    Note(f,
         "table " + table + " -> " + (db.TablePath.empty() ? "(no such directory)" : db.TablePath));
    DbfInit();
    DbfTable.BaseName = db.Path;
    DbfOpen();
    int sku = 0, price = 0, shipping = 0;
    bool category = false;
    if (!DbfTable.IsOpen) {
        Problem(f, "the table " + table +
                       " cannot be opened: callers read \"Can Not Open Current Data Base\"; " +
                       "check the path on the configuration's line for choice " + db.Letter);
    } else {
        RawHeader raw = ReadRawHeader(table);
        char version[8];
        std::snprintf(version, sizeof version, "%02Xh", raw.Version);
        std::int64_t holds =
            raw.RecordLength ? (raw.FileSize - raw.HeaderLength) / raw.RecordLength : 0;
        if (holds < 0) holds = 0;
        Note(f, std::string("header: version ") + version + ", " + std::to_string(raw.Claimed) +
                    " records claimed, " + std::to_string(holds) + " held by the file, " +
                    "record length " + std::to_string(raw.RecordLength) + ", header length " +
                    std::to_string(raw.HeaderLength));
        if (raw.Claimed > holds)
            Problem(f, "the header claims " + std::to_string(raw.Claimed) +
                           " records but the file holds " + std::to_string(holds) +
                           " (cut short?): callers see only " + std::to_string(holds) +
                           "; write the table again from its source");
        std::string fields;
        for (int i = 1; i <= DbfTable.FieldCount && i <= 128; ++i) {
            std::size_t k = static_cast<std::size_t>(i - 1);
            char type = k < raw.Types.size() ? raw.Types[k] : '?';
            fields += (i > 1 ? ", " : "") + TrimRight(DbfTable.FieldName[i]) + " " + type +
                      std::to_string(DbfTable.FieldLength[i]);
            if (k < raw.Decimals.size() && raw.Decimals[k] > 0)
                fields += "." + std::to_string(raw.Decimals[k]);
        }
        Note(f, "fields: " + fields);
        sku = FieldWith("SKU_NUMBER");
        price = FieldWith("PRICE");
        shipping = FieldWith("SHIPPING");
        category = FieldWith("CATAGORY") != 0;
    }

    const std::string control = db.Path + ".CTL";
    const bool hasControl = FileReadable(control);
    db.Keys["C"] = category;
    db.Keys["D"] = sku != 0;
    db.Keys["!"] = hasControl;
    db.Keys["$"] = hasControl;
    if (!category)
        Note(f, "key C (search by category) not offered: no field named CATAGORY (the door's "
                "spelling)");
    if (!sku) Note(f, "key D (search by SKU) not offered: no field named SKU_NUMBER");
    if (!hasControl) {
        Note(f,
             "key ! (place an order) not offered: no control file " + control + " (browse only)");
        Note(f, "key $ (review orders) offered only once the caller has ordered elsewhere in "
                "the call");
    } else {
        Note(f, "control file " + control + " -> " + Resolved(control));
        Note(f, "key $ (review orders) offered once the caller has filled in the order form");
        CheckControlFile(db, control);
        if (DbfTable.IsOpen) {
            const char* missing = !sku        ? "SKU_NUMBER"
                                  : !price    ? "PRICE"
                                  : !shipping ? "SHIPPING"
                                              : nullptr;
            if (missing)
                Problem(f, std::string("the table has no ") + missing +
                               " field: callers fill in the order form and then read \"This "
                               "Database Has No " +
                               missing + " Field\"; add the field or remove the control file");
        }
        const std::string orders = db.Path + ".ord";
        std::string ordersPath = Resolved(orders);
        if (CanWrite(orders))
            Note(f, "order file " + orders + " -> " + ordersPath + " (writable)");
        else
            Problem(f, "the order file " + orders +
                           " cannot be written: callers read \"Error "
                           "Opening ORD File\" and the call ends; let the door's user write it");
    }
    if (DbfTable.IsOpen) {
        if (sku) CheckSkus(db, sku);
        if (price) CheckAmounts(db, price, "PRICE");
        if (shipping) CheckAmounts(db, shipping, "SHIPPING");
    }
    DbfClose();
}

int CountLines(const std::string& name) {
    PcTextFile file;
    if (PcTextOpenRead(file, name, PcReadOnlyShared) != DosOk) return -1;
    int lines = 0;
    while (!PcTextEof(file)) {
        PcTextReadLine(file);
        ++lines;
    }
    PcTextClose(file);
    return lines;
}

// The intro and help screens, found in the working directory as the door finds them.
void CheckDisplay(const std::string& name, const std::string& what) {
    std::vector<Finding>& f = Check.ShopFindings;
    std::string ans = name + ".ANS", asc = name + ".ASC";
    int ansLines = FileReadable(ans) ? CountLines(ans) : -1;
    int ascLines = FileReadable(asc) ? CountLines(asc) : -1;
    // A 24-line screen pages after 21 lines.
    auto paging = [](int lines) {
        int pages = lines <= 0 ? 1 : (lines + 20) / 21;
        return std::to_string(lines) + " lines, " + std::to_string(pages) +
               " page(s) on a 24-line screen";
    };
    if (ansLines >= 0)
        Note(f, what + " " + ans + " -> " + Resolved(ans) + " (" + paging(ansLines) + ")");
    if (ascLines >= 0)
        Note(f, what + " " + asc + " -> " + Resolved(asc) + " (" + paging(ascLines) + ")");
    if (ascLines < 0 && ansLines < 0)
        Problem(f, "no " + what + " (" + ans + " or " + asc + ") in the working directory: " +
                       "callers see none; put " + asc + " (and " + ans + " for colour) there");
    else if (ascLines < 0)
        Problem(f, "no " + asc + ": callers without colour see no " + what + "; put " + asc +
                       " beside " + ans);
    else if (ansLines < 0)
        Note(f, "no " + ans + ": callers in colour see " + asc);
}

void RunCheck() {
    std::vector<Finding>& f = Check.ShopFindings;
    std::string workDir = PcSetting("VENDRIX_WORKDIR");
    if (!workDir.empty()) {
        std::string reason;
        std::string resolved;
        if (PcResolvePath(workDir, resolved) == DosOk &&
            PcEnterDirectory(resolved, reason) == DosOk)
            Note(f, "working directory (VENDRIX_WORKDIR) " + workDir + " -> " + resolved);
        else
            Problem(f, "VENDRIX_WORKDIR " + workDir + " cannot be entered (" + reason +
                           "): the door ends with code 9; fix the setting");
    }
    if (!PathWritable("VXCHECK.$$$"))
        Problem(f, "the working directory cannot be written: the door cannot keep " +
                       std::string(ShopperLogName) + " or " + UserInfoName +
                       ", so no order can be placed; give each node a writable directory");
    else
        Note(f, "working directory writable");

    DoorSession.ConfigFileName = Check.ConfigPath;
    Note(f, "configuration " + Check.ConfigPath + " -> " + Resolved(Check.ConfigPath));
    if (!FileReadable(Check.ConfigPath)) {
        Problem(f,
                "the configuration file " + Check.ConfigPath +
                    " cannot be read: the door halts with \"not found!\"; give its path with /J:");
        return;
    }
    // A check has no caller and no carrier to watch.
    DoorSession.WatchCarrier = false;
    DoorSession.LocalMode = false;
    LoadConfig();
    Note(f, "BBS name " + Quoted(DoorConfig.BbsName) + ", menu " +
                Quoted(DoorConfig.MenuDescription) + ", " + std::to_string(DoorConfig.ChoiceCount) +
                " database(s)");
    CheckDisplay("Intro", "intro screen");
    CheckDisplay("Help", "help screen");
    for (int n = 1; n <= DoorConfig.ChoiceCount; ++n) {
        DatabaseCheck db;
        db.Letter = DoorConfig.Entries[n].Letter;
        db.Description = DoorConfig.Entries[n].Description;
        db.Path = DoorConfig.Entries[n].Path;
        if (db.Path.empty()) {
            Problem(db.Findings, "choice " + std::string(1, db.Letter) +
                                     " has no path: its line in the configuration is empty");
        } else {
            CheckDatabase(db);
        }
        Check.Databases.push_back(db);
    }
}

bool AnyProblem() {
    for (const Finding& finding : Check.ShopFindings)
        if (finding.Problem) return true;
    for (const DatabaseCheck& db : Check.Databases)
        for (const Finding& finding : db.Findings)
            if (finding.Problem) return true;
    return false;
}

std::string TextLine(const Finding& finding, const std::string& where) {
    return (finding.Problem ? "PROBLEM: " + where : "  ") + AdminCp437ToUtf8(finding.Text) + "\n";
}

std::string TextReport() {
    std::string out = "Shop\n";
    for (const Finding& finding : Check.ShopFindings)
        out += TextLine(finding, "");
    for (const DatabaseCheck& db : Check.Databases) {
        out += "\n[" + std::string(1, db.Letter) + "] " + AdminCp437ToUtf8(db.Description) + " (" +
               db.Path + ")\n";
        std::string keys = "A B";
        for (const char* key : {"C", "D", "!", "$"})
            if (db.Keys.count(key) && db.Keys.at(key)) keys += std::string(" ") + key;
        if (!db.TablePath.empty()) out += "  menu keys: " + keys + " Q\n";
        for (const Finding& finding : db.Findings)
            out += TextLine(finding, "[" + std::string(1, db.Letter) + "] ");
    }
    out += AnyProblem() ? "\nProblems found: a caller will trip over each PROBLEM line.\n"
                        : "\nNo problems: a caller can use everything.\n";
    return out;
}

std::string JsonFindings(const std::vector<Finding>& findings) {
    std::string notes, problems;
    for (const Finding& finding : findings) {
        std::string& to = finding.Problem ? problems : notes;
        to += (to.empty() ? "" : ", ") + AdminJsonString(AdminCp437ToUtf8(finding.Text));
    }
    return "\"notes\": [" + notes + "], \"problems\": [" + problems + "]";
}

std::string JsonReport() {
    std::string out = "{\"config\": " + AdminJsonString(Check.ConfigPath) +
                      ", \"ok\": " + (AnyProblem() ? "false" : "true") + ", " +
                      JsonFindings(Check.ShopFindings) + ", \"databases\": [";
    bool first = true;
    for (const DatabaseCheck& db : Check.Databases) {
        out += std::string(first ? "" : ", ") +
               "{\"letter\": " + AdminJsonString(std::string(1, db.Letter)) +
               ", \"description\": " + AdminJsonString(AdminCp437ToUtf8(db.Description)) +
               ", \"path\": " + AdminJsonString(AdminCp437ToUtf8(db.Path)) +
               ", \"table\": " + AdminJsonString(db.TablePath) + ", \"keys\": {";
        bool firstKey = true;
        for (const auto& [key, offered] : db.Keys) {
            out += std::string(firstKey ? "" : ", ") + AdminJsonString(key) + ": " +
                   (offered ? "true" : "false");
            firstKey = false;
        }
        out += "}, " + JsonFindings(db.Findings) + "}";
        first = false;
    }
    return out + "]}\n";
}
} // namespace

int AdminCheck(const AdminArgs& args) {
    bool json = false;
    std::string config;
    for (const std::string& arg : args) {
        if (arg == "--json")
            json = true;
        else if (!arg.empty() && arg[0] == '-')
            return AdminUsageError("check", "unknown option " + arg);
        else if (config.empty())
            config = arg;
        else
            return AdminUsageError("check", "one configuration file only");
    }
    if (config.empty()) return AdminUsageError("check", "no configuration file given");
    Check = CheckRecord();
    Check.ConfigPath = config;
    RunCheck();
    AdminOut(json ? JsonReport() : TextReport());
    return AnyProblem() ? AdminProblem : AdminOk;
}
