// vendrix-admin import and export. Import writes a catalogue from a spreadsheet's CSV into a
// dBASE III table with shapelib, so that the door's tables come from a DBF library and not from
// a writer of our own; it reads the CSV twice, a row at a time, so that its memory does not grow
// with the file. Export reads any dBASE or FoxPro table itself, field by field, so that every
// field type is decoded or refused by name.
#include "pc/pc.h"
#include "shopfiles/shopfiles.h"
#include "shopfiles/shopfiles_internal.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iconv.h>
#include <limits>
#include <optional>
#include <shapefil.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// The widest fields dBASE III holds.
constexpr int MaxTextWidth = 254;
// The width counts the whole cell: sign, digits, point and decimals.
constexpr int MaxNumberWidth = 19;
constexpr int MaxDecimals = 15;
// A double keeps 15 significant digits exactly; shapelib writes numbers through one.
constexpr int MaxSignificantDigits = 15;
// A field descriptor has 11 bytes for the name, and the last one is the NUL that ends it.
constexpr std::size_t MaxFieldName = 10;

// shapelib opens "<base>.dbf" (and looks for "<base>.cpg") and writes it with stdio, the one
// file of this program not written through the platform layer's files (its stream opened by
// the platform, its owner and mode set there); its hooks send the table to the exact file meant,
// whatever the case of its name, and open nothing else.
std::string ShapelibTablePath;
// The last message shapelib reported. WriteTable puts it into its own error text, and TableHooks
// empties it so that a message from an earlier table is not shown for this one.
std::string ShapelibMessage;

// Stands in for shapelib's fopen. The name it is given serves only to tell the table from other
// files: for SHOP.DBF.vxnew shapelib swaps the last extension and asks for SHOP.DBF.dbf, and the
// stream opened is ShapelibTablePath. A request for another extension, such as .cpg, gets null,
// which shapelib takes as a file that is not there.
SAFile OpenExactTable(const char* name, const char* access) {
    std::string text = name;
    if (text.size() < 4) return nullptr;
    std::string extension = text.substr(text.size() - 4);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (extension != ".dbf") return nullptr;
    return reinterpret_cast<SAFile>(PcOpenStream(ShapelibTablePath, access));
}
void KeepShapelibMessage(const char* message) {
    ShapelibMessage = message;
}
// The defaults fill every hook first, then the two of this file replace theirs; the other way
// round they would be overwritten. The path is one global, so only one table can be in work at a
// time, and this must run before DBFCreateLL, which opens the file through the hook.
SAHooks TableHooks(const std::string& linuxPath) {
    SAHooks hooks;
    SASetupDefaultHooks(&hooks);
    hooks.FOpen = OpenExactTable;
    hooks.Error = KeepShapelibMessage;
    ShapelibTablePath = linuxPath;
    ShapelibMessage.clear();
    return hooks;
}

// Returns the exit code, so that a caller can report and leave in one statement: return
// Refuse(...).
int Refuse(const std::string& message) {
    AdminError("vendrix-admin: " + message + "\n");
    return AdminProblem;
}

// --- Text: a CSV's encoding into code page 437, the door's.

// The encodings a CSV may come in (--encoding); the first name is the one shown.
struct SourceEncoding {
    // Written in lower case, because FindEncoding lowers the name it looks for and not these.
    std::vector<std::string> Names;
    // Also compared as text in OpenCodec to set the Utf8 and Cp437 flags, so the spellings UTF-8
    // and CP437 must stay as they are.
    const char* IconvName;
};
// The first row is the default encoding of ImportRequest, so the order matters there.
const SourceEncoding SourceEncodings[] = {
    {{"utf-8", "utf8"}, "UTF-8"},
    {{"cp1252", "windows-1252", "ansi"}, "CP1252"},
    {{"latin1", "iso-8859-1", "latin-1"}, "ISO-8859-1"},
    {{"cp437", "ibm437", "dos"}, "CP437"},
};

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
}

// Null for an unknown name, which ReadImportArgs turns into a usage error.
const SourceEncoding* FindEncoding(const std::string& name) {
    for (const SourceEncoding& encoding : SourceEncodings)
        for (const std::string& known : encoding.Names)
            if (Lower(name) == known) return &encoding;
    return nullptr;
}

// The conversions of one import: the CSV's text into code page 437, and into UTF-8 for
// messages.
struct ImportCodec {
    bool Utf8 = true;
    bool Cp437 = false;
    // iconv_open reports failure as -1 cast to iconv_t. The same value marks a conversion that is
    // not open, so a failed open needs no separate flag when closing.
    iconv_t ToCp437 = reinterpret_cast<iconv_t>(-1);
    iconv_t ToUtf8 = reinterpret_cast<iconv_t>(-1);
};
ImportCodec Codec;

// Puts the default state back after closing, so a second call finds nothing open and does nothing.
// ImportFiles, OpenCodec and TablesInit all rely on that.
void CloseCodec() {
    if (Codec.ToCp437 != reinterpret_cast<iconv_t>(-1)) iconv_close(Codec.ToCp437);
    if (Codec.ToUtf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(Codec.ToUtf8);
    Codec = ImportCodec();
}

// When only one of the two conversions opens, the result is false and the open one stays in Codec
// until CloseCodec, which the destructor of ImportFiles calls.
bool OpenCodec(const SourceEncoding& encoding) {
    CloseCodec();
    Codec.Utf8 = std::string(encoding.IconvName) == "UTF-8";
    Codec.Cp437 = std::string(encoding.IconvName) == "CP437";
    Codec.ToCp437 = iconv_open("CP437", encoding.IconvName);
    Codec.ToUtf8 = iconv_open("UTF-8", encoding.IconvName);
    return Codec.ToCp437 != reinterpret_cast<iconv_t>(-1) &&
           Codec.ToUtf8 != reinterpret_cast<iconv_t>(-1);
}

// The whole text through one conversion; false when any character does not convert.
bool Convert(iconv_t cd, const std::string& in, std::string& out) {
    // Puts the conversion back to its initial state, since an earlier text may have failed in the
    // middle of a character.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Four output bytes for each input byte hold the longest UTF-8 character, so one call is
    // enough and running out of room needs no loop. The unused rest is cut off at the end.
    out.assign(in.size() * 4 + 4, '\0');
    char* inPtr = const_cast<char*>(in.data());
    char* outPtr = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // On failure out is left at its full working size with partial content, so callers must not
    // use it: Shown goes back to the raw cell and TableTextToUtf8 clears it.
    if (done == static_cast<std::size_t>(-1) || inLeft != 0) return false;
    // A call without input writes what a stateful encoding still owes at the end of the text.
    if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
        return false;
    out.resize(out.size() - outLeft);
    return true;
}

bool IsAscii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The offset of the first byte that is no part of a well-formed UTF-8 character, or npos.
std::size_t FirstNonUtf8(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        unsigned char c = s[i];
        // The length follows from the lead byte. 0x80 to 0xBF can only continue a character, 0xC0
        // and 0xC1 could only begin overlong forms, and nothing above 0xF4 begins a character, so
        // these give 0. The code page 1252 text "és" is E9 73: E9 asks for three bytes, but only
        // two are there, so its offset is returned.
        std::size_t length = c < 0x80                 ? 1
                             : c >= 0xC2 && c <= 0xDF ? 2
                             : c >= 0xE0 && c <= 0xEF ? 3
                             : c >= 0xF0 && c <= 0xF4 ? 4
                                                      : 0;
        // Tested before the continuation bytes are read, so that a character cut off by the end of
        // the text is never read past it.
        if (length == 0 || i + length > n) return i;
        for (std::size_t k = 1; k < length; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return i;
        if ((c == 0xE0 && s[i + 1] < 0xA0) || (c == 0xED && s[i + 1] > 0x9F) ||
            (c == 0xF0 && s[i + 1] < 0x90) || (c == 0xF4 && s[i + 1] > 0x8F))
            return i; // overlong, a surrogate, beyond U+10FFFF
        i += length;
    }
    return std::string::npos;
}

// NotUtf8 and NoCp437 are kept apart because their remedies differ: the first means that another
// --encoding may be needed, the second that the character itself must go from the CSV.
enum class CellText { Ok, NotUtf8, NoCp437 };

// A cell of the CSV as code page 437 bytes.
CellText ToCp437(const std::string& cell, std::string& bytes) {
    // Code page 437 agrees with ASCII below 0x80, so such a cell is copied as it is. Control
    // characters, NUL among them, come through too; CheckRows refuses NUL before this.
    if (Codec.Cp437 || IsAscii(cell)) {
        bytes = cell;
        return CellText::Ok;
    }
    // Checked ahead of the conversion because iconv would fail in both cases, and the message
    // could not say whether the encoding or the character was at fault.
    if (Codec.Utf8 && FirstNonUtf8(cell) != std::string::npos) return CellText::NotUtf8;
    return Convert(Codec.ToCp437, cell, bytes) ? CellText::Ok : CellText::NoCp437;
}

// A cell for a message: UTF-8 whatever the CSV's encoding, control characters and bytes that
// are no character as \xNN, cut after 60 characters.
std::string Shown(const std::string& cell) {
    // Export uses this too, for a code page name; with no import running, the codec is in its
    // default state and the text is taken as UTF-8.
    std::string utf8 = cell;
    if (!Codec.Utf8 && !IsAscii(cell) && !Convert(Codec.ToUtf8, cell, utf8)) utf8 = cell;
    std::string out;
    int characters = 0;
    for (std::size_t i = 0; i < utf8.size(); ++characters) {
        // The count is of characters, not bytes, and an escape such as \x1B counts as one.
        if (characters == 60) return out + "...";
        auto c = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 1;
        if (c >= 0x80) {
            // A window of four bytes is enough for the longest character. Only an offset of 0
            // means that the character at i is broken; a later offset concerns what follows it.
            // For C3 A9 E2 82 the answer is 2, so the two bytes of é are copied, and E2 is judged
            // in the next round.
            std::size_t bad = FirstNonUtf8(utf8.substr(i, 4));
            length = bad == 0 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        }
        if (c < 0x20 || c == 0x7F || length == 0) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
            ++i;
            continue;
        }
        out.append(utf8, i, length);
        i += length;
    }
    return out;
}

