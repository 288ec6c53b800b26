// Nodes without a board: a fresh directory for each caller, locked while its node lives, and
// the door run as a child in it, so that the one who started it can remove the directory when
// the call is over, and the next node when the one before could not.
#include "pc/pc.h"
#include "pc/pc_internal.h"
#include "pc/pc_syscalls.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

int PcMakeFreshDirectory(const std::string& parent, const std::string& prefix, std::string& made,
                         std::string& reason) {
    made.clear();
    std::string name = parent;
    if (name.empty() || name.back() != '/') name += '/';
    name += prefix + "XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    if (PcPlatform.Sys.Mkdtemp(buffer.data()) == nullptr) {
        reason = std::strerror(errno);
        return PcDosErrorFromErrno(errno);
    }
    made = buffer.data();
    return DosOk;
}

bool PcDirectoryNames(const std::string& path, std::vector<std::string>& names, int extraFlags) {
    names.clear();
    int fd = PcRetryEintr([&] {
        return PcPlatform.Sys.Open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags,
                                   0);
    });
    if (fd < 0) return false;
    alignas(8) unsigned char entries[8192];
    for (;;) {
        ssize_t n = PcPlatform.Sys.Getdents64(fd, entries, sizeof entries);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(entries + at);
            at += e->d_reclen;
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        }
    }
    PcPlatform.Sys.Close(fd);
    return true;
}

