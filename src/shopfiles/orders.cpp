// orders: an order file read back into its entries, as the order dialogue writes them: the
// caller's block, then the product rule, the database, the fields, the amounts and the end
// rule; or the block and a line that says why no product came. The file is read in pieces and
// each entry written out once whole, so that a year of orders takes no more memory than one.
#include "order/order.h"
#include "pc/pc.h"
#include "shopfiles/shopfiles.h"
#include "shopfiles/shopfiles_internal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
const std::string StampStart = "Order Taken : ";
const std::string NotTakenStart = "*:ORDER NOT TAKEN: ";

// Where in an entry the reader stands, which decides how a line without a marker is read. ReadLine
// goes to Block at a stamp line, to Product at the product rule and to AmountLines at the
// one-space line; CloseEntry goes back to Outside.
enum Part { Block, Product, AmountLines, Outside };

// Takes off spaces alone, not tabs; a text of nothing but spaces gives "".
std::string Trim(const std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// A run of 1 to maxDigits digits at text[at]; moves at past it.
bool Digits(const std::string& text, std::size_t& at, std::size_t maxDigits, int& value,
            std::size_t& count) {
    value = 0;
    count = 0;
    // Reads one digit more than allowed, so that too long a run is noticed while value stays
    // small: with maxDigits 4, "12345" gives a count of 5 and false.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && count < maxDigits + 1) {
        value = value * 10 + (text[at] - '0');
        ++at;
        ++count;
    }
    return count >= 1 && count <= maxDigits;
}

bool LeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

bool RealDate(int y, int m, int d) {
    static const int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes Days.
    if (y < 1 || m < 1 || m > 12 || d < 1) return false;
    return d <= Days[m - 1] + (m == 2 && LeapYear(y) ? 1 : 0);
}

// A year of two digits as the DOS tools read it: 80 to 99 in the 1900s, the rest in the 2000s.
int FullYear(int year, std::size_t digits) {
    // Goes by the digits written, not the value: "85" gives 1985 and "24" gives 2024, but "0024"
    // stays 24.
    if (digits != 2) return year;
    return year >= 80 ? 1900 + year : 2000 + year;
}

// Three numbers joined by '-' at text[at] (the year of two or four digits, the others of one
// or two), in the order yearFirst says; moves at past them. False unless a real date.
bool DashDate(const std::string& text, std::size_t& at, bool yearFirst, int& y, int& m, int& d) {
    int parts[3];
    std::size_t counts[3];
    for (int i = 0; i < 3; ++i) {
        // The '-' is stepped over as it is tested, so at may have moved even when the result is
        // false.
        if (i > 0 && (at >= text.size() || text[at++] != '-')) return false;
        bool year = yearFirst ? i == 0 : i == 2;
        if (!Digits(text, at, year ? 4 : 2, parts[i], counts[i])) return false;
        // Digits lets a year of one or three digits through; it is refused here.
        if (year && counts[i] != 2 && counts[i] != 4) return false;
    }
    if (yearFirst) {
        // y, m and d are set before the date is checked, so they mean something only when the
        // result is true.
        y = FullYear(parts[0], counts[0]), m = parts[1], d = parts[2];
    } else {
        m = parts[0], d = parts[1], y = FullYear(parts[2], counts[2]);
    }
    return RealDate(y, m, d);
}

// "Tuesday 3-5-2024 : 14:5": the month, day and year after the day's name.
void ReadStampDate(OrderEntryRead& entry) {
    // Each early return leaves the entry's date as it was; DateText and OrderEntryJson take a Year
    // of 0 as no date.
    std::size_t at = entry.Stamp.find(' ');
    if (at == std::string::npos) return;
    ++at;
    int y = 0, m = 0, d = 0;
    if (!DashDate(entry.Stamp, at, false, y, m, d)) return;
    // The date must end at a space or at the end of the stamp: "3-5-2024x" is no date.
    if (at < entry.Stamp.size() && entry.Stamp[at] != ' ') return;
    entry.Year = y, entry.Month = m, entry.Day = d;
}

