// orders: an order file read back into its entries, as the order dialogue writes them: the
// caller's block, then the product rule, the database, the fields, the amounts and the end
// rule; or the block and a line that says why no product came.
#include "admin/admin.h"
#include "order/order.h"
#include "pc/pc.h"

#include <cstdint>

namespace {
struct Pair {
    std::string Name, Value;
};

struct OrderEntryRead {
    int Number = 0;
    std::string Stamp;
    int Year = 0, Month = 0, Day = 0; // 0: no date in the stamp
    std::vector<Pair> Answers;        // the caller's block after the stamp
    std::string Database;
    std::vector<Pair> Fields;
    std::vector<Pair> Amounts; // the six amount lines, label and value
    std::string Outcome = "not found";
    std::string Reason;
    bool Complete = false;
};

const char* const StampStart = "Order Taken : ";
const char* const NotTakenStart = "*:ORDER NOT TAKEN: ";

std::string Trim(const std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// "Tuesday 3-5-2024 : 14:5": the month, day and year.
void ReadStampDate(OrderEntryRead& entry) {
    std::size_t blank = entry.Stamp.find(' ');
    if (blank == std::string::npos) return;
    int m = 0, d = 0, y = 0;
    if (std::sscanf(entry.Stamp.c_str() + blank + 1, "%d-%d-%d", &m, &d, &y) == 3) {
        entry.Month = m;
        entry.Day = d;
        entry.Year = y;
    }
}

// A block line: "BBS Users Name .... : X", or a form answer "QUESTION - ANSWER" (the question
// up to the first " - ").
Pair BlockPair(const std::string& line) {
    for (const char* start : {"BBS Users Name .... : ", "BBS Users Real Name : "})
        if (StartsWith(line, start)) {
            std::string name = line.substr(0, line.find(" .") < line.find(" :") ? line.find(" .")
                                                                                : line.find(" :"));
            return {name, line.substr(std::string(start).size())};
        }
    std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) return {line, ""};
    return {line.substr(0, dash), line.substr(dash + 3)};
}

// The file's lines: CR LF ends each; Ctrl-Z bytes (an editor's end mark) are dropped.
std::vector<std::string> FileLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\x1A') continue;
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            lines.push_back(line);
            line.clear();
            ++i;
            continue;
        }
        line += c;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<OrderEntryRead> ReadEntries(const std::vector<std::string>& lines) {
    std::vector<OrderEntryRead> entries;
    enum class Part { Outside, Block, Product, Amounts } part = Part::Outside;
    for (const std::string& line : lines) {
        if (StartsWith(line, StampStart)) {
            entries.emplace_back();
            entries.back().Number = static_cast<int>(entries.size());
            entries.back().Stamp = line.substr(std::string(StampStart).size());
            ReadStampDate(entries.back());
            part = Part::Block;
            continue;
        }
        if (part == Part::Outside) continue; // no entry open: a line of no entry
        OrderEntryRead& entry = entries.back();
        if (line == EndRule) {
            entry.Complete = true;
            part = Part::Outside;
        } else if (line == ProductRule) {
            part = Part::Product;
        } else if (line == AbortLine) {
            entry.Outcome = "aborted";
        } else if (line == DeclinedLine) {
            entry.Outcome = "declined";
        } else if (StartsWith(line, NotTakenStart)) {
            entry.Outcome = "not taken";
            entry.Reason = line.substr(std::string(NotTakenStart).size());
        } else if (part == Part::Block) {
            entry.Answers.push_back(BlockPair(line));
        } else if (part == Part::Product && StartsWith(line, "DATABASE: ")) {
            entry.Database = line.substr(10);
        } else if (part == Part::Product && line == OneSpaceLine) {
            part = Part::Amounts;
        } else if (part == Part::Product) {
            std::size_t at = line.find(" --- ");
            std::string name = line.substr(0, at);
            name.erase(name.find_last_not_of(std::string(" \0", 2)) + 1);
            entry.Fields.push_back({name, at == std::string::npos ? "" : line.substr(at + 5)});
        } else if (part == Part::Amounts) {
            std::size_t colon = line.find(':');
            entry.Amounts.push_back(
                {Trim(line.substr(0, colon)),
                 colon == std::string::npos ? "" : Trim(line.substr(colon + 1))});
            if (entry.Amounts.size() == 6) entry.Outcome = "ordered";
        }
    }
    // An entry cut short has no outcome: how far it came instead (the product offered, or
    // the amounts being written). The fields are written only with an order.
    for (OrderEntryRead& entry : entries)
        if (!entry.Complete && entry.Outcome == "not found")
            entry.Outcome = entry.Database.empty()  ? "cut short"
                            : entry.Amounts.empty() ? "offered"
                                                    : "ordering";
    return entries;
}

