// Shared between the files of the shop's-files commands; not part of their interface.
#pragma once

#include "shopfiles.h"

#include <cstddef>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// The CSV reader of vendrix-admin import: RFC 4180 rows read from pieces of any size, so that
// a file of any length is read in a fixed amount of memory. Cells in double quotes may hold the
// delimiter, line breaks and doubled quotes; an empty line is no row; a spreadsheet's byte order
// mark is skipped. A cell longer than CsvCellLimit bytes, a row of more than CsvCellsLimit cells
// and broken quoting end the reading with a message naming the row.
constexpr std::size_t CsvCellLimit = 4096;
constexpr std::size_t CsvCellsLimit = 1024;

struct CsvRow {
    long Row = 0;  // as a spreadsheet counts: every line, empty ones too, from 1
    long Line = 0; // the line of the file it starts on (a quoted line break makes them differ)
    std::vector<std::string> Cells;
};

// Puts up to size bytes into buffer and gives their number: 0 at the end, -1 when the source
// cannot be read.
using CsvFill = long (*)(void* context, char* buffer, std::size_t size);

struct CsvReader {
    CsvFill Fill = nullptr;
    void* Context = nullptr;
    char Delimiter = ',';
    std::string Buffer; // the bytes not read yet, a piece of the file
    std::size_t At = 0;
    bool Ended = false;
    bool Failed = false;
    bool Started = false;
    long Rows = 0;  // rows and empty lines passed
    long Lines = 0; // line breaks passed
};

enum class CsvResult { Row, End, Error };

void CsvStart(CsvReader& reader, CsvFill fill, void* context, char delimiter);
// The next row; at an error, a message that begins with the row ("row 3: ...").
CsvResult CsvNextRow(CsvReader& reader, CsvRow& row, std::string& error);
// "row 4" and, when a quoted line break came before, " (line 6)".
std::string CsvRowName(const CsvRow& row);

// The state of check.cpp and of tables.cpp as at the start (parts of ShopFilesInit).
void CheckInit();
void TablesInit();

// "vendrix-admin: " + message and the usage line of the named command of this room (check,
// orders, import or export) on standard error; returns AdminBadCommandLine.
int ShopFilesUsageError(const std::string& command, const std::string& message);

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