// A block line: "BBS Users Name .... : X", or a form answer "QUESTION - ANSWER" (the question
// up to the first " - ").
OrderPair BlockPair(const std::string& line) {
    // These lines are known by their whole start, since they have no " - " to split at. Answer
    // later looks the names up exactly as they are cut here.
    for (const char* start : {"BBS Users Name .... : ", "BBS Users Real Name : "})
        if (StartsWith(line, start)) {
            // The name ends at whichever comes first, " ." or " :". "BBS Users Name .... : Bob" is
            // cut at the dots and "BBS Users Real Name : Bob" at the colon; a " ." later in the
            // value does no harm, as it lies behind the colon.
            std::string name = line.substr(0, line.find(" .") < line.find(" :") ? line.find(" .")
                                                                                : line.find(" :"));
            return {name, line.substr(std::string(start).size())};
        }
    std::size_t dash = line.find(" - ");
    // A line without " - " is kept whole as a name with an empty value. "A - B - C" gives "A" and
    // "B - C".
    if (dash == std::string::npos) return {line, ""};
    return {line.substr(0, dash), line.substr(dash + 3)};
}

void AddPair(std::vector<OrderPair>& pairs, OrderPair pair) {
    // Pairs over the limit are dropped without a word, which bounds the memory one entry can take.
    if (pairs.size() < OrderPairLimit) pairs.push_back(std::move(pair));
}

// An entry cut short has no outcome: how far it came instead (the product offered, or the
// amounts being written). The fields are written only with an order.
void CloseEntry(OrderReader& reader, std::vector<OrderEntryRead>& done) {
    // Does nothing when no entry is open, so an end rule followed by a stamp line or by
    // OrderReaderFinish hands the entry over once.
    if (!reader.Open) return;
    OrderEntryRead& entry = reader.Entry;
    // "not found" stands for an entry to which no line gave another outcome; with its end rule
    // read it keeps that. Cut short, it becomes "cut short" without a database, "offered" with
    // one, and "ordering" after one to five amounts. Six amounts have already made it "ordered".
    if (!entry.Complete && entry.Outcome == "not found")
        entry.Outcome = entry.Database.empty()  ? "cut short"
                        : entry.Amounts.empty() ? "offered"
                                                : "ordering";
    done.push_back(std::move(entry));
    reader.Entry = OrderEntryRead();
    reader.Open = false;
    reader.Part = Outside;
}

void ReadLine(OrderReader& reader, std::string& line, std::vector<OrderEntryRead>& done) {
    if (!reader.SeenText) {
        // A byte order mark that an editor saving in UTF-8 puts first.
        if (StartsWith(line, "\xEF\xBB\xBF")) line.erase(0, 3);
        // Blank lines before the first text are passed over; the first line with text then decides
        // whether this is an order file at all.
        if (line.find_first_not_of(' ') == std::string::npos) return;
        reader.SeenText = true;
        if (!StartsWith(line, StampStart)) {
            reader.NotOrderFile = true;
            return;
        }
    }
    // A stamp line begins an entry wherever it stands. An entry still open has missed its end rule
    // and is closed here with Complete unset.
    if (StartsWith(line, StampStart)) {
        CloseEntry(reader, done);
        reader.Open = true;
        // The number counts the entries in the file, so it does not shift when --since leaves some
        // out.
        reader.Entry.Number = ++reader.Count;
        reader.Entry.Stamp = line.substr(StampStart.size());
        ReadStampDate(reader.Entry);
        reader.Part = Block;
        return;
    }
    if (!reader.Open) return; // between entries: a line of no entry
    // Static, so they are set up at the first line that gets here and not again for each line.
    static const std::string End = EndRule, Rule = ProductRule, Abort = AbortLine,
                             Declined = DeclinedLine, OneSpace = OneSpaceLine;
    OrderEntryRead& entry = reader.Entry;
    const bool star = !line.empty() && line[0] == '*'; // every line of the door's own starts so
    // The markers are tested before the part, so they count wherever in the entry they stand. A
    // marker that sets the outcome leaves the entry open; the end rule or the next stamp line
    // closes it.
    if (star && line == End) {
        entry.Complete = true;
        CloseEntry(reader, done);
    } else if (star && line == Rule) {
        reader.Part = Product;
    } else if (star && line == Abort) {
        entry.Outcome = "aborted";
    } else if (star && line == Declined) {
        entry.Outcome = "declined";
    } else if (star && StartsWith(line, NotTakenStart)) {
        entry.Outcome = "not taken";
        entry.Reason = line.substr(NotTakenStart.size());
    } else if (reader.Part == Block) {
        AddPair(entry.Answers, BlockPair(line));
    } else if (reader.Part == Product && StartsWith(line, "DATABASE: ")) {
        // The 10 is the length of "DATABASE: ". In the block the same text would be an answer.
        entry.Database = line.substr(10);
    } else if (reader.Part == Product && line == OneSpace) {
        // The line of one space parts the fields from the amounts.
        reader.Part = AmountLines;
    } else if (reader.Part == Product) {
        // The name is padded before the " --- ", with spaces or NUL bytes, which come off here:
        // "COLOUR   --- red" gives "COLOUR" and "red". A line without the separator is a name with
        // an empty value.
        std::size_t at = line.find(" --- ");
        std::string name = line.substr(0, at);
        std::size_t end = name.size();
        while (end > 0 && (name[end - 1] == ' ' || name[end - 1] == '\0'))
            --end;
        name.erase(end);
        AddPair(entry.Fields, {name, at == std::string::npos ? "" : line.substr(at + 5)});
    } else if (reader.Part == AmountLines && entry.Amounts.size() < 6) {
        // Each line here takes the next of six places, with or without a colon, because the
        // amounts are later matched to AmountColumns by position.
        std::size_t colon = line.find(':');
        entry.Amounts.push_back({Trim(line.substr(0, colon)),
                                 colon == std::string::npos ? "" : Trim(line.substr(colon + 1))});
        // The sixth amount is what makes an order; further lines of this part are ignored.
        if (entry.Amounts.size() == 6) entry.Outcome = "ordered";
    }
}

