// Failures of the system calls that no real file system gives on demand (a read or a seek
// that fails, a lock that cannot be had, a flush to the disk that fails), put in place through
// the platform's table of system calls.
#include "dbf/dbf.h"
#include "door_harness.h"
#include "loop/loop.h"
#include "pc/pc.h"
#include "pc/pc_syscalls.h"
#include "screen/screen.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
template <typename R, typename... A> void Replace(const char* name, R (*call)(A...)) {
    ASSERT_TRUE(PcSetSystemCall(name, reinterpret_cast<PcSystemCall>(call)));
}

template <typename R, typename... A> R (*Current(const char* name))(A...) {
    return reinterpret_cast<R (*)(A...)>(PcGetSystemCall(name));
}

int FailWith = 0;
template <typename R, typename... A> R Failing(A...) {
    errno = FailWith;
    return -1;
}

class SystemCalls : public testing::Test {
  protected:
    void TearDown() override { PcResetSystemCalls(); }
    ScratchDir dir;
};

TEST_F(SystemCalls, AReplacedCallIsInPlaceUntilTheSettingsAreForgotten) {
    PcSystemCall own = PcGetSystemCall("read");
    ASSERT_NE(own, nullptr);
    Replace("read", &Failing<ssize_t, int, void*, std::size_t>);
    EXPECT_NE(PcGetSystemCall("read"), own);
    PcForgetSettings();
    EXPECT_EQ(PcGetSystemCall("read"), own);
    EXPECT_FALSE(PcSetSystemCall("no such call", own));
    EXPECT_EQ(PcGetSystemCall("no such call"), nullptr);
}

// A read or a seek that fails while the door reads a file ends it with the run-time error of
// the failure's DOS code.
void ReadTextLine(const ScratchDir& dir, void (*arm)()) {
    PcTextFile file;
    if (PcTextOpenRead(file, dir.File("NOTES.TXT"), PcReadOnlyShared) != DosOk) std::_Exit(1);
    arm();
    PcTextReadLine(file);
}

void OpenTable(const ScratchDir& dir, void (*arm)()) {
    DbfInit();
    DbfTable.BaseName = dir.File("shop");
    arm();
    DbfOpen();
}

