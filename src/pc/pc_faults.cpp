// Fault injection for tests of full disks, I/O errors and files that others hold: each
// VENDRIX_FAULT_<CALL>=name:errno setting puts a wrapper in front of one system call of the
// table, which fails with that errno for every file whose name ends in name (letter case
// aside) and hands every other call on. The errno is a number or one of the names below.
// VENDRIX_FAULT_EXEC=name:errno does the same to the start of a program whose name so ends,
// and VENDRIX_FAULT_FORK=:errno to the start of every program, before it is named.
#include "pc/pc.h"
#include "pc/pc_syscalls.h"

#include <cerrno>
#include <cstdlib>
#include <strings.h>

namespace {
struct Fault {
    std::string Suffix;
    int Errno = 0; // 0: no fault
};

Fault OpenReadFault, ReadFault, WriteFault, SeekFault, LockFault, TruncateFault, SyncFault,
    ForkFault, ExecFault;
PcSystemCalls Next; // what the wrappers hand on to

int ErrnoOf(const std::string& text) {
    const struct {
        const char* Name;
        int Errno;
    } names[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EACCES", EACCES}, {"EAGAIN", EAGAIN},
                 {"ENOLCK", ENOLCK}, {"EBADF", EBADF},   {"EROFS", EROFS},   {"EDQUOT", EDQUOT},
                 {"EFBIG", EFBIG},   {"EINVAL", EINVAL}, {"ESPIPE", ESPIPE}, {"ENOEXEC", ENOEXEC},
                 {"ENOENT", ENOENT}, {"ENOMEM", ENOMEM}};
    for (const auto& n : names)
        if (text == n.Name) return n.Errno;
    return std::atoi(text.c_str());
}

bool Load(const char* setting, Fault& fault) {
    fault = Fault();
    std::string text = PcSetting(setting);
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    fault.Suffix = text.substr(0, colon);
    fault.Errno = ErrnoOf(text.substr(colon + 1));
    return fault.Errno != 0;
}

bool NameMatches(const std::string& path, const Fault& fault) {
    return path.size() >= fault.Suffix.size() &&
           strcasecmp(path.c_str() + path.size() - fault.Suffix.size(), fault.Suffix.c_str()) == 0;
}

// Only the platform's open files have names: the console and the lines never fail here.
bool HandleMatches(int fd, const Fault& fault) {
    const std::string& path = PcHandlePath(fd);
    return !path.empty() && NameMatches(path, fault);
}

int Fail(const Fault& fault) {
    errno = fault.Errno;
    return -1;
}

// As when another program holds the file and sharing forbids reading it: opens for writing
// still succeed, and so do the reads of directories that resolve names.
int OpenFailing(const char* path, int flags, mode_t mode) {
    if ((flags & O_ACCMODE) == O_RDONLY && (flags & O_DIRECTORY) == 0 &&
        NameMatches(path, OpenReadFault))
        return Fail(OpenReadFault);
    return Next.Open(path, flags, mode);
}

ssize_t ReadFailing(int fd, void* buffer, std::size_t size) {
    if (HandleMatches(fd, ReadFault)) return Fail(ReadFault);
    return Next.Read(fd, buffer, size);
}

ssize_t PreadFailing(int fd, void* buffer, std::size_t size, off_t offset) {
    if (HandleMatches(fd, ReadFault)) return Fail(ReadFault);
    return Next.Pread(fd, buffer, size, offset);
}

ssize_t WriteFailing(int fd, const void* data, std::size_t size) {
    if (HandleMatches(fd, WriteFault)) return Fail(WriteFault);
    return Next.Write(fd, data, size);
}

off_t SeekFailing(int fd, off_t offset, int whence) {
    if (HandleMatches(fd, SeekFault)) return Fail(SeekFault);
    return Next.Lseek(fd, offset, whence);
}

// Taking a lock fails; letting one go does not.
int LockFailing(int fd, int command, struct flock* lock) {
    if (lock->l_type != F_UNLCK && HandleMatches(fd, LockFault)) return Fail(LockFault);
    return Next.Fcntl(fd, command, lock);
}

int TruncateFailing(int fd, off_t length) {
    if (HandleMatches(fd, TruncateFault)) return Fail(TruncateFault);
    return Next.Ftruncate(fd, length);
}

int SyncFailing(int fd) {
    if (HandleMatches(fd, SyncFault)) return Fail(SyncFault);
    return Next.Fsync(fd);
}

pid_t ForkFailing() {
    return Fail(ForkFault);
}

int ExecFailing(const char* file, char* const argv[], char* const envp[]) {
    if (NameMatches(file, ExecFault)) return Fail(ExecFault);
    return Next.Execvpe(file, argv, envp);
}
} // namespace

void PcInstallFaultSettings() {
    Next = PcPlatform.Sys;
    PcSystemCalls& sys = PcPlatform.Sys;
    if (Load("VENDRIX_FAULT_OPEN_READ", OpenReadFault)) sys.Open = OpenFailing;
    if (Load("VENDRIX_FAULT_READ", ReadFault)) {
        sys.Read = ReadFailing;
        sys.Pread = PreadFailing;
    }
    if (Load("VENDRIX_FAULT_WRITE", WriteFault)) sys.Write = WriteFailing;
    if (Load("VENDRIX_FAULT_SEEK", SeekFault)) sys.Lseek = SeekFailing;
    if (Load("VENDRIX_FAULT_LOCK", LockFault)) sys.Fcntl = LockFailing;
    if (Load("VENDRIX_FAULT_TRUNCATE", TruncateFault)) sys.Ftruncate = TruncateFailing;
    if (Load("VENDRIX_FAULT_SYNC", SyncFault)) sys.Fsync = SyncFailing;
    if (Load("VENDRIX_FAULT_FORK", ForkFault)) sys.Fork = ForkFailing;
    if (Load("VENDRIX_FAULT_EXEC", ExecFault)) sys.Execvpe = ExecFailing;
}

void PcResetSystemCalls() {
    PcRestoreSystemCalls();
    PcInstallFaultSettings();
}
