// check: the shop as a caller will meet it, read with the door's own code (the configuration
// loader, the table reader, the control file's marks and lengths, the file name resolution).
// It changes nothing: no file or directory is made, written or removed, so that it can run
// beside live nodes. A table that the reader cannot take is found by its inspection first and
// reported, never opened, so that one damaged table does not end the whole report.
#include "dbf/dbf.h"
#include "door/door.h"
#include "order/order.h"
#include "pc/pc.h"
#include "shopfiles/shopfiles.h"
#include "shopfiles/shopfiles_internal.h"
#include "startup/startup.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <iconv.h>
#include <map>
#include <optional>
#include <unordered_map>

namespace {
// One finding: a line of the report (UTF-8 without control bytes), a problem when it breaks
// something for a caller.
struct Finding {
    bool Problem = false;
    std::string Text;
};

// What the checks of one menu choice gather. CheckDatabase fills it, and the reports read it after
// the table is closed, so whatever they show must be copied in here.
struct DatabaseCheck {
    char Letter = ' ';
    std::string Description;
    std::string Path;      // as the configuration gives it
    std::string Base;      // the path the files are looked up by (Path, or beside the config)
    std::string TablePath; // the table's full path
    std::vector<Finding> Findings;
    // Stays empty for a choice without a path, so readers must test that a key is present before
    // they take its value.
    std::map<std::string, bool> Keys; // C, D, !, $: offered
};

// A file named without a full path that is missing where the door looks but is beside the
// configuration.
struct MovedFile {
    std::string Name;
    bool Needed = false; // a table or a control file, not a display screen
};

// The state of one run, shared by the functions below. CheckWorkDirectory sets LookIn and
// WorkDirFull, and RunCheck the configuration's directory; name resolution depends on these, so
// they must be set before any database or screen is checked.
struct CheckRecord {
    std::string ConfigPath;
    // Empty when the working directory exists. Otherwise it is a full path ending in '/', so that
    // a name can be put straight behind it.
    std::string LookIn;      // prefix of relative names while VENDRIX_WORKDIR is not made yet
    std::string WorkDirFull; // the directory the door resolves relative names in
    std::string ConfigDirFull;
    std::string ConfigDirGiven; // the configuration's name up to its last separator
    std::vector<MovedFile> BesideConfig;
    std::vector<Finding> ShopFindings;
    std::vector<DatabaseCheck> Databases;
} Check;

// How many records, SKUs or names a finding spells out before it falls back to a count or "...".
constexpr int FirstFew = 5;
// Above this many records CheckSkus compares whole SKUs and no longer looks for one inside
// another.
constexpr std::int32_t PartialSkuRecords = 5000;
// The number of databases the door reads from a configuration; CheckConfigText skips this many
// entries to find the ones left over.
constexpr int MaxChoices = 25;

// Adds a line that leaves the result of the check as it is.
void Note(std::vector<Finding>& to, const std::string& text) {
    to.push_back({false, text});
}
// Adds a line that makes the whole check fail: AnyProblem looks for the flag set here.
void Problem(std::vector<Finding>& to, const std::string& text) {
    to.push_back({true, text});
}

std::string HexByte(unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", c);
    return text;
}

// UTF-8 with its control bytes (and any byte that is no UTF-8) as visible \xNN escapes.
std::string Visible(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative there and
        // pass as control characters.
        auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F) {
            out += HexByte(c);
            ++i;
            continue;
        }
        // The sequence length follows from the lead byte's high bits. A stray continuation byte
        // such as 0x80 matches none of the patterns and gets 0, which makes it invalid below.
        std::size_t length = c < 0x80             ? 1
                             : (c & 0xE0) == 0xC0 ? 2
                             : (c & 0xF0) == 0xE0 ? 3
                             : (c & 0xF8) == 0xF0 ? 4
                                                  : 0;
        // The length is held against the end of the text before the loop reads on, so a sequence
        // cut short at the end is escaped and not read past.
        bool valid = length > 0 && i + length <= utf8.size() && (length > 1 || c < 0x80);
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
        // U+0080 to U+009F are control characters too.
        if (valid && length == 2 && c == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) < 0xA0)
            valid = false;
        // One byte is escaped and decoding starts again at the next, so a damaged sequence does
        // not swallow the text after it: the bytes C3 41 come out as "\xc3A".
        if (!valid) {
            out += HexByte(c);
            ++i;
            continue;
        }
        out.append(utf8, i, length);
        i += length;
    }
    return out;
}

// A text of the shop's files (code page 437) as the report shows it.
std::string Shown(const std::string& cp437) {
    // For texts that are still in code page 437, such as names from the configuration and fields
    // of a table. Linux paths and user names go through Visible alone, since converting them here
    // would garble anything beyond ASCII.
    return Visible(AdminCp437ToUtf8(cp437));
}

std::string Quoted(const std::string& cp437) {
    return "\"" + Shown(cp437) + "\"";
}

// Seven records 3, 8, 9, 12, 40, 41, 50 become "3, 8, 9, 12, 40, ...". The messages give the full
// count beside it.
std::string RecordList(const std::vector<std::int32_t>& records) {
    std::string text;
    for (std::size_t i = 0; i < records.size() && i < FirstFew; ++i)
        text += (i ? ", " : "") + std::to_string(records[i]);
    if (records.size() > FirstFew) text += ", ...";
    return text;
}