void EndLine(OrderReader& reader, std::vector<OrderEntryRead>& done) {
    // Once the first text has shown that this is no order file, lines are dropped unread.
    if (!reader.NotOrderFile) ReadLine(reader, reader.Line, done);
    reader.Line.clear();
}

// Code page 437 as UTF-8; most texts are ASCII, the same in both.
std::string Utf8(const std::string& cp437) {
    // One byte from 0x80 up is enough to convert the whole text; without one it is returned as it
    // is.
    for (unsigned char c : cp437)
        if (c >= 0x80) return AdminCp437ToUtf8(cp437);
    return cp437;
}

// Code page 437 as UTF-8 with every control code (and DEL) as \u00XX; with csv, backslashes
// doubled and, with separators, "|" and "=" escaped as well.
std::string Shown(const std::string& cp437, bool csv, bool separators = false) {
    bool plain = true; // printable ASCII with nothing to escape: shown as it is
    for (unsigned char c : cp437)
        if (c < 0x20 || c >= 0x7F ||
            (csv && (c == '\\' || (separators && (c == '|' || c == '='))))) {
            plain = false;
            break;
        }
    if (plain) return cp437;
    // Converted first and escaped after: in UTF-8 each byte of a character beyond ASCII is 0x80 or
    // more, so the tests below cannot hit the middle of one.
    const std::string utf8 = Utf8(cp437);
    std::string out;
    out.reserve(utf8.size());
    for (unsigned char c : utf8) {
        if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else if (csv && (c == '\\' || (separators && (c == '|' || c == '=')))) {
            out += '\\';
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A CSV cell of text already shown: quoted when it holds a comma or a quote.
std::string Cell(const std::string& shown) {
    // A plain scan: find_first_of would search the set for every byte.
    if (std::none_of(shown.begin(), shown.end(), [](char c) { return c == ',' || c == '"'; }))
        return shown;
    // Quotes inside are doubled: 5" disk becomes "5"" disk". Line breaks need no test here,
    // because Shown has already turned CR and LF into escapes.
    std::string out = "\"";
    for (char c : shown)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string FieldValue(const OrderEntryRead& entry, const std::string& word) {
    // The first field whose name contains the word anywhere gives the value; the whole name need
    // not match.
    for (const OrderPair& field : entry.Fields)
        if (field.Name.find(word) != std::string::npos) return field.Value;
    return "";
}

// Caller lines are kept among the answers but have columns and keys of their own, so Joined and
// AddJsonPairs pass over them.
bool IsCallerLine(const OrderPair& pair) {
    return StartsWith(pair.Name, "BBS Users ");
}

std::string Answer(const OrderEntryRead& entry, const std::string& name) {
    // Unlike FieldValue this wants the exact name; the first match counts, and none gives "".
    for (const OrderPair& pair : entry.Answers)
        if (pair.Name == name) return pair.Value;
    return "";
}

std::string Joined(const std::vector<OrderPair>& pairs) {
    std::string text;
    // Gives "Size=L | Colour=red". Shown puts a backslash before any "|" or "=" of the text
    // itself, so the bare ones are separators.
    for (const OrderPair& pair : pairs) {
        if (IsCallerLine(pair)) continue;
        if (!text.empty()) text += " | ";
        text += Shown(pair.Name, true, true);
        text += '=';
        text += Shown(pair.Value, true, true);
    }
    return text;
}

std::string DateText(const OrderEntryRead& entry) {
    if (!entry.Year) return "";
    char text[16];
    // Padded with zeros and with the year first, so that comparing two such texts as strings
    // compares the dates; the --since filter in AdminOrders rests on this.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", entry.Year, entry.Month, entry.Day);
    return text;
}

// An amount as a JSON number ("  -12.50" gives -12.50, "007" gives 7); null when the line
// holds no number (asterisks of an amount too wide for its field, or nothing).
std::string JsonNumber(const std::string& value) {
    std::size_t at = 0;
    std::string out;
    if (at < value.size() && value[at] == '-') out += value[at++];
    std::size_t digits = at;
    while (at < value.size() && value[at] >= '0' && value[at] <= '9')
        ++at;
    // A sign without digits after it is no number either.
    if (at == digits) return "null";
    std::string whole = value.substr(digits, at - digits);
    // JSON allows no leading zeros, but one digit has to stay: "000" finds no other digit, so the
    // length less one is used and "0" remains.
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
    out += whole;
    if (at < value.size() && value[at] == '.') {
        std::size_t point = at++;
        while (at < value.size() && value[at] >= '0' && value[at] <= '9')
            ++at;
        // A point needs a digit after it in JSON, so "5." gives null.
        if (at == point + 1) return "null";
        out += value.substr(point, at - point);
    }
    // Anything left over, such as a unit after the digits, makes the whole value null.
    return at == value.size() ? out : "null";
}

// In the order in which the amount lines are read; OrderEntryCsv and OrderEntryJson pair them by
// index and ignore the names in the file.
const char* const AmountColumns[6] = {"price_per_unit",        "sh_per_unit",        "quantity",
                                      "total_price_for_items", "total_sh_for_items", "total_price"};

// Code page 437 text appended as a JSON string.
void AddJsonText(std::string& out, const std::string& cp437) {
    // Converts the whole text at the first byte beyond ASCII; otherwise it goes in without a copy.
    for (unsigned char c : cp437)
        if (c >= 0x80) {
            AdminAppendJsonString(out, AdminCp437ToUtf8(cp437));
            return;
        }
    AdminAppendJsonString(out, cp437);
}

void AddJsonPairs(std::string& out, const std::vector<OrderPair>& pairs, const char* nameKey,
                  const char* valueKey) {
    out += '[';
    bool first = true;
    for (const OrderPair& pair : pairs) {
        if (IsCallerLine(pair)) continue;
        out += first ? "{\"" : ", {\"";
        // The two keys go in without escaping, so they must be plain words.
        out += nameKey;
        out += "\": ";
        AddJsonText(out, pair.Name);
        out += ", \"";
        out += valueKey;
        out += "\": ";
        AddJsonText(out, pair.Value);
        out += '}';
        first = false;
    }
    out += ']';
}

// Output gathered and written in large pieces.
struct Output {
    // Text not yet written. Nothing writes it on destruction, so the last piece needs a call of
    // Flush.
    std::string Pending;
    void Add(const std::string& text) {
        Pending += text;
        // Tested after the text is added, so a piece may run over 64 KiB by part of an entry.
        if (Pending.size() >= 1 << 16) Flush();
    }
    void Flush() {
        AdminOut(Pending);
        Pending.clear();
    }
};

// The first CR, LF or Ctrl-Z from at on, or size: 16 bytes a step.
std::size_t LineBreakAt(const char* bytes, std::size_t at, std::size_t size) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), eof = _mm_set1_epi8('\x1A');
    // Runs only while 16 whole bytes remain, so the load never reads past size; it needs no
    // alignment.
    for (; at + 16 <= size; at += 16) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, cr), _mm_cmpeq_epi8(c, lf)),
                                   _mm_cmpeq_epi8(c, eof));
        // The mask has one bit for each byte, the lowest for the first: a hit at byte 5 alone
        // gives 0x20, whose count of trailing zeros is 5. That count is undefined for 0, hence the
        // test.
        if (int mask = _mm_movemask_epi8(hit))
            return at + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    // Finishes the last bytes, fewer than 16, or does the whole search where SSE2 is not there.
    while (at < size && bytes[at] != '\r' && bytes[at] != '\n' && bytes[at] != '\x1A')
        ++at;
    return at;
}

