// dBASE table reader: the header, the field descriptors and records by number, as raw texts.
//
// Every read goes through a read-ahead window of 64 KiB, so that a search over the whole
// table costs one system call (a positioned read) per window rather than one per record. A read
// that the window cannot satisfy refills it from the requested position; a short read copies only
// the bytes that exist, so the bytes of the destination past them keep their previous values
// exactly as a direct read would leave them.
#include "dbf/dbf.h"
#include "pc/pc.h"

#include <algorithm>
#include <cstring>

DbfTableRecord DbfTable;

namespace {

constexpr int MaxFields = 128;
constexpr std::size_t MaxRecordBytes = 4096;
constexpr std::size_t WindowSize = 64 * 1024;
constexpr unsigned char DescriptorEnd = 0x0D;

struct DbfFileState {
    int Handle = -1;
    std::int64_t WindowStart = 0; // file position of Window[0]
    std::size_t WindowLength = 0; // bytes of the file held in Window
    unsigned char Window[WindowSize];
    // The last header and descriptor read: a short read keeps the bytes of the one before.
    unsigned char Header[32];
    unsigned char Descriptor[32];
};
DbfFileState DbfFile;

void DropWindow() {
    DbfFile.WindowStart = 0;
    DbfFile.WindowLength = 0;
}

void FillWindow(std::int64_t position) {
    DropWindow();
    std::size_t got = 0;
    int err = PcFileReadAt(DbfFile.Handle, position, DbfFile.Window, WindowSize, got);
    if (err != DosOk) PcRuntimeError(err);
    DbfFile.WindowStart = position;
    DbfFile.WindowLength = got;
}

// Reads up to size bytes at position into destination; returns how many the file had there.
std::size_t ReadAt(std::int64_t position, unsigned char* destination, std::size_t size) {
    if (size == 0) return 0;
    std::int64_t end = DbfFile.WindowStart + static_cast<std::int64_t>(DbfFile.WindowLength);
    if (position < DbfFile.WindowStart || position + static_cast<std::int64_t>(size) > end) {
        FillWindow(position);
        end = DbfFile.WindowStart + static_cast<std::int64_t>(DbfFile.WindowLength);
    }
    if (position >= end) return 0;
    std::size_t got = std::min(size, static_cast<std::size_t>(end - position));
    std::memcpy(destination, DbfFile.Window + (position - DbfFile.WindowStart), got);
    return got;
}

std::uint16_t Little16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::int32_t Little32(const unsigned char* p) {
    std::uint32_t v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                      static_cast<std::uint32_t>(p[2]) << 16 |
                      static_cast<std::uint32_t>(p[3]) << 24;
    return static_cast<std::int32_t>(v);
}

// Field texts are short: eight bytes at a time, the last eight overlapping, beat a general
// block copy's start-up.
void CopySmall(char* to, const unsigned char* from, std::size_t size) {
    if (size >= 8) {
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8)
            std::memcpy(to + i, from + i, 8);
        if (i < size) std::memcpy(to + size - 8, from + size - 8, 8);
    } else {
        for (std::size_t i = 0; i < size; ++i)
            to[i] = static_cast<char>(from[i]);
    }
}

bool OpenFile(const std::string& name) {
    int handle = -1;
    if (PcFileOpen(name, PcReadOnlyShared, handle) != DosOk) return false;
    DbfFile.Handle = handle;
    DropWindow();
    return true;
}

// A header may claim more records than the file holds (7FFFFFFFh in a damaged one): the count
// is held to the records that fit, as careful dBASE readers do.
void HoldRecordCount() {
    std::int64_t size = 0;
    int err = PcFileSize(DbfFile.Handle, size);
    if (err != DosOk) PcRuntimeError(err);
    std::int64_t room = size - DbfTable.HeaderLength;
    std::int64_t fit = DbfTable.RecordLength == 0 || room < 0 ? 0 : room / DbfTable.RecordLength;
    if (DbfTable.RecordCount > fit) DbfTable.RecordCount = static_cast<std::int32_t>(fit);
}

void CloseFile() {
    int handle = DbfFile.Handle;
    DbfFile.Handle = -1;
    DropWindow();
    DbfTable.IsOpen = false;
    int err = PcFileClose(handle);
    if (err != DosOk) PcRuntimeError(err);
}

} // namespace