// The hint of a refusal for a CSV that may be in another encoding.
const char* NotUtf8Hint = " is not UTF-8 text: save the CSV as UTF-8 (as iconv -f CP1252 -t "
                          "UTF-8 does), or give --encoding cp1252 or --encoding latin1";

// The CSV file read through the platform layer, piece by piece.
long FillFromFile(void* context, char* buffer, std::size_t size) {
    // The context is the address of the handle and not the handle itself, so the int passed to
    // CsvStart must outlive the reader.
    int handle = *static_cast<int*>(context);
    std::size_t got = 0;
    if (PcFileRead(handle, buffer, size, got) != DosOk) return -1;
    return static_cast<long>(got);
}

// --- Field types.

struct FieldType {
    char Type = 'C'; // C text, N number
    int Width = 1;
    int Decimals = 0;
};

// "C20", "N9", "N9.2".
std::optional<FieldType> ParseType(const std::string& text) {
    // Nothing is guessed: a text that is not wholly a type gives nullopt, and the callers word the
    // refusal. C and N are taken in either case and stored as capitals.
    if (text.size() < 2 || (text[0] != 'C' && text[0] != 'c' && text[0] != 'N' && text[0] != 'n'))
        return std::nullopt;
    FieldType type;
    type.Type = text[0] == 'c' || text[0] == 'C' ? 'C' : 'N';
    std::size_t dot = text.find('.');
    std::string width = text.substr(1, dot == std::string::npos ? std::string::npos : dot - 1);
    // A missing point counts as no decimals, while a point with nothing after it, as in N9.,
    // leaves an empty text that allDigits refuses.
    std::string decimals = dot == std::string::npos ? "0" : text.substr(dot + 1);
    auto allDigits = [](const std::string& s) {
        // With three digits at most, atoi cannot overflow; the range checks below then decide.
        return !s.empty() && s.size() <= 3 &&
               s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!allDigits(width) || !allDigits(decimals)) return std::nullopt;
    type.Width = std::atoi(width.c_str());
    type.Decimals = std::atoi(decimals.c_str());
    if (type.Type == 'C') {
        // A text type takes no point at all, so C20.0 is refused as well as C0 and C255.
        if (dot != std::string::npos || type.Width < 1 || type.Width > MaxTextWidth)
            return std::nullopt;
    } else if (type.Width < 1 || type.Width > MaxNumberWidth || type.Decimals > MaxDecimals ||
               (type.Decimals > 0 && type.Decimals > type.Width - 2)) {
        // Decimals need room for the point and one digit before it: N3.1 passes because 1 is no
        // more than 3 - 2, and N3.2 does not.
        return std::nullopt;
    }
    return type;
}

// The inverse of ParseType, used in messages and in the summary, so what is shown can be given
// back on the command line. Zero decimals are left out: N9, not N9.0.
std::string TypeText(const FieldType& type) {
    std::string text = std::string(1, type.Type) + std::to_string(type.Width);
    if (type.Type == 'N' && type.Decimals > 0) text += "." + std::to_string(type.Decimals);
    return text;
}

// A decimal number as a spreadsheet writes it: a sign, digits, a point and digits.
struct NumberShape {
    int IntegerWidth = 0; // the sign and the digits before the point, at least one
    int Decimals = 0;
    // Digits from the first that is not zero, zeros at the end included: 0.05 has one, 12.50 has
    // four.
    int Significant = 0;
    bool LeadingZero = false; // as 0042: a code more likely than a number
};
// Accepts one sign, then digits with at most one point, and nothing else: no blanks, exponent or
// thousands separator. For -012.50 it finds three integer digits, one of them a leading zero, two
// decimals and four significant digits; IntegerWidth is 3 (the sign and 12) and LeadingZero is
// set.
std::optional<NumberShape> ReadNumber(const std::string& text) {
    std::size_t i = 0;
    NumberShape shape;
    bool negative = false;
    // A plus sign is passed over without taking any width, since it is not written into the table.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int integerDigits = 0, leadingZeros = 0;
    bool significantStarted = false;
    auto digit = [&](char c) {
        if (c != '0') significantStarted = true;
        if (significantStarted) ++shape.Significant;
    };
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (!significantStarted && text[i] == '0') ++leadingZeros;
        digit(text[i]);
        ++integerDigits;
    }
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            digit(text[i]);
            ++shape.Decimals;
        }
    // Anything left over, as in 12a or 1e5, makes the cell no number, and so does a text without a
    // digit, such as a lone sign or point. Both .5 and 5. pass.
    if (i != text.size() || integerDigits + shape.Decimals == 0) return std::nullopt;
    // A single zero before the point is normal, so 0 and 0.5 are not marked; 007 and 00 are.
    shape.LeadingZero = integerDigits > 1 && leadingZeros > 0;
    int kept = integerDigits - leadingZeros; // shapelib writes no leading zeros
    // With no digit kept before the point one place is still counted, for the 0 that is written
    // there: .5 has an IntegerWidth of 1.
    shape.IntegerWidth = (negative ? 1 : 0) + (kept > 0 ? kept : 1);
    return shape;
}

struct Column {
    std::string Name;
    // The type asked for, from the header or the command line; empty when pass one is to choose
    // it.
    std::optional<FieldType> Given;
    // The type the table is written with. It holds the default until SettleType has run, so
    // WriteTable may only be called after that.
    FieldType Type;
};

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return text;
}

// Turns the index from 0 into the column number a user counts from 1, as in "row 4, column 2
// (PRICE)".
std::string Where(const CsvRow& row, std::size_t column, const Column& field) {
    return CsvRowName(row) + ", column " + std::to_string(column + 1) + " (" + field.Name + ")";
}

// The door orders at 0.00 a PRICE or SHIPPING that is not a right-aligned number.
bool IsAmountField(const std::string& name) {
    // Matches inside the name in any case, so UNITPRICE and Shipping2 are amounts too.
    std::string upper = Upper(name);
    return upper.find("PRICE") != std::string::npos || upper.find("SHIPPING") != std::string::npos;
}
// An amount column with no value yet gets room for prices to come.
const FieldType EmptyAmount = {'N', 9, 2};

bool FileExists(const std::string& name) {
    int handle = -1;
    if (PcFileOpen(name, PcReadOnlyShared, handle) != DosOk) return false;
    PcFileClose(handle);
    return true;
}

// What one pass over the records learnt of a column.
struct ColumnSeen {
    // Widest is no single cell: its IntegerWidth and Decimals are maxima taken separately. From
    // 100 and 1.25 it holds 3 and 2, which SettleType makes N6.2. An IntegerWidth of 0 means that
    // no number was seen, as a number counts for at least 1.
    NumberShape Widest;
    bool AllNumbers = true;
    int Longest = 0;
    // The first cell that fails the column, for each way it may fail; Row 0 while none has.
    struct Problem {
        long Row = 0;
        std::string Message;
    };
    // All four are gathered because the column's type is not known until the last row. SettleType
    // then picks the one that matters for the type chosen, and the others are dropped.
    Problem NotNumber, TooLong, TooPrecise, Misfit;
};

// Rows come in file order, so keeping the first problem keeps the one nearest the top.
void Remember(ColumnSeen::Problem& problem, const CsvRow& row, const std::string& message) {
    if (problem.Row == 0) problem = {row.Row, message};
}

