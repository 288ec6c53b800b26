// The record viewer and the listing of one record's fields that the searches share.
#include "catalog/catalog.h"
#include "catalog/catalog_internal.h"
#include "dbf/dbf.h"
#include "prompts/prompts.h"
#include "startup/startup.h"
#include "term/term.h"

#include <cstdint>
#include <limits>

std::int32_t RecordNumberFromText(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    }
    if (i == text.size()) return 0;
    // Hexadecimal is a 32-bit pattern (eight digits at most); decimal must fit the signed range.
    const std::uint64_t limit =
        hex ? 0xFFFFFFFFull
            : static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) +
                  (negative ? 1 : 0);
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return 0;
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        if (value > limit) return 0;
    }
    auto pattern = static_cast<std::uint32_t>(value);
    if (negative) pattern = 0u - pattern;
    return static_cast<std::int32_t>(pattern);
}

void ShowRecordFields(FieldStyle style, int markedField) {
    int lines = 0;
    MoreStop = false;
    MoreNonstop = false;
    const int pageLines = static_cast<int>(DoorSession.ScreenLines) - 2;
    for (int i = 1; i <= DbfTable.FieldCount; ++i) {
        ++lines;
        EndOnSignalReleaseOnCarrierLoss();
        DoorColor(Magenta, White);
        DoorWrite(DbfTable.FieldName[i], false);
        switch (style) {
        case FieldStyle::Viewer:
        case FieldStyle::CategoryHit:
            DoorColor(BoldWhite, White);
            DoorWrite(" --- ", false);
            break;
        case FieldStyle::KeywordHit:
            if (i == markedField) {
                DoorColor(BoldYellow, White);
                DoorWrite(" --> ", false);
            } else {
                DoorWrite(" --- ", false);
            }
            break;
        case FieldStyle::SkuHit:
            DoorWrite(" --- ", false);
            break;
        }
        DoorColor(Magenta, White);
        DoorWrite(DbfTable.FieldText[i], true);
        // After N no pause comes, on a screen of any length.
        if (!MoreNonstop && lines >= pageLines) {
            MorePrompt();
            lines = 1;
        }
        if (MoreNonstop) lines = 1;
        if (MoreStop) return;
    }
}

namespace {
void AskRecordNumber() {
    DoorClearScreen();
    DoorColor(BoldYellow, White);
    DoorWrite("ENTER Record Number To View ", false);
    DoorColor(BoldMagenta, White);
    DoorWrite("(", false);
    DoorColor(BoldCyan, White);
    DoorWrite("RANGE 1 To " + std::to_string(DbfTable.RecordCount), false);
    DoorColor(BoldMagenta, White);
    DoorWrite(")", false);
    DoorColor(BoldYellow, White);
    DoorWrite(": ", false);
    std::string typed;
    DoorReadLine(typed);
    std::int32_t n = RecordNumberFromText(typed);
    if (n < 1 || n > DbfTable.RecordCount) {
        DoorWrite("No Such Record! Please Try Again!", true);
        WaitForEnter();
        return;
    }
    CurrentRecord = n;
}
} // namespace

void RecordViewer() {
    EndOnSignalReleaseOnCarrierLoss();
    if (!OpenChosenTable()) return;
    // An empty table has no record to show or step to.
    if (DbfTable.RecordCount < 1) {
        DoorNewLine();
        DoorColor(BoldYellow, White);
        DoorWrite("This Data Base Has No Records!", true);
        WaitForEnter();
        DbfClose();
        return;
    }
    for (;;) {
        EndOnSignalReleaseOnCarrierLoss();
        DoorClearScreen();
        DoorFlushInput();
        DoorNewLine();
        WriteRecordHeading();
        DoorNewLine();
        // Each showing reads the file: the sysop may have changed the record meanwhile.
        DbfRereadRecord(CurrentRecord);
        ShowRecordFields(FieldStyle::Viewer);
        DoorNewLine();
        char key = AskRecordKey("[ + = Next, - = Previous, R=Record Number, Q = Quit ]: ", "+-RQ");
        switch (key) {
        case '+':
            CurrentRecord = CurrentRecord < DbfTable.RecordCount ? CurrentRecord + 1 : 1;
            break;
        case '-':
            CurrentRecord = CurrentRecord > 1 ? CurrentRecord - 1 : DbfTable.RecordCount;
            break;
        case 'R':
            AskRecordNumber();
            break;
        case 'Q':
            DbfClose();
            return;
        }
        DoorNewLine();
    }
}
