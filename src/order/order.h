// Ordering: the order dialogue, the order control file with its form editors, the order
// files and the shopping log with its review.
#pragma once

#include <optional>
#include <string>

#include "pc/pc.h"

// Set once the order form has been filled in during this call.
extern bool OrderFormDone;

// The order dialogue for the database at path (path and base name, without extension).
void PlaceOrder(const std::string& path);

// Shows Shopper.Dat to the caller, pausing after every 22 lines; false when the log cannot be
// read (the caller has been told).
bool ReviewOrders();

// The files of ordering in the working directory, each spelled once.
extern const char* const ShopperLogName; // "Shopper.Dat", the shopping log
extern const char* const UserInfoName;   // "UserInfo.Dat", the caller's block
// A database's files beside its table, each spelled once: the order form (Path + ".CTL"),
// which the menus test and the order dialogue reads, and the order file (Path + ".ord").
extern const char* const ControlFileSuffix;
extern const char* const OrderFileSuffix;

// Creates (empties) Shopper.Dat, a DOS code; the file stays open for
// WriteShopperLogHeading, which writes its title and an empty line, each on the disk when it
// returns. The door's closing empties the log this way for the next caller.
int CreateShopperLog(PcTextFile& logFile);
void WriteShopperLogHeading(PcTextFile& logFile);

// ---------------------------------------------------------------------------------------------
// The control file's items and the order file's lines, as read back by the sysop's tool.

// What an item of the control file is: a question (text line, number, date, phone number), a
// comment shown as it stands, or a stop for ENTER.
enum class FormKind { Line, Numeric, Date, Phone, Comment, Enter };

// The kind that a mark gives; any other mark keeps the kind before it (no result).
std::optional<FormKind> FormKindOfMark(char mark);
// The field length of a length line: its first two characters as a decimal number after
// leading blanks, 0 when they are no number.
int FormFieldLength(const std::string& lengthLine);

extern const char* const LogTitle;     // first line of Shopper.Dat
extern const char* const ProductRule;  // "*---...Product Data...---*"
extern const char* const EndRule;      // "*---...END...---*"
extern const char* const AbortLine;    // "*:ABORTED By User!"
extern const char* const DeclinedLine; // "*:Selected To Not Ordered Item."
extern const char* const OneSpaceLine; // " "

// Puts the ordering's globals back to their initial values.
void OrderInit();