// A cell against its column: what pass one remembers of it.
// where gives the start of a message naming the cell, made only when one is needed.
template <typename WhereText>
void SeeCell(const CsvRow& row, const std::string& cell, const Column& column, ColumnSeen& seen,
             const WhereText& where) {
    // The cell is already in code page 437, one byte for each character, so its size is the width
    // it needs. CheckRows leaves out empty cells before this.
    seen.Longest = std::max(seen.Longest, static_cast<int>(cell.size()));
    std::optional<NumberShape> number = ReadNumber(cell);
    // A code such as 0042 would lose its zeros as a number, so one such cell turns the column into
    // text. In an amount column 0042 is taken as 42.
    if (!number || (number->LeadingZero && !IsAmountField(column.Name))) {
        seen.AllNumbers = false;
        if (seen.NotNumber.Row == 0)
            Remember(seen.NotNumber, row,
                     where() + " is not a number, and the door orders such a " + column.Name +
                         " at 0.00: write it as digits, as 12.50");
    } else {
        seen.Widest.IntegerWidth = std::max(seen.Widest.IntegerWidth, number->IntegerWidth);
        seen.Widest.Decimals = std::max(seen.Widest.Decimals, number->Decimals);
        // Testing Row here as well as in Remember keeps where() and the message from being built
        // for each further bad cell of a large file.
        if (number->Significant > MaxSignificantDigits && seen.TooPrecise.Row == 0)
            Remember(seen.TooPrecise, row,
                     where() +
                         " has more than 15 significant digits, more than a number keeps exactly");
    }
    if (cell.size() > static_cast<std::size_t>(MaxTextWidth) && seen.TooLong.Row == 0)
        Remember(seen.TooLong, row,
                 where() + " has " + std::to_string(cell.size()) +
                     " characters, more than a text field holds (254)");
    // The checks above serve columns whose type is to be chosen; from here on the cell is held
    // against the type that was asked for.
    if (!column.Given || seen.Misfit.Row != 0) return;
    const FieldType& type = *column.Given;
    if (type.Type == 'C') {
        if (static_cast<int>(cell.size()) > type.Width)
            Remember(seen.Misfit, row,
                     where() + " has " + std::to_string(cell.size()) +
                         " characters, more than the field's " + TypeText(type));
        return;
    }
    // What is left for the sign and the integer digits once the point and decimals are taken off.
    // N9.2 leaves 9 - 3 = 6, so 123456.78 fits and 1234567 does not, even though it has fewer than
    // nine characters.
    int integerRoom = type.Width - (type.Decimals > 0 ? type.Decimals + 1 : 0);
    if (!number)
        Remember(seen.Misfit, row, where() + " is not a number, for the field " + TypeText(type));
    else if (number->Significant > MaxSignificantDigits)
        Remember(seen.Misfit, row,
                 where() +
                     " has more than 15 significant digits, more than a number keeps exactly");
    else if (number->IntegerWidth > integerRoom || number->Decimals > type.Decimals)
        Remember(seen.Misfit, row, where() + " does not fit the field " + TypeText(type));
}

// The type a column gets from what was seen, and the first cell that fails it.
ColumnSeen::Problem SettleType(Column& column, const ColumnSeen& seen, std::size_t c, long lastRow,
                               const std::string& csvName) {
    // A given type is taken as it stands and only Misfit counts. So a column given as N accepts
    // 0042, which without a type would have made it text.
    if (column.Given) {
        column.Type = *column.Given;
        return seen.Misfit;
    }
    if (IsAmountField(column.Name)) {
        // An amount column never falls back to text: one cell that is no number refuses the
        // import.
        if (!seen.AllNumbers) return seen.NotNumber;
        if (seen.Widest.IntegerWidth == 0) {
            column.Type = EmptyAmount;
            return {};
        }
    }
    // Both conditions are needed: AllNumbers also stays true for a column with no filled cell, and
    // such a column becomes C1 below.
    if (seen.AllNumbers && seen.Widest.IntegerWidth > 0) {
        column.Type.Type = 'N';
        column.Type.Decimals = seen.Widest.Decimals;
        column.Type.Width =
            seen.Widest.IntegerWidth + (seen.Widest.Decimals > 0 ? seen.Widest.Decimals + 1 : 0);
        // This fault belongs to no single cell, because the width may come from two different
        // rows. It is put one row past the last, so that SettleColumns prefers any fault of a real
        // cell, and the row is never 0, which would mean no problem.
        if (column.Type.Width > MaxNumberWidth || column.Type.Decimals > MaxDecimals)
            return {lastRow + 1, csvName + ": column " + std::to_string(c + 1) + " (" +
                                     column.Name + ") needs " + TypeText(column.Type) +
                                     ", more than a number field holds (19 characters, 15 "
                                     "decimals)"};
        return seen.TooPrecise;
    }
    column.Type.Type = 'C';
    // At least 1, as a column with no text at all still needs a width. The cap keeps the type
    // valid while TooLong carries the refusal.
    column.Type.Width = std::max(std::min(seen.Longest, MaxTextWidth), 1);
    return seen.TooLong;
}

// The old table's owner and mode on the new one; the mode a new file gets when there was none.
bool TakeOwnerAndMode(const std::string& path, const PcOwnership* old, std::string& reason) {
    // The reasons are worded to follow "cannot write TABLE: ", which WriteImport puts before them.
    // Without an old table, old is null and the mode step reports the bare reason.
    std::string why;
    switch (PcGiveOwnership(path, old, why)) {
    case PcOwnershipStep::Done:
        return true;
    case PcOwnershipStep::Owner:
        reason = std::string("cannot give it the old table's owner (") +
                 std::to_string(old->Owner) + ":" + std::to_string(old->Group) + "): " + why;
        return false;
    case PcOwnershipStep::Mode:
        reason = old ? "cannot give it the old table's mode: " + why : why;
        return false;
    case PcOwnershipStep::Open:
        break;
    }
    // Reached when the file could not be opened for the change; there the system's reason says
    // enough.
    reason = why;
    return false;
}

// The second pass: the records into linuxPath with shapelib; false with a message.
bool WriteTable(const std::string& linuxPath, const std::vector<Column>& columns, CsvReader& reader,
                long records, const std::string& csvName, std::string& error) {
    // The hooks set the path OpenExactTable uses, so they come before DBFCreateLL. This is handed
    // the temporary name and not the final one.
    SAHooks hooks = TableHooks(linuxPath);
    DBFHandle table = DBFCreateLL(linuxPath.c_str(), "LDID/1", &hooks); // code page 437
    if (!table) {
        error = "cannot create " + linuxPath + ": " + std::strerror(errno);
        return false;
    }
    PcDateTime today = PcNow();
    // The header counts years from 1900, so 2024 is passed as 124.
    DBFSetLastModifiedDate(table, today.Year - 1900, today.Month, today.Day);
    bool ok = true;
    for (const Column& column : columns)
        if (DBFAddField(table, column.Name.c_str(), column.Type.Type == 'N' ? FTDouble : FTString,
                        column.Type.Width, column.Type.Decimals) < 0) {
            error = "shapelib refused field " + column.Name + ": " + ShapelibMessage;
            ok = false;
            break;
        }
    char noNumber[1] = {}; // an empty number is blanks, which the door reads as none
    CsvRow row;
    std::string cell;
    // Pass one has accepted every row, so a row that now fails to read, has another number of
    // cells or does not convert can only mean that the file is no longer the same.
    const std::string changed = csvName + " changed while it was read: import it again";
    // The reader starts at the top of the file again, so the header row is read and dropped before
    // the records.
    if (ok && CsvNextRow(reader, row, error) != CsvResult::Row) { // the header
        error = changed;
        ok = false;
    }
    long record = 0;
    for (; ok; ++record) {
        CsvResult result = CsvNextRow(reader, row, error);
        if (result == CsvResult::End) break;
        // More records than pass one counted are refused here, fewer after the loop. Either way
        // the widths settled from pass one could no longer be relied on.
        if (result == CsvResult::Error || record >= records || row.Cells.size() != columns.size()) {
            error = changed;
            ok = false;
            break;
        }
        for (std::size_t c = 0; ok && c < columns.size(); ++c) {
            int field = static_cast<int>(c);
            // Converted again instead of being kept from pass one, so that memory stays at one
            // row.
            if (ToCp437(row.Cells[c], cell) != CellText::Ok) {
                error = changed;
                ok = false;
            } else if (columns[c].Type.Type == 'C') {
                ok = DBFWriteStringAttribute(table, static_cast<int>(record), field, cell.c_str());
            } else if (cell.empty()) {
                ok = DBFWriteAttributeDirectly(table, static_cast<int>(record), field, noNumber);
            } else {
                ok = DBFWriteDoubleAttribute(table, static_cast<int>(record), field,
                                             std::strtod(cell.c_str(), nullptr));
            }
            // A message set above, as for a changed file, is more exact and is kept.
            if (!ok && error.empty())
                error = "shapelib could not write " + Where(row, c, columns[c]) + ": " +
                        ShapelibMessage;
        }
    }
    if (ok && record != records) {
        error = changed;
        ok = false;
    }
    // Closed on failure as well. The caller sets owner and mode, renames or deletes only after
    // this, when shapelib no longer holds the file.
    DBFClose(table);
    return ok;
}

// The delimiter of --delimiter: one character, or "tab".
std::optional<char> ParseDelimiter(const std::string& text) {
    // A tab is hard to type in a shell, so the word, the two characters \t and a real tab all mean
    // the same.
    if (text == "tab" || text == "\\t" || text == "\t") return '\t';
    // Quotes and line breaks already have a meaning in a CSV, and a byte from 0x80 up could be one
    // part of a longer character.
    if (text.size() != 1 || text[0] == '"' || text[0] == '\r' || text[0] == '\n' ||
        static_cast<unsigned char>(text[0]) >= 0x80)
        return std::nullopt;
    return text[0];
}

std::string DelimiterName(char delimiter) {
    return delimiter == '\t' ? std::string("tab") : "\"" + std::string(1, delimiter) + "\"";
}

