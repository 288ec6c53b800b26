// The keyword and SKU searches with their shared progress display.
#include "catalog/catalog.h"
#include "catalog/catalog_internal.h"
#include "dbf/dbf.h"
#include "prompts/prompts.h"
#include "startup/startup.h"
#include "term/term.h"

#include <charconv>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// The spinner's step, 0 to 3, for the duration of one search.
int SpinnerStep = 0;

// The field text upper-cased, in one buffer reused for every field of a scan.
std::string FoldBuffer;
// The progress display, rebuilt in place for every record.
std::string ProgressText;

// Every field text of the current record, upper-cased, one after another: a text that no field
// holds may still span two fields here, but a text that one field holds is always here, so
// one memmem() over it rules out most records before the per-field test.
std::string RecordFold;

// The byte of an upper-cased needle least likely in a catalogue's records, by a rough order
// of how often bytes occur in product texts (space, vowels and digits most, rare letters and
// punctuation least), and the two raw bytes that fold to it.
struct RareByteRecord {
    std::string Needle; // what it was picked for
    unsigned char Upper = 0, Lower = 0;
};
RareByteRecord RareByte;

int CommonRank(unsigned char c) {
    static const char common[] = " EATOINSRLHDCUM0123456789PFGYBW.-VKXJQZ";
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    const char* at = c != 0 ? std::strchr(common, c) : nullptr;
    return at ? static_cast<int>(sizeof common - (at - common)) : 0;
}

void PickRareByte(const std::string& upperNeedle) {
    RareByte.Needle = upperNeedle;
    unsigned char best = static_cast<unsigned char>(upperNeedle[0]);
    for (char ch : upperNeedle) {
        auto c = static_cast<unsigned char>(ch);
        if (CommonRank(c) < CommonRank(best)) best = c;
    }
    RareByte.Upper = best;
    RareByte.Lower = best >= 'A' && best <= 'Z' ? static_cast<unsigned char>(best + 32) : best;
}

// False when no byte of the record as read could fold to the rare byte: then no field text,
// each a part of those bytes, can hold the needle. 16 bytes a step.
bool RawRecordMayHold(const std::string& upperNeedle) {
    if (upperNeedle.empty()) return true;
    if (RareByte.Needle != upperNeedle) PickRareByte(upperNeedle);
    const std::uint8_t* bytes = DbfTable.RecordBuffer + 1;
    const std::size_t size =
        std::min<std::size_t>(static_cast<std::size_t>(DbfTable.RecordLength), DbfMaxRecordBytes);
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i upper = _mm_set1_epi8(static_cast<char>(RareByte.Upper));
    const __m128i lower = _mm_set1_epi8(static_cast<char>(RareByte.Lower));
    for (; i + 16 <= size; i += 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        if (_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(chunk, upper), _mm_cmpeq_epi8(chunk, lower))) != 0)
            return true;
    }
#endif
    for (; i < size; ++i)
        if (bytes[i] == RareByte.Upper || bytes[i] == RareByte.Lower) return true;
    return false;
}

bool RecordMayHold(const std::string& upperNeedle) {
    if (!RawRecordMayHold(upperNeedle)) return false;
    std::size_t total = 0;
    for (int j = 1; j <= DbfTable.FieldCount; ++j)
        total += DbfTable.FieldText[j].size();
    RecordFold.resize(total);
    auto* to = reinterpret_cast<unsigned char*>(RecordFold.data());
    for (int j = 1; j <= DbfTable.FieldCount; ++j) {
        const std::string& text = DbfTable.FieldText[j];
        const auto* from = reinterpret_cast<const unsigned char*>(text.data());
        // Without branches, so that the compiler folds many bytes at once.
        for (std::size_t i = 0; i < text.size(); ++i)
            to[i] = static_cast<unsigned char>(
                from[i] - (static_cast<unsigned>(from[i] - 'a') < 26u ? 32 : 0));
        to += text.size();
    }
    return memmem(RecordFold.data(), RecordFold.size(), upperNeedle.data(), upperNeedle.size()) !=
           nullptr;
}