TEST_F(SystemCalls, AFailedReadOrSeekIsARuntimeErrorWithItsDosCode) {
    dir.Write("NOTES.TXT", "a line\r\n");
    std::ifstream table(VENDRIX_SOURCE_DIR "/tests/fixtures/shapelib_dbase3.dbf", std::ios::binary);
    std::stringstream bytes;
    bytes << table.rdbuf();
    dir.Write("SHOP.DBF", bytes.str());
    static void (*armRead)() = [] { Replace("read", &Failing<ssize_t, int, void*, std::size_t>); };
    // The table is read at positions, without a seek of its own.
    static void (*armTableRead)() = [] {
        Replace("pread", &Failing<ssize_t, int, void*, std::size_t, off_t>);
    };
    const struct {
        const char* What;
        void (*Run)(const ScratchDir&, void (*)());
        void (*Arm)();
        int Errno;
        int Code;
    } cases[] = {
        {"text line, read EIO", ReadTextLine, armRead, EIO, DosHardwareFailure},
        {"text line, read EBADF", ReadTextLine, armRead, EBADF, DosInvalidHandle},
        {"table, read EIO", OpenTable, armTableRead, EIO, DosHardwareFailure},
        {"table, read EINVAL", OpenTable, armTableRead, EINVAL, DosInvalidFunction},
        {"table, read EBADF", OpenTable, armTableRead, EBADF, DosInvalidHandle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        FailWith = c.Errno;
        std::string console;
        EXPECT_EXIT(
            {
                PcConsoleCapture(&console);
                c.Run(dir, c.Arm);
                PcConsoleCapture(nullptr);
                std::_Exit(0);
            },
            testing::ExitedWithCode(c.Code), "");
    }
}

// The locked append of an entry (the order file, the log, the error file) whose lock, seek,
// write, truncation or flush to the disk fails.
struct AppendFaults {
    int Lock = 0, Seek = 0, Write = 0, Truncate = 0, Sync = 0;
    bool HalfWritten = false; // the write takes half the entry before it fails
};
AppendFaults Faults;
struct {
    int (*Fcntl)(int, int, struct flock*);
    off_t (*Lseek)(int, off_t, int);
    ssize_t (*Write)(int, const void*, std::size_t);
    int (*Ftruncate)(int, off_t);
    int (*Fsync)(int);
} Own;
bool WroteHalf = false;

int Fail(int err) {
    errno = err;
    return -1;
}

int LockFaulty(int fd, int command, struct flock* lock) {
    if (Faults.Lock && lock->l_type != F_UNLCK) return Fail(Faults.Lock);
    return Own.Fcntl(fd, command, lock);
}
off_t SeekFaulty(int fd, off_t offset, int whence) {
    return Faults.Seek ? Fail(Faults.Seek) : Own.Lseek(fd, offset, whence);
}
ssize_t WriteFaulty(int fd, const void* data, std::size_t size) {
    if (Faults.HalfWritten && !WroteHalf) {
        WroteHalf = true;
        return Own.Write(fd, data, size / 2);
    }
    return Faults.Write ? Fail(Faults.Write) : Own.Write(fd, data, size);
}
int TruncateFaulty(int fd, off_t length) {
    return Faults.Truncate ? Fail(Faults.Truncate) : Own.Ftruncate(fd, length);
}
int SyncFaulty(int fd) {
    return Faults.Sync ? Fail(Faults.Sync) : Own.Fsync(fd);
}

// No lock of the whole file is left behind: another open of it could take one.
bool Unlocked(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    bool free = fd >= 0 && fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_UNLCK;
    if (fd >= 0) close(fd);
    return free;
}

TEST_F(SystemCalls, ALockedAppendThatFailsGivesItsCodeAndLeavesTheFileAsItWas) {
    const std::string before = "an earlier entry\r\n";
    const std::string entry = "the caller's block\r\n---------- END ----------\r\n";
    const std::string half = entry.substr(0, entry.size() / 2);
    const struct {
        const char* What;
        AppendFaults Faults;
        int Code;
        std::string After;
    } cases[] = {
        {"none", {}, DosOk, before + entry},
        {"lock held by another", {.Lock = EAGAIN}, DosLockViolation, before},
        {"no locks here", {.Lock = ENOLCK}, DosInvalidFunction, before},
        {"seek to the end", {.Seek = EIO}, DosHardwareFailure, before},
        {"disk full", {.Write = ENOSPC}, DosDiskWriteError, before},
        {"disk full halfway", {.Write = ENOSPC, .HalfWritten = true}, DosDiskWriteError, before},
        // The half that cannot be cut off stays; the caller still hears of the full disk.
        {"disk full halfway, cut fails",
         {.Write = ENOSPC, .Truncate = EIO, .HalfWritten = true},
         DosDiskWriteError,
         before + half},
        {"flush to the disk", {.Sync = EIO}, DosHardwareFailure, before},
        {"flush and cut fail", {.Truncate = EIO, .Sync = EIO}, DosHardwareFailure, before + entry},
    };
    Own = {Current<int, int, int, struct flock*>("fcntl"), Current<off_t, int, off_t, int>("lseek"),
           Current<ssize_t, int, const void*, std::size_t>("write"),
           Current<int, int, off_t>("ftruncate"), Current<int, int>("fsync")};
    Replace("fcntl", &LockFaulty);
    Replace("lseek", &SeekFaulty);
    Replace("write", &WriteFaulty);
    Replace("ftruncate", &TruncateFaulty);
    Replace("fsync", &SyncFaulty);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        dir.Write("SHOP.ord", before);
        int handle = -1;
        ASSERT_EQ(PcFileOpenOrCreate(dir.File("SHOP.ord"), handle), DosOk);
        Faults = c.Faults;
        WroteHalf = false;
        EXPECT_EQ(PcFileAppendLocked(handle, entry.data(), entry.size(), 0), c.Code);
        Faults = {};
        EXPECT_TRUE(Unlocked(dir.File("SHOP.ord")));
        // The next entry follows what the file holds.
        EXPECT_EQ(PcFileAppendLocked(handle, "next\r\n", 6, 0), DosOk);
        EXPECT_EQ(PcFileClose(handle), DosOk);
        EXPECT_EQ(Escaped(dir.Read("SHOP.ord")), Escaped(c.After + "next\r\n"));
    }
}
// A hang-up that comes after the idle wait's last look at the signals, just before it sleeps,
// still wakes the sleep: the signal is held back until the sleep lets it in.
int SleepsCutBySignal = 0;
int HangUpThenSleep(pollfd*, nfds_t, const timespec* timeout, const sigset_t* mask) {
    raise(SIGHUP);
    // Nothing but the signal can end this sleep before its time.
    int n = ppoll(nullptr, 0, timeout, mask);
    if (n < 0 && errno == EINTR) ++SleepsCutBySignal;
    return n;
}

