// Whatever bytes a spreadsheet or an editor leaves in a CSV, read in pieces cut anywhere: the
// reader gives the same rows as from the whole, never a cell or a row over its limits, never
// more cell bytes than it was given, row numbers that only grow, and rows that, written back
// with every cell quoted, read again as themselves.
#include "shopfiles/shopfiles_internal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
[[noreturn]] void Fail(const char* why) {
    std::fprintf(stderr, "csv reader fuzz: %s\n", why);
    std::abort();
}

struct Source {
    const char* Bytes;
    std::size_t Size, At, Step; // Step 0: as much as the reader asks for
};

long FillFromSource(void* context, char* buffer, std::size_t size) {
    auto* source = static_cast<Source*>(context);
    std::size_t n = std::min(source->Size - source->At, source->Step ? source->Step : size);
    n = std::min(n, size);
    std::memcpy(buffer, source->Bytes + source->At, n);
    source->At += n;
    return static_cast<long>(n);
}

struct Reading {
    std::vector<CsvRow> Rows;
    bool Error = false;
    std::string Message;
};

Reading ReadAll(const std::string& bytes, char delimiter, std::size_t step) {
    Source source{bytes.data(), bytes.size(), 0, step};
    CsvReader reader;
    CsvStart(reader, FillFromSource, &source, delimiter);
    Reading reading;
    CsvRow row;
    for (;;) {
        CsvResult result = CsvNextRow(reader, row, reading.Message);
        if (result == CsvResult::End) break;
        if (result == CsvResult::Error) {
            reading.Error = true;
            break;
        }
        reading.Rows.push_back(row);
        if (reading.Rows.size() > bytes.size() + 1) Fail("more rows than bytes");
    }
    return reading;
}

bool SameRows(const std::vector<CsvRow>& a, const std::vector<CsvRow>& b, bool numbers) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].Cells != b[i].Cells ||
            (numbers && (a[i].Row != b[i].Row || a[i].Line != b[i].Line)))
            return false;
    return true;
}
} // namespace

int FuzzCsvReader(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the delimiter and where the pieces are cut.
    static const char delimiters[] = {',', ';', '\t', '|'};
    const char delimiter = delimiters[data[0] % 4];
    const std::size_t step = data[0] / 4 % 13 + 1;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    Reading whole = ReadAll(bytes, delimiter, 0);
    Reading cut = ReadAll(bytes, delimiter, step);
    if (whole.Error != cut.Error || whole.Message != cut.Message ||
        !SameRows(whole.Rows, cut.Rows, true))
        Fail("the pieces read otherwise than the whole");
    if (whole.Error && whole.Message.rfind("row ", 0) != 0) Fail("a message that names no row");

    std::size_t cellBytes = 0;
    long lastRow = 0;
    for (const CsvRow& row : whole.Rows) {
        if (row.Cells.empty() || row.Cells.size() > CsvCellsLimit)
            Fail("a row of no or too many cells");
        if (row.Row <= lastRow || row.Line < row.Row) Fail("row numbers out of order");
        lastRow = row.Row;
        for (const std::string& cell : row.Cells) {
            if (cell.size() > CsvCellLimit) Fail("a cell over its limit");
            cellBytes += cell.size();
        }
    }
    if (cellBytes > bytes.size()) Fail("more cell bytes than bytes given");

    // Written back with every cell quoted, the rows read as themselves.
    std::string again;
    for (const CsvRow& row : whole.Rows) {
        for (std::size_t c = 0; c < row.Cells.size(); ++c) {
            if (c) again += delimiter;
            again += '"';
            for (char ch : row.Cells[c])
                again += ch == '"' ? std::string("\"\"") : std::string(1, ch);
            again += '"';
        }
        again += "\r\n";
    }
    Reading back = ReadAll(again, delimiter, step);
    if (back.Error || !SameRows(back.Rows, whole.Rows, false))
        Fail("rows written back read otherwise");
    return 0;
}

#ifdef VENDRIX_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzCsvReader(data, size);
}
#endif
