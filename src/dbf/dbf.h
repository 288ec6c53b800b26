// dBASE table access: the one open table, read as text, and the case helpers.
//
// The reader never interprets field contents: numbers, dates and logical values reach the
// callers as the bytes stored in the file. The table is opened read-only, so a catalogue on
// read-only media or owned by another account opens like any other.
//
// Tables beyond the record's limits are read as far as they fit:
// - only the first 128 field descriptors become fields; the others are passed over up to the
//   terminator (a file ending before it is still run-time error 100);
// - of a record longer than 4096 bytes only the first 4096 are read (the records still lie
//   RecordLength bytes apart);
// - a field that runs past the end of the record (RecordLength, or 4096 when that is less)
//   keeps only its bytes inside the record, so its text is shorter than FieldLength, and one
//   that starts past the end has an empty text.
//
// RecordCount is held to what the file can hold, (file size - HeaderLength) / RecordLength
// (0 when RecordLength is 0), so that a damaged header cannot send a scan through records that
// do not exist.
//
// A table that failed to open shows as empty: RecordCount is 0 (field names, widths and
// offsets keep the previous table's values) and DbfReadRecord gives every field an empty text.
#pragma once

#include <cstdint>
#include <string>

struct DbfTableRecord {
    std::string BaseName; // path and base name without extension, at most 255
    bool IsOpen = false;
    std::int32_t RecordCount = 0;
    std::uint16_t HeaderLength = 0;
    std::uint16_t RecordLength = 0;
    std::uint16_t FieldCount = 0;
    std::string FieldName[129]; // 1..128, 11 characters each, NULs included
    std::uint8_t FieldLength[129] = {};
    std::uint16_t FieldOffset[129] = {};
    std::string FieldText[129];           // the current record's texts
    std::uint8_t RecordBuffer[4097] = {}; // 1..4096; position 1 is the flag byte
};
extern DbfTableRecord DbfTable;

// Opens BaseName + ".DBF" and loads its header and field descriptors; success shows in IsOpen.
void DbfOpen();
// Reads record n (from 1) into RecordBuffer and FieldText. A record that lies past the end of
// the file reads nothing and leaves the previous record's bytes in place.
void DbfReadRecord(std::int32_t n);
// The same, but only the texts of the first count fields are made; the others keep theirs.
void DbfReadFirstFields(std::int32_t n, int count);
// The same, read from the file itself rather than the read-ahead window: a record that was
// changed since the window was filled shows as it is now.
void DbfRereadRecord(std::int32_t n);
void DbfClose();
// Closes the table if it is open and resets DbfTable and the read-ahead window.
void DbfInit();

// Letters a to z only; every other byte, accented code page 437 letters included, stays.
std::string UpperText(const std::string& text);
std::string LowerText(const std::string& text);
// Small letters, but the first letter a to z after the start or after a blank a capital
// (digits and punctuation between do not end the wait; only a blank starts a word).
std::string ProperText(const std::string& text);