TEST_F(SystemCalls, AHangUpJustBeforeTheIdleSleepWakesIt) {
    EXPECT_EXIT(
        {
            PcInit(0, nullptr);
            Replace("ppoll", &HangUpThenSleep);
            PcIdleUntil(PcTicks() + 18 * 60);
            std::_Exit(SleepsCutBySignal == 1 && PcSignalReceived() == SIGHUP ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The table holds these calls and no other, each by its name in a slot of its own: replacing
// one changes what that name gives and nothing else.
void MarkedCall() {}

TEST(SystemCallTable, HoldsExactlyTheseCallsEachInASlotOfItsOwn) {
    const std::vector<std::string> names = {
        "open",         "close",     "read",      "write",         "lseek",        "fcntl",
        "fcntl_flags",  "ftruncate", "fsync",     "poll",          "stat",         "fstat",
        "getdents64",   "mkdir",     "chdir",     "unlink",        "rename",       "readlink",
        "isatty",       "tcgetattr", "tcsetattr", "clock_gettime", "nanosleep",    "socket",
        "bind",         "listen",    "accept",    "connect",       "umask",        "ioctl",
        "ioctl_window", "recv",      "send",      "pread",         "ppoll",        "sigprocmask",
        "lstat",        "rmdir",     "mkdtemp",   "realpath",      "fork",         "execvpe",
        "waitpid",      "kill",      "pipe2",     "dup2",          "prctl",        "getpid",
        "getppid",      "exit",      "_exit",     "sigaction",     "sigpending",   "raise",
        "getenv",       "environ",   "geteuid",   "getegid",       "getgroups",    "getpwuid_r",
        "getgrgid_r",   "fchown",    "fchmod",    "getaddrinfo",   "freeaddrinfo", "getsockopt",
        "setsockopt",   "shutdown",  "fopen",     "fflush",        "localtime_r",  "mktime",
    };
    EXPECT_EQ(sizeof(PcSystemCalls) / sizeof(PcSystemCall), names.size());
    for (const std::string& name : names)
        EXPECT_NE(PcGetSystemCall(name.c_str()), nullptr) << name;
    for (const std::string& name : names) {
        ASSERT_TRUE(PcSetSystemCall(name.c_str(), &MarkedCall)) << name;
        for (const std::string& other : names)
            EXPECT_EQ(PcGetSystemCall(other.c_str()) == &MarkedCall, other == name)
                << "replacing " << name << " changed " << other;
        PcResetSystemCalls();
    }
    for (const char* other : {"", "Open", "open ", "execvp", "system", "popen"})
        EXPECT_EQ(PcGetSystemCall(other), nullptr) << other;
}
} // namespace
