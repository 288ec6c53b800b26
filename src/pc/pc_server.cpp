// The web server's own records: the caller's address beside each call slot, the lock that
// says a server still runs in its scratch directory, and the call run behind a paced input.
#include "pc/pc.h"
#include "pc/pc_internal.h"
#include "pc/pc_syscalls.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr std::size_t AddressRecordSize = 64;

int OpenForLocks(const std::string& path, int extraFlags = 0) {
    return PcRetryEintr([&] {
        return PcPlatform.Sys.Open(path.c_str(), O_RDWR | O_NOCTTY | O_NOFOLLOW | extraFlags, 0600);
    });
}

bool LockRange(int handle, int command, short type, off_t start, off_t length) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return PcRetryEintr([&] { return PcPlatform.Sys.Fcntl(handle, command, &lock); }) == 0;
}

// Whether another open of the slot file holds slot.
bool SlotHeld(int handle, int slot) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = slot;
    lock.l_len = 1;
    if (PcPlatform.Sys.Fcntl(handle, F_OFD_GETLK, &lock) != 0) return false;
    return lock.l_type != F_UNLCK;
}

std::string ReadRecord(int handle, int slot) {
    char record[AddressRecordSize] = {};
    ssize_t got = PcPlatform.Sys.Pread(handle, record, sizeof record,
                                       static_cast<off_t>(slot) * AddressRecordSize);
    if (got <= 0) return "";
    return std::string(record, strnlen(record, static_cast<std::size_t>(got)));
}

bool WriteRecord(int handle, int slot, const std::string& address) {
    char record[AddressRecordSize] = {};
    std::memcpy(record, address.data(), std::min(address.size(), AddressRecordSize - 1));
    if (PcPlatform.Sys.Lseek(handle, static_cast<off_t>(slot) * AddressRecordSize, SEEK_SET) < 0)
        return false;
    return PcRetryEintr([&] { return PcPlatform.Sys.Write(handle, record, sizeof record); }) ==
           static_cast<ssize_t>(sizeof record);
}

// The paced call's child, for the signals passed on to it.
volatile pid_t PacedChild = -1;

void PassOnSignal(int signal) {
    if (PacedChild > 0) PcPlatform.Sys.Kill(PacedChild, signal);
}

long long NowMs() {
    struct timespec now = {};
    PcPlatform.Sys.ClockGettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
} // namespace

int PcHoldAddressSlot(const std::string& path, int slots, const std::string& address,
                      int perAddress) {
    int records = OpenForLocks(path + ".addresses", O_CREAT);
    if (records < 0) return PcCallSlotsUnavailable;
    // One count at a time: the records file's first byte, held for microseconds.
    if (!LockRange(records, F_OFD_SETLKW, F_WRLCK, 0, 1)) {
        PcPlatform.Sys.Close(records);
        return PcCallSlotsUnavailable;
    }
    int slot = PcHoldCallSlot(path, slots);
    int probe = slot >= 0 ? OpenForLocks(path) : -1;
    if (slot >= 0 && probe < 0) slot = PcCallSlotsUnavailable; // the slot's hold stays open
    if (slot >= 0) {
        int same = 0;
        for (int other = 0; other < slots; ++other)
            if (other != slot && SlotHeld(probe, other) && ReadRecord(records, other) == address)
                ++same;
        PcPlatform.Sys.Close(probe);
        if (same >= perAddress)
            slot = PcAddressSlotsBusy;
        else if (!WriteRecord(records, slot, address))
            slot = PcCallSlotsUnavailable;
    }
    // Closing the records file drops the count's lock; a refused call's slot goes with its
    // process, which ends at once.
    PcPlatform.Sys.Close(records);
    return slot;
}

bool PcHoldServerLock(const std::string& path) {
    // Not closed at exec: every process of the server holds it, websocketd and its calls too.
    int handle = OpenForLocks(path, O_CREAT | O_EXCL);
    if (handle < 0) return false;
    if (LockRange(handle, F_OFD_SETLK, F_WRLCK, 0, 1)) return true;
    PcPlatform.Sys.Close(handle);
    return false;
}

