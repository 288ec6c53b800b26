// dBASE table access: the one open table, read as text, and the case helpers.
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

void DbfOpen();
void DbfReadRecord(std::int32_t n);
void DbfClose();
void DbfInit();

std::string UpperText(const std::string& text);
std::string LowerText(const std::string& text);
std::string ProperText(const std::string& text);