void DbfOpen() {
    // Callers close before they open again; should one not, its file is not left open.
    if (DbfTable.IsOpen) CloseFile();
    DbfTable.IsOpen = false;

    // Read-only: the door never writes a table, and one on read-only media opens as well.
    if (!OpenFile(DbfTable.BaseName.substr(0, 255) + ".DBF")) {
        // The names of the previous table stay, but no record of it can be read any more.
        DbfTable.RecordCount = 0;
        return;
    }
    DbfTable.IsOpen = true;

    ReadAt(0, DbfFile.Header, sizeof DbfFile.Header);
    DbfTable.RecordCount = Little32(DbfFile.Header + 4);
    DbfTable.HeaderLength = Little16(DbfFile.Header + 8);
    DbfTable.RecordLength = Little16(DbfFile.Header + 10);
    HoldRecordCount();

    // The descriptors run until a 0Dh stands where the next one would begin; the header
    // length is not consulted for it.
    std::int64_t position = 32;
    std::uint16_t offset = 2;
    int fields = 0;
    for (;;) {
        unsigned char first = 0;
        if (ReadAt(position, &first, 1) == 0) PcRuntimeError(DosReadPastEnd);
        if (first == DescriptorEnd) break;
        DbfFile.Descriptor[0] = first;
        ReadAt(position + 1, DbfFile.Descriptor + 1, sizeof DbfFile.Descriptor - 1);
        position += sizeof DbfFile.Descriptor;
        if (fields == MaxFields) continue; // beyond the table's limit: passed over
        ++fields;
        DbfTable.FieldName[fields].assign(reinterpret_cast<const char*>(DbfFile.Descriptor), 11);
        DbfTable.FieldLength[fields] = DbfFile.Descriptor[16];
        DbfTable.FieldOffset[fields] = offset;
        offset = static_cast<std::uint16_t>(offset + DbfFile.Descriptor[16]);
    }
    DbfTable.FieldCount = static_cast<std::uint16_t>(fields);
}

void DbfReadRecord(std::int32_t n) {
    DbfReadFirstFields(n, MaxFields);
}

void DbfReadFirstFields(std::int32_t n, int count) {
    int fields = std::min<int>({DbfTable.FieldCount, MaxFields, count});
    if (!DbfTable.IsOpen) {
        for (int i = 1; i <= fields; ++i)
            DbfTable.FieldText[i].clear();
        return;
    }

    // The position is a 32-bit value as the file system takes it: an offset that the
    // arithmetic wraps below zero lies far past the end of any table and reads nothing.
    std::uint32_t position =
        static_cast<std::uint32_t>(DbfTable.HeaderLength) +
        (static_cast<std::uint32_t>(n) - 1u) * static_cast<std::uint32_t>(DbfTable.RecordLength);
    std::size_t held = std::min<std::size_t>(DbfTable.RecordLength, MaxRecordBytes);
    ReadAt(position, DbfTable.RecordBuffer + 1, held);

    // Positions 1 to held of the buffer belong to the record; a field keeps what lies there.
    for (int i = 1; i <= fields; ++i) {
        std::string& text = DbfTable.FieldText[i];
        std::size_t first = DbfTable.FieldOffset[i];
        if (first < 1 || first > held) {
            text.clear();
            continue;
        }
        std::size_t length = std::min<std::size_t>(DbfTable.FieldLength[i], held - first + 1);
        // A field's text keeps its length from record to record: copy over it in place.
        if (text.size() != length) text.resize(length);
        CopySmall(text.data(), DbfTable.RecordBuffer + first, length);
        if (length == 1 && text[0] == '\0') text[0] = ' ';
    }
}

void DbfRereadRecord(std::int32_t n) {
    DropWindow();
    DbfReadRecord(n);
}

void DbfClose() {
    if (DbfTable.IsOpen) CloseFile();
}

void DbfInit() {
    if (DbfTable.IsOpen && DbfFile.Handle >= 0) PcFileClose(DbfFile.Handle);
    DbfFile.Handle = -1;
    DropWindow();
    std::memset(DbfFile.Header, 0, sizeof DbfFile.Header);
    std::memset(DbfFile.Descriptor, 0, sizeof DbfFile.Descriptor);
    DbfTable = DbfTableRecord{};
}

std::string UpperText(const std::string& text) {
    std::string result = text;
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return result;
}

std::string LowerText(const std::string& text) {
    std::string result = text;
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return result;
}

std::string ProperText(const std::string& text) {
    std::string result = LowerText(text);
    // Only a blank starts a word; digits and punctuation after it leave the start pending.
    bool wordStart = true;
    for (char& c : result) {
        if (wordStart && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
            wordStart = false;
        } else if (!wordStart && c == ' ') {
            wordStart = true;
        }
    }
    return result;
}
