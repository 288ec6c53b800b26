// The category search: the list of the table's categories in Catagory.Dat, the question, and
// the records of the category typed.
//
// The list is matched in memory: a category counts as listed when it occurs anywhere in a line
// of the file as the text reader sees it, the two heading lines included, and each new
// category is appended to the file at once, so the file and the screen come out as if the
// file were read through for every record.
#include "catalog/catalog.h"
#include "catalog/catalog_internal.h"
#include "dbf/dbf.h"
#include "pc/pc.h"
#include "prompts/prompts.h"
#include "startup/startup.h"
#include "term/term.h"

#include <algorithm>
#include <cstring>

CategoryListRecord CategoryList;

const char* const CategoryFileName = "Catagory.Dat";
const std::string CategoryTitle = std::string(15, ' ') + std::string(10, '\xFE') +
                                  " CATAGORIES AVAILABLE " + std::string(9, '\xFE');

namespace {
// Never 0, which marks a free slot; the slot comes from the bits above the lowest.
std::uint64_t TextHash(std::string_view text) {
    std::uint64_t hash = text.size() * 0x9E3779B97F4A7C15ull;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 29;
    }
    std::uint64_t tail = 0;
    if (i < text.size()) std::memcpy(&tail, text.data() + i, text.size() - i);
    hash = (hash ^ tail) * 0xC4CEB9FE1A85EC53ull;
    hash ^= hash >> 32;
    return hash | 1;
}

bool SlotHolds(const TextSetRecord& set, const TextSetSlot& slot, std::string_view text) {
    if (slot.Length != text.size()) return false;
    std::size_t head = std::min<std::size_t>(text.size(), sizeof slot.Head);
    if (std::memcmp(slot.Head, text.data(), head) != 0) return false;
    return text.size() <= sizeof slot.Head || set.Texts[slot.Index] == text;
}

std::size_t FindSlot(const TextSetRecord& set, std::string_view text, std::uint64_t hash) {
    std::size_t mask = set.Slots.size() - 1;
    for (std::size_t i = (hash >> 1) & mask;; i = (i + 1) & mask) {
        const TextSetSlot& slot = set.Slots[i];
        if (slot.Hash == 0 || (slot.Hash == hash && SlotHolds(set, slot, text))) return i;
    }
}
} // namespace

bool TextSetHolds(const TextSetRecord& set, std::string_view text) {
    if (set.Count == 0) return false;
    return set.Slots[FindSlot(set, text, TextHash(text))].Hash != 0;
}

void TextSetAdd(TextSetRecord& set, std::string_view text) {
    // At most half full, so that a look-up ends soon at a free slot.
    if ((set.Count + 1) * 2 > set.Slots.size()) {
        std::vector<TextSetSlot> grown(std::max<std::size_t>(64, set.Slots.size() * 2));
        std::size_t mask = grown.size() - 1;
        for (const TextSetSlot& slot : set.Slots) {
            if (slot.Hash == 0) continue;
            std::size_t i = (slot.Hash >> 1) & mask;
            while (grown[i].Hash != 0)
                i = (i + 1) & mask;
            grown[i] = slot;
        }
        set.Slots = std::move(grown);
    }
    std::uint64_t hash = TextHash(text);
    TextSetSlot& slot = set.Slots[FindSlot(set, text, hash)];
    if (slot.Hash != 0) return;
    slot.Hash = hash;
    slot.Index = static_cast<std::uint32_t>(set.Texts.size());
    slot.Length = static_cast<std::uint32_t>(text.size());
    std::memcpy(slot.Head, text.data(), std::min<std::size_t>(text.size(), sizeof slot.Head));
    set.Texts.emplace_back(text);
    ++set.Count;
}