bool ReadSince(const std::string& text, std::string& since) {
    std::size_t at = 0;
    int y = 0, m = 0, d = 0;
    // The whole argument must be the date. since is left alone on false.
    if (!DashDate(text, at, true, y, m, d) || at != text.size()) return false;
    char out[16];
    // Written in the form of DateText, so that the two compare as strings: "24-3-5" becomes
    // "2024-03-05".
    std::snprintf(out, sizeof out, "%04d-%02d-%02d", y, m, d);
    since = out;
    return true;
}
} // namespace

void OrderReaderFeed(OrderReader& reader, const char* bytes, std::size_t size,
                     std::vector<OrderEntryRead>& done) {
    // The pieces may be cut anywhere, since the unfinished line and AfterCr are kept in the
    // reader: a CR that ends one piece and an LF that starts the next are one line end.
    for (std::size_t i = 0; i < size && !reader.NotOrderFile; ++i) {
        char c = bytes[i];
        if (reader.AfterCr) {
            reader.AfterCr = false;
            if (c == '\n') continue; // the LF of a CR LF
        }
        // A Ctrl-Z is left out and reading goes on after it.
        if (c == '\x1A') continue;
        if (c == '\r' || c == '\n') {
            reader.AfterCr = c == '\r';
            EndLine(reader, done);
            continue;
        }
        // The run up to the next line end or Ctrl-Z, at once.
        std::size_t run = LineBreakAt(bytes, i + 1, size);
        // The inner min keeps the subtraction from wrapping below 0. With a full line room is 0:
        // the rest of the line is dropped, but the run is still passed, so the next line starts in
        // the right place.
        std::size_t room = OrderLineLimit - std::min(reader.Line.size(), OrderLineLimit);
        reader.Line.append(bytes + i, std::min(room, run - i));
        // The loop's ++i then lands on the byte that ended the run: from i = 10 with run = 25, 15
        // bytes are taken and the next byte looked at is 25.
        i = run - 1;
    }
}