int PcReclaimStaleServerDirectories(const std::string& parent, const std::string& prefix,
                                    const std::string& lockName) {
    std::vector<std::string> names;
    if (!PcDirectoryNames(parent, names)) return 0;
    int removed = 0;
    for (const std::string& name : names) {
        // mkdtemp's names only: prefix and six characters.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string inside = parent + "/" + name;
        struct stat st;
        // A real directory of this user, as PcMakeFreshDirectory makes it; anyone else's, or a
        // link to one, is left alone.
        if (PcPlatform.Sys.Lstat(inside.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != PcPlatform.Sys.Geteuid() || (st.st_mode & 077) != 0)
            continue;
        int handle = OpenForLocks(inside + "/" + lockName);
        if (handle < 0) continue; // no lock yet: a server that is still starting
        struct stat lockStat;
        bool stale = PcPlatform.Sys.Fstat(handle, &lockStat) == 0 && S_ISREG(lockStat.st_mode) &&
                     lockStat.st_uid == PcPlatform.Sys.Geteuid() &&
                     LockRange(handle, F_OFD_SETLK, F_WRLCK, 0, 1);
        PcPlatform.Sys.Close(handle);
        if (stale && PcRemoveDirectoryTree(inside)) ++removed;
    }
    return removed;
}

int PcRunPacedProgram(const std::string& program, const std::vector<std::string>& args,
                      const PcInputPace& pace, std::string& reason) {
    PcCStrings argv, envp;
    PcProgramArguments(argv, program, args);
    PcChildEnvironment(envp, {}, {});
    int toChild[2];
    if (PcPlatform.Sys.Pipe2(toChild, O_CLOEXEC) != 0) {
        reason = std::strerror(errno);
        return -1;
    }
    PcPlatform.Sys.Fflush(nullptr);
    pid_t parent = PcPlatform.Sys.Getpid();
    pid_t child = PcPlatform.Sys.Fork();
    if (child < 0) {
        reason = std::strerror(errno);
        PcPlatform.Sys.Close(toChild[0]);
        PcPlatform.Sys.Close(toChild[1]);
        return -1;
    }
    if (child == 0) {
        PcPlatform.Sys.Prctl(PR_SET_PDEATHSIG, SIGHUP);
        if (PcPlatform.Sys.Getppid() != parent) PcPlatform.Sys.UExit(129);
        PcPlatform.Sys.Dup2(toChild[0], 0); // dup2 clears close-at-exec on the copy
        PcPlatform.Sys.Execvpe(program.c_str(), argv.Pointers.data(), envp.Pointers.data());
        std::string why = "cannot run " + program + ": " + std::strerror(errno) + "\n";
        ssize_t ignored = PcPlatform.Sys.Write(2, why.data(), why.size());
        (void)ignored;
        PcPlatform.Sys.UExit(127);
        std::abort();
    }
    PcPlatform.Sys.Close(toChild[0]);
    // The child writes to the caller itself; this process only reads from the caller.
    int null = PcPlatform.Sys.Open("/dev/null", O_WRONLY, 0);
    if (null >= 0) {
        PcPlatform.Sys.Dup2(null, 1);
        PcPlatform.Sys.Close(null);
    }
    PacedChild = child;
    struct sigaction pass = {}, old[3];
    pass.sa_handler = PassOnSignal;
    sigemptyset(&pass.sa_mask);
    const int passed[3] = {SIGHUP, SIGTERM, SIGINT};
    for (int i = 0; i < 3; ++i)
        PcPlatform.Sys.Sigaction(passed[i], &pass, &old[i]);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    PcPlatform.Sys.Sigaction(SIGPIPE, &ignore, nullptr);

    // A bucket of bytes: full at burst, refilled at the pace; what comes faster waits in the
    // pipes and the sockets behind them, so that the sender is slowed, not this process.
    double tokens = pace.BurstBytes;
    long long last = NowMs();
    std::vector<char> buffer(static_cast<std::size_t>(std::max(pace.BurstBytes, 1)));
    bool open = true;
    while (open) {
        long long now = NowMs();
        tokens =
            std::min<double>(pace.BurstBytes, tokens + (now - last) * pace.BytesPerSecond / 1000.0);
        last = now;
        // Wake for at least a small handful of bytes, not for every one.
        double wanted = std::min<double>(pace.BurstBytes, 16);
        int waitMs = -1;
        if (tokens < wanted)
            waitMs =
                static_cast<int>((wanted - tokens) * 1000 / std::max(pace.BytesPerSecond, 1)) + 1;
        struct pollfd fds[2] = {{0, static_cast<short>(tokens >= wanted ? POLLIN : 0), 0},
                                {toChild[1], 0, 0}};
        int ready = PcPlatform.Sys.Poll(fds, 2, waitMs);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        if (fds[1].revents & (POLLERR | POLLHUP)) break; // the call has ended
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        std::size_t room = static_cast<std::size_t>(tokens);
        ssize_t got = PcPlatform.Sys.Read(0, buffer.data(), std::min(room, buffer.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break; // the caller has gone
        tokens -= static_cast<double>(got);
        for (ssize_t done = 0; done < got && open;) {
            ssize_t put = PcPlatform.Sys.Write(toChild[1], buffer.data() + done,
                                               static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0)
                open = false;
            else
                done += put;
        }
    }
    // The end of input is the caller's hang-up, as the child hears it on a line of its own.
    PcPlatform.Sys.Close(toChild[1]);
    int status = 0;
    pid_t done;
    do
        done = PcPlatform.Sys.Waitpid(child, &status, 0);
    while (done < 0 && errno == EINTR);
    for (int i = 0; i < 3; ++i)
        PcPlatform.Sys.Sigaction(passed[i], &old[i], nullptr);
    PacedChild = -1;
    if (done != child) {
        reason = std::strerror(errno);
        return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

std::string PcDirectoryWithout(const std::string& root, const std::string& fileName, int depth) {
    struct stat st;
    if (PcPlatform.Sys.Stat((root + "/" + fileName).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return root;
    std::vector<std::string> names;
    if (!PcDirectoryNames(root, names)) return "";
    std::string missing;
    for (const std::string& name : names) {
        std::string inside = root + "/" + name;
        if (PcPlatform.Sys.Stat(inside.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        // Deeper than depth, a directory counts as one without the file.
        missing = depth <= 0 ? inside : PcDirectoryWithout(inside, fileName, depth - 1);
        if (!missing.empty()) break;
    }
    return missing;
}
