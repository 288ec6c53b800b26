// The sysop's tool, vendrix-admin: its commands, each reading the shop through the door's
// own code and never changing what the door reads.
#pragma once

#include <string>
#include <vector>

// The arguments after the command's name.
using AdminArgs = std::vector<std::string>;

// Exit codes of every command.
enum : int { AdminOk = 0, AdminProblem = 1, AdminBadCommandLine = 2 };

// The whole command line without the program name; the exit code.
int AdminMain(const AdminArgs& args);

// Standard output and standard error.
void AdminOut(const std::string& text);
void AdminError(const std::string& text);
// "vendrix-admin: " + message and the command's usage line on standard error; returns
// AdminBadCommandLine.
int AdminUsageError(const std::string& command, const std::string& message);

// The commands.
int AdminCheck(const AdminArgs& args);
int AdminOrders(const AdminArgs& args);
int AdminImport(const AdminArgs& args);
int AdminExport(const AdminArgs& args);
int AdminSpy(const AdminArgs& args);
int AdminNode(const AdminArgs& args);
int AdminWeb(const AdminArgs& args);

// Code page 437 bytes as UTF-8 (control characters kept as they are).
std::string AdminCp437ToUtf8(const std::string& bytes);
// Code page 437 bytes as one CSV cell in UTF-8, quoted when it holds a comma, a quote or a
// line break.
std::string AdminCsvCell(const std::string& cp437);
// A text as a JSON string, quotes included; the text is UTF-8.
std::string AdminJsonString(const std::string& utf8);

// ---------------------------------------------------------------------------------------------
// Order files read back into their entries (orders, orders --take, orders --follow)

struct OrderPair {
    std::string Name, Value;
};

struct OrderEntryRead {
    long long Number = 0;
    std::string Stamp;
    int Year = 0, Month = 0, Day = 0; // 0: no valid date in the stamp
    std::vector<OrderPair> Answers;   // the caller's block after the stamp
    std::string Database;
    std::vector<OrderPair> Fields;
    std::vector<OrderPair> Amounts; // the six amount lines, label and value
    std::string Outcome = "not found";
    std::string Reason;
    bool Complete = false;
};

// The reader of an order file's bytes, fed in pieces of any size. CR LF, LF and CR each end a
// line; Ctrl-Z bytes are dropped; a line keeps its first OrderLineLimit bytes and an entry its
// first OrderPairLimit answers and fields, so that no file grows the reader without bound.
constexpr std::size_t OrderLineLimit = 4096;
constexpr std::size_t OrderPairLimit = 1000;
struct OrderReader {
    std::string Line;
    bool AfterCr = false;
    bool SeenText = false;     // a line that is not blank has been read
    bool NotOrderFile = false; // the first such line was no entry's stamp: nothing more is read
    int Part = 0;
    bool Open = false;
    OrderEntryRead Entry;
    long long Count = 0;
};
// Adds bytes; each entry that is whole by now (its end rule read, or the next one begun) is
// appended to done.
void OrderReaderFeed(OrderReader& reader, const char* bytes, std::size_t size,
                     std::vector<OrderEntryRead>& done);
// The end of the bytes: the last line and the entry still open go to done.
void OrderReaderFinish(OrderReader& reader, std::vector<OrderEntryRead>& done);

// One entry in each form of output. The text and the CSV show every control code of the file
// as \uXXXX; in a CSV cell a backslash is doubled, and in the answers and fields cells "|" and
// "=" inside a name or value are written \| and \=.
std::string OrderEntryText(const OrderEntryRead& entry);
std::string OrderCsvHeading();
std::string OrderEntryCsv(const OrderEntryRead& entry);
std::string OrderEntryJson(const OrderEntryRead& entry); // one line, no line end
std::string OrderEntryCountText(long long count);        // "1 entry", "2 entries"

// orders --take and orders --follow.
int AdminOrdersTake(const std::string& file, const std::string& archive);
int AdminOrdersFollow(const std::string& file, bool json);
