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
    PcCStrings argv, envp;
    PcProgramArguments(argv, program, args);
    PcChildEnvironment(envp, {}, {});
    PcPlatform.Sys.Fflush(nullptr);
    PcPlatform.Sys.Execvpe(program.c_str(), argv.Pointers.data(), envp.Pointers.data());
    return std::strerror(errno);
}

void PcCStringsFill(PcCStrings& strings, std::vector<std::string> texts) {
    strings.Texts = std::move(texts);
    strings.Pointers.clear();
    for (std::string& text : strings.Texts)
        strings.Pointers.push_back(text.data());
    strings.Pointers.push_back(nullptr);
}

void PcProgramArguments(PcCStrings& argv, const std::string& program,
                        const std::vector<std::string>& args) {
    std::vector<std::string> texts;
    texts.reserve(args.size() + 1);
    texts.push_back(program);
    texts.insert(texts.end(), args.begin(), args.end());
    PcCStringsFill(argv, std::move(texts));
}

namespace {
std::string NameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}
} // namespace

void PcChildEnvironment(PcCStrings& envp, const std::vector<std::string>& set,
                        const std::vector<std::string>& unset) {
    std::vector<std::string> texts;
    for (char** entry = PcPlatform.Sys.Environ(); entry != nullptr && *entry != nullptr; ++entry) {
        std::string text = *entry;
        bool dropped = false;
        for (const std::string& name : unset)
            if (NameOf(text) == name) dropped = true;
        if (!dropped) texts.push_back(std::move(text));
    }
    for (const std::string& entry : set) {
        if (entry.find('=') == std::string::npos) continue;
        std::string name = NameOf(entry);
        bool placed = false;
        for (std::string& text : texts)
            if (!placed && NameOf(text) == name) {
                text = entry;
                placed = true;
            }
        if (!placed) texts.push_back(entry);
    }
    PcCStringsFill(envp, std::move(texts));
}