void OrderReaderFinish(OrderReader& reader, std::vector<OrderEntryRead>& done) {
    // The last line may have no line end; it has to be read before the entry is closed, as it may
    // be the end rule. Call this once, after the last piece.
    if (!reader.Line.empty()) EndLine(reader, done);
    reader.AfterCr = false;
    if (!reader.NotOrderFile) CloseEntry(reader, done);
}

std::string OrderEntryCountText(long long count) {
    return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

std::string OrderEntryText(const OrderEntryRead& e) {
    std::string out = "Entry " + std::to_string(e.Number) + ": ";
    out.reserve(1024);
    // Texts from the file go through Shown, so that a control code in them is printed as an escape
    // and does not act on the screen.
    out += Shown(e.Stamp, false);
    out += ", ";
    out += e.Outcome;
    if (!e.Reason.empty()) {
        out += " (";
        out += Shown(e.Reason, false);
        out += ')';
    }
    // Apart from the outcome: six amounts without an end rule give "ordered, CUT SHORT".
    out += e.Complete ? "\n" : ", CUT SHORT\n";
    auto addPairs = [&out](const std::vector<OrderPair>& pairs, const char* indent,
                           const char* between) {
        for (const OrderPair& pair : pairs) {
            out += indent;
            out += Shown(pair.Name, false);
            out += between;
            out += Shown(pair.Value, false);
            out += '\n';
        }
    };
    addPairs(e.Answers, "  ", ": ");
    if (!e.Database.empty()) {
        out += "  database: ";
        out += Shown(e.Database, false);
        out += '\n';
    }
    addPairs(e.Fields, "    ", " = ");
    addPairs(e.Amounts, "    ", ": ");
    return out;
}

std::string OrderCsvHeading() {
    // The columns must stay in the order in which OrderEntryCsv writes its cells.
    std::string out = "entry,stamp,date,complete,outcome,reason,database,sku";
    for (const char* column : AmountColumns)
        out += std::string(",") + column;
    return out + ",caller_name,caller_real_name,answers,fields\r\n";
}

std::string OrderEntryCsv(const OrderEntryRead& e) {
    std::string out = std::to_string(e.Number);
    out.reserve(1024);
    auto cell = [&out](const std::string& shown) {
        out += ',';
        out += Cell(shown);
    };
    cell(Shown(e.Stamp, true));
    out += ',';
    // The date and the outcome skip Cell: digits, dashes and the fixed outcome words hold no comma
    // or quote.
    out += DateText(e);
    out += e.Complete ? ",yes," : ",no,";
    out += e.Outcome;
    cell(Shown(e.Reason, true));
    cell(Shown(e.Database, true));
    cell(Shown(Trim(FieldValue(e, "SKU_NUMBER")), true));
    // Writes six cells whatever the entry holds, so that the columns after them stay in place.
    for (std::size_t i = 0; i < 6; ++i)
        cell(i < e.Amounts.size() ? Shown(e.Amounts[i].Value, true) : std::string());
    cell(Shown(Answer(e, "BBS Users Name"), true));
    cell(Shown(Answer(e, "BBS Users Real Name"), true));
    cell(Joined(e.Answers));
    cell(Joined(e.Fields));
    out += "\r\n";
    return out;
}

std::string OrderEntryJson(const OrderEntryRead& e) {
    // One object without a line end; AdminOrders adds the brackets and commas around the entries.
    std::string out = "{\"entry\": " + std::to_string(e.Number) + ", \"stamp\": ";
    out.reserve(1024);
    AddJsonText(out, e.Stamp);
    out += ", \"date\": ";
    if (e.Year)
        AdminAppendJsonString(out, DateText(e));
    else
        out += "null";
    out += ", \"complete\": ";
    out += e.Complete ? "true" : "false";
    out += ", \"outcome\": ";
    AdminAppendJsonString(out, e.Outcome);
    out += ", \"reason\": ";
    AddJsonText(out, e.Reason);
    out += ", \"database\": ";
    AddJsonText(out, e.Database);
    out += ", \"sku\": ";
    AddJsonText(out, Trim(FieldValue(e, "SKU_NUMBER")));
    out += ", \"caller_name\": ";
    AddJsonText(out, Answer(e, "BBS Users Name"));
    out += ", \"caller_real_name\": ";
    AddJsonText(out, Answer(e, "BBS Users Real Name"));
    out += ", \"answers\": ";
    AddJsonPairs(out, e.Answers, "question", "answer");
    out += ", \"fields\": ";
    AddJsonPairs(out, e.Fields, "name", "value");
    out += ", \"amounts\": {";
    // Amounts that were not read are left out, not null: an entry without an order gets an empty
    // object.
    for (std::size_t i = 0; i < e.Amounts.size() && i < 6; ++i) {
        out += i ? ", \"" : "\"";
        out += AmountColumns[i];
        out += "\": ";
        out += JsonNumber(e.Amounts[i].Value);
    }
    out += "}}";
    return out;
}

int AdminOrders(const AdminArgs& args) {
    enum class Form { Text, Csv, Json } form = Form::Text;
    std::string file, since, archive;
    bool take = false, follow = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--csv" || arg == "--json") {
            // A second --csv or --json is refused even when it repeats the first.
            if (form != Form::Text)
                return ShopFilesUsageError("orders", "--csv or --json, not both");
            form = arg == "--csv" ? Form::Csv : Form::Json;
        } else if (arg == "--since") {
            // The value must be there before it is read; the ++i below then keeps it from being
            // taken for the order file.
            if (i + 1 >= args.size() || !ReadSince(args[i + 1], since))
                return ShopFilesUsageError("orders",
                                           "--since takes a real date as YYYY-MM-DD (month and day "
                                           "of one or two digits, the year of two or four)");
            ++i;
        } else if (arg == "--take") {
            take = true;
        } else if (arg == "--follow") {
            follow = true;
        } else if (arg == "--to") {
            if (i + 1 >= args.size() || args[i + 1].empty())
                return ShopFilesUsageError("orders", "--to takes the archive's file name");
            archive = args[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return ShopFilesUsageError("orders", "unknown option " + arg);
        } else if (file.empty()) {
            file = arg;
        } else {
            return ShopFilesUsageError("orders", "one order file only");
        }
    }
    if (file.empty()) return ShopFilesUsageError("orders", "no order file given");
    if (take && follow) return ShopFilesUsageError("orders", "--take or --follow, not both");
    // Both other modes leave here, so the code below handles just the one reading of the file from
    // start to end.
    if (take) {
        if (archive.empty()) return ShopFilesUsageError("orders", "--take needs --to ARCHIVE");
        if (form != Form::Text || !since.empty())
            return ShopFilesUsageError("orders", "--take takes no --csv, --json or --since");
        return AdminOrdersTake(file, archive);
    }
    if (!archive.empty()) return ShopFilesUsageError("orders", "--to goes with --take");
    if (follow) {
        if (form == Form::Csv || !since.empty())
            return ShopFilesUsageError("orders", "--follow takes no --csv or --since");
        return AdminOrdersFollow(file, form == Form::Json);
    }

    int handle = -1;
    if (PcFileOpen(file, PcReadOnlyShared, handle) != DosOk) {
        AdminError("vendrix-admin: cannot read " + file + "\n");
        return AdminProblem;
    }
    OrderReader reader;
    std::vector<OrderEntryRead> done;
    Output out;
    long long shown = 0;
    auto emit = [&] {
        for (const OrderEntryRead& entry : done) {
            // An entry whose stamp gave no date is shown whatever --since says, because it cannot
            // be placed before or after it.
            if (!since.empty() && entry.Year && DateText(entry) < since) continue;
            // The heading and the opening bracket wait for the first entry shown, so a file that
            // proves to be no order file prints nothing but the error.
            if (form == Form::Csv && shown == 0) out.Add(OrderCsvHeading());
            if (form == Form::Json) out.Add(shown == 0 ? "[" : ",\n ");
            out.Add(form == Form::Csv    ? OrderEntryCsv(entry)
                    : form == Form::Json ? OrderEntryJson(entry)
                                         : OrderEntryText(entry));
            ++shown;
        }
        // Emptied after each piece, so the entries of the whole file are never held together.
        done.clear();
    };
    // Static to keep 64 KiB off the stack; two calls at once would share it.
    static char buffer[1 << 16];
    int err = DosOk;
    for (;;) {
        std::size_t got = 0;
        err = PcFileRead(handle, buffer, sizeof buffer, got);
        if (err != DosOk || got == 0) break;
        OrderReaderFeed(reader, buffer, got, done);
        if (reader.NotOrderFile) break;
        emit();
    }
    // Closed before the error is looked at, so each way out of the loop passes here.
    PcFileClose(handle);
    if (err != DosOk) {
        AdminError("vendrix-admin: cannot read " + file + "\n");
        return AdminProblem;
    }
    if (reader.NotOrderFile) {
        AdminError("vendrix-admin: " + file +
                   " is not an order file: its first line is no \"Order Taken : \" line\n");
        return AdminProblem;
    }
    // May close one last entry, so it has to come before the last emit.
    OrderReaderFinish(reader, done);
    emit();
    // With no entry shown emit has written neither heading nor bracket, so they are made up for
    // here: CSV gets its heading alone and JSON an empty array.
    if (form == Form::Csv && shown == 0) out.Add(OrderCsvHeading());
    if (form == Form::Json) out.Add(shown == 0 ? "[]\n" : "]\n");
    // Counts the entries shown, after --since, not those in the file.
    if (form == Form::Text) out.Add(OrderEntryCountText(shown) + "\n");
    out.Flush();
    return AdminOk;
}
