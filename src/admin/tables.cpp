// vendrix-admin import and export: a catalogue from a spreadsheet's CSV into a dBASE III table
// and back, written and read with shapelib, so that the door's tables come from a DBF library
// and not from a writer of our own.
#include "admin/admin.h"
#include "pc/pc.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iconv.h>
#include <optional>
#include <shapefil.h>
#include <string>
#include <vector>

namespace {
// The widest fields dBASE III holds.
constexpr int MaxTextWidth = 254;
constexpr int MaxNumberWidth = 19;
constexpr int MaxDecimals = 15;
// A double keeps 15 significant digits exactly; shapelib writes numbers through one.
constexpr int MaxSignificantDigits = 15;
constexpr std::size_t MaxFieldName = 10;

// shapelib opens "<base>.dbf" (and looks for "<base>.cpg") and reads and writes it with stdio,
// the one file of this program not opened through the platform layer; its hooks send the
// table to the exact file meant, whatever the case of its name, and open nothing else.
std::string ShapelibTablePath;
std::string ShapelibMessage;

SAFile OpenExactTable(const char* name, const char* access) {
    std::string text = name;
    if (text.size() < 4) return nullptr;
    std::string extension = text.substr(text.size() - 4);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (extension != ".dbf") return nullptr;
    return reinterpret_cast<SAFile>(std::fopen(ShapelibTablePath.c_str(), access));
}
void KeepShapelibMessage(const char* message) {
    ShapelibMessage = message;
}
SAHooks TableHooks(const std::string& linuxPath) {
    SAHooks hooks;
    SASetupDefaultHooks(&hooks);
    hooks.FOpen = OpenExactTable;
    hooks.Error = KeepShapelibMessage;
    ShapelibTablePath = linuxPath;
    ShapelibMessage.clear();
    return hooks;
}

int Refuse(const std::string& message) {
    AdminError("vendrix-admin: " + message + "\n");
    return AdminProblem;
}

// --- CSV (RFC 4180): cells in double quotes may hold commas, line breaks and doubled quotes.

struct CsvRow {
    int Number = 0; // the row of the file, the header being row 1
    std::vector<std::string> Cells;
};

// The rows of text; an empty line is no row. False with a message for broken quoting.
bool ParseCsv(const std::string& text, std::vector<CsvRow>& rows, std::string& error) {
    std::size_t at = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0; // a spreadsheet's BOM
    int number = 0;
    while (at < text.size()) {
        if (text[at] == '\n' ||
            (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')) {
            at += text[at] == '\r' ? 2 : 1;
            continue;
        }
        CsvRow row;
        row.Number = ++number;
        std::string cell;
        bool rowDone = false;
        while (!rowDone) {
            if (at < text.size() && text[at] == '"') {
                ++at;
                for (;;) {
                    if (at >= text.size()) {
                        error = "row " + std::to_string(row.Number) +
                                ": a quoted cell has no closing quote";
                        return false;
                    }
                    if (text[at] == '"') {
                        if (at + 1 < text.size() && text[at + 1] == '"') {
                            cell += '"';
                            at += 2;
                            continue;
                        }
                        ++at;
                        break;
                    }
                    cell += text[at++];
                }
                if (at < text.size() && text[at] != ',' && text[at] != '\n' &&
                    !(text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')) {
                    error = "row " + std::to_string(row.Number) + ", column " +
                            std::to_string(row.Cells.size() + 1) +
                            ": text after a cell's closing quote (write a quote inside a "
                            "quoted cell as \"\")";
                    return false;
                }
            } else {
                while (at < text.size() && text[at] != ',' && text[at] != '\n' &&
                       !(text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n'))
                    cell += text[at++];
            }
            row.Cells.push_back(cell);
            cell.clear();
            if (at < text.size() && text[at] == ',') {
                ++at;
            } else {
                if (at < text.size()) at += text[at] == '\r' ? 2 : 1;
                rowDone = true;
            }
        }
        rows.push_back(row);
    }
    return true;
}

// UTF-8 as code page 437 bytes; nothing when a character has no code page 437 form.
std::optional<std::string> Utf8ToCp437(const std::string& utf8) {
    iconv_t cd = iconv_open("CP437", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string in = utf8, out(utf8.size(), '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

// --- Field types.

struct FieldType {
    char Type = 'C'; // C text, N number
    int Width = 1;
    int Decimals = 0;
};

// "C20", "N9", "N9.2".
std::optional<FieldType> ParseType(const std::string& text) {
    if (text.size() < 2 || (text[0] != 'C' && text[0] != 'c' && text[0] != 'N' && text[0] != 'n'))
        return std::nullopt;
    FieldType type;
    type.Type = text[0] == 'c' || text[0] == 'C' ? 'C' : 'N';
    std::size_t dot = text.find('.');
    std::string width = text.substr(1, dot == std::string::npos ? std::string::npos : dot - 1);
    std::string decimals = dot == std::string::npos ? "0" : text.substr(dot + 1);
    auto allDigits = [](const std::string& s) {
        return !s.empty() && s.size() <= 3 &&
               s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!allDigits(width) || !allDigits(decimals)) return std::nullopt;
    type.Width = std::atoi(width.c_str());
    type.Decimals = std::atoi(decimals.c_str());
    if (type.Type == 'C') {
        if (dot != std::string::npos || type.Width < 1 || type.Width > MaxTextWidth)
            return std::nullopt;
    } else if (type.Width < 1 || type.Width > MaxNumberWidth || type.Decimals > MaxDecimals ||
               (type.Decimals > 0 && type.Decimals > type.Width - 2)) {
        return std::nullopt;
    }
    return type;
}

std::string TypeText(const FieldType& type) {
    std::string text = std::string(1, type.Type) + std::to_string(type.Width);
    if (type.Type == 'N' && type.Decimals > 0) text += "." + std::to_string(type.Decimals);
    return text;
}

// A decimal number as a spreadsheet writes it: a sign, digits, a point and digits.
struct NumberShape {
    int IntegerWidth = 0; // the sign and the digits before the point, at least one
    int Decimals = 0;
    int Significant = 0;
    bool LeadingZero = false; // as 0042: a code more likely than a number
};
std::optional<NumberShape> ReadNumber(const std::string& text) {
    std::size_t i = 0;
    NumberShape shape;
    bool negative = false;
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
    if (i != text.size() || integerDigits + shape.Decimals == 0) return std::nullopt;
    shape.LeadingZero = integerDigits > 1 && leadingZeros > 0;
    int kept = integerDigits - leadingZeros; // shapelib writes no leading zeros
    shape.IntegerWidth = (negative ? 1 : 0) + (kept > 0 ? kept : 1);
    return shape;
}

struct Column {
    std::string Name;
    std::optional<FieldType> Given;
    FieldType Type;
};

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return text;
}

std::string Where(const CsvRow& row, std::size_t column, const Column& field) {
    return "row " + std::to_string(row.Number) + ", column " + std::to_string(column + 1) + " (" +
           field.Name + ")";
}

// The door orders at 0.00 a PRICE or SHIPPING that is not a right-aligned number.
bool IsAmountField(const std::string& name) {
    std::string upper = Upper(name);
    return upper.find("PRICE") != std::string::npos || upper.find("SHIPPING") != std::string::npos;
}

bool ReadWholeFile(const std::string& name, std::string& text) {
    int handle = -1;
    if (PcFileOpen(name, PcReadOnlyShared, handle) != DosOk) return false;
    char buffer[65536];
    std::size_t got = 0;
    int error = DosOk;
    while ((error = PcFileRead(handle, buffer, sizeof buffer, got)) == DosOk && got > 0)
        text.append(buffer, got);
    PcFileClose(handle);
    return error == DosOk;
}

bool FileExists(const std::string& name) {
    int handle = -1;
    if (PcFileOpen(name, PcReadOnlyShared, handle) != DosOk) return false;
    PcFileClose(handle);
    return true;
}

// Writes the table into linuxPath with shapelib; false with a message.
bool WriteTable(const std::string& linuxPath, const std::vector<Column>& columns,
                const std::vector<CsvRow>& rows, std::string& error) {
    SAHooks hooks = TableHooks(linuxPath);
    DBFHandle table = DBFCreateLL(linuxPath.c_str(), "LDID/1", &hooks); // code page 437
    if (!table) {
        error = "cannot create " + linuxPath + ": " + std::strerror(errno);
        return false;
    }
    PcDateTime today = PcNow();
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
    for (std::size_t r = 1; ok && r < rows.size(); ++r) {
        int record = static_cast<int>(r - 1);
        for (std::size_t c = 0; ok && c < columns.size(); ++c) {
            const std::string& cell = rows[r].Cells[c];
            int field = static_cast<int>(c);
            if (columns[c].Type.Type == 'C')
                ok = DBFWriteStringAttribute(table, record, field, cell.c_str());
            else if (cell.empty())
                ok = DBFWriteAttributeDirectly(table, record, field, noNumber);
            else
                ok = DBFWriteDoubleAttribute(table, record, field,
                                             std::strtod(cell.c_str(), nullptr));
            if (!ok)
                error = "shapelib could not write " + Where(rows[r], c, columns[c]) + ": " +
                        ShapelibMessage;
        }
    }
    DBFClose(table);
    return ok;
}
} // namespace

int AdminImport(const AdminArgs& args) {
    bool force = false;
    std::vector<std::string> positional;
    for (const std::string& arg : args) {
        if (arg == "--force")
            force = true;
        else if (arg.rfind("-", 0) == 0 && arg.size() > 1)
            return AdminUsageError("import", "unknown option \"" + arg + "\"");
        else
            positional.push_back(arg);
    }
    if (positional.size() < 2)
        return AdminUsageError("import", "a CSV file and a table are needed");
    const std::string csvName = positional[0], tableName = positional[1];
    std::vector<std::pair<std::string, FieldType>> typesGiven;
    for (std::size_t i = 2; i < positional.size(); ++i) {
        std::size_t colon = positional[i].rfind(':');
        std::optional<FieldType> type;
        if (colon != std::string::npos && colon > 0)
            type = ParseType(positional[i].substr(colon + 1));
        if (!type)
            return AdminUsageError("import", "\"" + positional[i] +
                                                 "\" is no field type (NAME:C20, NAME:N9.2)");
        typesGiven.emplace_back(positional[i].substr(0, colon), *type);
    }

    if (!force && FileExists(tableName))
        return Refuse(tableName + " exists; give --force to replace it");
    std::string text;
    if (!ReadWholeFile(csvName, text)) return Refuse("cannot read " + csvName);
    std::vector<CsvRow> rows;
    std::string error;
    if (!ParseCsv(text, rows, error)) return Refuse(csvName + ": " + error);
    if (rows.empty()) return Refuse(csvName + " is empty: its first row names the fields");

    // The header: names, and types written into it as NAME:C20.
    std::vector<Column> columns;
    for (std::size_t c = 0; c < rows[0].Cells.size(); ++c) {
        Column column;
        std::string cell = rows[0].Cells[c];
        std::size_t colon = cell.rfind(':');
        if (colon != std::string::npos) {
            column.Given = ParseType(cell.substr(colon + 1));
            if (!column.Given)
                return Refuse(csvName + ": header column " + std::to_string(c + 1) + " \"" + cell +
                              "\": \"" + cell.substr(colon + 1) +
                              "\" is no field type (C20, N9.2)");
            cell = cell.substr(0, colon);
        }
        column.Name = cell;
        std::string where = csvName + ": header column " + std::to_string(c + 1);
        if (cell.empty()) return Refuse(where + " names no field");
        if (cell.size() > MaxFieldName)
            return Refuse(where + ": field name \"" + cell + "\" is longer than 10 characters");
        if (cell.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                   "0123456789_") != std::string::npos)
            return Refuse(where + ": field name \"" + cell +
                          "\" may hold only letters A to Z, digits and _");
        for (const Column& before : columns)
            if (Upper(before.Name) == Upper(cell))
                return Refuse(where + ": field name \"" + cell + "\" is there twice (\"" +
                              before.Name + "\")");
        columns.push_back(column);
    }
    for (const auto& [name, type] : typesGiven) {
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

    // The records: each cell in code page 437, each column's type seen or checked.
    std::vector<NumberShape> widest(columns.size());
    std::vector<bool> allNumbers(columns.size(), true);
    std::vector<int> longest(columns.size(), 0);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        CsvRow& row = rows[r];
        if (row.Cells.size() != columns.size())
            return Refuse(csvName + ": row " + std::to_string(row.Number) + " has " +
                          std::to_string(row.Cells.size()) + " cells, the header " +
                          std::to_string(columns.size()));
        for (std::size_t c = 0; c < columns.size(); ++c) {
            std::optional<std::string> bytes = Utf8ToCp437(row.Cells[c]);
            if (!bytes)
                return Refuse(csvName + ": " + Where(row, c, columns[c]) + " \"" + row.Cells[c] +
                              "\" holds a character that code page 437 does not have");
            row.Cells[c] = *bytes;
            const std::string& cell = row.Cells[c];
            longest[c] = std::max(longest[c], static_cast<int>(cell.size()));
            if (cell.empty()) continue;
            std::optional<NumberShape> number = ReadNumber(cell);
            if (!number || (number->LeadingZero && !IsAmountField(columns[c].Name))) {
                allNumbers[c] = false;
                continue;
            }
            widest[c].IntegerWidth = std::max(widest[c].IntegerWidth, number->IntegerWidth);
            widest[c].Decimals = std::max(widest[c].Decimals, number->Decimals);
        }
    }
    for (std::size_t c = 0; c < columns.size(); ++c) {
        Column& column = columns[c];
        if (column.Given) {
            column.Type = *column.Given;
        } else if (allNumbers[c] && widest[c].IntegerWidth > 0) {
            column.Type.Type = 'N';
            column.Type.Decimals = widest[c].Decimals;
            column.Type.Width =
                widest[c].IntegerWidth + (widest[c].Decimals > 0 ? widest[c].Decimals + 1 : 0);
        } else {
            column.Type.Width = std::max(longest[c], 1);
        }
        if (!column.Given && column.Type.Type == 'N' &&
            (column.Type.Width > MaxNumberWidth || column.Type.Decimals > MaxDecimals))
            return Refuse(csvName + ": column " + std::to_string(c + 1) + " (" + column.Name +
                          ") needs " + TypeText(column.Type) +
                          ", more than a number field holds (19 characters, 15 decimals)");
        if (column.Type.Type == 'C' && IsAmountField(column.Name) && column.Given)
            return Refuse(column.Name + ":" + TypeText(column.Type) + ": the door reads " +
                          column.Name +
                          " as an amount, which a text field stores left-aligned and the door "
                          "orders at 0.00: give it as N");
        // Each value against its field.
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const std::string& cell = rows[r].Cells[c];
            std::string where =
                csvName + ": " + Where(rows[r], c, column) + " \"" + AdminCp437ToUtf8(cell) + "\"";
            if (cell.empty()) continue;
            if (column.Type.Type == 'C') {
                if (static_cast<int>(cell.size()) > column.Type.Width)
                    return Refuse(where + " has " + std::to_string(cell.size()) +
                                  " characters, more than " +
                                  (column.Given ? "the field's " + TypeText(column.Type)
                                                : "a text field holds (254)"));
                if (IsAmountField(column.Name))
                    return Refuse(where + " is not a number, and the door orders such a " +
                                  column.Name + " at 0.00: write it as digits, as 12.50");
                continue;
            }
            std::optional<NumberShape> number = ReadNumber(cell);
            int integerRoom =
                column.Type.Width - (column.Type.Decimals > 0 ? column.Type.Decimals + 1 : 0);
            if (!number)
                return Refuse(where + " is not a number, for the field " + TypeText(column.Type));
            if (number->Significant > MaxSignificantDigits)
                return Refuse(
                    where +
                    " has more than 15 significant digits, more than a number keeps exactly");
            if (number->IntegerWidth > integerRoom || number->Decimals > column.Type.Decimals)
                return Refuse(where + " does not fit the field " + TypeText(column.Type));
        }
    }

    // Written beside the table and put in its place whole, so that a failure leaves no half
    // table and an old table stays until the new one is complete.
    std::string linuxTable;
    if (PcResolvePath(tableName, linuxTable) != DosOk)
        return Refuse("cannot write " + tableName + ": its directory does not exist");
    std::string linuxTemporary = linuxTable + ".vxnew";
    if (!WriteTable(linuxTemporary, columns, rows, error)) {
        PcFileDelete(linuxTemporary);
        return Refuse(error);
    }
    if (PcFileRename(linuxTemporary, linuxTable) != DosOk) {
        std::string reason = std::strerror(errno);
        PcFileDelete(linuxTemporary);
        return Refuse("cannot write " + tableName + ": " + reason);
    }
    std::string summary = tableName + ": " + std::to_string(rows.size() - 1) + " records,";
    for (const Column& column : columns)
        summary += " " + column.Name + ":" + TypeText(column.Type);
    AdminOut(summary + "\n");
    return AdminOk;
}

int AdminExport(const AdminArgs& args) {
    if (args.size() != 1 || (args[0].rfind("-", 0) == 0 && args[0].size() > 1))
        return AdminUsageError("export", args.empty() ? "a table is needed" : "one table only");
    std::string linuxTable;
    if (PcResolvePath(args[0], linuxTable) != DosOk || !FileExists(args[0]))
        return Refuse("cannot open " + args[0] + ": no such file");
    SAHooks hooks = TableHooks(linuxTable);
    DBFHandle table = DBFOpenLL(linuxTable.c_str(), "rb", &hooks);
    if (!table) return Refuse("cannot open " + args[0] + " as a dBASE table: " + ShapelibMessage);
    struct Field {
        int Offset, Width;
        bool Number;
    };
    std::vector<Field> fields;
    std::string out;
    int offset = 1; // after the deletion flag
    for (int f = 0; f < DBFGetFieldCount(table); ++f) {
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        int width = 0, decimals = 0;
        DBFGetFieldInfo(table, f, name, &width, &decimals);
        char type = DBFGetNativeFieldType(table, f);
        fields.push_back({offset, width, type == 'N' || type == 'F'});
        offset += width;
        out += (f ? "," : "") + AdminCsvCell(name);
    }
    out += "\r\n";
    int status = AdminOk;
    for (int r = 0; r < DBFGetRecordCount(table); ++r) {
        const char* record = DBFReadTuple(table, r);
        if (!record) {
            status = Refuse(args[0] + ": record " + std::to_string(r + 1) + " of " +
                            std::to_string(DBFGetRecordCount(table)) +
                            " cannot be read (the file is shorter than its header says)");
            break;
        }
        if (record[0] == '*') continue; // deleted
        for (std::size_t f = 0; f < fields.size(); ++f) {
            std::string text(record + fields[f].Offset, static_cast<std::size_t>(fields[f].Width));
            // Padding: blanks (and NULs some writers leave) after a text, blanks before a number.
            std::size_t end = text.find_last_not_of(std::string(" \0", 2));
            text = end == std::string::npos ? "" : text.substr(0, end + 1);
            if (fields[f].Number) text.erase(0, text.find_first_not_of(' '));
            out += (f ? "," : "") + AdminCsvCell(text);
        }
        out += "\r\n";
    }
    DBFClose(table);
    AdminOut(out);
    return status;
}
