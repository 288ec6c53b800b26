// What several door processes on one machine share: the locked append of files they all write
// to, the working directory of a node and the lock that keeps it to one door at a time.
#include "pc/pc.h"
#include "pc/pc_internal.h"
#include "pc/pc_syscalls.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {
constexpr double DoorTicksPerSecond = 18.2;

bool HeldByAnother(int err) {
    return err == EACCES || err == EAGAIN;
}

// Takes the lock of the whole file (a write lock, or a shared one), trying again while another
// program holds it, for at most waitSeconds of the tick clock. What the door has written so
// far reaches the screens first, so that a long wait shows where the door stands.
int LockWholeFile(int handle, short type, int waitSeconds) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    const std::uint32_t start = PcTicks();
    bool flushed = false;
    for (;;) {
        if (PcRetryEintr([&] { return PcPlatform.Sys.Fcntl(handle, F_SETLK, &lock); }) == 0)
            return DosOk;
        if (!HeldByAnother(errno)) return PcDosErrorFromErrno(errno);
        if (PcSignalReceived() ||
            static_cast<double>(PcTicks() - start) >= waitSeconds * DoorTicksPerSecond)
            return DosLockViolation;
        if (!flushed) {
            PcHandOnOutput();
            flushed = true;
        }
        // One tick of the clock, at most 50 ms; a signal cuts it short.
        double ms = 1000.0 / PcTicksPerSecond();
        if (ms > 50) ms = 50;
        if (ms < 1) ms = 1;
        timespec pause = {0, static_cast<long>(ms * 1e6)};
        PcPlatform.Sys.Nanosleep(&pause, nullptr);
    }
}

void UnlockWholeFile(int handle) {
    struct flock lock = {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    PcPlatform.Sys.Fcntl(handle, F_SETLK, &lock);
}

int HeldLockFile = -1; // open for the rest of the process
} // namespace

int PcFileAppendLocked(int handle, const void* data, std::size_t size, int waitSeconds) {
    if (handle < 0) return DosInvalidHandle;
    int result = LockWholeFile(handle, F_WRLCK, waitSeconds);
    if (result != DosOk) return result;
    off_t end = PcPlatform.Sys.Lseek(handle, 0, SEEK_END);
    if (end < 0) result = PcDosErrorFromErrno(errno);
    if (result == DosOk) result = PcFileWrite(handle, data, size);
    // On the disk before the caller is told that it is there.
    if (result == DosOk && PcRetryEintr([&] { return PcPlatform.Sys.Fsync(handle); }) != 0)
        result = PcDosErrorFromErrno(errno);
    // A write cut short (disk full) must not leave half an entry for the next one to follow.
    if (result != DosOk && end >= 0) {
        int cut = PcPlatform.Sys.Ftruncate(handle, end);
        (void)cut;
        PcPlatform.Sys.Lseek(handle, end, SEEK_SET);
    }
    UnlockWholeFile(handle);
    return result;
}

int PcFileLockWhole(int handle, bool shared, int waitSeconds) {
    if (handle < 0) return DosInvalidHandle;
    return LockWholeFile(handle, shared ? F_RDLCK : F_WRLCK, waitSeconds);
}

void PcFileUnlockWhole(int handle) {
    if (handle >= 0) UnlockWholeFile(handle);
}

int PcFileTruncate(int handle, std::int64_t size) {
    if (handle < 0) return DosInvalidHandle;
    if (PcRetryEintr([&] { return PcPlatform.Sys.Ftruncate(handle, static_cast<off_t>(size)); }) !=
        0)
        return PcDosErrorFromErrno(errno);
    return PcFileSync(handle);
}

int PcFileSync(int handle) {
    if (handle < 0) return DosInvalidHandle;
    if (PcRetryEintr([&] { return PcPlatform.Sys.Fsync(handle); }) != 0)
        return PcDosErrorFromErrno(errno);
    return DosOk;
}

int PcFileChangedMsAgo(int handle, std::int64_t& msAgo) {
    struct stat st;
    timespec now = {};
    if (PcPlatform.Sys.Fstat(handle, &st) != 0 ||
        PcPlatform.Sys.ClockGettime(CLOCK_REALTIME, &now) != 0)
        return PcDosErrorFromErrno(errno);
    msAgo = (static_cast<std::int64_t>(now.tv_sec) - st.st_mtim.tv_sec) * 1000 +
            (static_cast<std::int64_t>(now.tv_nsec) - st.st_mtim.tv_nsec) / 1000000;
    return DosOk;
}

void PcSleepMs(int ms) {
    if (ms <= 0) return;
    timespec pause = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    PcPlatform.Sys.Nanosleep(&pause, nullptr);
}

bool PcSameFile(int first, int second) {
    struct stat a, b;
    return PcPlatform.Sys.Fstat(first, &a) == 0 && PcPlatform.Sys.Fstat(second, &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int PcEnterDirectory(const std::string& path, std::string& reason) {
    reason.clear();
    if (path.empty()) {
        reason = std::strerror(ENOENT);
        return DosPathNotFound;
    }
    // Each missing directory of the path in turn, as mkdir -p does.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        struct stat st;
        if (PcPlatform.Sys.Stat(part.c_str(), &st) != 0 &&
            PcPlatform.Sys.Mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            reason = part + ": " + std::strerror(errno);
            return PcDosErrorFromErrno(errno);
        }
        if (slash == std::string::npos) break;
    }
    if (PcPlatform.Sys.Chdir(path.c_str()) != 0) {
        reason = path + ": " + std::strerror(errno);
        return errno == ENOENT ? DosPathNotFound : PcDosErrorFromErrno(errno);
    }
    return DosOk;
}

void PcReleaseLockFile() {
    if (HeldLockFile < 0) return;
    PcFileClose(HeldLockFile);
    HeldLockFile = -1;
}

PcLockHold PcHoldLockFile(const std::string& dosName) {
    if (HeldLockFile >= 0) return PcLockHold::Held;
    int handle = -1;
    if (PcFileOpenOrCreate(dosName, handle) != DosOk) return PcLockHold::Unavailable;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // A lock of the open file itself; a kernel without them gives the process's own lock,
    // which holds as well while the program never opens the lock file again.
    int got = PcPlatform.Sys.Fcntl(handle, F_OFD_SETLK, &lock);
    if (got != 0 && errno == EINVAL) got = PcPlatform.Sys.Fcntl(handle, F_SETLK, &lock);
    if (got != 0) {
        int err = errno;
        PcFileClose(handle);
        return HeldByAnother(err) ? PcLockHold::Busy : PcLockHold::Unavailable;
    }
    HeldLockFile = handle;
    return PcLockHold::Held;
}