// Refused with the input file closed and the codec freed.
struct ImportFiles {
    int Csv = -1;
    // Runs on every return of AdminImport once the object exists. Since CloseCodec accepts a codec
    // that never opened, the early refusals need no cleanup of their own.
    ~ImportFiles() {
        if (Csv >= 0) PcFileClose(Csv);
        CloseCodec();
    }
};
// What the command line of import asks for.
struct ImportRequest {
    bool Force = false;
    char Delimiter = ',';
    // UTF-8 unless --encoding says otherwise.
    const SourceEncoding* Encoding = &SourceEncodings[0];
    std::string CsvName, TableName;
    std::vector<std::pair<std::string, FieldType>> TypesGiven; // NAME:C20 after the table
};

// The command line; AdminOk, or the exit code of its refusal.
int ReadImportArgs(const AdminArgs& args, ImportRequest& request) {
    // Options may stand anywhere; what is no option is gathered in order as CSV, table and then
    // field types, so their places are judged only at the end.
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Split at the first equals sign: --delimiter=; gives the option --delimiter and the value
        // ;. As later signs stay in the value, --delimiter== asks for = itself.
        std::string option = arg.substr(0, arg.find('='));
        bool joined = option.size() < arg.size();
        // Compares the whole argument, so --force=yes is not taken as --force and ends as an
        // unknown option.
        if (arg == "--force") {
            request.Force = true;
        } else if (option == "--delimiter" || option == "--encoding") {
            if (!joined && i + 1 >= args.size())
                return ShopFilesUsageError("import", option + " needs a value");
            // In the separate form the value is the next argument whatever it looks like, and ++i
            // keeps it from being read again as an option or a file name.
            std::string value = joined ? arg.substr(option.size() + 1) : args[++i];
            if (option == "--delimiter") {
                std::optional<char> given = ParseDelimiter(value);
                if (!given)
                    return ShopFilesUsageError("import", "\"" + value +
                                                             "\" is no delimiter (one character, "
                                                             "as ; or |, or tab)");
                request.Delimiter = *given;
            } else {
                request.Encoding = FindEncoding(value);
                if (!request.Encoding)
                    return ShopFilesUsageError("import", "\"" + value +
                                                             "\" is no encoding here (utf-8, "
                                                             "cp1252, latin1, cp437)");
            }
        } else if (arg.rfind("-", 0) == 0 && arg.size() > 1) {
            return ShopFilesUsageError("import", "unknown option \"" + arg + "\"");
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() < 2)
        return ShopFilesUsageError("import", "a CSV file and a table are needed");
    request.CsvName = positional[0];
    request.TableName = positional[1];
    for (std::size_t i = 2; i < positional.size(); ++i) {
        // The last colon separates name and type, the same rule as in the header.
        std::size_t colon = positional[i].rfind(':');
        std::optional<FieldType> type;
        if (colon != std::string::npos && colon > 0)
            type = ParseType(positional[i].substr(colon + 1));
        // Also refuses a text without a colon and one that begins with it, since the first has no
        // type and the second no name.
        if (!type)
            return ShopFilesUsageError("import", "\"" + positional[i] +
                                                     "\" is no field type (NAME:C20, NAME:N9.2)");
        request.TypesGiven.emplace_back(positional[i].substr(0, colon), *type);
    }
    return AdminOk;
}

// The columns from the header row: names, and types written into it as NAME:C20, then the
// types of the command line over them. AdminOk, or the exit code of the refusal.
int ReadColumns(const ImportRequest& request, const CsvRow& header, std::vector<Column>& columns) {
    const std::string& csvName = request.CsvName;
    for (std::size_t c = 0; c < header.Cells.size(); ++c) {
        Column column;
        std::string cell = header.Cells[c];
        std::string where = csvName + ": header column " + std::to_string(c + 1);
        // A wrong delimiter leaves the header unsplit: read with commas, NAME;PRICE is one cell.
        // None of these characters can stand in a field name, so finding one is good ground to
        // suggest the delimiter that would split it.
        for (char other : {';', '\t', '|', ','})
            if (other != request.Delimiter && cell.find(other) != std::string::npos)
                return Refuse(where + " \"" + Shown(cell) + "\" holds " + DelimiterName(other) +
                              ": for a file whose cells are separated by " + DelimiterName(other) +
                              ", give --delimiter " +
                              (other == '\t' ? "tab" : "'" + std::string(1, other) + "'"));
        std::size_t colon = cell.rfind(':');
        if (colon != std::string::npos) {
            // Any colon in a header cell must introduce a type; a name cannot hold one.
            column.Given = ParseType(cell.substr(colon + 1));
            if (!column.Given)
                return Refuse(where + " \"" + Shown(cell) + "\": \"" +
                              Shown(cell.substr(colon + 1)) + "\" is no field type (C20, N9.2)");
            cell = cell.substr(0, colon);
        }
        column.Name = cell;
        if (cell.empty()) return Refuse(where + " names no field");
        if (cell.size() > MaxFieldName)
            return Refuse(where + ": field name \"" + Shown(cell) +
                          "\" is longer than 10 characters");
        // The later messages print the name without Shown, which works because this check has left
        // plain ASCII in it.
        if (cell.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                   "0123456789_") != std::string::npos)
            return Refuse(where + ": field name \"" + Shown(cell) +
                          "\" may hold only letters A to Z, digits and _");
        if (!std::isalpha(static_cast<unsigned char>(cell[0])))
            return Refuse(where + ": field name \"" + cell + "\" must begin with a letter");
        // Compared without regard to case, because Price and PRICE would name the same field. The
        // earlier spelling is quoted, so that both can be found in the header.
        for (const Column& before : columns)
            if (Upper(before.Name) == Upper(cell))
                return Refuse(where + ": field name \"" + cell + "\" is there twice (\"" +
                              before.Name + "\")");
        columns.push_back(column);
    }
    // Searched by name in any case. When the same name is given twice, the later type stands, as
    // the list is walked in order.
    for (const auto& [name, type] : request.TypesGiven) {
        bool found = false;
        for (Column& column : columns)
            if (Upper(column.Name) == Upper(name)) {
                column.Given = type; // the command line wins over the header
                found = true;
            }
        if (!found)
            return Refuse(csvName + " has no field " + name + " for " + name + ":" +
                          TypeText(type));
    }
    // Checked after the command line has had its say, so a header with PRICE:C10 can still be put
    // right by giving PRICE:N9.2.
    for (const Column& column : columns)
        if (column.Given && column.Given->Type == 'C' && IsAmountField(column.Name))
            return Refuse(column.Name + ":" + TypeText(*column.Given) + ": the door reads " +
                          column.Name +
                          " as an amount, which a text field stores left-aligned and the door "
                          "orders at 0.00: give it as N");
    return AdminOk;
}

// What pass one learnt of the records.
struct RowsSeen {
    std::vector<ColumnSeen> Columns;
    // Pass two must find exactly this many.
    long Records = 0;
    long LastRow = 0; // the row of the last record, or of the header
};

// Pass one, the rows after the header: every cell in code page 437 and against its column.
// AdminOk, or the exit code of the refusal.
int CheckRows(const ImportRequest& request, CsvReader& reader, const std::vector<Column>& columns,
              RowsSeen& rows) {
    const std::string& csvName = request.CsvName;
    // One ColumnSeen for each column, in the same order, so that index c means the same column in
    // both lists.
    rows.Columns.assign(columns.size(), ColumnSeen());
    CsvRow row;
    std::string error, cell;
    CsvResult result;
    while ((result = CsvNextRow(reader, row, error)) == CsvResult::Row) {
        // A row of another length is refused and not padded, since a missing or extra cell would
        // move values into the wrong fields.
        if (row.Cells.size() != columns.size())
            return Refuse(csvName + ": " + CsvRowName(row) + " has " +
                          std::to_string(row.Cells.size()) + " cells, the header " +
                          std::to_string(columns.size()));
        // WriteTable passes the record number to shapelib as an int, so the count must stay within
        // one.
        if (++rows.Records > std::numeric_limits<int>::max() - 1)
            return Refuse(csvName + " has more rows than a table holds");
        rows.LastRow = row.Row;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::string& raw = row.Cells[c];
            // An empty cell says nothing of the type. 5, empty and 7 still make a number column,
            // and the empty one is written as blanks.
            if (raw.empty()) continue;
            // A lambda, so that the text naming the cell is made only for a message and not for
            // each cell of the file.
            auto where = [&] { return csvName + ": " + Where(row, c, columns[c]); };
            // The cell later goes to shapelib as a C string, which would end at the NUL and
            // silently drop the rest.
            if (raw.find('\0') != std::string::npos)
                return Refuse(where() + " \"" + Shown(raw) +
                              "\" holds a NUL byte, which a table cannot keep: take it out");
            switch (ToCp437(raw, cell)) {
            case CellText::NotUtf8:
                return Refuse(where() + " \"" + Shown(raw) + "\"" + NotUtf8Hint);
            case CellText::NoCp437:
                return Refuse(where() + " \"" + Shown(raw) +
                              "\" holds a character that code page 437 does not have");
            case CellText::Ok:
                break;
            }
            SeeCell(row, cell, columns[c], rows.Columns[c],
                    [&] { return where() + " \"" + Shown(raw) + "\""; });
        }
    }
    // The loop ends at the end of the file or at broken CSV, and only the result tells them apart.
    if (result == CsvResult::Error) return Refuse(csvName + ": " + error);
    return AdminOk;
}