void AppendDecimal(std::string& to, std::int32_t value) {
    char digits[12];
    to.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// The progress display up to the record number, for each step of the spinner, and after it.
struct ProgressPiecesRecord {
    std::string Head[4];
    std::string Tail;
    // What they were made for.
    std::string SearchText;
    std::int32_t Count = -1;
    bool AnsiColor = false;
    std::uint8_t WindowTop = 0, WindowLeft = 0;
};
ProgressPiecesRecord ProgressPieces;

void MakeProgressPieces() {
    ProgressPiecesRecord& p = ProgressPieces;
    static const ColorCode spinnerColors[4] = {BoldWhite, BoldYellow, BoldCyan, BoldBlue};
    static const char spinner[4] = {'|', '/', '-', '\\'};
    for (int step = 0; step < 4; ++step) {
        std::string& out = p.Head[step];
        out.clear();
        DoorAppendGotoXY(out, 1, 1);
        DoorAppendColor(out, spinnerColors[step], White);
        out += spinner[step];
        out += "  ";
        DoorAppendGotoXY(out, 1, 2);
        out += "\r\n";
        DoorAppendColor(out, BoldGreen, White);
        out += "Searching Record #";
    }
    p.Tail = " of ";
    AppendDecimal(p.Tail, DbfTable.RecordCount);
    p.Tail += " For ";
    p.Tail += SearchText;
    p.Tail += "! \r\n";
    DoorAppendColor(p.Tail, BoldWhite, White);
    p.Tail += "\r\nPress any key to ABORT!";
    p.SearchText = SearchText;
    p.Count = DbfTable.RecordCount;
    p.AnsiColor = DoorSession.AnsiColor;
    p.WindowTop = TerminalState.WindowTop;
    p.WindowLeft = TerminalState.WindowLeft;
}

// Record n of a scan becomes the current record, read, unless the caller stops the search
// with a key (false).
bool ScanTo(std::int64_t n) {
    CurrentRecord = static_cast<std::int32_t>(n);
    if (ShowSearchProgress()) return false;
    DbfReadRecord(CurrentRecord);
    return true;
}

// Shows a found record and reads the caller's answer; returns true to go on.
bool ShowFound(FieldStyle style, int markedField, const char* keyPrompt) {
    DoorClearScreen();
    WriteRecordHeading();
    DoorNewLine();
    ShowRecordFields(style, markedField);
    DoorNewLine();
    DoorColor(BoldBlue, White);
    DoorWrite(keyPrompt, false);
    char key = ReadChoiceKey("+Q");
    DoorColor(BoldWhite, White);
    DoorWrite(std::string(1, key), true);
    return key == '+';
}

// Reads the text to search for; false when the caller entered nothing.
bool AskSearchText(const char* prompt) {
    DoorClearScreen();
    EndOnSignalReleaseOnCarrierLoss();
    DoorColor(BoldYellow, White);
    DoorWrite(prompt, false);
    DoorColor(BoldMagenta, White);
    DoorFlushInput();
    DoorReadLine(SearchText);
    SearchText = UpperText(SearchText);
    if (SearchText.empty()) {
        ShowAborted();
        return false;
    }
    return true;
}

void EndOfSearch() {
    DbfClose();
    DoorNewLine();
    DoorWrite("END Of Search!", true);
    WaitForEnter();
}
} // namespace

void SearchInit() {
    SpinnerStep = 0;
    FoldBuffer.clear();
    ProgressText.clear();
    RecordFold.clear();
    RareByte = RareByteRecord{};
    ProgressPieces = ProgressPiecesRecord{};
}

bool HoldsUpperText(const std::string& text, const std::string& upperNeedle) {
    if (upperNeedle.empty()) return true;
    if (upperNeedle.size() > text.size()) return false;
    FoldBuffer.assign(text);
    for (char& c : FoldBuffer)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return memmem(FoldBuffer.data(), FoldBuffer.size(), upperNeedle.data(), upperNeedle.size()) !=
           nullptr;
}

