// A server that runs each connection as processes of its own (vendrix-admin web): the slots
// that count its calls at once, and the program a connection becomes.
#include "pc/pc.h"
#include "pc/pc_internal.h"
#include "pc/pc_syscalls.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int PcHoldCallSlot(const std::string& path, int slots) {
    // Not closed at exec: the programs that carry the call on hold the slot with it, so that
    // it stays taken until the last of them has ended.
    int handle = PcRetryEintr(
        [&] { return PcPlatform.Sys.Open(path.c_str(), O_RDWR | O_CREAT | O_NOCTTY, 0600); });
    if (handle < 0) return PcCallSlotsUnavailable;
    int err = 0;
    for (int slot = 0; slot < slots; ++slot) {
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = slot;
        lock.l_len = 1;
        // A lock of the open file itself, one byte a call: it conflicts with every other open
        // of the file, in this process or another, and goes when the last holder closes.
        if (PcPlatform.Sys.Fcntl(handle, F_OFD_SETLK, &lock) == 0) return slot;
        err = errno;
        if (err != EACCES && err != EAGAIN) break;
    }
    PcPlatform.Sys.Close(handle);
    return err == EACCES || err == EAGAIN ? PcCallSlotsBusy : PcCallSlotsUnavailable;
}

std::string PcReplaceProgram(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    std::string name = program;
    argv.push_back(name.data());
    for (std::string& arg : copy)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    execvp(program.c_str(), argv.data());
    return std::strerror(errno);
}