// Each column's type from pass one; refused at the first cell in the file that does not fit
// its column, or when a record of them is too long.
int SettleColumns(const ImportRequest& request, std::vector<Column>& columns,
                  const RowsSeen& rows) {
    ColumnSeen::Problem first;
    // Begins at 1 for the deletion flag that precedes the fields in each record.
    std::size_t recordLength = 1;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        ColumnSeen::Problem problem =
            SettleType(columns[c], rows.Columns[c], c, rows.LastRow, request.CsvName);
        recordLength += static_cast<std::size_t>(columns[c].Type.Width);
        // The earliest row wins, and on the same row the leftmost column, because the comparison
        // is strict. The user is thus led through the file from the top.
        if (problem.Row != 0 && (first.Row == 0 || problem.Row < first.Row)) first = problem;
    }
    if (first.Row != 0) return Refuse(first.Message);
    // The header keeps the record length in 16 bits.
    if (recordLength > 65535)
        return Refuse(request.CsvName + ": a record of these fields is " +
                      std::to_string(recordLength) +
                      " bytes long, more than a table holds (65535)");
    return AdminOk;
}

// Pass two, written beside the table and put in its place whole, so that a failure leaves no
// half table and an old table stays until the new one is complete. A link is followed: the
// new table takes the old one's place, owner and mode. AdminOk with the summary written, or
// the exit code of the refusal.
int WriteImport(const ImportRequest& request, int csv, const std::vector<Column>& columns,
                long records) {
    // The order here carries the guarantee: private temporary, records, owner and mode, then the
    // rename. Until the rename the old table is untouched, and each failure once the temporary
    // exists deletes it before refusing.
    const std::string &csvName = request.CsvName, &tableName = request.TableName;
    std::string linuxTable, error;
    if (PcResolvePath(tableName, linuxTable) != DosOk)
        return Refuse("cannot write " + tableName + ": its directory does not exist");
    // A rename onto a link would replace the link itself, so the path it leads to is taken first.
    linuxTable = PcFollowLinks(linuxTable);
    PcOwnership old;
    bool hadOld = PcOwnershipOf(linuxTable, old);
    if (hadOld && !old.IsRegular)
        return Refuse("cannot write " + tableName + ": it is no regular file");
    // In the same directory, so that the rename stays within one file system and takes place in
    // one step.
    std::string linuxTemporary = linuxTable + ".vxnew";
    // Made before shapelib opens it, so that it is never readable by more than the old one:
    // owner only until it has the old table's owner and mode.
    if (!PcMakePrivateFile(linuxTemporary, error))
        return Refuse("cannot write " + tableName + ": " + error);
    // Pass one has left the handle at the end of the CSV.
    if (PcFileSeek(csv, 0) != DosOk) {
        PcFileDelete(linuxTemporary);
        return Refuse("cannot read " + csvName + " again");
    }
    // A new reader, because the one of pass one has its buffer, its counts and its end state
    // behind it.
    CsvReader reader;
    CsvStart(reader, FillFromFile, &csv, request.Delimiter);
    // The second call runs only when the table was written whole and closed.
    if (!WriteTable(linuxTemporary, columns, reader, records, csvName, error) ||
        !TakeOwnerAndMode(linuxTemporary, hadOld ? &old : nullptr, error)) {
        PcFileDelete(linuxTemporary);
        return Refuse("cannot write " + tableName + ": " + error);
    }
    if (PcFileRename(linuxTemporary, linuxTable) != DosOk) {
        // Taken before the delete, which may set errno itself.
        std::string reason = std::strerror(errno);
        PcFileDelete(linuxTemporary);
        return Refuse("cannot write " + tableName + ": " + reason);
    }
    std::string summary = tableName + ": " + std::to_string(records) + " records,";
    for (const Column& column : columns)
        summary += " " + column.Name + ":" + TypeText(column.Type);
    AdminOut(summary + "\n");
    return AdminOk;
}
} // namespace

// Reads the CSV twice. The first pass takes the header into columns, checks each cell and settles
// the types; WriteImport then rewinds the same handle and writes the table. Every problem with the
// data is thus found before the target's directory is touched.
int AdminImport(const AdminArgs& args) {
    ImportRequest request;
    if (int refused = ReadImportArgs(args, request); refused != AdminOk) return refused;
    const std::string& csvName = request.CsvName;
    if (!request.Force && FileExists(request.TableName))
        return Refuse(request.TableName + " exists; give --force to replace it");
    // Declared ahead of OpenCodec and the open of the CSV, so that both are released on whichever
    // return follows.
    ImportFiles files;
    if (!OpenCodec(*request.Encoding))
        return Refuse(std::string("this system's iconv cannot convert ") +
                      request.Encoding->IconvName);
    // Cleared so that a value found after the open comes from the open. If it is still 0, no
    // system call gave a reason, and the DOS error decides the wording.
    errno = 0;
    int opened = PcFileOpen(csvName, PcReadOnlyShared, files.Csv);
    if (opened != DosOk) {
        std::string reason = errno != 0                  ? std::strerror(errno)
                             : opened == DosAccessDenied ? "it is no regular file"
                                                         : std::strerror(ENOENT);
        return Refuse("cannot read " + csvName + ": " + reason);
    }
    CsvReader reader;
    CsvStart(reader, FillFromFile, &files.Csv, request.Delimiter);
    CsvRow header;
    std::string error;
    CsvResult result = CsvNextRow(reader, header, error);
    if (result == CsvResult::Error) return Refuse(csvName + ": " + error);
    if (result == CsvResult::End)
        return Refuse(csvName + " is empty: its first row names the fields");

    std::vector<Column> columns;
    if (int refused = ReadColumns(request, header, columns); refused != AdminOk) return refused;
    RowsSeen rows;
    // With no records the last row is the header's, which keeps the row SettleType names for a
    // column fault above 0.
    rows.LastRow = header.Row;
    if (int refused = CheckRows(request, reader, columns, rows); refused != AdminOk) return refused;
    if (int refused = SettleColumns(request, columns, rows); refused != AdminOk) return refused;
    return WriteImport(request, files.Csv, columns, rows.Records);
}

