// The category list built the slow way, as a yardstick: for every record the whole list file
// is read through again, and the file is reopened for each category that is added.
#pragma once

#include "catalog/catalog_internal.h"
#include "dbf/dbf.h"
#include "pc/pc.h"

#include <string>

inline void RereadStart() {
    PcTextFile file;
    if (PcTextCreate(file, CategoryFileName) != DosOk) PcRuntimeError(DosAccessDenied);
    PcTextWriteLine(file, CategoryTitle);
    PcTextWriteLine(file, " ");
    PcTextClose(file);
}

// One record's category: read the file to its end, append the category when no line holds it.
inline void RereadStep(const std::string& category) {
    PcTextFile file;
    if (PcTextOpenRead(file, CategoryFileName, PcReadWrite, PcLinesOfOwnFiles) != DosOk)
        PcRuntimeError(DosFileNotFound);
    bool listed = false;
    while (!PcTextEof(file))
        if (UpperText(PcTextReadLine(file, 255)).find(category) != std::string::npos) listed = true;
    PcTextClose(file);
    if (listed) return;
    if (PcTextOpenAppend(file, CategoryFileName) != DosOk) PcRuntimeError(DosFileNotFound);
    PcTextWriteLine(file, category);
    PcTextClose(file);
}