namespace {
void AddLine(const std::string& line) {
    CategoryList.Lines.push_back(line);
    CategoryList.ByLength[line.size()].push_back(line);
    TextSetAdd(CategoryList.Listed, line);
}

// The lines of the file exactly as a reader of it gets them.
void ReadBackLines() {
    CategoryList.Lines.clear();
    CategoryList.ByLength.clear();
    CategoryList.Listed = TextSetRecord{};
    PcTextFile file;
    int err = PcTextOpenRead(file, CategoryFileName, PcReadWrite, PcLinesOfOwnFiles);
    if (err != DosOk) PcRuntimeError(err);
    while (!PcTextEof(file))
        AddLine(UpperText(PcTextReadLine(file, 255)));
    PcTextClose(file);
}

// The lines of the list still held, written at an exit during the build.
void CategoryListFlushAtExit() {
    PcTextFlushAtExit(CategoryList.File);
}

std::string FirstFieldText() {
    return DbfTable.FieldCount >= 1 ? DbfTable.FieldText[1] : std::string();
}

// The current record's category, upper-cased into a text kept from record to record.
std::string RecordCategoryText;
const std::string& RecordCategory() {
    std::string& category = RecordCategoryText;
    if (DbfTable.FieldCount >= 1)
        category.assign(DbfTable.FieldText[1]);
    else
        category.clear();
    for (char& c : category)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return category;
}

bool BuildList() {
    EndOnSignalReleaseOnCarrierLoss();
    CategoryListStart();
    DoorClearScreen();
    if (!OpenChosenTable()) {
        CategoryListEnd();
        return false;
    }
    DoorColor(BoldMagenta, White);
    DoorWrite("Sorting Catagories! Please Hold", false);
    // Every record shows the colour and two dots, then a backspace. The backspace of one
    // record and the dots of the next go as one run, with one carrier test before it: nothing
    // is sent between them.
    std::string dots;
    DoorAppendColor(dots, BoldWhite, White);
    dots += "..";
    std::string nextDots(1, '\b');
    nextDots += dots;
    for (std::int64_t n = 1; n <= DbfTable.RecordCount; ++n) {
        CurrentRecord = static_cast<std::int32_t>(n);
        EndOnSignalReleaseOnCarrierLoss();
        DoorWriteRun(n == 1 ? dots : nextDots);
        DbfReadFirstFields(CurrentRecord, 1);
        const std::string& category = RecordCategory();
        if (!CategoryListed(category)) {
            EndOnSignalReleaseOnCarrierLoss();
            CategoryListAdd(category);
        }
    }
    if (DbfTable.RecordCount >= 1) {
        EndOnSignalReleaseOnCarrierLoss();
        DoorWrite("\b", false);
    }
    DbfClose();
    CategoryListEnd();
    DoorNewLine();
    DoorWrite("Sorted!", true);
    return true;
}

void ShowList(PcTextFile& file) {
    DoorClearScreen();
    int err = PcTextOpenRead(file, CategoryFileName, PcReadWrite, PcLinesOfOwnFiles);
    if (err != DosOk) PcRuntimeError(err);
    DoorColor(Green, White);
    DoorWrite(PcTextReadLine(file, 80), true);
    int lines = 0;
    MoreNonstop = false;
    MoreStop = false;
    const int pageLines = static_cast<int>(DoorSession.ScreenLines) - 2;
    do {
        ++lines;
        EndOnSignalReleaseOnCarrierLoss();
        DoorColor(BoldMagenta, White);
        DoorWrite(PcTextReadLine(file, 80), true);
        if (!MoreNonstop && lines >= pageLines) {
            lines = 0;
            MorePrompt();
            if (MoreStop) WaitForEnter();
        }
    } while (!PcTextEof(file) && !MoreStop);
}

void ShowCategoryRecords(const std::string& name) {
    if (!OpenChosenTable()) return;
    for (std::int64_t n = 1; n <= DbfTable.RecordCount; ++n) {
        CurrentRecord = static_cast<std::int32_t>(n);
        DbfReadRecord(CurrentRecord);
        EndOnSignalReleaseOnCarrierLoss();
        if (HoldsUpperText(FirstFieldText(), name)) {
            DoorClearScreen();
            DoorNewLine();
            ShowRecordFields(FieldStyle::CategoryHit);
            DoorNewLine();
            char key = AskRecordKey("[ + = Next, Q = Quit ]: ", "+Q");
            if (key == 'Q') {
                DbfClose();
                return;
            }
        }
        EndOnSignalReleaseOnCarrierLoss();
    }
    DoorNewLine();
    DoorWrite("END Of Search!", true);
    DoorFlushInput();
    DbfClose();
    WaitForEnter();
}
} // namespace

void CategoryListStart() {
    CategoryListEnd();
    PcTextFile& file = CategoryList.File;
    int err = PcTextCreate(file, CategoryFileName);
    if (err != DosOk) PcRuntimeError(err);
    PcAddFlushHook(CategoryListFlushAtExit);
    PcTextWriteLine(file, CategoryTitle);
    PcTextWriteLine(file, " ");
    PcTextFlush(file);
    AddLine(CategoryTitle);
    AddLine(" ");
}

bool CategoryListed(const std::string& category) {
    if (TextSetHolds(CategoryList.Listed, category)) return true;
    // A text occurs in a line no shorter than itself; equal lengths were settled above.
    for (auto it = CategoryList.ByLength.upper_bound(category.size());
         it != CategoryList.ByLength.end(); ++it)
        for (const std::string& line : it->second)
            if (line.find(category) != std::string::npos) {
                TextSetAdd(CategoryList.Listed, category);
                return true;
            }
    return false;
}

void CategoryListAdd(const std::string& category) {
    // The file stays open and its name was found at the start; its lines go out a few KiB at
    // a time, and whatever is held at an exit (a dropped carrier) is written then.
    PcTextWriteLine(CategoryList.File, category);
    if (category.find_first_of("\r\n\x1A") != std::string::npos) CategoryList.Irregular = true;
    if (CategoryList.Irregular) {
        PcTextFlush(CategoryList.File);
        ReadBackLines();
    } else {
        AddLine(category);
    }
}

void CategoryListEnd() {
    if (CategoryList.File.IsOpen) PcTextClose(CategoryList.File);
    // The list is in the file now; the memory goes.
    CategoryList.Lines.clear();
    CategoryList.ByLength.clear();
    CategoryList.Listed = TextSetRecord{};
    CategoryList.Irregular = false;
}

void CategorySearch() {
    if (!BuildList()) return;
    PcTextFile file;
    ShowList(file);
    DoorSetColor(BoldWhite);
    DoorNewLine();
    DoorFlushInput();
    DoorWrite("Enter CATAGORY Name For Items To View (ENTER=ABORT): ", false);
    DoorSetColor(White);
    DoorFlushInput();
    std::string name;
    DoorReadLine(name);
    PcTextClose(file);
    if (name.empty()) {
        ShowAborted();
        return;
    }
    name = UpperText(name);
    ShowCategoryRecords(name);
}

void CategorySearchInit() {
    // A list file left open by an ended build is let go without a run-time error.
    if (CategoryList.File.IsOpen) (void)PcFileClose(CategoryList.File.Handle);
    CategoryList.File.IsOpen = false;
    CategoryListEnd();
    RecordCategoryText.clear();
}