// --- Export: the table read here field by field, so that every field type is either decoded or
// refused by name, memo texts come from their memo file and texts from the table's code page.
namespace {
struct ExportField {
    std::string Name;
    char Type = 'C';
    // Begins at 1 for the first field, because byte 0 of a record is the flag.
    int Offset = 0; // in the record, after the deletion flag
    int Width = 0;
    bool System = false; // a VFP field of its own (_NullFlags), not shown
    // Counted over all nullable fields of the table, so it can exceed 7 and run into the next byte
    // of _NullFlags.
    int NullBit = -1;    // its bit in _NullFlags, -1 when it cannot be null
};

// Everything the export of one table needs, filled step by step: OpenExport the header and fields,
// OpenMemo the memo part, OpenCodePage the conversion. The functions that decode cells only read
// it.
struct ExportTable {
    std::string Name; // as given
    int Handle = -1;
    int Memo = -1;
    enum MemoKind { NoMemo, Dbase3, Dbase4, FoxPro } MemoKind = NoMemo;
    std::uint32_t MemoBlock = 512;
    std::int64_t MemoSize = 0;
    unsigned char Version = 0;
    std::uint32_t Records = 0; // as the header says
    std::uint32_t HeaderLength = 0, RecordLength = 0;
    // The size of the file on disk, against which the claims of the header are checked.
    std::int64_t Size = 0;
    std::vector<ExportField> Fields;
    int NullFlags = -1; // the index of _NullFlags among the fields
    iconv_t ToUtf8 = reinterpret_cast<iconv_t>(-1);
    bool Cp437 = true;
};
ExportTable Exported;

// Closes what is open and puts the defaults back, so it can be called at any stage of a
// half-opened table and again after that.
void CloseExport() {
    if (Exported.Handle >= 0) PcFileClose(Exported.Handle);
    if (Exported.Memo >= 0) PcFileClose(Exported.Memo);
    if (Exported.ToUtf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(Exported.ToUtf8);
    Exported = ExportTable();
}
// Ties CloseExport to the scope of AdminExport, so that each of its returns closes the table, the
// memo file and the conversion.
struct ExportClosed {
    ~ExportClosed() { CloseExport(); }
};

std::uint32_t Little32(const unsigned char* p) {
    // The top byte is widened before the shift: as an int, a byte from 0x80 up would be moved into
    // the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint32_t Big32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// A short read counts as failure, so callers may use the whole buffer after true.
bool ReadAt(int handle, std::int64_t offset, void* buffer, std::size_t size) {
    std::size_t got = 0;
    return PcFileReadAt(handle, offset, buffer, size, got) == DosOk && got == size;
}

// The first bytes of dBASE, FoxPro and Visual FoxPro tables.
bool KnownVersion(unsigned char version) {
    static const unsigned char known[] = {0x02, 0x03, 0x04, 0x05, 0x07, 0x30, 0x31, 0x32, 0x43,
                                          0x63, 0x83, 0x87, 0x8B, 0x8E, 0xCB, 0xE5, 0xF5, 0xFB};
    return std::find(std::begin(known), std::end(known), version) != std::end(known);
}
bool VisualFoxPro(unsigned char version) {
    return version >= 0x30 && version <= 0x32;
}

// Code pages by the language byte (dBASE's and FoxPro's language driver ids).
struct LanguageDriver {
    unsigned char Id;
    const char* CodePage;
};
// An id that is not listed leaves the caller's default, code page 437, in force.
const LanguageDriver LanguageDrivers[] = {
    {0x01, "CP437"},       {0x02, "CP850"},
    {0x03, "CP1252"},      {0x04, "MACINTOSH"},
    {0x08, "CP865"},       {0x09, "CP437"},
    {0x0A, "CP850"},       {0x0B, "CP437"},
    {0x0D, "CP437"},       {0x0E, "CP850"},
    {0x0F, "CP437"},       {0x10, "CP850"},
    {0x11, "CP437"},       {0x12, "CP850"},
    {0x13, "CP932"},       {0x14, "CP850"},
    {0x15, "CP437"},       {0x16, "CP850"},
    {0x17, "CP865"},       {0x18, "CP437"},
    {0x19, "CP437"},       {0x1A, "CP850"},
    {0x1B, "CP437"},       {0x1C, "CP863"},
    {0x1D, "CP850"},       {0x1F, "CP852"},
    {0x22, "CP852"},       {0x23, "CP852"},
    {0x24, "CP860"},       {0x25, "CP850"},
    {0x26, "CP866"},       {0x37, "CP850"},
    {0x40, "CP852"},       {0x4D, "CP936"},
    {0x4E, "CP949"},       {0x4F, "CP950"},
    {0x50, "CP874"},       {0x57, "CP1252"},
    {0x58, "CP1252"},      {0x59, "CP1252"},
    {0x64, "CP852"},       {0x65, "CP866"},
    {0x66, "CP865"},       {0x67, "CP861"},
    {0x6A, "CP737"},       {0x6B, "CP857"},
    {0x78, "CP950"},       {0x79, "CP949"},
    {0x7A, "CP936"},       {0x7B, "CP932"},
    {0x7C, "CP874"},       {0x7D, "CP1255"},
    {0x7E, "CP1256"},      {0x86, "CP737"},
    {0x87, "CP852"},       {0x88, "CP857"},
    {0x96, "MACCYRILLIC"}, {0x97, "MACCENTRALEUROPE"},
    {0x98, "MACGREEK"},    {0xC8, "CP1250"},
    {0xC9, "CP1251"},      {0xCA, "CP1254"},
    {0xCB, "CP1253"},      {0xCC, "CP1257"},
};

// The code page a .cpg file names ("UTF-8", "1252", "ANSI 1252", "ISO-8859-1", "88591").
std::string CodePageOfCpg(std::string text) {
    // A .cpg file often ends with a line break, which would spoil the comparisons below.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    text.erase(0, text.find_first_not_of(" \t"));
    std::string upper = Upper(text);
    if (upper == "UTF-8" || upper == "UTF8") return "UTF-8";
    // Drops the prefix up to the blank, so that ANSI 1252 goes on as 1252 and becomes CP1252.
    if (upper.rfind("ANSI ", 0) == 0 || upper.rfind("OEM ", 0) == 0)
        upper = upper.substr(upper.find(' ') + 1);
    if (!upper.empty() && upper.find_first_not_of("0123456789") == std::string::npos) {
        // The part number is what follows 8859: 88591 gives ISO-8859-1, and 885915, with six
        // digits, ISO-8859-15.
        if (upper.size() == 5 && upper.rfind("8859", 0) == 0) return "ISO-8859-" + upper.substr(4);
        if (upper.size() == 6 && upper.rfind("8859", 0) == 0) return "ISO-8859-" + upper.substr(4);
        return "CP" + upper;
    }
    if (upper == "LATIN1") return "ISO-8859-1";
    // Any other name goes to iconv as it stands, in capitals; OpenCodePage reports it when iconv
    // does not know it.
    return upper;
}

// A memo field's block number; 0 for none.
std::uint32_t MemoBlockOf(const ExportField& field, const unsigned char* cell) {
    // A field of four bytes holds the number in binary; the wider form holds decimal digits padded
    // with blanks.
    if (field.Width == 4) return Little32(cell);
    std::uint32_t block = 0;
    for (int i = 0; i < field.Width; ++i) {
        unsigned char c = cell[i];
        if (c >= '0' && c <= '9') {
            // Keeps the next step within 32 bits: 400000000 * 10 + 9 is 4000000009, below
            // 4294967296.
            if (block > 400000000u) return 0;
            block = block * 10 + (c - '0');
        } else if (c != ' ' && c != 0) {
            return 0;
        }
    }
    return block;
}

// A memo longer than 1 MiB is refused, so that a damaged length or a missing end mark cannot fill
// the memory.
constexpr std::uint32_t MaxMemo = 1 << 20;

// The text of a memo, in the table's code page; false with a reason.
bool ReadMemo(std::uint32_t block, std::string& text, std::string& reason) {
    // Block 0 is an empty memo and a success. The reasons begin with a verb, because ExportCell
    // puts the record and field name before them.
    text.clear();
    if (block == 0) return true;
    // Widened before the multiplication, as block number times block size can pass 32 bits.
    std::int64_t at = static_cast<std::int64_t>(block) * Exported.MemoBlock;
    if (at >= Exported.MemoSize) {
        reason = "points at block " + std::to_string(block) + ", past the end of its memo file";
        return false;
    }
    unsigned char head[8];
    // FoxPro blocks have an 8-byte head, and so do dBASE IV blocks that begin FF FF 08 00. A dBASE
    // IV block without that mark falls through to the search for 1Ah, as in dBASE III.
    if (Exported.MemoKind == ExportTable::FoxPro ||
        (Exported.MemoKind == ExportTable::Dbase4 && ReadAt(Exported.Memo, at, head, 8) &&
         head[0] == 0xFF && head[1] == 0xFF && head[2] == 0x08 && head[3] == 0x00)) {
        if (!ReadAt(Exported.Memo, at, head, 8)) {
            reason = "points at block " + std::to_string(block) + ", which is cut short";
            return false;
        }
        // The length is in bytes 4 to 7 in both kinds, high byte first in FoxPro and low byte
        // first in dBASE IV.
        std::uint32_t length =
            Exported.MemoKind == ExportTable::FoxPro ? Big32(head + 4) : Little32(head + 4);
        // dBASE IV counts the head in the length and FoxPro does not: a text of 5 bytes is stored
        // there as 13. A length below 8 is taken as empty, not wrapped below zero.
        if (Exported.MemoKind == ExportTable::Dbase4) length = length >= 8 ? length - 8 : 0;
        if (Exported.MemoKind == ExportTable::FoxPro && Big32(head) != 1) {
            reason = "holds a picture or an object, not a text";
            return false;
        }
        // Checked before the resize, so that a false length never becomes an allocation.
        if (length > MaxMemo || at + 8 + length > Exported.MemoSize) {
            reason = "at block " + std::to_string(block) + " claims " + std::to_string(length) +
                     " bytes, more than its memo file holds";
            return false;
        }
        text.resize(length);
        if (length > 0 && !ReadAt(Exported.Memo, at + 8, text.data(), length)) {
            reason = "cannot be read from its memo file";
            return false;
        }
        return true;
    }
    // dBASE III: the text runs on through the blocks to 1Ah.
    char piece[512];
    for (;;) {
        std::size_t got = 0;
        if (PcFileReadAt(Exported.Memo, at, piece, sizeof piece, got) != DosOk) {
            reason = "cannot be read from its memo file";
            return false;
        }
        const char* end = static_cast<const char*>(std::memchr(piece, 0x1A, got));
        text.append(piece, end ? static_cast<std::size_t>(end - piece) : got);
        // A short read means the end of the memo file, which ends the text even without the mark.
        if (end || got < sizeof piece) return true;
        if (text.size() > MaxMemo) {
            reason = "has no end within 1 MiB";
            return false;
        }
        at += static_cast<std::int64_t>(got);
    }
}

// Text of the table's code page as UTF-8, with control characters other than tab and line
// breaks as U+FFFD so that none reaches a terminal.
std::string TableTextToUtf8(const std::string& bytes) {
    std::string utf8;
    if (IsAscii(bytes))
        utf8 = bytes;
    else if (Exported.Cp437)
        utf8 = AdminCp437ToUtf8(bytes);
    else if (!Convert(Exported.ToUtf8, bytes, utf8)) {
        // A byte the code page does not have: each one as U+FFFD.
        utf8.clear();
        // Converted one by one, so that a byte the code page lacks costs only itself and the text
        // around it is kept.
        for (char c : bytes) {
            std::string one;
            if (Convert(Exported.ToUtf8, std::string(1, c), one))
                utf8 += one;
            else
                utf8 += "\xEF\xBF\xBD";
        }
    }
    std::string out;
    out.reserve(utf8.size());
    // Going byte by byte works on UTF-8, because every byte of a longer character is 0x80 or above
    // and cannot be mistaken for one of these.
    for (char c : utf8) {
        auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t' && c != '\r' && c != '\n') || u == 0x7F)
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

// Quotes only a cell that needs it: 5" pipe becomes "5"" pipe", and plain text stays bare.
std::string CsvQuoted(const std::string& utf8) {
    if (utf8.find_first_of(",\"\r\n") == std::string::npos) return utf8;
    std::string out = "\"";
    for (char c : utf8)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string Trimmed(const std::string& text, bool leading) {
    // The length 2 is given because the set holds a NUL, at which a plain C string would end. Some
    // writers pad with NULs instead of blanks, so both are cut at the end.
    std::size_t end = text.find_last_not_of(std::string(" \0", 2));
    if (end == std::string::npos) return "";
    std::size_t start = leading ? text.find_first_not_of(' ') : 0;
    return text.substr(start, end + 1 - start);
}

// VFP's datetime: a Julian day and milliseconds since midnight.
std::string DateTimeText(const unsigned char* cell) {
    std::int64_t julian = static_cast<std::int32_t>(Little32(cell));
    std::int64_t ms = static_cast<std::int32_t>(Little32(cell + 4));
    // An empty datetime has no day and becomes an empty cell.
    if (julian <= 0) return "";
    // Julian day to the Gregorian calendar (Fliegel and Van Flandern).
    std::int64_t l = julian + 68569, n = 4 * l / 146097;
    // All divisions drop the remainder, and the method depends on it, so the steps cannot be
    // rearranged. Day 2451545 gives l = 36465 here with n = 68, then i = 99, l = 337 and j = 11,
    // and ends as 2000-01-01.
    l -= (146097 * n + 3) / 4;
    std::int64_t i = 4000 * (l + 1) / 1461001;
    l = l - 1461 * i / 4 + 31;
    std::int64_t j = 80 * l / 2447, day = l - 2447 * j / 80;
    l = j / 11;
    std::int64_t month = j + 2 - 12 * l, year = 100 * (n - 49) + i + l;
    // Rounded to the nearest second: 43199999 ms becomes 43200 s, shown as 12:00:00 and not
    // 11:59:59.
    std::int64_t seconds = (ms + 500) / 1000;
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(seconds / 3600 % 24),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

// The value is a 64-bit integer counting ten-thousandths, so it is split with integer arithmetic
// and no digit is lost to a double: -12500 gives -1.2500.
std::string CurrencyText(const unsigned char* cell) {
    std::uint64_t raw = Little32(cell) | static_cast<std::uint64_t>(Little32(cell + 4)) << 32;
    auto value = static_cast<std::int64_t>(raw);
    bool negative = value < 0;
    // Subtracting in unsigned arithmetic also works for the lowest 64-bit value, whose negative
    // does not fit a signed one.
    std::uint64_t magnitude = negative ? 0 - raw : raw;
    char text[40];
    std::snprintf(text, sizeof text, "%s%llu.%04llu", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 10000),
                  static_cast<unsigned long long>(magnitude % 10000));
    return text;
}

std::string DoubleText(const unsigned char* cell) {
    std::uint64_t raw = Little32(cell) | static_cast<std::uint64_t>(Little32(cell + 4)) << 32;
    double value;
    std::memcpy(&value, &raw, sizeof value);
    char text[40];
    // Takes the fewest digits that read back as the same value: 0.1 stays 0.1, while one third
    // needs 16. Seventeen are enough for any finite double; a NaN equals nothing, so the loop just
    // ends with its text.
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

// What export does not read, by type.
const char* UnreadType(char type) {
    // Serves messages alone; OpenExport decides by type, version and width what is read. B is
    // named a binary memo here because an 8-byte B of Visual FoxPro, a double, is accepted before
    // this is asked.
    switch (type) {
    case 'G':
        return "an OLE object";
    case 'P':
        return "a picture";
    case 'W':
        return "a blob";
    case 'Q':
        return "binary data (varbinary)";
    case 'V':
        return "a varchar";
    case 'B':
        return "a binary memo";
    case '@':
        return "a timestamp";
    case '+':
        return "an autoincrement";
    case 'O':
        return "a double";
    default:
        return "a type of no known kind";
    }
}

// The header, checked against the file; a reason when the file is no table export reads.
bool OpenExport(const std::string& name, std::string& reason) {
    std::string no = "cannot open " + name + " as a dBASE table: ";
    if (PcFileOpen(name, PcReadOnlyShared, Exported.Handle) != DosOk ||
        PcFileSize(Exported.Handle, Exported.Size) != DosOk) {
        reason = "cannot open " + name + ": no such file";
        return false;
    }
    unsigned char head[32];
    // 32 bytes of fixed header and the one that ends the field list are the least a table can
    // have.
    if (Exported.Size < 33 || !ReadAt(Exported.Handle, 0, head, 32)) {
        reason =
            no + "it has " + std::to_string(Exported.Size) + " bytes, less than a table's header";
        return false;
    }
    Exported.Version = head[0];
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02Xh", head[0]);
    if (!KnownVersion(head[0])) {
        reason = no + "its first byte, " + hex + ", is no dBASE or FoxPro version";
        return false;
    }
    // The record count is at byte 4, the header length at 8 and the record length at 10, all low
    // byte first.
    Exported.Records = Little32(head + 4);
    Exported.HeaderLength = head[8] | head[9] << 8;
    Exported.RecordLength = head[10] | head[11] << 8;
    if (Exported.HeaderLength < 33 || Exported.HeaderLength > Exported.Size) {
        reason = no + "its header length, " + std::to_string(Exported.HeaderLength) +
                 ", does not fit the file of " + std::to_string(Exported.Size) + " bytes";
        return false;
    }
    std::string header(Exported.HeaderLength, '\0');
    if (!ReadAt(Exported.Handle, 0, header.data(), header.size())) {
        reason = no + "its header cannot be read";
        return false;
    }
    auto* bytes = reinterpret_cast<const unsigned char*>(header.data());
    // Field descriptors follow the fixed header, 32 bytes each. The record offset begins at 1,
    // after the deletion flag.
    std::uint32_t at = 32, offset = 1;
    int nullBits = 0;
    // The length is tested before bytes[at] is read, so a list without its 0Dh ends at the
    // header's edge and is refused below.
    for (; at + 32 <= Exported.HeaderLength && bytes[at] != 0x0D; at += 32) {
        const unsigned char* d = bytes + at;
        ExportField field;
        // The name ends at a NUL or after 11 bytes. Blanks and bytes outside printable ASCII
        // become ?, so the name can go into messages and the heading as it is.
        for (int i = 0; i < 11 && d[i] != 0; ++i)
            field.Name += d[i] >= 0x21 && d[i] < 0x7F ? static_cast<char>(d[i]) : '?';
        field.Type = static_cast<char>(std::toupper(d[11]));
        field.Width = d[16];
        // The byte that holds decimals for numbers is the high byte of a text's width: 2Ch and 01h
        // make 300.
        if (field.Type == 'C') field.Width |= d[17] << 8; // Clipper and FoxPro: wide texts
        field.Offset = static_cast<int>(offset);
        offset += static_cast<std::uint32_t>(field.Width);
        if (VisualFoxPro(Exported.Version)) {
            // Bit 0 of this byte marks a system field, bit 1 one that can be null.
            field.System = (d[18] & 0x01) != 0;
            // Bits are handed out in field order, and a varchar or varbinary takes one more after
            // its null bit. Skipping that one would shift the null bit of each field behind it.
            if (d[18] & 0x02) field.NullBit = nullBits++;
            if (field.Type == 'V' || field.Type == 'Q') ++nullBits;
            if (field.Type == '0') {
                field.System = true;
                Exported.NullFlags = static_cast<int>(Exported.Fields.size());
            }
        }
        Exported.Fields.push_back(field);
    }
    if (at >= Exported.HeaderLength || bytes[at] != 0x0D) {
        reason = no + "its field list has no end within its header";
        return false;
    }
    if (Exported.Fields.empty()) {
        reason = no + "it has no fields";
        return false;
    }
    // Once this holds, each field lies within its record, so ExportCell can read by Offset and
    // Width without checks of its own. It also makes the record length at least 1, and AdminExport
    // divides by it.
    if (offset != Exported.RecordLength) {
        reason = no + "its record length, " + std::to_string(Exported.RecordLength) +
                 ", is not that of its fields, " + std::to_string(offset);
        return false;
    }
    for (const ExportField& field : Exported.Fields) {
        // System fields are not shown, so their type need not be readable.
        if (field.System) continue;
        // The widths are part of the test because the decoders read a fixed 8 or 4 bytes whatever
        // the header says.
        bool read = std::string("CNFDLM").find(field.Type) != std::string::npos ||
                    (VisualFoxPro(Exported.Version) && field.Width == 8 &&
                     (field.Type == 'Y' || field.Type == 'B' || field.Type == 'T')) ||
                    (field.Type == 'I' && field.Width == 4);
        if (field.Type == 'M' && field.Width != 10 && field.Width != 4) read = false;
        if (!read) {
            reason = name + ": field " + field.Name + " is of type " + std::string(1, field.Type) +
                     " (" + UnreadType(field.Type) + "), which export does not read";
            return false;
        }
    }
    return true;
}

// The memo file beside the table (.DBT or .FPT, any case), for a table with memo fields.
bool OpenMemo(const std::string& name, std::string& reason) {
    bool memoFields = false;
    for (const ExportField& field : Exported.Fields)
        memoFields = memoFields || (field.Type == 'M' && !field.System);
    if (!memoFields) return true;
    std::size_t dot = name.rfind('.');
    std::size_t slash = name.rfind('/');
    // A dot counts as the start of the extension only after the last slash: for shop.d/items the
    // whole name is the base.
    std::string base = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                           ? name
                           : name.substr(0, dot);
    std::string memoName = base + ".fpt";
    Exported.MemoKind = ExportTable::FoxPro;
    if (PcFileOpen(memoName, PcReadOnlyShared, Exported.Memo) != DosOk) {
        memoName = base + ".dbt";
        // A .dbt does not say plainly which dBASE made it, so the version byte of the table
        // decides between the two layouts.
        bool four = Exported.Version == 0x8B || Exported.Version == 0x8E ||
                    Exported.Version == 0xCB || Exported.Version == 0x7B;
        Exported.MemoKind = four ? ExportTable::Dbase4 : ExportTable::Dbase3;
        if (PcFileOpen(memoName, PcReadOnlyShared, Exported.Memo) != DosOk) {
            reason = name + " has memo fields, and its memo file (" + base + ".dbt or " + base +
                     ".fpt) cannot be opened";
            return false;
        }
    }
    unsigned char head[24];
    if (PcFileSize(Exported.Memo, Exported.MemoSize) != DosOk ||
        !ReadAt(Exported.Memo, 0, head, sizeof head)) {
        reason = memoName + " is too short for a memo file";
        return false;
    }
    // FoxPro keeps the block size high byte first at byte 6, dBASE IV low byte first at byte 20.
    // dBASE III has none, and the default of 512 stays.
    if (Exported.MemoKind == ExportTable::FoxPro)
        Exported.MemoBlock = head[6] << 8 | head[7];
    else if (Exported.MemoKind == ExportTable::Dbase4)
        Exported.MemoBlock = head[20] | head[21] << 8;
    // A size of 0 would put every memo at the start of the file.
    if (Exported.MemoBlock == 0) Exported.MemoBlock = 512;
    return true;
}

// The code page of the table's texts: its .cpg file, else its language byte, else code
// page 437, the door's.
bool OpenCodePage(const std::string& name, std::string& reason) {
    std::size_t dot = name.rfind('.');
    std::size_t slash = name.rfind('/');
    std::string base = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                           ? name
                           : name.substr(0, dot);
    std::string codePage = "CP437", from = "";
    int cpg = -1;
    // A .cpg beside the table outranks the language byte, and when it is there the byte is not
    // looked at.
    if (PcFileOpen(base + ".cpg", PcReadOnlyShared, cpg) == DosOk) {
        char text[64];
        std::size_t got = 0;
        PcFileRead(cpg, text, sizeof text - 1, got);
        PcFileClose(cpg);
        codePage = CodePageOfCpg(std::string(text, got));
        from = base + ".cpg";
    } else {
        // Stays 0 when the byte cannot be read. The list has no 0, so code page 437 is kept.
        unsigned char language = 0;
        ReadAt(Exported.Handle, 29, &language, 1);
        for (const LanguageDriver& driver : LanguageDrivers)
            if (driver.Id == language) codePage = driver.CodePage;
    }
    // Code page 437 goes through AdminCp437ToUtf8, so no conversion is opened for it and ToUtf8
    // stays unset.
    Exported.Cp437 = codePage == "CP437";
    if (Exported.Cp437) return true;
    Exported.ToUtf8 = iconv_open("UTF-8", codePage.c_str());
    if (Exported.ToUtf8 == reinterpret_cast<iconv_t>(-1)) {
        reason = from + " names the code page \"" + Shown(codePage) +
                 "\", which this system cannot convert (give UTF-8, 1252 or ISO-8859-1)";
        return false;
    }
    return true;
}

// Needs a record of full RecordLength and a field that OpenExport accepted. The number counts from
// 1 and serves only the message.
bool ExportCell(const ExportField& field, const unsigned char* record, long number,
                std::string& cell, std::string& reason) {
    const unsigned char* raw = record + field.Offset;
    std::string text(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(field.Width));
    if (field.NullBit >= 0 && Exported.NullFlags >= 0) {
        const ExportField& flags = Exported.Fields[static_cast<std::size_t>(Exported.NullFlags)];
        // Null bit 10 is bit 2 of byte 1. A field marked null gives an empty cell, whatever bytes
        // are still in its place.
        int byte = field.NullBit / 8;
        if (byte < flags.Width && (record[flags.Offset + byte] >> (field.NullBit % 8) & 1)) {
            cell.clear();
            return true;
        }
    }
    switch (field.Type) {
    // Leading blanks of a text are kept as part of it; the default case below drops them, since
    // numbers are right-aligned.
    case 'C':
        cell = TableTextToUtf8(Trimmed(text, false));
        return true;
    case 'M': {
        std::string memo;
        if (!ReadMemo(MemoBlockOf(field, raw), memo, reason)) {
            // Completes the reason to a sentence, as in "record 3, memo NOTES points at block 9,
            // past the end of its memo file".
            reason = "record " + std::to_string(number) + ", memo " + field.Name + " " + reason;
            return false;
        }
        cell = TableTextToUtf8(memo);
        return true;
    }
    case 'I':
        cell = std::to_string(static_cast<std::int32_t>(Little32(raw)));
        return true;
    case 'Y':
        cell = CurrencyText(raw);
        return true;
    case 'B':
        cell = DoubleText(raw);
        return true;
    case 'T':
        cell = DateTimeText(raw);
        return true;
    // N, F, D and L are stored as characters and shown as such, trimmed on both sides: a date
    // stays in its eight digits, and a logical field is its one letter.
    default:
        cell = TableTextToUtf8(Trimmed(text, true));
        return true;
    }
}
} // namespace

// Both close functions accept a state in which nothing is open, so this can run before the first
// command as well as after one.
void TablesInit() {
    ShapelibTablePath.clear();
    ShapelibMessage.clear();
    CloseCodec();
    CloseExport();
}

// Writes the heading, then the records in batches. A record that cannot be decoded ends the export
// with the rows before it already written, so the output can be partial when the exit code is not
// AdminOk.
int AdminExport(const AdminArgs& args) {
    // A lone - is not taken as an option but as a file name, as in import.
    if (args.size() != 1 || (args[0].rfind("-", 0) == 0 && args[0].size() > 1))
        return ShopFilesUsageError("export", args.empty() ? "a table is needed" : "one table only");
    const std::string& name = args[0];
    CloseExport();
    ExportClosed closed;
    std::string reason;
    // The order matters: OpenMemo needs the fields and version OpenExport has read, and
    // OpenCodePage reads the language byte through its handle. The first failure stops the chain
    // with its reason.
    if (!OpenExport(name, reason) || !OpenMemo(name, reason) || !OpenCodePage(name, reason))
        return Refuse(reason);
    std::string out;
    bool first = true;
    for (const ExportField& field : Exported.Fields) {
        if (field.System) continue;
        out += (first ? "" : ",") + CsvQuoted(field.Name);
        first = false;
    }
    out += "\r\n";
    // The records the file holds, whatever its header claims.
    std::int64_t held =
        (Exported.Size - Exported.HeaderLength) / static_cast<std::int64_t>(Exported.RecordLength);
    // The smaller of the header's count and what the file has room for, so that a cut file still
    // gives its whole records.
    std::int64_t records = std::min<std::int64_t>(Exported.Records, held);
    constexpr std::size_t Batch = 1 << 18;
    std::string block;
    std::string cell;
    int status = AdminOk;
    for (std::int64_t r = 0; r < records && status == AdminOk;) {
        // As many whole records as fit in 256 KiB, or what is left: at 100 bytes a record that is
        // 2621 in one read.
        std::int64_t count = std::max<std::int64_t>(
            1, std::min<std::int64_t>(records - r,
                                      static_cast<std::int64_t>(Batch / Exported.RecordLength)));
        block.resize(static_cast<std::size_t>(count) * Exported.RecordLength);
        if (!ReadAt(Exported.Handle, Exported.HeaderLength + r * Exported.RecordLength,
                    block.data(), block.size())) {
            status = Refuse(name + ": record " + std::to_string(r + 1) + " cannot be read");
            break;
        }
        for (std::int64_t k = 0; k < count && status == AdminOk; ++k) {
            auto* record = reinterpret_cast<const unsigned char*>(block.data()) +
                           static_cast<std::size_t>(k) * Exported.RecordLength;
            if (record[0] == '*') continue; // deleted
            first = true;
            // Remembered so that a row that fails in a later cell can be taken back whole.
            std::size_t rowStart = out.size();
            for (const ExportField& field : Exported.Fields) {
                if (field.System) continue;
                if (!ExportCell(field, record, static_cast<long>(r + k + 1), cell, reason)) {
                    out.resize(rowStart); // the records before it, whole
                    // Written before Refuse reports, so that the good rows come out ahead of the
                    // message. The buffer is then cleared, or the last AdminOut would write them
                    // twice.
                    AdminOut(out);
                    out.clear();
                    status = Refuse(name + ": " + reason);
                    break;
                }
                out += (first ? "" : ",") + CsvQuoted(cell);
                first = false;
            }
            if (status == AdminOk) out += "\r\n";
        }
        r += count;
        // Output is gathered across batches and written once it passes the batch size, which keeps
        // memory bounded for a table of any length.
        if (out.size() > Batch) {
            AdminOut(out);
            out.clear();
        }
    }
    // Reported only after all records present were read. With 10 claimed and 7 there, the message
    // names record 8 of 10, and the seven are still written below.
    if (status == AdminOk && records < Exported.Records)
        status = Refuse(name + ": record " + std::to_string(records + 1) + " of " +
                        std::to_string(Exported.Records) +
                        " cannot be read (the file is shorter than its header says)");
    AdminOut(out);
    return status;
}