std::string FieldValue(const OrderEntryRead& entry, const std::string& word) {
    for (const Pair& field : entry.Fields)
        if (field.Name.find(word) != std::string::npos) return field.Value;
    return "";
}

std::string Answer(const OrderEntryRead& entry, const std::string& name) {
    for (const Pair& pair : entry.Answers)
        if (pair.Name == name) return pair.Value;
    return "";
}

std::string Joined(const std::vector<Pair>& pairs, bool skipNames) {
    std::string text;
    for (const Pair& pair : pairs) {
        if (skipNames && StartsWith(pair.Name, "BBS Users ")) continue;
        text += (text.empty() ? "" : " | ") + pair.Name + "=" + pair.Value;
    }
    return text;
}

std::string DateText(const OrderEntryRead& entry) {
    if (!entry.Year) return "";
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", entry.Year, entry.Month, entry.Day);
    return text;
}

const char* const AmountColumns[6] = {"price_per_unit",        "sh_per_unit",        "quantity",
                                      "total_price_for_items", "total_sh_for_items", "total_price"};

std::string CsvReport(const std::vector<OrderEntryRead>& entries) {
    std::string out = "entry,stamp,date,complete,outcome,reason,database,sku";
    for (const char* column : AmountColumns)
        out += std::string(",") + column;
    out += ",caller_name,caller_real_name,answers,fields\r\n";
    for (const OrderEntryRead& e : entries) {
        out += std::to_string(e.Number) + "," + AdminCsvCell(e.Stamp) + "," + DateText(e) + "," +
               (e.Complete ? "yes" : "no") + "," + e.Outcome + "," + AdminCsvCell(e.Reason) + "," +
               AdminCsvCell(e.Database) + "," + AdminCsvCell(Trim(FieldValue(e, "SKU_NUMBER")));
        for (std::size_t i = 0; i < 6; ++i)
            out += "," + (i < e.Amounts.size() ? AdminCsvCell(e.Amounts[i].Value) : "");
        out += "," + AdminCsvCell(Answer(e, "BBS Users Name")) + "," +
               AdminCsvCell(Answer(e, "BBS Users Real Name")) + "," +
               AdminCsvCell(Joined(e.Answers, true)) + "," + AdminCsvCell(Joined(e.Fields, false)) +
               "\r\n";
    }
    return out;
}

std::string JsonPairs(const std::vector<Pair>& pairs, const char* nameKey, const char* valueKey) {
    std::string out = "[";
    for (std::size_t i = 0; i < pairs.size(); ++i)
        out += std::string(i ? ", " : "") + "{\"" + nameKey +
               "\": " + AdminJsonString(AdminCp437ToUtf8(pairs[i].Name)) + ", \"" + valueKey +
               "\": " + AdminJsonString(AdminCp437ToUtf8(pairs[i].Value)) + "}";
    return out + "]";
}

