// One table image through the dBASE reader: open it, read its records, and check every byte
// the reader gives against the image itself. Shared by the libFuzzer target and the corpus
// replay of the normal test run. An image that the reader must refuse with run-time error 100
// (no descriptor terminator) is caught through the platform's exit trap. The inspection of the
// same bytes must foretell which of the two happens.
#pragma once

#include "../exit_trap.h"
#include "dbf/dbf.h"
#include "pc/pc.h"
#include "screen/screen.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Records read at most per image: a header may claim two thousand million of them.
constexpr std::int32_t DbfFuzzRecordCap = 200;

// True when the image has a descriptor terminator, so that opening it does not end the
// program with run-time error 100.
inline bool FuzzDbfHasTerminator(const std::uint8_t* data, std::size_t size) {
    for (std::size_t p = 32; p < size; p += 32)
        if (data[p] == 0x0D) return true;
    return false;
}

namespace dbf_fuzz_detail {

inline std::uint32_t Little(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

inline std::string Fault(const std::string& what, std::int64_t a, std::int64_t b) {
    return what + ": " + std::to_string(a) + " != " + std::to_string(b);
}

// Reads record n and checks the buffer and the texts against the image.
inline std::string CheckRecord(const std::uint8_t* data, std::size_t size, std::int32_t n) {
    static std::uint8_t before[sizeof DbfTable.RecordBuffer];
    std::memcpy(before, DbfTable.RecordBuffer, sizeof before);
    DbfReadRecord(n);

    std::uint32_t position = static_cast<std::uint32_t>(DbfTable.HeaderLength) +
                             (static_cast<std::uint32_t>(n) - 1u) * DbfTable.RecordLength;
    std::size_t held = std::min<std::size_t>(DbfTable.RecordLength, 4096);
    // what the buffer must hold: the file's bytes of the record where the file has them,
    // the previous contents everywhere else
    static std::uint8_t want[sizeof DbfTable.RecordBuffer];
    std::memcpy(want, before, sizeof want);
    if (position < size) {
        std::size_t inFile = std::min<std::size_t>(held, size - position);
        std::memcpy(want + 1, data + position, inFile);
    }
    if (std::memcmp(want + 1, DbfTable.RecordBuffer + 1, 4096) != 0)
        return "record " + std::to_string(n) + " buffer differs from the file";
    for (int i = 1; i <= DbfTable.FieldCount; ++i) {
        std::size_t first = DbfTable.FieldOffset[i];
        std::string want;
        if (first <= held)
            want.assign(reinterpret_cast<const char*>(DbfTable.RecordBuffer + first),
                        std::min<std::size_t>(DbfTable.FieldLength[i], held - first + 1));
        if (want == std::string(1, '\0')) want = " ";
        if (DbfTable.FieldText[i] != want)
            return "record " + std::to_string(n) + " field " + std::to_string(i) + " text differs";
    }
    return "";
}

} // namespace dbf_fuzz_detail

// Writes the image to dir/FUZZ.DBF and runs it through DbfOpen, DbfReadRecord and DbfClose.
// Returns "" when every check holds, else the first fault.
inline std::string FuzzDbfTable(const std::string& dir, const std::uint8_t* data,
                                std::size_t size) {
    using namespace dbf_fuzz_detail;
    int handle = -1;
    if (PcFileCreate(dir + "/FUZZ.DBF", handle) != DosOk) return "cannot create the table";
    if (size > 0 && PcFileWrite(handle, data, size) != DosOk) return "cannot write the table";
    PcFileClose(handle);
    bool terminated = FuzzDbfHasTerminator(data, size);

    // The inspection foretells the reader: a table it passes opens, and one whose whole image it
    // saw ends the reader exactly when it says so.
    std::size_t seen = std::min(size, DbfInspectBytes);
    DbfInspection inspection = DbfInspectImage(data, seen, static_cast<std::int64_t>(size));
    if (inspection.Sound && !terminated)
        return "the inspection passed a table without a terminator";
    if (seen == size && inspection.EndsReader == terminated)
        return "the inspection and the reader disagree on the terminator";
    if (inspection.Sound != inspection.Fault.empty()) return "a fault without a verdict";

    DbfInit();
    DbfTable.BaseName = dir + "/fuzz"; // opened without regard to letter case
    std::string console;
    PcConsoleCapture(&console);
    int exitCode = 0;
    bool ended = FuzzRunUntilExit(DbfOpen, exitCode);
    PcConsoleCapture(nullptr);
    if (ended) {
        DbfInit(); // closes the file that the ended open left behind
        if (terminated) return "a table with a terminator ended the program";
        if (exitCode != 100) return Fault("exit code", exitCode, 100);
        if (console != "Runtime error 100\r\n") return "no run-time error message";
        return "";
    }
    if (!terminated) return "a table without a terminator opened";
    if (!DbfTable.IsOpen) return "the table did not open";

    // The header and the descriptors exactly as stored, the first 128 of them.
    // The count as stored, held to the records that the file's size leaves room for.
    std::int64_t stored = static_cast<std::int32_t>(Little(data + 4, 4));
    std::int64_t room = static_cast<std::int64_t>(size) - Little(data + 8, 2);
    std::int64_t fit = Little(data + 10, 2) == 0 || room < 0 ? 0 : room / Little(data + 10, 2);
    std::int64_t held = std::min(stored, fit);
    if (DbfTable.RecordCount != held) return Fault("RecordCount", DbfTable.RecordCount, held);
    if (inspection.Sound && inspection.HeldRecords != std::max<std::int64_t>(held, 0))
        return Fault("inspected records", inspection.HeldRecords, held);
    if (inspection.Sound && inspection.FieldCount != DbfTable.FieldCount &&
        DbfTable.FieldCount < 128)
        return Fault("inspected fields", inspection.FieldCount, DbfTable.FieldCount);
    if (DbfTable.HeaderLength != Little(data + 8, 2))
        return Fault("HeaderLength", DbfTable.HeaderLength, Little(data + 8, 2));
    if (DbfTable.RecordLength != Little(data + 10, 2))
        return Fault("RecordLength", DbfTable.RecordLength, Little(data + 10, 2));
    std::size_t descriptors = 0;
    while (data[32 + 32 * descriptors] != 0x0D)
        ++descriptors;
    if (DbfTable.FieldCount != std::min<std::size_t>(descriptors, 128))
        return Fault("FieldCount", DbfTable.FieldCount, static_cast<std::int64_t>(descriptors));
    std::uint32_t offset = 2;
    for (int i = 1; i <= DbfTable.FieldCount; ++i) {
        const std::uint8_t* d = data + 32 * i;
        if (DbfTable.FieldName[i] != std::string(reinterpret_cast<const char*>(d), 11))
            return "field " + std::to_string(i) + " name differs";
        if (DbfTable.FieldLength[i] != d[16])
            return Fault("FieldLength " + std::to_string(i), DbfTable.FieldLength[i], d[16]);
        if (DbfTable.FieldOffset[i] != offset)
            return Fault("FieldOffset " + std::to_string(i), DbfTable.FieldOffset[i], offset);
        offset += d[16];
    }

    // Every record up to the cap, then numbers outside 1 to RecordCount and a step back.
    std::int32_t last = std::min(DbfTable.RecordCount, DbfFuzzRecordCap);
    for (std::int32_t n = 1; n <= last; ++n)
        if (std::string f = CheckRecord(data, size, n); !f.empty()) return f;
    const std::int32_t odd[] = {0, -1, INT32_MIN, INT32_MAX, 2, 1};
    for (std::int32_t n : odd)
        if (std::string f = CheckRecord(data, size, n); !f.empty()) return f;

    DbfClose();
    if (DbfTable.IsOpen) return "still open after DbfClose";
    DbfClose();
    DbfReadRecord(1); // a closed table reads as empty texts
    for (int i = 1; i <= DbfTable.FieldCount; ++i)
        if (!DbfTable.FieldText[i].empty()) return "a closed table gave a text";
    return "";
}