bool ShowSearchProgress() {
    EndOnSignalReleaseOnCarrierLoss();
    if (DoorKeyPressed()) {
        DoorColor(BoldRed, White);
        DoorNewLine();
        DoorWrite("Search ABORTED By User!", true);
        WaitForEnter();
        DbfClose();
        return true;
    }
    // The whole display in one buffer kept from record to record, written at once: the same
    // bytes as its pieces written one by one. All but the record number stay the same through
    // a search (the spinner has four steps), so those pieces are made once.
    if (ProgressPieces.SearchText != SearchText || ProgressPieces.Count != DbfTable.RecordCount ||
        ProgressPieces.AnsiColor != DoorSession.AnsiColor ||
        ProgressPieces.WindowTop != TerminalState.WindowTop ||
        ProgressPieces.WindowLeft != TerminalState.WindowLeft)
        MakeProgressPieces();
    std::string& out = ProgressText;
    out.assign(ProgressPieces.Head[SpinnerStep]);
    SpinnerStep = (SpinnerStep + 1) % 4;
    AppendDecimal(out, CurrentRecord);
    out += ProgressPieces.Tail;
    DoorWriteRun(out);
    return false;
}

void KeywordSearch() {
    if (!AskSearchText("Enter KEYWORD Or PHRASE To Search For (ENTER=Quit): ")) return;
    DoorBackColor(Black);
    DoorClearScreen();
    if (!OpenChosenTable()) return;
    SpinnerStep = 0;
    DoorFlushInput();
    for (std::int64_t n = 1; n <= DbfTable.RecordCount; ++n) {
        if (!ScanTo(n)) return;
        // A record that cannot hold the text: its fields' carrier guards, with nothing sent
        // between them, come down to one.
        if (!RecordMayHold(SearchText)) {
            if (DbfTable.FieldCount > 0) EndOnSignalReleaseOnCarrierLoss();
            continue;
        }
        for (int j = 1; j <= DbfTable.FieldCount; ++j) {
            EndOnSignalReleaseOnCarrierLoss();
            if (!HoldsUpperText(DbfTable.FieldText[j], SearchText)) continue;
            if (!ShowFound(FieldStyle::KeywordHit, j, "[ + = Next Occurance, Q = Quit ]: ") ||
                CurrentRecord >= DbfTable.RecordCount) {
                DbfClose();
                return;
            }
            DoorClearScreen();
        }
    }
    EndOfSearch();
}

void SkuSearch() {
    if (!AskSearchText("Enter Full Or Partial SKU To Search For (ENTER=ABORT): ")) return;
    DoorBackColor(Black);
    if (!OpenChosenTable()) return;
    int skuField = 0;
    for (int i = 1; i <= DbfTable.FieldCount; ++i) {
        EndOnSignalReleaseOnCarrierLoss();
        if (UpperText(DbfTable.FieldName[i]).find("SKU_NUMBER") != std::string::npos) skuField = i;
    }
    if (skuField == 0) {
        DoorWrite("Can Not Find SKU_NUMBER Entry In Current Data Base. Please Notify Sysop!", true);
        WaitForEnter();
        DbfClose();
        return;
    }
    DoorClearScreen();
    SpinnerStep = 0;
    DoorFlushInput();
    for (std::int64_t n = 1; n <= DbfTable.RecordCount; ++n) {
        if (!ScanTo(n)) return;
        if (!HoldsUpperText(DbfTable.FieldText[skuField], SearchText)) continue;
        if (!ShowFound(FieldStyle::SkuHit, 0, "[ + = Next, Q = Quit ]: ") ||
            CurrentRecord >= DbfTable.RecordCount) {
            DbfClose();
            return;
        }
        DoorClearScreen();
    }
    EndOfSearch();
}