bool PcRemoveDirectoryTree(const std::string& path) {
    std::vector<std::string> names;
    if (!PcDirectoryNames(path, names, O_NOFOLLOW))
        return PcPlatform.Sys.Unlink(path.c_str()) == 0; // a file or a link
    bool whole = true;
    for (const std::string& name : names) {
        std::string inside = path + "/" + name;
        struct stat st;
        if (PcPlatform.Sys.Lstat(inside.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            whole = PcRemoveDirectoryTree(inside) && whole;
        else if (PcPlatform.Sys.Unlink(inside.c_str()) != 0)
            whole = false;
    }
    return PcPlatform.Sys.Rmdir(path.c_str()) == 0 && whole;
}

namespace {
constexpr const char* NodeLockName = "node.lock";

// A write lock on the whole file, owned by the open file itself (not the process): no other
// handle of this process releases it, and no program started from here holds it.
bool LockWhole(int fd) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return PcRetryEintr([&] { return PcPlatform.Sys.Fcntl(fd, F_OFD_SETLK, &lock); }) == 0;
}

// Only a directory that node made can be taken for one: this user's, shut to everyone else,
// so that no one else can have put anything in it either.
bool IsOwnPrivateDirectory(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == PcPlatform.Sys.Geteuid() && (st.st_mode & 077) == 0;
}

// A node directory whose node is gone: its lock free, or no lock made long ago.
bool NodeIsGone(const std::string& dir, const struct stat& st, int& lockFd) {
    std::string lockPath = dir + "/" + NodeLockName;
    lockFd = PcRetryEintr([&] {
        return PcPlatform.Sys.Open(lockPath.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                   0);
    });
    if (lockFd < 0) {
        if (errno != ENOENT) return false;
        timespec now = {};
        PcPlatform.Sys.ClockGettime(CLOCK_REALTIME, &now);
        return now.tv_sec - st.st_mtim.tv_sec >= PcNodeWithoutLockSeconds;
    }
    struct stat lockSt;
    return PcPlatform.Sys.Fstat(lockFd, &lockSt) == 0 && S_ISREG(lockSt.st_mode) &&
           lockSt.st_uid == PcPlatform.Sys.Geteuid() && LockWhole(lockFd);
}
} // namespace

int PcLockNodeDirectory(const std::string& dir, std::string& reason) {
    // Made under another name and locked first, so that no one ever finds node.lock free
    // while its node lives.
    std::string fresh = dir + "/" + NodeLockName + ".new", lockPath = dir + "/" + NodeLockName;
    int fd = PcRetryEintr([&] {
        return PcPlatform.Sys.Open(fresh.c_str(),
                                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    if (!LockWhole(fd) || PcPlatform.Sys.Rename(fresh.c_str(), lockPath.c_str()) != 0) {
        reason = std::strerror(errno);
        PcPlatform.Sys.Close(fd);
        PcPlatform.Sys.Unlink(fresh.c_str());
        return -1;
    }
    return fd;
}

int PcRemoveAbandonedNodes(const std::string& parent, const std::string& prefix) {
    int fd = PcRetryEintr(
        [&] { return PcPlatform.Sys.Open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
    if (fd < 0) return 0;
    int removed = 0;
    alignas(8) unsigned char entries[8192];
    for (;;) {
        ssize_t n = PcPlatform.Sys.Getdents64(fd, entries, sizeof entries);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(entries + at);
            at += e->d_reclen;
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
            std::string dir = parent + "/" + e->d_name;
            struct stat st;
            if (PcPlatform.Sys.Lstat(dir.c_str(), &st) != 0 || !IsOwnPrivateDirectory(st)) continue;
            int lockFd = -1;
            // Removed with its lock held, so that two nodes starting at once never both do.
            if (NodeIsGone(dir, st, lockFd) && PcRemoveDirectoryTree(dir)) ++removed;
            if (lockFd >= 0) PcPlatform.Sys.Close(lockFd);
        }
    }
    PcPlatform.Sys.Close(fd);
    return removed;
}

namespace {
// The stops, and the pipe signal that the hold ignores besides.
constexpr int HeldSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGPIPE};
constexpr int HeldStopCount = 3;

struct StopHold {
    bool Held = false;
    sigset_t Before = {};   // the signal mask before the hold
    sigset_t WaitMask = {}; // the mask within a wait: Before with the stops open
    struct sigaction Old[4] = {};
};
StopHold Hold;
volatile sig_atomic_t HeldStop = 0;

void NoteStop(int signal) {
    if (HeldStop == 0) HeldStop = signal;
}

sigset_t Stops() {
    sigset_t set;
    sigemptyset(&set);
    for (int i = 0; i < HeldStopCount; ++i)
        sigaddset(&set, HeldSignals[i]);
    return set;
}
} // namespace

void PcHoldStops() {
    if (Hold.Held) return;
    sigset_t stops = Stops();
    PcPlatform.Sys.Sigprocmask(SIG_BLOCK, &stops, &Hold.Before);
    Hold.WaitMask = Hold.Before;
    struct sigaction note = {}, ignore = {};
    note.sa_handler = NoteStop; // no SA_RESTART: a stop ends the wait it comes in
    sigemptyset(&note.sa_mask);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int i = 0; i < 4; ++i) {
        int signal = HeldSignals[i];
        PcPlatform.Sys.Sigaction(signal, nullptr, &Hold.Old[i]);
        // A stop ignored by whoever started this process (nohup) stays ignored.
        bool ignored = Hold.Old[i].sa_handler == SIG_IGN;
        if (i < HeldStopCount && !ignored) {
            PcPlatform.Sys.Sigaction(signal, &note, nullptr);
            sigdelset(&Hold.WaitMask, signal);
        } else {
            PcPlatform.Sys.Sigaction(signal, &ignore, nullptr);
        }
    }
    HeldStop = 0;
    Hold.Held = true;
}

int PcHeldStop() {
    // A stop that came outside a wait is still pending, blocked.
    sigset_t pending;
    if (Hold.Held && HeldStop == 0 && PcPlatform.Sys.Sigpending(&pending) == 0)
        for (int i = 0; i < HeldStopCount; ++i)
            if (sigismember(&pending, HeldSignals[i]) &&
                !sigismember(&Hold.WaitMask, HeldSignals[i]))
                return HeldSignals[i];
    return HeldStop;
}

void PcEndBySignal(int signal) {
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    PcPlatform.Sys.Sigaction(signal, &standard, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    PcPlatform.Sys.Sigprocmask(SIG_UNBLOCK, &one, nullptr);
    PcPlatform.Sys.Raise(signal);
    PcPlatform.Sys.UExit(128 + signal); // a signal whose default is to go on
    std::abort();
}

long long PcMonotonicMs() {
    timespec now = {};
    PcPlatform.Sys.ClockGettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string PcFullPath(const std::string& path) {
    char buffer[PATH_MAX + 1];
    if (PcPlatform.Sys.Realpath(path.c_str(), buffer) == nullptr) return "";
    return buffer;
}

std::string PcProgramDirectory() {
    char buffer[PATH_MAX + 1];
    ssize_t n = PcPlatform.Sys.Readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0) return ".";
    std::string program(buffer, static_cast<std::size_t>(n));
    std::size_t slash = program.rfind('/');
    return slash == std::string::npos ? "." : program.substr(0, slash == 0 ? 1 : slash);
}

namespace {
volatile sig_atomic_t RunningChild = -1;

void ForwardToChild(int signal) {
    if (RunningChild > 0) PcPlatform.Sys.Kill(static_cast<pid_t>(RunningChild), signal);
}
} // namespace

int PcRunProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& dir, const std::vector<std::string>& set,
                 const std::vector<std::string>& unset, std::string& reason) {
    PcCStrings argv, envp;
    PcProgramArguments(argv, program, args);
    PcChildEnvironment(envp, set, unset);
    // The reason an exec failed comes back through a pipe that closes on a good exec.
    int report[2];
    if (PcPlatform.Sys.Pipe2(report, O_CLOEXEC) != 0) {
        reason = std::strerror(errno);
        return -1;
    }
    PcPlatform.Sys.Fflush(nullptr);
    // No stop slips in between the start of the child and the handlers that pass it on.
    sigset_t stops = Stops(), before;
    PcPlatform.Sys.Sigprocmask(SIG_BLOCK, &stops, &before);
    pid_t parent = PcPlatform.Sys.Getpid();
    pid_t child = PcPlatform.Sys.Fork();
    if (child < 0) {
        reason = std::strerror(errno);
        PcPlatform.Sys.Sigprocmask(SIG_SETMASK, &before, nullptr);
        PcPlatform.Sys.Close(report[0]);
        PcPlatform.Sys.Close(report[1]);
        return -1;
    }
    if (child == 0) {
        PcPlatform.Sys.Close(report[0]);
        // A hang-up when this process dies, even by SIGKILL: no call or server outlives the
        // one that started it. Its death before this line is caught by the parent's change.
        PcPlatform.Sys.Prctl(PR_SET_PDEATHSIG, SIGHUP);
        if (PcPlatform.Sys.Getppid() != parent) PcPlatform.Sys.UExit(129);
        // The signals as they were before any hold: the program decides how a stop ends it.
        if (Hold.Held) {
            for (int i = 0; i < 4; ++i)
                PcPlatform.Sys.Sigaction(HeldSignals[i], &Hold.Old[i], nullptr);
            PcPlatform.Sys.Sigprocmask(SIG_SETMASK, &Hold.Before, nullptr);
        } else {
            PcPlatform.Sys.Sigprocmask(SIG_SETMASK, &before, nullptr);
        }
        int err = 0;
        if (PcPlatform.Sys.Chdir(dir.c_str()) != 0)
            err = errno;
        else {
            PcPlatform.Sys.Execvpe(program.c_str(), argv.Pointers.data(), envp.Pointers.data());
            err = errno;
        }
        ssize_t ignored = PcPlatform.Sys.Write(report[1], &err, sizeof err);
        (void)ignored;
        PcPlatform.Sys.UExit(127);
        std::abort();
    }
    PcPlatform.Sys.Close(report[1]);
    // The child decides how a hang-up or a stop ends it (the door closes its call, a server its
    // connections); this process waits for it, so that what it does afterwards still happens.
    // A stop sent to this process alone is passed on. Ctrl-C reaches the child from the
    // terminal itself.
    RunningChild = child;
    struct sigaction ignore = {}, forward = {}, hup = {}, term = {}, intr = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    forward.sa_handler = ForwardToChild;
    sigemptyset(&forward.sa_mask);
    PcPlatform.Sys.Sigaction(SIGHUP, &forward, &hup);
    PcPlatform.Sys.Sigaction(SIGTERM, &forward, &term);
    PcPlatform.Sys.Sigaction(SIGINT, &ignore, &intr);
    PcPlatform.Sys.Sigprocmask(SIG_UNBLOCK, &stops, nullptr); // a stop that waited goes on now
    int err = 0;
    ssize_t got = PcRetryEintr([&] { return PcPlatform.Sys.Read(report[0], &err, sizeof err); });
    PcPlatform.Sys.Close(report[0]);
    int status = 0;
    pid_t done;
    do
        done = PcPlatform.Sys.Waitpid(child, &status, 0);
    while (done < 0 && errno == EINTR);
    int waitErrno = errno;
    PcPlatform.Sys.Sigprocmask(SIG_BLOCK, &stops, nullptr);
    RunningChild = -1;
    PcPlatform.Sys.Sigaction(SIGHUP, &hup, nullptr);
    PcPlatform.Sys.Sigaction(SIGTERM, &term, nullptr);
    PcPlatform.Sys.Sigaction(SIGINT, &intr, nullptr);
    PcPlatform.Sys.Sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = waitErrno;
    if (got == static_cast<ssize_t>(sizeof err)) {
        reason = std::strerror(err);
        return -1;
    }
    if (done != child) {
        reason = std::strerror(errno);
        return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int PcStandardInputRead(std::string& bytes, int timeoutMs) {
    pollfd watch = {0, POLLIN, 0};
    int ready;
    if (Hold.Held) {
        // The stops open only within the wait, so that none comes between the look and it.
        timespec timeout = {timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
        do {
            if (PcHeldStop() != 0) return 0;
            ready =
                PcPlatform.Sys.Ppoll(&watch, 1, timeoutMs < 0 ? nullptr : &timeout, &Hold.WaitMask);
        } while (ready < 0 && errno == EINTR);
    } else {
        ready = PcRetryEintr([&] { return PcPlatform.Sys.Poll(&watch, 1, timeoutMs); });
    }
    if (ready < 0) return -1;
    if (ready == 0) return 0;
    char buffer[16384];
    ssize_t n = PcRetryEintr([&] { return PcPlatform.Sys.Read(0, buffer, sizeof buffer); });
    if (n <= 0) return -1;
    bytes.append(buffer, static_cast<std::size_t>(n));
    return 1;
}

bool PcStandardInputWindow(int& columns, int& rows) {
    winsize size = {};
    if (PcPlatform.Sys.IoctlWindow(0, TIOCGWINSZ, &size) != 0) return false;
    if (size.ws_col == 0 || size.ws_row == 0) return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}
