// File tests: is a file there, could a file be made here.
#include "pc/pc.h"
#include "startup/startup.h"

bool FileExists(const std::string& name) {
    int handle = -1;
    if (PcFileOpen(name.substr(0, 79), PcReadWrite, handle) != DosOk) return false;
    PcFileClose(handle);
    return true;
}

bool FileReadable(const std::string& name) {
    if (FileExists(name)) return true;
    int handle = -1;
    if (PcFileOpen(name.substr(0, 79), PcReadOnlyShared, handle) != DosOk) return false;
    PcFileClose(handle);
    return true;
}

bool PathWritable(const std::string& name) {
    std::string cut = name.substr(0, 79);
    if (FileExists(cut)) return true;
    int handle = -1;
    if (PcFileCreate(cut, handle) != DosOk) return false;
    bool closed = PcFileClose(handle) == DosOk;
    bool deleted = PcFileDelete(cut) == DosOk;
    return closed && deleted;
}
