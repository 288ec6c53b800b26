// The CSV reader of vendrix-admin import: RFC 4180 rows read from pieces of any size, so that
// a file of any length is read in a fixed amount of memory. Cells in double quotes may hold the
// delimiter, line breaks and doubled quotes; an empty line is no row; a spreadsheet's byte order
// mark is skipped. A cell longer than CsvCellLimit bytes, a row of more than CsvCellsLimit cells
// and broken quoting end the reading with a message naming the row.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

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
