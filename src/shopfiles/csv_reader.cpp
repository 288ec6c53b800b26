// The CSV reader: a pull parser over a refilled buffer; see shopfiles_internal.h.
#include "shopfiles/shopfiles_internal.h"

namespace {
// How much one call of the fill function is asked for; Refill keeps a piece of this size on the
// stack.
constexpr std::size_t PieceSize = 65536;

// Drops the bytes already read before appending a piece, so the buffer holds unread text alone. At
// goes back to 0, so a position in Buffer noted before the call no longer fits; an offset from At
// still does.
void Refill(CsvReader& r) {
    if (r.Ended) return;
    r.Buffer.erase(0, r.At);
    r.At = 0;
    char piece[PieceSize];
    long got = r.Fill(r.Context, piece, sizeof piece);
    // A failed read ends the input as well, but is remembered apart, so that CsvNextRow can tell a
    // broken file from a finished one.
    if (got < 0) r.Failed = true;
    if (got <= 0)
        r.Ended = true;
    else
        r.Buffer.append(piece, static_cast<std::size_t>(got));
}

// The byte k places ahead, or -1 past the end.
int Peek(CsvReader& r, std::size_t k = 0) {
    // A loop, because one fill may bring fewer bytes than k needs.
    while (r.At + k >= r.Buffer.size() && !r.Ended)
        Refill(r);
    if (r.At + k >= r.Buffer.size()) return -1;
    // Through unsigned char, so that a byte 0xFF comes out as 255 and not as the -1 of the end.
    return static_cast<unsigned char>(r.Buffer[r.At + k]);
}

// The length of the line break at the reader, 0 when there is none; a lone CR is text.
int LineBreak(CsvReader& r) {
    int c = Peek(r);
    if (c == '\n') return 1;
    if (c == '\r' && Peek(r, 1) == '\n') return 2;
    return 0;
}

// Names the cell being read, which is not yet in the row: with two cells stored it is column 3.
std::string Cell(const CsvRow& row) {
    return CsvRowName(row) + ", column " + std::to_string(row.Cells.size() + 1);
}
} // namespace

void CsvStart(CsvReader& reader, CsvFill fill, void* context, char delimiter) {
    reader = CsvReader();
    reader.Fill = fill;
    reader.Context = context;
    reader.Delimiter = delimiter;
}

std::string CsvRowName(const CsvRow& row) {
    std::string name = "row " + std::to_string(row.Row);
    if (row.Line != row.Row) name += " (line " + std::to_string(row.Line) + ")";
    return name;
}

CsvResult CsvNextRow(CsvReader& r, CsvRow& row, std::string& error) {
    if (!r.Started) {
        r.Started = true;
        if (Peek(r) == 0xEF && Peek(r, 1) == 0xBB && Peek(r, 2) == 0xBF) r.At += 3;
    }
    for (int skip; (skip = LineBreak(r)) > 0;) { // empty lines
        r.At += static_cast<std::size_t>(skip);
        // Skipped lines still count: after two empty lines the first row read is row 3.
        ++r.Rows;
        ++r.Lines;
    }
    row.Cells.clear();
    row.Row = r.Rows + 1;
    row.Line = r.Lines + 1;
    if (Peek(r) < 0) {
        if (!r.Failed) return CsvResult::End;
        error = CsvRowName(row) + ": the file cannot be read to its end";
        return CsvResult::Error;
    }
    const int delimiter = static_cast<unsigned char>(r.Delimiter);
    std::string cell;
    for (;;) {
        // Tested before a cell is read, so a row of exactly CsvCellsLimit cells passes and a
        // delimiter after its last cell fails.
        if (row.Cells.size() >= CsvCellsLimit) {
            error = CsvRowName(row) + ": more than " + std::to_string(CsvCellsLimit) + " cells";
            return CsvResult::Error;
        }
        cell.clear();
        if (Peek(r) == '"') {
            ++r.At;
            for (;;) {
                int c = Peek(r);
                if (c < 0) {
                    error = CsvRowName(row) + ": a quoted cell has no closing quote";
                    return CsvResult::Error;
                }
                if (c == '"') {
                    if (Peek(r, 1) != '"') {
                        ++r.At;
                        break;
                    }
                    // A doubled quote: this steps over the first, and the lines below store one
                    // quote and step over the second.
                    ++r.At;
                }
                // Counting the LF alone makes a CR LF inside a cell one line.
                if (c == '\n') ++r.Lines;
                cell += static_cast<char>(c);
                ++r.At;
                // Stops one byte over the limit, which the length check below then reports.
                if (cell.size() > CsvCellLimit) break;
            }
            int after = Peek(r);
            // A cell that ran over the limit was left in mid-text, so what follows it says nothing
            // about its closing quote.
            if (cell.size() <= CsvCellLimit && after >= 0 && after != delimiter &&
                LineBreak(r) == 0) {
                error = Cell(row) + ": text after a cell's closing quote (write a quote inside a "
                                    "quoted cell as \"\")";
                return CsvResult::Error;
            }
        } else {
            for (int c; (c = Peek(r)) >= 0 && c != delimiter && cell.size() <= CsvCellLimit;) {
                if (c == '\r' && Peek(r, 1) == '\n') break;
                if (c == '\n') break;
                cell += static_cast<char>(c);
                ++r.At;
            }
        }
        if (cell.size() > CsvCellLimit) {
            error = Cell(row) + ": a cell longer than " + std::to_string(CsvCellLimit) +
                    " bytes, more than a table's text field holds (254 characters)";
            return CsvResult::Error;
        }
        row.Cells.push_back(cell);
        // A delimiter promises another cell, even an empty one: "a,b," gives three.
        if (Peek(r) == delimiter) {
            ++r.At;
            continue;
        }
        int end = LineBreak(r);
        r.At += static_cast<std::size_t>(end);
        ++r.Rows;
        if (end > 0) ++r.Lines;
        // The input broke off within this row, so its last cell may lack its tail; the row is
        // refused.
        if (r.Failed) {
            error = CsvRowName(row) + ": the file cannot be read to its end";
            return CsvResult::Error;
        }
        return CsvResult::Row;
    }
}
