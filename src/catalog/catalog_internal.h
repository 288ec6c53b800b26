// Pieces shared by the catalogue's own files (and its tests); not part of its interface.
#pragma once

#include "pc/pc.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

extern std::int32_t CurrentRecord;
extern std::string SearchText;

enum class FieldStyle { Viewer, KeywordHit, SkuHit, CategoryHit };

void RecordViewer();
// Lists the current record's fields; markedField is the field of a keyword hit (0 = none).
void ShowRecordFields(FieldStyle style, int markedField = 0);
void KeywordSearch();
bool ShowSearchProgress();
void SkuSearch();
void CategorySearch();
// The searches' and the category list's state and scratch back to their initial values (parts
// of CatalogInit).
void SearchInit();
void CategorySearchInit();

// The record number typed after R: leading blanks, an optional sign, then decimal digits or
// "$" and hexadecimal digits up to the end of the line. Anything else, and a decimal value
// beyond 32 bits, gives 0.
std::int32_t RecordNumberFromText(const std::string& text);

// Whether text holds upperNeedle, comparing with the letters a to z of text upper-cased.
bool HoldsUpperText(const std::string& text, const std::string& upperNeedle);

// ---------------------------------------------------------------------------------------------
// The category list while a category search builds it: the lines of Catagory.Dat as the text
// reader sees them, with an index, so that each record is matched without reading the file.

// A set of texts, open-addressed: every record of a table is looked up in it. A slot holds
// the hash and the first bytes of its text, so that a look-up of a short text (a category)
// touches one cache line; longer texts are compared with their whole copy as well.
struct TextSetSlot {
    std::uint64_t Hash = 0;  // 0: the slot is free
    std::uint32_t Index = 0; // of the text in Texts
    std::uint32_t Length = 0;
    char Head[16] = {};
};
struct TextSetRecord {
    std::vector<std::string> Texts; // in the order they came
    std::vector<TextSetSlot> Slots;
    std::size_t Count = 0;
};
bool TextSetHolds(const TextSetRecord& set, std::string_view text);
void TextSetAdd(TextSetRecord& set, std::string_view text);

struct CategoryListRecord {
    std::vector<std::string> Lines;                           // as read back, in file order
    std::map<std::size_t, std::vector<std::string>> ByLength; // the same lines by length
    TextSetRecord Listed; // every line, and texts known to occur in one
    // A category with CR, LF or Ctrl-Z was written: the file's lines no longer follow from
    // the categories, so the lines are read back from the file after each append.
    bool Irregular = false;
    // The list file, open for writing from its start to the end of the build; each line is
    // handed to the system as it is added, so the file is whole at any moment.
    PcTextFile File;
};
extern CategoryListRecord CategoryList;

extern const char* const CategoryFileName;
// Line 1 of the list file: 15 blanks, 10 x byte 254, the words, 9 x byte 254.
extern const std::string CategoryTitle;

// Creates the list file with its two heading lines and starts the list in memory.
void CategoryListStart();
// True when the category occurs anywhere in one of the list's lines.
bool CategoryListed(const std::string& category);
// Appends the category to the list file as a new line and to the list in memory.
void CategoryListAdd(const std::string& category);
// Closes the list file and lets the list in memory go.
void CategoryListEnd();

// ---------------------------------------------------------------------------------------------
// The chosen database and the pieces of its screens

// The chosen database's path and base name, without extension; set by DatabaseMenu.
extern std::string ChosenDatabase;
// Opens the chosen database's table; when it cannot be opened, tells the caller, waits for a
// key and returns false.
bool OpenChosenTable();
// Reads a key until it is one of the given upper-case keys; returns it upper-cased.
char ReadChoiceKey(const char* accepted);
// A record screen's prompt in blue, then the caller's key among accepted, shown in white; keys
// typed after it are dropped.
char AskRecordKey(const char* prompt, const char* accepted);
// The "Record #n of m" heading line of a found record.
void WriteRecordHeading();