std::string JsonReport(const std::vector<OrderEntryRead>& entries) {
    std::string out = "[";
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const OrderEntryRead& e = entries[n];
        out += std::string(n ? ",\n " : "") + "{\"entry\": " + std::to_string(e.Number) +
               ", \"stamp\": " + AdminJsonString(AdminCp437ToUtf8(e.Stamp)) +
               ", \"date\": " + (e.Year ? AdminJsonString(DateText(e)) : "null") +
               ", \"complete\": " + (e.Complete ? "true" : "false") +
               ", \"outcome\": " + AdminJsonString(e.Outcome) +
               ", \"reason\": " + AdminJsonString(e.Reason) +
               ", \"database\": " + AdminJsonString(AdminCp437ToUtf8(e.Database)) +
               ", \"answers\": " + JsonPairs(e.Answers, "question", "answer") +
               ", \"fields\": " + JsonPairs(e.Fields, "name", "value") + ", \"amounts\": {";
        for (std::size_t i = 0; i < e.Amounts.size() && i < 6; ++i)
            out += std::string(i ? ", " : "") + "\"" + AmountColumns[i] +
                   "\": " + AdminJsonString(e.Amounts[i].Value);
        out += "}}";
    }
    return out + "]\n";
}

std::string TextReport(const std::vector<OrderEntryRead>& entries) {
    std::string out;
    for (const OrderEntryRead& e : entries) {
        out += "Entry " + std::to_string(e.Number) + ": " + AdminCp437ToUtf8(e.Stamp) + ", " +
               e.Outcome + (e.Reason.empty() ? "" : " (" + e.Reason + ")") +
               (e.Complete ? "" : ", CUT SHORT") + "\n";
        for (const Pair& pair : e.Answers)
            out += "  " + AdminCp437ToUtf8(pair.Name) + ": " + AdminCp437ToUtf8(pair.Value) + "\n";
        if (!e.Database.empty()) out += "  database: " + AdminCp437ToUtf8(e.Database) + "\n";
        for (const Pair& pair : e.Fields)
            out +=
                "    " + AdminCp437ToUtf8(pair.Name) + " = " + AdminCp437ToUtf8(pair.Value) + "\n";
        for (const Pair& pair : e.Amounts)
            out += "    " + pair.Name + ": " + pair.Value + "\n";
    }
    out += std::to_string(entries.size()) + " entries\n";
    return out;
}

bool ReadWholeFile(const std::string& name, std::string& bytes) {
    int handle = -1;
    if (PcFileOpen(name, PcReadOnlyShared, handle) != DosOk) return false;
    char buffer[65536];
    for (;;) {
        std::size_t got = 0;
        if (PcFileRead(handle, buffer, sizeof buffer, got) != DosOk) {
            PcFileClose(handle);
            return false;
        }
        if (got == 0) break;
        bytes.append(buffer, got);
    }
    PcFileClose(handle);
    return true;
}
} // namespace

int AdminOrders(const AdminArgs& args) {
    enum class Form { Text, Csv, Json } form = Form::Text;
    std::string file, since;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--csv" || arg == "--json") {
            if (form != Form::Text) return AdminUsageError("orders", "--csv or --json, not both");
            form = arg == "--csv" ? Form::Csv : Form::Json;
        } else if (arg == "--since") {
            int y = 0, m = 0, d = 0;
            char end = 0;
            if (i + 1 >= args.size() ||
                std::sscanf(args[i + 1].c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &end) != 3 || m < 1 ||
                m > 12 || d < 1 || d > 31)
                return AdminUsageError("orders", "--since takes a date as YYYY-MM-DD");
            since = args[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return AdminUsageError("orders", "unknown option " + arg);
        } else if (file.empty()) {
            file = arg;
        } else {
            return AdminUsageError("orders", "one order file only");
        }
    }
    if (file.empty()) return AdminUsageError("orders", "no order file given");
    std::string bytes;
    if (!ReadWholeFile(file, bytes)) {
        AdminError("vendrix-admin: cannot read " + file + "\n");
        return AdminProblem;
    }
    std::vector<OrderEntryRead> entries = ReadEntries(FileLines(bytes));
    if (!since.empty()) {
        std::vector<OrderEntryRead> kept;
        for (const OrderEntryRead& entry : entries)
            if (!entry.Year || DateText(entry) >= since) kept.push_back(entry);
        entries.swap(kept);
    }
    AdminOut(form == Form::Csv    ? CsvReport(entries)
             : form == Form::Json ? JsonReport(entries)
                                  : TextReport(entries));
    return AdminOk;
}
