// The pieces of ordering that its own files (and its tests) share; not part of its interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "order/order.h"
#include "pc/pc.h"

// ---------------------------------------------------------------------------------------------
// Amounts

// An amount of money held exactly: a whole number of units of 10^-AmountDecimals, below
// AmountLimit (10^16) in size. A price of a table's numeric field (20 characters at most) is
// held without loss; a quantity of up to eight digits times such a price, and the sum of two
// such totals, stay in range.
__extension__ using AmountUnits = __int128;
constexpr int AmountDecimals = 22;
struct Amount {
    AmountUnits Units = 0;
};

// The widths and decimals of the amounts of the order file; an order is taken only with
// every amount inside its field.
constexpr int MoneyWidth = 10;
constexpr int MoneyDecimals = 2;
constexpr int QuantityWidth = 8;
constexpr int QuantityDigits = QuantityWidth; // the editor takes no more digits than fit

enum class AmountRead {
    Number,    // the text's value, exact
    NoNumber,  // not a number (or beyond the range of a double): 0, as a blank field
    OutOfRange // a number, but 10^16 or more in size: no order can hold it
};
// Text to amount: leading blanks skipped, then one decimal number (sign, digits with a
// point, an exponent) to the end. Digits beyond AmountDecimals places are rounded, an exact
// half away from zero. The value is 0 unless the result is Number.
AmountRead ReadAmount(const std::string& text, Amount& value);
// Exact arithmetic; no result when the answer leaves the range.
std::optional<Amount> AddAmounts(Amount a, Amount b);
std::optional<Amount> MultiplyAmount(Amount a, std::int64_t count);
// Fixed point, rounded to decimals (an exact half away from zero, never a negative zero),
// right-aligned in width, wider when needed.
std::string FormatAmount(Amount value, int width, int decimals);
// Whether the amount, so written, stays inside width.
bool AmountFits(Amount value, int width, int decimals);
// A whole number of units, right-aligned in width.
std::string FormatCount(std::int64_t count, int width);

// ---------------------------------------------------------------------------------------------
// Order dialogue

// Field roles of the open table (0 = no such field) and the amounts of the order.
struct OrderDialogueRecord {
    std::string ControlFile; // Path + ControlFileSuffix
    std::string OrderFile;   // Path + OrderFileSuffix
    int SkuField = 0;
    int PriceField = 0;
    int ShippingField = 0;
    Amount UnitPrice;
    Amount UnitShipping;
    std::int64_t Quantity = 0;
    Amount PriceTotal;
    Amount ShippingTotal;
    Amount OrderTotal;
};
extern OrderDialogueRecord OrderDialogue;

// The name shown after "Order This Item ": CallerName, else CallerDetail, else nothing.
std::string OrderCallerName();

// ---------------------------------------------------------------------------------------------
// Order control file, order form and field editors

// The item of the control file being asked.
struct FormItemRecord {
    char Mark = 0;
    FormKind Kind = FormKind::Comment; // what an unknown mark before any item stands for
    int InputLength = 0;
    std::string Text; // at most 80
};
extern FormItemRecord FormItem;

void AskOrderForm(PcTextFile& controlFile, PcTextFile& userFile, PcTextFile& logFile);
bool ConfirmYesNo();
std::string InputLine(int length);
std::string InputNumeric(int length);
std::string InputQuantity();
std::string InputDate();
std::string InputPhone();

// ---------------------------------------------------------------------------------------------
// Order files and shopping log

std::string DateStamp();
// The stamp of a given date and time (exposed for its test).
std::string DateStampAt(const PcDateTime& when);
// CreateShopperLog, then WriteShopperLogHeading when it succeeded; a DOS code.
int StartShopperLog(PcTextFile& logFile);
// "Order Taken : " with the DateStamp, then the caller's names.
void WriteUserInfoHeader(PcTextFile& userFile);
// FieldName + " --- " + FieldText of field i of the current record.
std::string FieldLine(int field);
// The six amount lines of the order files, from OrderDialogue.
std::string AmountLine(int n); // n = 1..6

// A line written to Shopper.Dat or UserInfo.Dat reaches the file at once, so that a call
// that ends in the middle of a dialogue leaves every line written so far.
void WriteLineNow(PcTextFile& file, const std::string& text);

// The entry of a dialogue in the order file and in Shopper.Dat is gathered here and goes to
// each file whole, in one locked append, as soon as the dialogue's outcome is known and
// before the caller is told of it; several nodes ordering into one file never mix their
// entries. Should the program end inside the dialogue, the exit path puts the lines gathered
// so far in the files.
struct OrderEntryRecord {
    int Handle = -1;      // the open order file
    std::string Lines;    // entry lines not yet in the order file, each ended by CR LF
    int LogHandle = -1;   // Shopper.Dat while a dialogue writes its entry
    std::string LogLines; // entry lines not yet in Shopper.Dat
};
extern OrderEntryRecord OrderEntry;

// Opens the order file for appending, creating it when missing; a DOS code.
int OrderFileOpen(const std::string& name);
void OrderFileLine(const std::string& text);
// A line of the entry in Shopper.Dat (open as logFile).
void OrderLogLine(PcTextFile& logFile, const std::string& text);
// Appends the gathered lines, to the order file and then to Shopper.Dat, each in one write
// that is on the disk when it returns; a failure is a run-time error.
void OrderFileWriteEntry();
// Writes what is gathered and closes the order file.
void OrderFileClose();
// For the exit path: puts the gathered lines in the files, without reporting a failure.
void OrderFileFlushAtExit();
// A line to the order file, then the same line to Shopper.Dat.
void WriteToBoth(PcTextFile& logFile, const std::string& text);