std::string TrimRight(const std::string& text) {
    // The length is given because a plain string literal would end at the NUL, and NUL padding in
    // a field would then not be trimmed.
    std::size_t end = text.find_last_not_of(std::string(" \0", 2));
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// Permission bits in octal with leading zeros, as chmod takes them: 0644.
std::string ModeText(unsigned mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", mode);
    return text;
}

// ---------------------------------------------------------------------------------------------
// Names and paths, as the door resolves them

bool IsRelative(const std::string& dosName) {
    // An empty name counts as relative, so DoorName turns it into the working directory's prefix
    // alone.
    if (dosName.empty()) return true;
    if (dosName[0] == '/' || dosName[0] == '\\') return false;
    // A drive letter makes a name absolute here even without a separator after the colon: "C:SHOP"
    // gets no prefix.
    return !(dosName.size() >= 2 && dosName[1] == ':' &&
             std::isalpha(static_cast<unsigned char>(dosName[0])));
}

// The name the door opens: a relative one inside VENDRIX_WORKDIR when that is not made yet.
std::string DoorName(const std::string& dosName) {
    // With LookIn "/srv/node1/", "Intro" becomes "/srv/node1/Intro", while "C:\SHOP\TOOLS" stays
    // as it is. While LookIn is empty, relative names pass unchanged and resolve in the current
    // directory.
    return IsRelative(dosName) ? Check.LookIn + dosName : dosName;
}

// The full Linux path a name resolves to, whether or not the file is there; "" when a
// directory on the way is missing.
std::string FullPath(const std::string& dosName) {
    std::string path;
    if (PcResolvePath(dosName, path) != DosOk) return "";
    // A path that comes back relative is relative to the directory the check runs in, which is
    // WorkDirFull by the time names are looked up.
    if (!path.empty() && path[0] == '/') return path;
    if (path == ".") return Check.WorkDirFull;
    // A working directory of "/" already ends in the separator; adding another would give
    // "//name".
    return Check.WorkDirFull + (Check.WorkDirFull == "/" ? "" : "/") + path;
}

// For messages: the resolved path is Linux text and so goes through Visible, and a path that does
// not resolve gets words in place of an empty string.
std::string ShownPath(const std::string& dosName) {
    std::string full = FullPath(dosName);
    return full.empty() ? "(no such directory)" : Visible(full);
}

// Looks at the resolved Linux path, not the DOS name. When a directory on the way is missing, the
// path asked about is "".
PcPathFacts FactsOf(const std::string& dosName) {
    return PcPathFactsOf(FullPath(dosName));
}

// Who cannot do what with a file, and whose it is.
std::string Whose(const PcPathFacts& facts) {
    return "it belongs to " + Visible(facts.Owner) + ":" + Visible(facts.Group) + " with mode " +
           ModeText(facts.Mode) + ", and vendrix-admin runs as " + Visible(PcUserName());
}

// The base a database's or a screen's files are checked at: where the door finds them, or,
// when none of them is there but one is beside the configuration, that one's place (noted once
// for the whole shop).
std::string CheckedBase(const std::string& base, std::initializer_list<const char*> extensions,
                        bool needed) {
    // There is no second place to look when the name is a full path, when the working directory is
    // not made yet, or when the configuration lies in the working directory itself. The base then
    // stands as given.
    if (!IsRelative(base) || !Check.LookIn.empty() || Check.ConfigDirFull.empty() ||
        Check.ConfigDirFull == Check.WorkDirFull)
        return base;
    // One file found where the door looks settles it for all the extensions. A table there is not
    // paired with a control file from beside the configuration, as the door would not pair them
    // either.
    for (const char* extension : extensions)
        if (FactsOf(base + extension).Exists) return base;
    // By the configuration's directory as given, which keeps the names as short as the sysop
    // typed them (the door's file tests cut names at 79 characters).
    std::string beside = Check.ConfigDirGiven + base;
    bool moved = false;
    for (const char* extension : extensions)
        if (FactsOf(beside + extension).Exists) {
            // Recorded under the name the door would use, not the place it was found; RunCheck
            // joins these names into a single finding at the end.
            Check.BesideConfig.push_back({base + extension, needed});
            moved = true;
        }
    return moved ? beside : base;
}

// ---------------------------------------------------------------------------------------------
// The table

// The fields that the order dialogue takes for its roles: the last whose name holds the word.
int FieldWith(const std::string& word) {
    // Fields count from 1, so 0 can mean that there is no such field. The loop does not stop at a
    // match: with the fields PRICE and OLD_PRICE in that order, OLD_PRICE is the one taken.
    int found = 0;
    for (int i = 1; i <= DbfTable.FieldCount && i <= 128; ++i)
        if (UpperText(DbfTable.FieldName[i]).find(word) != std::string::npos) found = i;
    return found;
}

// A text the door reads as an amount: blanks before one decimal number, nothing after it.
bool ReadsAsNumber(const std::string& text) {
    // Leading blanks are skipped because right-aligned numbers carry them. A field of blanks alone
    // has no start and is not a number.
    std::size_t start = text.find_first_not_of(' ');
    return start != std::string::npos && IsDecimalNumber(text.substr(start));
}
// NUL padding counts as blank as well as spaces do. An empty text is blank too.
bool IsBlank(const std::string& text) {
    return text.find_first_not_of(std::string(" \0", 2)) == std::string::npos;
}
// Needs a digit other than 0 after the minus sign, so "-0.00" is not negative; IsZero takes it
// instead.
bool IsNegative(const std::string& text) {
    std::size_t start = text.find_first_not_of(' ');
    return start != std::string::npos && text[start] == '-' &&
           text.find_first_of("123456789", start) != std::string::npos;
}
// Blank or wordy text has no digit from 1 to 9 either, so this tells the truth just for text
// already known to be a number. CheckAmounts asks IsBlank and ReadsAsNumber first.
bool IsZero(const std::string& text) {
    return text.find_first_of("123456789") == std::string::npos;
}

// Sorts every record's amount into blank, unreadable or low in one pass, then writes at most one
// finding for each group. It needs the table open and a field number of 1 or more. The first two
// groups are problems; a low amount may be meant and is a note.
void CheckAmounts(DatabaseCheck& db, int field, const char* role) {
    std::vector<std::int32_t> bad, blank, low;
    for (std::int32_t n = 1; n <= DbfTable.RecordCount; ++n) {
        DbfReadRecord(n);
        // A reference into the reader's current record, so it is good until the next
        // DbfReadRecord.
        const std::string& text = DbfTable.FieldText[field];
        if (IsBlank(text))
            blank.push_back(n);
        else if (!ReadsAsNumber(text))
            bad.push_back(n);
        else if (IsNegative(text) || (IsZero(text) && std::string(role) == "PRICE"))
            low.push_back(n);
    }
    const std::string count = std::to_string(DbfTable.RecordCount);
    // An empty table leaves the list empty and reaches neither branch, so it is not called blank
    // in every record.
    if (!blank.empty() && blank.size() == static_cast<std::size_t>(DbfTable.RecordCount))
        Problem(db.Findings, std::string(role) + " is blank in every record (" + count +
                                 "), so every product is ordered at 0.00: fill in " + role);
    else if (!blank.empty())
        Problem(db.Findings, std::to_string(blank.size()) + " record(s) (" + RecordList(blank) +
                                 ") have a blank " + role +
                                 ", so they are ordered at 0.00: " + "fill in " + role);
    if (!bad.empty()) {
        // The loop left the last record in the reader's buffer, so the first bad one is read again
        // for its text to be quoted.
        DbfReadRecord(bad[0]);
        Problem(db.Findings, std::to_string(bad.size()) + " record(s) (" + RecordList(bad) +
                                 ") hold a " + role +
                                 " that is not a number to the end of the field" + " (record " +
                                 std::to_string(bad[0]) + ": " + Quoted(DbfTable.FieldText[field]) +
                                 "), so they are ordered at " + "0.00: store " + role +
                                 " as a number, right-aligned");
    }
    if (!low.empty()) {
        DbfReadRecord(low[0]);
        Note(db.Findings,
             std::to_string(low.size()) + " record(s) (" + RecordList(low) + ") have a " + role +
                 (std::string(role) == "PRICE" ? " of 0 or less" : " below 0") + " (record " +
                 std::to_string(low[0]) + ": " + Quoted(DbfTable.FieldText[field]) +
                 "): callers order them at that amount");
    }
}

// Works out, for each record, whether a caller who types its whole SKU would land on an earlier
// record. It compares upper-cased text without trailing blanks and leaves the result in the
// findings.
void CheckSkus(DatabaseCheck& db, int field) {
    std::vector<std::int32_t> empty;
    std::vector<std::string> seen; // upper-cased, trailing blanks gone, by record
    std::unordered_map<std::string, std::int32_t> firstOf;
    int unreachable = 0;
    for (std::int32_t n = 1; n <= DbfTable.RecordCount; ++n) {
        DbfReadRecord(n);
        std::string sku = UpperText(TrimRight(DbfTable.FieldText[field]));
        // Stored even when empty, so that record n stays at index n - 1 for the lookups below.
        seen.push_back(sku);
        // An empty SKU must not go on to the search below, because an empty text is found inside
        // any other.
        if (sku.empty()) {
            empty.push_back(n);
            continue;
        }
        // The SKU search takes the first record whose SKU holds the typed text. Looking for
        // each SKU inside every earlier one grows with the square of the records: a big table
        // is searched for repeats alone.
        std::int32_t from = 1;
        if (DbfTable.RecordCount > PartialSkuRecords) {
            // The first record with a given SKU enters the map and is done. A later one starts the
            // loop at that first record, which matches at once, so a big table costs one lookup
            // per record.
            auto [at, added] = firstOf.emplace(sku, n);
            if (added) continue;
            from = at->second;
        }
        // Goes forward and stops at the first hit, which is the record the caller would get. If
        // record 2 holds "AB-100" and record 5 "B-1", record 5 is reported as found first in
        // record 2.
        for (std::int32_t m = from; m < n; ++m) {
            const std::string& earlier = seen[static_cast<std::size_t>(m - 1)];
            if (earlier.find(sku) == std::string::npos) continue;
            // All hits are counted but the first five get a line; the rest are summed up after the
            // loop.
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
    if (DbfTable.RecordCount > PartialSkuRecords)
        Note(db.Findings, "SKUs compared whole only (more than " +
                              std::to_string(PartialSkuRecords) +
                              " records): an SKU found inside an earlier one is not looked for");
    if (!empty.empty())
        Problem(db.Findings, std::to_string(empty.size()) + " record(s) (" + RecordList(empty) +
                                 ") have an empty SKU and cannot be ordered: fill in SKU_NUMBER");
}

// Bytes of one code page as UTF-8; nullopt when iconv does not know the code page or the bytes.
std::optional<std::string> FromCodePage(const std::string& codePage, const std::string& bytes) {
    // A bare number such as "850" is turned into "CP850"; any other name goes to iconv as it
    // stands.
    bool digits =
        !codePage.empty() && codePage.find_first_not_of("0123456789") == std::string::npos;
    std::string name = digits ? "CP" + codePage : codePage;
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // Four bytes is the longest UTF-8 form of one character. Should a conversion still need more
    // room, iconv fails and the result is nullopt, not a cut text.
    std::string in = bytes, out(bytes.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // Closed before the result is looked at, so that the failure return does not leak the
    // descriptor.
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1)) return std::nullopt;
    // iconv lowers outLeft as it writes, so the difference is the number of bytes produced; the
    // rest of the buffer is still NULs.
    out.resize(out.size() - outLeft);
    return out;
}

// Compared in upper case, so "cp437" matches too. CheckCodePage stays silent about a .cpg file
// that holds one of these names.
bool Names437(const std::string& codePage) {
    std::string upper = UpperText(codePage);
    return upper == "437" || upper == "CP437" || upper == "IBM437" || upper == "OEM437" ||
           upper == "DOS437" || upper == "CP-437" || upper == "IBM-437";
}

// The code page the table's .cpg file names ("" when there is none), its first line, trimmed.
std::string CpgCodePage(const std::string& base) {
    PcTextFile file;
    const std::string name = base + ".cpg";
    // The file is optional: one that is missing, is no plain file or cannot be opened is treated
    // as if the table had none.
    if (!FactsOf(name).IsRegular || PcTextOpenRead(file, name, PcReadOnlyShared) != DosOk)
        return "";
    std::string line = PcTextEof(file) ? "" : PcTextReadLine(file, 40);
    PcTextClose(file);
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    return TrimRight(line.substr(start));
}

// A table that says its texts are in another code page reaches callers as code page 437.
void CheckCodePage(DatabaseCheck& db, const DbfInspection& table) {
    std::string said, codePage;
    std::string language = DbfLanguageCodePage(table.Language);
    char languageByte[8];
    std::snprintf(languageByte, sizeof languageByte, "%02Xh", table.Language);
    // A language byte of 0 says nothing about the code page. A byte without a known code page
    // still counts as a claim: codePage stays empty and the note then says "not in code page 437".
    if (table.Language != 0 && language != "437") {
        said = std::string("its language byte ") + languageByte;
        codePage = language;
    }
    std::string cpg = CpgCodePage(db.Base);
    if (!cpg.empty() && !Names437(cpg)) {
        said += (said.empty() ? "" : " and ") + std::string("its .cpg file ") + Quoted(cpg);
        // The language byte has precedence, and the .cpg name fills in when the byte gave no code
        // page. The note lists both sources either way.
        if (codePage.empty()) codePage = cpg;
    }
    if (said.empty()) return;
    // The first text that shows the difference: a byte above 127 in a character field.
    std::string example = "its texts are plain ASCII, which reads the same in both";
    // Stops at the first record with such a text and looks no further than record 10000, which
    // bounds the time spent on a mere example.
    for (std::int32_t n = 1; n <= DbfTable.RecordCount && n <= 10000; ++n) {
        DbfReadRecord(n);
        int field = 0;
        for (int i = 1; i <= DbfTable.FieldCount && i <= 128 && !field; ++i) {
            std::size_t k = static_cast<std::size_t>(i - 1);
            // A field whose type the inspection did not list is still searched; one known to be
            // something other than character is passed over.
            if (k < table.Types.size() && table.Types[k] != 'C') continue;
            for (char c : DbfTable.FieldText[i])
                if (static_cast<unsigned char>(c) >= 0x80) field = i;
        }
        if (!field) continue;
        std::string text = TrimRight(DbfTable.FieldText[field]);
        // Converts the text from the code page it claims, to set what was meant beside what
        // callers see. Byte E9 is an e with an acute accent in code page 1252 but a capital Theta
        // in 437. Without a usable conversion the example shows the 437 reading alone.
        std::optional<std::string> meant =
            codePage.empty() ? std::nullopt : FromCodePage(codePage, text);
        example = "record " + std::to_string(n) + "'s " + Quoted(text) + " reaches callers";
        if (meant)
            example = "record " + std::to_string(n) + "'s \"" + Visible(*meant) +
                      "\" reaches callers as " + Quoted(text);
        break;
    }
    Note(db.Findings, "the table says its texts are " +
                          (codePage.empty() ? std::string("not in code page 437")
                                            : "in code page " + Visible(codePage)) +
                          " (" + said + "), but the door shows every byte as code page 437: " +
                          example + "; write it in code page 437 (ogr2ogr -lco ENCODING=CP437)");
}

// Why the door cannot read a file that is there; "" when it can.
std::string Unreadable(const PcPathFacts& facts) {
    // Ask this just for a file that exists: the facts of a missing one would fall through to the
    // answer about no plain file. The order matters as well, since a directory is no regular file
    // either.
    if (facts.IsDirectory) return "is a directory";
    if (!facts.IsRegular) return "is no plain file (a device, a pipe or a socket)";
    if (!facts.Readable) return "cannot be read: a permission problem (" + Whose(facts) + ")";
    return "";
}

// Opens the table with the door's reader if its inspection says the reader can take it.
bool OpenTable(DatabaseCheck& db, const std::string& table, DbfInspection& inspection) {
    // Goes from the cheapest test to the costliest and stops at the first that fails, so one cause
    // gives one problem. False means that the reader holds no open table, and CheckDatabase then
    // skips what needs its fields or records.
    std::vector<Finding>& f = db.Findings;
    const std::string shown = Shown(db.Path) + ".DBF";
    const std::string fix =
        "check the path on the configuration's line for choice " + std::string(1, db.Letter);
    const std::string callers = "callers read \"Can Not Open Current Data Base\"";
    PcPathFacts facts = FactsOf(table);
    // Comes before the test for existence, because a table looked for in a directory still to be
    // made is missing for that reason, and the advice differs.
    if (!Check.LookIn.empty() && IsRelative(db.Path)) {
        Problem(f, "the table " + shown + " is looked for in VENDRIX_WORKDIR, which is not " +
                       "there yet and is made empty, so " + callers +
                       "; give the table's full path on the configuration's line for choice " +
                       std::string(1, db.Letter));
        return false;
    }
    if (db.TablePath.empty()) {
        Problem(f, "the table " + shown + " cannot be opened: a directory of its path is " +
                       "missing, so " + callers + "; " + fix);
        return false;
    }
    if (!facts.Exists) {
        Problem(f, "the table " + shown + " is missing (" + Visible(db.TablePath) + "), so " +
                       callers + "; " + fix);
        return false;
    }
    // Here the file is known to exist, as Unreadable requires. The advice splits on IsRegular: a
    // plain file needs its permissions changed, anything else has to be replaced by a table.
    if (std::string why = Unreadable(facts); !why.empty()) {
        Problem(f, "the table " + shown + " " + why + ", so " + callers +
                       (facts.IsRegular ? "; let the door's user read it (chmod, chown)"
                                        : "; put the table there"));
        return false;
    }
    // The inspection reads the file without the door's reader. It must come before DbfOpen, as a
    // fault marked EndsReader would end this program as it ends the door.
    if (int err = DbfInspectFile(table, inspection); err != DosOk) {
        Problem(f, "the table " + shown + " cannot be read (DOS error " + std::to_string(err) +
                       "), so " + callers);
        return false;
    }
    char version[8];
    std::snprintf(version, sizeof version, "%02Xh", inspection.Version);
    if (!inspection.Sound) {
        Problem(f, "the table " + shown + " " + inspection.Fault + ": " +
                       (inspection.EndsReader
                            ? "a caller who picks choice " + std::string(1, db.Letter) +
                                  " ends the door with \"Runtime error 100\""
                            : std::string("callers see its records garbled")) +
                       "; write the table again from its source (vendrix-admin import)");
        return false;
    }
    Note(f, std::string("header: version ") + version + ", " +
                std::to_string(inspection.ClaimedRecords) + " records claimed, " +
                std::to_string(inspection.HeldRecords) + " held by the file, " + "record length " +
                std::to_string(inspection.RecordLength) + ", header length " +
                std::to_string(inspection.HeaderLength));
    if (!inspection.KnownVersion)
        Note(f, std::string("the version byte ") + version +
                    " is none that dBASE writes; the door reads the table all the same");
    // Still opened: callers can use the records that are there, so the checks on fields and
    // records go on after this problem is noted.
    if (inspection.ClaimedRecords > inspection.HeldRecords)
        Problem(f, "the header claims " + std::to_string(inspection.ClaimedRecords) +
                       " records but the file holds " + std::to_string(inspection.HeldRecords) +
                       " (cut short?): callers see only " + std::to_string(inspection.HeldRecords) +
                       "; write the table again from its source");
    // The reader is set up anew before it gets this table's name, since it is one shared object
    // that served the database before. DbfOpen's result is read from IsOpen.
    DbfInit();
    DbfTable.BaseName = db.Base;
    DbfOpen();
    if (!DbfTable.IsOpen) {
        Problem(f, "the table " + shown + " cannot be opened, so " + callers + "; " + fix);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The control file and the order file

const char* KindName(FormKind kind) {
    // The words are for the report; the value after the switch is reached for a kind that has no
    // case.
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
    // The kind outlives each item, because an unmarked line takes the kind of the item before it.
    // This is what a first line without a mark gets.
    FormKind kind = FormKind::Comment;
    int line = 0, questions = 0;
    while (!PcTextEof(file)) {
        std::string markLine = PcTextReadLine(file);
        // The line number of the mark is kept for messages, as the reads below move the count on.
        int itemLine = ++line;
        // An empty line has no first character, so a carriage return stands in for the mark.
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
        // Reported without skipping the item: the reading goes on out of step, so the findings
        // after it show what the door would make of the file.
        if (!marked)
            Problem(db.Findings, item + Quoted(markLine.substr(0, 20)) +
                                     " is no mark (! $ @ # * ^), so it is taken as a " +
                                     KindName(kind) + " item and the file is read out of step " +
                                     "from here: put a mark line before each item");
        // An unmarked item that took over a text or number kind has no length line and so length
        // 0. It is reported here as well as above.
        if ((kind == FormKind::Line || kind == FormKind::Numeric) && length < 1) {
            Problem(db.Findings, item + KindName(kind) + " question " + Quoted(text) +
                                     " has length " + Quoted(lengthLine) +
                                     ", no usable width, and is left out of the form: give a " +
                                     "length of 1 to 99 on the line after the mark");
            // Leaves the question out of the count, as the form leaves it out.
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

// The order file as the door opens it, to append to an existing one or to make a missing one;
// judged by the file system's answers alone, so that nothing is made or touched.
void CheckOrderFile(DatabaseCheck& db, const std::string& name) {
    // Works through the reasons that stop the door, from the path down to permissions, and keeps
    // the first that applies. An empty reason means that the file can be written or made.
    const std::string shown = Shown(db.Path) + ".ord";
    const std::string full = FullPath(name);
    const std::string callers =
        "callers read \"Error Opening ORD File\" after the order form and the call ends";
    PcPathFacts facts = PcPathFactsOf(full);
    std::string why;
    if (full.empty()) {
        why = "cannot be made: a directory of its path is missing";
    } else if (facts.IsDirectory) {
        why = "is a directory";
    } else if (facts.Exists && !facts.IsRegular) {
        why = "is no plain file (a device, a pipe or a socket)";
    } else if (facts.Exists && (facts.Mode & 0222) == 0) {
        why = "has no write permission for anyone (mode " + ModeText(facts.Mode) +
              "), which the door takes as the read-only attribute";
    } else if (facts.Exists && !facts.Writable) {
        why = "cannot be written: a permission problem (" + Whose(facts) + ")";
    } else if (!facts.Exists) {
        // The file is missing, so its directory decides whether it can be made. For "/shop.ord"
        // the last slash is at 0 and the directory is "/" itself, not an empty string.
        std::size_t slash = full.find_last_of('/');
        std::string dir = slash == 0 ? "/" : full.substr(0, slash);
        PcPathFacts dirFacts = PcPathFactsOf(dir);
        if (!dirFacts.Writable)
            why = "cannot be made: a permission problem, its directory " + Visible(dir) +
                  " cannot be written (" + Whose(dirFacts) + ")";
    }
    if (why.empty())
        Note(db.Findings, "order file " + shown + " -> " + Visible(full) + " (writable)");
    else
        Problem(
            db.Findings,
            "the order file " + shown + " -> " + Visible(full) + " " + why + ": " + callers + "; " +
                (facts.IsDirectory ? "move the directory away" : "let the door's user write it"));
}

// Settles where the files lie, opens the table, works out the menu keys, then checks the control
// file, the order file and the records. The table must stay open until CheckSkus and CheckAmounts
// are done. A table that cannot be opened does not stop the checks of the control and order files.
void CheckDatabase(DatabaseCheck& db) {
    std::vector<Finding>& f = db.Findings;
    db.Base = CheckedBase(DoorName(db.Path), {".DBF", ".CTL"}, true);
    const std::string table = db.Base + ".DBF";
    db.TablePath = FullPath(table);
    // True when CheckedBase found the files beside the configuration. The report then says so,
    // because the door itself would not find them there.
    const bool moved = db.Base != DoorName(db.Path);
    Note(f, "table " + Shown(db.Path) + ".DBF -> " + ShownPath(table) +
                (moved ? " (beside the configuration)" : ""));
    DbfInspection inspection;
    bool open = OpenTable(db, table, inspection);
    // Field numbers, where 0 means that there is no such field. They stay 0 when the table was not
    // opened.
    int sku = 0, price = 0, shipping = 0;
    bool category = false;
    if (open) {
        std::string fields;
        for (int i = 1; i <= DbfTable.FieldCount && i <= 128; ++i) {
            // Fields count from 1 in the reader but from 0 in the inspection's lists. A field
            // those lists do not reach is shown with the type "?".
            std::size_t k = static_cast<std::size_t>(i - 1);
            char type = k < inspection.Types.size() ? inspection.Types[k] : '?';
            fields += (i > 1 ? ", " : "") + Shown(TrimRight(DbfTable.FieldName[i])) + " " +
                      Shown(std::string(1, type)) + std::to_string(DbfTable.FieldLength[i]);
            // Decimals are shown when there are some: a numeric PRICE of length 8 with 2 decimals
            // reads "PRICE N8.2".
            if (k < inspection.Decimals.size() && inspection.Decimals[k] > 0)
                fields += "." + std::to_string(inspection.Decimals[k]);
        }
        Note(f, "fields: " + fields);
        if (DbfTable.RecordCount < 1)
            Note(f, "the table holds no records: callers who view it read \"This Data Base Has "
                    "No Records!\"");
        sku = FieldWith("SKU_NUMBER");
        price = FieldWith("PRICE");
        shipping = FieldWith("SHIPPING");
        category = FieldWith("CATAGORY") != 0;
        CheckCodePage(db, inspection);
    }

    const std::string control = db.Base + ".CTL";
    const std::string shownControl = Shown(db.Path) + ".CTL";
    // Asked through the same test the door uses, since its answer decides which keys are offered.
    // The facts below serve to explain a file that is there but fails it.
    const bool hasControl = FileReadable(control);
    PcPathFacts controlFacts = FactsOf(control);
    db.Keys["C"] = category;
    db.Keys["D"] = sku != 0;
    db.Keys["!"] = hasControl;
    db.Keys["$"] = hasControl;
    if (!category)
        Note(f, "key C (search by category) not offered: no field named CATAGORY (the door's "
                "spelling)");
    if (!sku) Note(f, "key D (search by SKU) not offered: no field named SKU_NUMBER");
    if (!hasControl && controlFacts.Exists) {
        Problem(f, "the control file " + shownControl + " -> " + ShownPath(control) + " " +
                       Unreadable(controlFacts) +
                       ", so callers are offered no key ! (browse only): let the door's user "
                       "read it");
    } else if (!hasControl) {
        Note(f, "key ! (place an order) not offered: no control file " + shownControl +
                    " (browse only)");
        Note(f, "key $ (review orders) offered only once the caller has ordered elsewhere in "
                "the call");
    } else {
        Note(f, "control file " + shownControl + " -> " + ShownPath(control));
        Note(f, "key $ (review orders) offered once the caller has filled in the order form");
        CheckControlFile(db, control);
        // Without an open table the field numbers are all 0, and each field would wrongly be
        // called missing.
        if (open) {
            // Names the first missing field, in the order SKU, price, shipping; a table that lacks
            // two shows the second once the first is added.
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
        // Asked just when there is a readable control file, since without one no order can be
        // placed in this database and the order file is not needed.
        CheckOrderFile(db, db.Base + ".ord");
    }
    if (open) {
        if (sku) CheckSkus(db, sku);
        // Amounts matter only where a caller can order.
        if (hasControl && price) CheckAmounts(db, price, "PRICE");
        // A missing field was reported above; field 0 must not be passed on as if it were one.
        if (hasControl && shipping) CheckAmounts(db, shipping, "SHIPPING");
    }
    DbfClose();
}

// ---------------------------------------------------------------------------------------------
// The shop: working directory, configuration, screens

int CountLines(const std::string& name) {
    PcTextFile file;
    // -1 keeps a file that cannot be opened apart from an empty one, which has 0 lines and still
    // counts as present for CheckDisplay.
    if (PcTextOpenRead(file, name, PcReadOnlyShared) != DosOk) return -1;
    int lines = 0;
    while (!PcTextEof(file)) {
        PcTextReadLine(file);
        ++lines;
    }
    PcTextClose(file);
    return lines;
}

// The intro and help screens, found in the working directory as the door finds them. A
// missing or unreadable one is no fault to the door: it shows nothing in its place.
void CheckDisplay(const std::string& name, const std::string& what) {
    std::vector<Finding>& f = Check.ShopFindings;
    // Passes false for needed: a screen found just beside the configuration leads to a note, where
    // a table there would be a problem.
    std::string base = CheckedBase(DoorName(name), {".ANS", ".ASC"}, false);
    std::string ans = base + ".ANS", asc = base + ".ASC";
    std::string ansName = name + ".ANS", ascName = name + ".ASC";
    // -1 stands for missing and unreadable alike, because the door shows nothing in both cases;
    // the loop below explains the unreadable ones.
    int ansLines = FileReadable(ans) ? CountLines(ans) : -1;
    int ascLines = FileReadable(asc) ? CountLines(asc) : -1;
    // A 24-line screen pages after 21 lines.
    auto paging = [](int lines) {
        // Rounds up: 21 lines give 41 / 21 = 1 page and 22 lines give 42 / 21 = 2. An empty file
        // counts as one page.
        int pages = lines <= 0 ? 1 : (lines + 20) / 21;
        return std::to_string(lines) + " lines, " + std::to_string(pages) +
               " page(s) on a 24-line screen";
    };
    for (const std::string& file : {ans, asc}) {
        PcPathFacts facts = FactsOf(file);
        std::string why = facts.Exists ? Unreadable(facts) : "";
        if (!why.empty())
            Note(f, what + " " + Shown(file == ans ? ansName : ascName) + " -> " + ShownPath(file) +
                        " " + why + ", so the door passes it over");
    }
    const std::string beside = base != DoorName(name) ? ", beside the configuration" : "";
    if (ansLines >= 0)
        Note(f, what + " " + ansName + " -> " + ShownPath(ans) + " (" + paging(ansLines) + beside +
                    ")");
    if (ascLines >= 0)
        Note(f, what + " " + ascName + " -> " + ShownPath(asc) + " (" + paging(ascLines) + beside +
                    ")");
    // The case with both missing has to come first, or it would be reported as one missing file.
    if (ascLines < 0 && ansLines < 0)
        Note(f, "no " + what + " (" + ansName + " or " + ascName + ") in the working directory " +
                    Visible(Check.WorkDirFull) + ": callers see none");
    else if (ascLines < 0)
        Note(f, "no " + ascName + ": callers without colour see no " + what);
    else if (ansLines < 0)
        Note(f, "no " + ansName + ": callers in colour see " + ascName);
}

// The nearest directory of path that exists (path itself when it does).
std::string NearestExisting(const std::string& path) {
    // Drops the last part until something exists: "/srv/a/b" with just /srv there gives "/srv". A
    // relative path with nothing of it there ends as ".", the directory it would be made in.
    std::string at = path;
    while (!at.empty() && !PcPathFactsOf(at).Exists) {
        std::size_t slash = at.find_last_of('/');
        if (slash == std::string::npos) return ".";
        at = slash == 0 ? "/" : at.substr(0, slash);
    }
    return at.empty() ? "." : at;
}

// VENDRIX_WORKDIR as the door takes it: entered when it is there; when it is not, the door
// makes it, so the check only looks whether it could, and finds relative names inside it.
void CheckWorkDirectory() {
    // Must run before anything that resolves a name: it may change the process's current
    // directory, and it sets the LookIn and WorkDirFull that the other functions build on.
    std::vector<Finding>& f = Check.ShopFindings;
    std::string workDir = PcSetting("VENDRIX_WORKDIR");
    if (!workDir.empty()) {
        PcPathFacts facts = PcPathFactsOf(workDir);
        std::string reason;
        // The check enters the directory as the door does, so that relative names resolve alike
        // from here on. A reason is available when entering was tried and failed; a path that is
        // no directory gets its own words.
        if (facts.IsDirectory && PcEnterDirectory(workDir, reason) == DosOk) {
            Note(f, "working directory (VENDRIX_WORKDIR) " + Visible(workDir) + " -> " +
                        Visible(PcFullPath(".")));
        } else if (facts.Exists) {
            Problem(f, "VENDRIX_WORKDIR " + Visible(workDir) + " cannot be entered (" +
                           (facts.IsDirectory ? Visible(reason) : std::string("no directory")) +
                           "): the door ends with code 9; fix the setting");
        } else {
            std::string parent = NearestExisting(workDir);
            PcPathFacts parentFacts = PcPathFactsOf(parent);
            // A relative setting is taken from the directory the check was started in, which is
            // still the current one on this path.
            std::string full = workDir[0] == '/' ? workDir : PcFullPath(".") + "/" + workDir;
            if (parentFacts.IsDirectory && parentFacts.Writable)
                Note(f, "working directory (VENDRIX_WORKDIR) " + Visible(workDir) +
                            " is not there yet: the door makes it when it starts (" +
                            Visible(full) + ")");
            else
                Problem(f, "VENDRIX_WORKDIR " + Visible(workDir) +
                               " is not there and cannot be made: a permission problem, " +
                               Visible(PcFullPath(parent)) + " cannot be written (" +
                               Whose(parentFacts) + "), so the door ends with code 9");
            // Set whether or not the directory could be made, so that tables with relative names
            // are explained by the missing directory and not looked for in the current one.
            Check.LookIn = full + "/";
        }
    }
    // Takes the slash off LookIn again, as FullPath puts its own between directory and name.
    Check.WorkDirFull =
        Check.LookIn.empty() ? PcFullPath(".") : Check.LookIn.substr(0, Check.LookIn.size() - 1);
    // A directory that is not there yet cannot be tested for writing; its parent was judged above.
    if (!Check.LookIn.empty()) return;
    PcPathFacts here = PcPathFactsOf(".");
    if (!here.Writable)
        Problem(f, "the working directory cannot be written (" + Visible(Check.WorkDirFull) +
                       "): the door cannot keep " + ShopperLogName + " or " + UserInfoName +
                       ", so no order can be placed; a permission problem (" + Whose(here) +
                       "): give each node a writable directory");
    else
        Note(f, "working directory " + Visible(Check.WorkDirFull) + " writable");
    if (PcRunsAsRoot())
        Note(f, "vendrix-admin runs as root, whom file modes do not stop: run it as the door's "
                "user to see what the door may read and write");
}

// The configuration's first bytes and the entries past the ones the door reads.
void CheckConfigText(const std::string& name) {
    std::vector<Finding>& f = Check.ShopFindings;
    int handle = -1;
    // Read as raw bytes, because the text reader hands out lines and the mark sits before the
    // first character.
    if (PcFileOpen(name, PcReadOnlyShared, handle) == DosOk) {
        unsigned char head[3] = {};
        std::size_t got = 0;
        PcFileRead(handle, head, sizeof head, got);
        PcFileClose(handle);
        // A file of fewer than three bytes leaves got below 3 and cannot match. The characters in
        // the message are these same three bytes as code page 437 shows them.
        if (got == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF)
            Problem(f, "the configuration starts with a UTF-8 byte order mark (EF BB BF), "
                       "which the door reads as part of the BBS name (callers see \"\xE2\x88\xA9"
                       "\xE2\x95\x97\xE2\x94\x90\" before it): save it without the mark, as "
                       "plain text");
    }
    // LoadConfig has run by now. Fewer choices than the limit means that the door reached the end
    // of the list, so nothing can be left over.
    if (DoorConfig.ChoiceCount < MaxChoices) return;
    PcTextFile file;
    if (PcTextOpenRead(file, name, PcReadOnlyShared) != DosOk) return;
    // Skips the two heading lines and two lines for each of the 25 databases, 52 in all, to stand
    // at the first entry the door does not read.
    for (int line = 0; line < 2 + 2 * MaxChoices && !PcTextEof(file); ++line)
        PcTextReadLine(file);
    std::vector<std::string> dropped;
    while (!PcTextEof(file)) {
        std::string description = PcTextReadLine(file, 80);
        std::string path = PcTextEof(file) ? "" : PcTextReadLine(file, 80);
        // Blank pairs, such as empty lines at the end of the file, are not databases and are not
        // counted.
        if (!IsBlank(description) || !IsBlank(path)) dropped.push_back(description);
    }
    PcTextClose(file);
    if (dropped.empty()) return;
    std::string names;
    for (std::size_t i = 0; i < dropped.size() && i < FirstFew; ++i)
        names += (i ? ", " : "") + Quoted(TrimRight(dropped[i]));
    if (dropped.size() > FirstFew) names += ", ...";
    // With three entries left over the message says 28 databases.
    Problem(f, "the configuration lists " + std::to_string(MaxChoices + dropped.size()) +
                   " databases, but the door reads the first " + std::to_string(MaxChoices) +
                   " and never offers the rest (" + names +
                   "): merge tables, or give them a configuration of their own");
}

void CheckConfigFile(const std::string& name) {
    std::vector<Finding>& f = Check.ShopFindings;
    const std::string shown = Shown(Check.ConfigPath);
    PcPathFacts facts = FactsOf(name);
    Note(f, "configuration " + shown + " -> " + ShownPath(name));
    std::string why = facts.Exists ? Unreadable(facts) : "is missing";
    // The facts may find nothing wrong while the door's own test still refuses the file; that test
    // has the last word.
    if (why.empty() && !FileReadable(name)) why = "cannot be read";
    // RunCheck recognises this problem by its opening words, "the configuration file", and stops
    // there. If the wording changes, the test in RunCheck must change with it, or LoadConfig runs
    // on a file it cannot read.
    if (!why.empty())
        Problem(f, "the configuration file " + shown + " " + why +
                       ": the door halts with \"not found!\"; give its path with /J:" +
                       (facts.IsRegular ? " and let the door's user read it" : ""));
}

// The order counts: the working directory first, then the configuration file, its directory, the
// loader, and last the screens and databases that use all of these. The results are left in Check
// for the reports.
void RunCheck() {
    std::vector<Finding>& f = Check.ShopFindings;
    CheckWorkDirectory();
    const std::string config = DoorName(Check.ConfigPath);
    // LoadConfig takes the file's name from here, so it must be set before the call below.
    DoorSession.ConfigFileName = config;
    CheckConfigFile(config);
    // The door halts on a configuration it cannot read, and the loader here is the door's own.
    // Returning now keeps the report, which then has no databases.
    for (const Finding& finding : f)
        if (finding.Problem && finding.Text.rfind("the configuration file", 0) == 0) return;
    std::string configFull = PcFullPath(FullPath(config));
    std::size_t slash = configFull.find_last_of('/');
    // A slash at 0 means that the file lies in the root directory, which is kept as "/" and not
    // cut to nothing.
    if (slash != std::string::npos) Check.ConfigDirFull = configFull.substr(0, slash ? slash : 1);
    // For a name without a separator, find_last_of gives npos, and npos + 1 is 0, so the directory
    // as given is empty. Both kinds of separator count, as the name may be written the DOS way.
    Check.ConfigDirGiven = config.substr(0, config.find_last_of("/\\") + 1);

    // A check has no caller and no carrier to watch.
    DoorSession.WatchCarrier = false;
    DoorSession.LocalMode = false;
    LoadConfig();
    Note(f, "BBS name " + Quoted(DoorConfig.BbsName) + ", menu " +
                Quoted(DoorConfig.MenuDescription) + ", " + std::to_string(DoorConfig.ChoiceCount) +
                " database(s)");
    CheckConfigText(config);
    CheckDisplay("Intro", "intro screen");
    CheckDisplay("Help", "help screen");
    // The configuration's entries count from 1. Each gets a fresh record, so no finding carries
    // over from the database before.
    for (int n = 1; n <= DoorConfig.ChoiceCount; ++n) {
        DatabaseCheck db;
        db.Letter = DoorConfig.Entries[n].Letter;
        db.Description = DoorConfig.Entries[n].Description;
        db.Path = DoorConfig.Entries[n].Path;
        // With no path there is no file to look for. The entry still joins the list with its
        // problem, so that the report shows every choice.
        if (db.Path.empty()) {
            Problem(db.Findings, "choice " + std::string(1, db.Letter) +
                                     " has no path: its line in the configuration is empty");
        } else {
            CheckDatabase(db);
        }
        Check.Databases.push_back(db);
    }

    // Names found only beside the configuration: said once for the shop.
    if (Check.BesideConfig.empty()) return;
    std::string names;
    // One table or control file in the list makes the finding a problem, as callers cannot use
    // that database. Screens alone leave it a note.
    bool needed = false;
    for (const MovedFile& file : Check.BesideConfig) {
        names += (names.empty() ? "" : ", ") + Shown(file.Name);
        needed = needed || file.Needed;
    }
    std::string text = "names without a full path are found from the working directory " +
                       Visible(Check.WorkDirFull) + ", as the door does; " + names +
                       " are not there but beside the configuration: run the door in " +
                       Visible(Check.ConfigDirFull) +
                       " or set VENDRIX_WORKDIR=" + Visible(Check.ConfigDirFull);
    if (needed)
        Problem(f, text);
    else
        Note(f, text);
}

// The single source of the verdict: the exit status, the closing line of the text report and "ok"
// in the JSON all come from here and so agree.
bool AnyProblem() {
    for (const Finding& finding : Check.ShopFindings)
        if (finding.Problem) return true;
    for (const DatabaseCheck& db : Check.Databases)
        for (const Finding& finding : db.Findings)
            if (finding.Problem) return true;
    return false;
}

// A problem carries the choice's letter, so that the line can be understood by itself when picked
// out of the report; a note is indented under its heading and does without.
std::string TextLine(const Finding& finding, const std::string& where) {
    return (finding.Problem ? "PROBLEM: " + where : "  ") + finding.Text + "\n";
}

std::string TextReport() {
    std::string out = "Shop\n";
    for (const Finding& finding : Check.ShopFindings)
        out += TextLine(finding, "");
    for (const DatabaseCheck& db : Check.Databases) {
        out += "\n[" + std::string(1, db.Letter) + "] " + Shown(db.Description) + " (" +
               Shown(db.Path) + ")\n";
        // A, B and Q are listed for every database; the other four depend on what CheckDatabase
        // found.
        std::string keys = "A B";
        // The test with count must come first: at() throws for a key that is not in the map, and a
        // choice without a path has none.
        for (const char* key : {"C", "D", "!", "$"})
            if (db.Keys.count(key) && db.Keys.at(key)) keys += std::string(" ") + key;
        // Left out when the table's path is empty, which is so for a choice without a path or with
        // a directory missing on the way.
        if (!db.TablePath.empty()) out += "  menu keys: " + keys + " Q\n";
        for (const Finding& finding : db.Findings)
            out += TextLine(finding, "[" + std::string(1, db.Letter) + "] ");
    }
    out += AnyProblem() ? "\nProblems found: a caller will trip over each PROBLEM line.\n"
                        : "\nNo problems: a caller can use everything.\n";
    return out;
}

// Gives two members without braces around them, for the caller to place inside an object:
// JsonReport uses it for the shop and again for each database.
std::string JsonFindings(const std::vector<Finding>& findings) {
    std::string notes, problems;
    for (const Finding& finding : findings) {
        std::string& to = finding.Problem ? problems : notes;
        to += (to.empty() ? "" : ", ") + AdminJsonString(finding.Text);
    }
    return "\"notes\": [" + notes + "], \"problems\": [" + problems + "]";
}

// Built by hand, so each text goes through AdminJsonString. Texts from the shop's files are
// converted by Shown first; TablePath is a Linux path and gets Visible alone.
std::string JsonReport() {
    std::string out = "{\"config\": " + AdminJsonString(Shown(Check.ConfigPath)) +
                      ", \"ok\": " + (AnyProblem() ? "false" : "true") + ", " +
                      JsonFindings(Check.ShopFindings) + ", \"databases\": [";
    bool first = true;
    for (const DatabaseCheck& db : Check.Databases) {
        out += std::string(first ? "" : ", ") +
               "{\"letter\": " + AdminJsonString(std::string(1, db.Letter)) +
               ", \"description\": " + AdminJsonString(Shown(db.Description)) +
               ", \"path\": " + AdminJsonString(Shown(db.Path)) +
               ", \"table\": " + AdminJsonString(Visible(db.TablePath)) + ", \"keys\": {";
        bool firstKey = true;
        // The map is sorted, so the keys come out in a fixed order: "!", "$", "C", "D". For a
        // choice without a path the object is empty.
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

// Puts the shared record back to its starting values, as AdminCheck also does for itself before a
// run.
void CheckInit() {
    Check = CheckRecord();
}

// Takes --json before or after the configuration's name. The report is written whole at the end,
// once RunCheck has finished, and any problem in it turns the result into AdminProblem.
int AdminCheck(const AdminArgs& args) {
    bool json = false;
    std::string config;
    for (const std::string& arg : args) {
        if (arg == "--json")
            json = true;
        else if (!arg.empty() && arg[0] == '-')
            return ShopFilesUsageError("check", "unknown option " + arg);
        else if (config.empty())
            config = arg;
        else
            return ShopFilesUsageError("check", "one configuration file only");
    }
    if (config.empty()) return ShopFilesUsageError("check", "no configuration file given");
    // Findings are appended throughout, so without this reset a second run in the same process
    // would repeat those of the first.
    Check = CheckRecord();
    Check.ConfigPath = config;
    RunCheck();
    AdminOut(json ? JsonReport() : TextReport());
    return AnyProblem() ? AdminProblem : AdminOk;
}
