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
// do not exist. Record positions are 32-bit, so the file size counts at most 4 GiB: every byte
// of every record counted lies below 4 GiB (HeaderLength + RecordCount x RecordLength is at
// most 2^32), and a scan of a larger table ends there rather than wrapping to its first
// records. A record asked for beyond RecordCount is still read at its wrapped position.
//
// A table that failed to open shows as empty: RecordCount is 0 (field names, widths and
// offsets keep the previous table's values) and DbfReadRecord gives every field an empty text.
//
// A file whose field descriptors have no terminator before its end (an empty file, one cut
// inside its header, a header alone) ends the program with run-time error 100 at DbfOpen.
// DbfInspectImage tells such a file, and others that open only to show bytes of the header
// as records, apart beforehand without ending anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The limits of the one record held: fields beyond DbfMaxFields are passed over, bytes of a
// record beyond DbfMaxRecordBytes are not read. The arrays count from 1.
constexpr int DbfMaxFields = 128;
constexpr std::size_t DbfMaxRecordBytes = 4096;

struct DbfTableRecord {
    std::string BaseName; // path and base name without extension, at most 255
    bool IsOpen = false;
    std::int32_t RecordCount = 0;
    std::uint16_t HeaderLength = 0;
    std::uint16_t RecordLength = 0;
    std::uint16_t FieldCount = 0;
    std::string FieldName[DbfMaxFields + 1]; // from 1, 11 characters each, NULs included
    std::uint8_t FieldLength[DbfMaxFields + 1] = {};
    std::uint16_t FieldOffset[DbfMaxFields + 1] = {};
    std::string FieldText[DbfMaxFields + 1];               // the current record's texts
    std::uint8_t RecordBuffer[DbfMaxRecordBytes + 1] = {}; // from 1; 1 is the flag byte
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

// What the first bytes of a table say, read as DbfOpen reads them, and whether DbfOpen can take
// it. Sound means: the descriptors end with their terminator inside the bytes given, within the
// header length, there is at least one field, and the record length covers the fields (each
// descriptor's type a dBASE letter, its name printable), so that DbfOpen returns and every
// record it reads lies where the header says. Otherwise Fault says in a few words what is wrong,
// to follow the table's name ("is empty (0 bytes)"); nothing past it is trusted.
struct DbfInspection {
    bool Sound = false;
    std::string Fault;
    bool EndsReader = false; // no terminator at all: DbfOpen ends with run-time error 100
    std::int64_t FileSize = 0;
    std::uint8_t Version = 0;
    bool KnownVersion = false; // a first byte that dBASE, FoxPro or Clipper writes
    std::uint8_t Language = 0; // the language driver byte (offset 29); 0 when none is named
    std::uint32_t ClaimedRecords = 0;
    std::int64_t HeldRecords = 0; // as DbfOpen holds RecordCount
    std::uint16_t HeaderLength = 0, RecordLength = 0;
    int FieldCount = 0;        // descriptors before the terminator, all of them
    std::vector<char> Types;   // of the first 128 fields
    std::vector<int> Decimals; // of the first 128 fields
};
// The first length bytes of a file of fileSize bytes (all of it, or at least its first
// DbfInspectBytes). Pure: the same bytes always give the same answer.
constexpr std::size_t DbfInspectBytes = 65536 + 32;
DbfInspection DbfInspectImage(const std::uint8_t* bytes, std::size_t length, std::int64_t fileSize);
// Reads the first DbfInspectBytes of a file through the platform and inspects them. Returns the
// DOS code of a failed open or read (the inspection then says nothing).
int DbfInspectFile(const std::string& dosName, DbfInspection& inspection);
// The code page that a language driver byte names ("1252", "850"; "437" for every code page 437
// driver), or "" for a byte that names none known.
std::string DbfLanguageCodePage(std::uint8_t language);

// Letters a to z only; every other byte, accented code page 437 letters included, stays.
std::string UpperText(const std::string& text);
std::string LowerText(const std::string& text);
// Small letters, but the first letter a to z after the start or after a blank a capital
// (digits and punctuation between do not end the wait; only a blank starts a word).
std::string ProperText(const std::string& text);
