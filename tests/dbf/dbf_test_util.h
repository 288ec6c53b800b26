// Table images built byte by byte, for the cases no writer makes: damaged headers, odd
// widths, tables beyond the record's limits.
#pragma once

#include "dbf/dbf.h"
#include "door_harness.h"

#include <cstdint>
#include <string>
#include <vector>

struct FieldSpec {
    std::string Name; // up to 11 bytes, NUL-padded
    int Width;
};

// A header of 32 bytes, the descriptors, the terminator and the records. headerLength -1
// means "where the records really start"; recordLength -1 the sum of the widths plus one.
inline std::string TableImage(const std::vector<FieldSpec>& fields,
                              const std::vector<std::string>& records, std::int64_t count = -1,
                              int headerLength = -1, int recordLength = -1) {
    std::string image(32, '\0');
    image[0] = 0x03;
    int sum = 1;
    for (const FieldSpec& f : fields) {
        std::string d(32, '\0');
        d.replace(0, f.Name.size(), f.Name);
        d[11] = 'C';
        d[16] = static_cast<char>(f.Width);
        image += d;
        sum += f.Width;
    }
    image += '\x0D';
    if (headerLength < 0) headerLength = static_cast<int>(image.size());
    if (recordLength < 0) recordLength = sum;
    if (count < 0) count = static_cast<std::int64_t>(records.size());
    for (int i = 0; i < 4; ++i)
        image[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
    image[8] = static_cast<char>(headerLength & 0xFF);
    image[9] = static_cast<char>(headerLength >> 8);
    image[10] = static_cast<char>(recordLength & 0xFF);
    image[11] = static_cast<char>(recordLength >> 8);
    image.resize(std::max<std::size_t>(image.size(), static_cast<std::size_t>(headerLength)), ' ');
    for (const std::string& r : records)
        image += r;
    return image;
}

// Writes the image as NAME.DBF in the scratch directory and opens it.
inline void OpenImage(const ScratchDir& dir, const std::string& image,
                      const std::string& name = "TABLE") {
    dir.Write(name + ".DBF", image);
    DbfTable.BaseName = dir.File(name);
    DbfOpen();
}

inline std::string Texts() {
    std::string all;
    for (int i = 1; i <= DbfTable.FieldCount; ++i)
        all += "[" + DbfTable.FieldText[i] + "]";
    return all;
}
