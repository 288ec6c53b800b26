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
#include <iterator>
#include <vector>

DbfTableRecord DbfTable;

namespace {

constexpr int MaxFields = DbfMaxFields;
constexpr std::size_t MaxRecordBytes = DbfMaxRecordBytes;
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

// Record positions are 32-bit: the first 4 GiB of a file is all a table has.
constexpr std::int64_t PositionLimit = std::int64_t{1} << 32;

// The whole records that lie after the header, in the file and below PositionLimit.
std::int64_t RecordsThatFit(std::int64_t fileSize, std::uint16_t headerLength,
                            std::uint16_t recordLength) {
    std::int64_t room = std::min(fileSize, PositionLimit) - headerLength;
    return recordLength == 0 || room < 0 ? 0 : room / recordLength;
}

// A header may claim more records than the file holds (7FFFFFFFh in a damaged one), or a
// table may run past 4 GiB, where its positions would wrap to its first records: the count
// is held to the records that fit.
void HoldRecordCount() {
    std::int64_t size = 0;
    int err = PcFileSize(DbfFile.Handle, size);
    if (err != DosOk) PcRuntimeError(err);
    std::int64_t fit = RecordsThatFit(size, DbfTable.HeaderLength, DbfTable.RecordLength);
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

namespace {
// First bytes that dBASE II to 7, FoxBase, FoxPro, Visual FoxPro and Clipper write.
bool IsKnownVersion(std::uint8_t version) {
    static const std::uint8_t known[] = {0x02, 0x03, 0x04, 0x05, 0x07, 0x30, 0x31,
                                         0x32, 0x43, 0x63, 0x7B, 0x83, 0x87, 0x8B,
                                         0x8E, 0xB3, 0xCB, 0xE5, 0xF5, 0xFB};
    return std::find(std::begin(known), std::end(known), version) != std::end(known);
}

// The type letters of dBASE, FoxPro and Visual FoxPro fields ('0' is the null flags).
bool IsFieldType(unsigned char type) {
    return type != 0 && std::strchr("CNFDLMBGPYTIVWQ@+O0", type) != nullptr;
}

// A name up to its first NUL that starts with a character and holds no control byte (writers
// pad with NULs or blanks, and some keep letters beyond ASCII).
bool IsFieldName(const unsigned char* name) {
    if (name[0] <= 0x20) return false;
    for (int i = 0; i < 11 && name[i] != 0; ++i)
        if (name[i] < 0x20 || name[i] == 0x7F) return false;
    return true;
}

std::string Hex(unsigned value) {
    const char digits[] = "0123456789ABCDEF";
    return std::string{digits[(value >> 4) & 15], digits[value & 15]} + "h";
}

std::string Bytes(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}
} // namespace

DbfInspection DbfInspectImage(const std::uint8_t* bytes, std::size_t length,
                              std::int64_t fileSize) {
    DbfInspection r;
    r.FileSize = fileSize;
    if (length > static_cast<std::uint64_t>(fileSize)) length = static_cast<std::size_t>(fileSize);
    if (fileSize <= 0) {
        r.EndsReader = true;
        r.Fault = "is empty (0 bytes)";
        return r;
    }
    r.Version = bytes[0];
    r.KnownVersion = IsKnownVersion(r.Version);
    const std::string notTable =
        r.KnownVersion ? "" : "is no dBASE table (its first byte is " + Hex(r.Version) + ") and ";
    if (length < 32) {
        r.EndsReader = true;
        r.Fault = notTable + "is cut inside its header (" + Bytes(fileSize) +
                  "; the header alone takes 32)";
        return r;
    }
    r.ClaimedRecords = static_cast<std::uint32_t>(Little32(bytes + 4));
    r.HeaderLength = Little16(bytes + 8);
    r.RecordLength = Little16(bytes + 10);
    r.Language = bytes[29];
    r.HeldRecords =
        std::min<std::int64_t>(static_cast<std::int32_t>(r.ClaimedRecords),
                               RecordsThatFit(fileSize, r.HeaderLength, r.RecordLength));
    if (r.HeldRecords < 0) r.HeldRecords = 0;

    // The descriptors as DbfOpen walks them: 32 bytes each until a 0Dh where one would begin.
    std::size_t position = 32;
    int sum = 1;
    std::string badDescriptor;
    for (; position < length && bytes[position] != DescriptorEnd; position += 32) {
        ++r.FieldCount;
        if (position + 32 > length) continue; // cut inside this descriptor: no end follows
        const unsigned char* d = bytes + position;
        if (r.FieldCount <= MaxFields) {
            r.Types.push_back(static_cast<char>(d[11]));
            r.Decimals.push_back(d[17]);
        }
        sum += d[16];
        if (badDescriptor.empty() && !IsFieldName(d))
            badDescriptor = "field " + std::to_string(r.FieldCount) + " has a damaged name";
        else if (badDescriptor.empty() && !IsFieldType(d[11]))
            badDescriptor = "field " + std::to_string(r.FieldCount) + " has the type " +
                            Hex(d[11]) + ", none that dBASE writes";
    }
    if (position >= length) {
        r.EndsReader = length == static_cast<std::uint64_t>(fileSize);
        if (!r.EndsReader)
            r.Fault = notTable + "has no end to its field descriptors in the first " +
                      Bytes(static_cast<std::int64_t>(length)) + " (a header is 65535 at most)";
        else if (r.FieldCount == 0)
            r.Fault = notTable + "holds a header alone (" + Bytes(fileSize) +
                      ", no field descriptors and no end mark 0Dh)";
        else
            r.Fault = notTable + "is cut inside its header: its field descriptors run to the " +
                      "end of the file (" + Bytes(fileSize) + ") without their end mark 0Dh";
        return r;
    }
    const std::int64_t descriptorsEnd = static_cast<std::int64_t>(position) + 1;
    if (!notTable.empty() && !badDescriptor.empty())
        r.Fault = notTable + "its " + badDescriptor;
    else if (r.FieldCount == 0)
        r.Fault = notTable + "has no fields";
    else if (!badDescriptor.empty())
        r.Fault = badDescriptor;
    else if (r.HeaderLength < descriptorsEnd)
        r.Fault = notTable + "says its header is " + Bytes(r.HeaderLength) +
                  " long, but its field descriptors take " + Bytes(descriptorsEnd);
    else if (r.HeaderLength > fileSize)
        r.Fault = notTable + "is cut inside its header (" + Bytes(fileSize) + " of " +
                  Bytes(r.HeaderLength) + ")";
    else if (r.RecordLength < sum)
        r.Fault = notTable + "says its records are " + Bytes(r.RecordLength) +
                  " long, but its fields take " + Bytes(sum);
    r.Sound = r.Fault.empty();
    return r;
}

int DbfInspectFile(const std::string& dosName, DbfInspection& inspection) {
    inspection = DbfInspection();
    int handle = -1;
    int err = PcFileOpen(dosName, PcReadOnlyShared, handle);
    if (err != DosOk) return err;
    std::int64_t size = 0;
    std::vector<std::uint8_t> head(DbfInspectBytes);
    std::size_t got = 0;
    err = PcFileSize(handle, size);
    if (err == DosOk) err = PcFileReadAt(handle, 0, head.data(), head.size(), got);
    PcFileClose(handle);
    if (err != DosOk) return err;
    // A file that grew or shrank between the two calls is taken as the bytes read.
    if (got < head.size() || static_cast<std::uint64_t>(size) < got)
        size = static_cast<std::int64_t>(got);
    inspection = DbfInspectImage(head.data(), got, size);
    return DosOk;
}

std::string DbfLanguageCodePage(std::uint8_t language) {
    static const struct {
        std::uint8_t Byte;
        const char* CodePage;
    } drivers[] = {
        {0x01, "437"},   {0x02, "850"},  {0x03, "1252"}, {0x04, "10000"}, {0x08, "865"},
        {0x09, "437"},   {0x0A, "850"},  {0x0B, "437"},  {0x0C, "850"},   {0x0D, "437"},
        {0x0E, "850"},   {0x0F, "437"},  {0x10, "850"},  {0x11, "437"},   {0x12, "850"},
        {0x13, "932"},   {0x14, "850"},  {0x15, "437"},  {0x16, "850"},   {0x17, "865"},
        {0x18, "437"},   {0x19, "437"},  {0x1A, "850"},  {0x1B, "437"},   {0x1C, "863"},
        {0x1D, "850"},   {0x1F, "852"},  {0x22, "852"},  {0x23, "852"},   {0x24, "860"},
        {0x25, "850"},   {0x26, "866"},  {0x37, "850"},  {0x40, "852"},   {0x4D, "936"},
        {0x4E, "949"},   {0x4F, "950"},  {0x50, "874"},  {0x57, "1252"},  {0x58, "1252"},
        {0x59, "1252"},  {0x5E, "437"},  {0x5F, "437"},  {0x60, "850"},   {0x61, "1252"},
        {0x64, "852"},   {0x65, "866"},  {0x66, "865"},  {0x67, "861"},   {0x6A, "737"},
        {0x6B, "857"},   {0x78, "950"},  {0x79, "949"},  {0x7A, "936"},   {0x7B, "932"},
        {0x7C, "874"},   {0x7D, "1255"}, {0x7E, "1256"}, {0x96, "10007"}, {0x97, "10029"},
        {0x98, "10006"}, {0xC8, "1250"}, {0xC9, "1251"}, {0xCA, "1254"},  {0xCB, "1253"},
        {0xCC, "1257"},
    };
    for (const auto& driver : drivers)
        if (driver.Byte == language) return driver.CodePage;
    return "";
}
