// The table of the platform's system calls, with the system's own as its defaults, and the
// hook that lets tests replace an entry by its name.
#include "pc/pc_syscalls.h"
#include "pc/pc.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
// The system's own calls, each with the table's type (some C functions are variadic or
// declared noexcept).
int SystemOpen(const char* path, int flags, mode_t mode) {
    return open(path, flags, mode);
}
int SystemClose(int fd) {
    return close(fd);
}
ssize_t SystemRead(int fd, void* buffer, std::size_t size) {
    return read(fd, buffer, size);
}
ssize_t SystemWrite(int fd, const void* data, std::size_t size) {
    return write(fd, data, size);
}
off_t SystemLseek(int fd, off_t offset, int whence) {
    return lseek(fd, offset, whence);
}
int SystemFcntl(int fd, int command, struct flock* lock) {
    return fcntl(fd, command, lock);
}
int SystemFcntlFlags(int fd, int command, int flags) {
    return fcntl(fd, command, flags);
}
int SystemFtruncate(int fd, off_t length) {
    return ftruncate(fd, length);
}
int SystemFsync(int fd) {
    return fsync(fd);
}
int SystemPoll(struct pollfd* fds, nfds_t count, int timeoutMs) {
    return poll(fds, count, timeoutMs);
}
int SystemStat(const char* path, struct stat* st) {
    return stat(path, st);
}
int SystemFstat(int fd, struct stat* st) {
    return fstat(fd, st);
}
ssize_t SystemGetdents64(int fd, void* buffer, std::size_t size) {
    return getdents64(fd, buffer, size);
}
int SystemMkdir(const char* path, mode_t mode) {
    return mkdir(path, mode);
}
int SystemChdir(const char* path) {
    return chdir(path);
}
int SystemUnlink(const char* path) {
    return unlink(path);
}
int SystemRename(const char* from, const char* to) {
    return rename(from, to);
}
ssize_t SystemReadlink(const char* path, char* buffer, std::size_t size) {
    return readlink(path, buffer, size);
}
int SystemIsatty(int fd) {
    return isatty(fd);
}
int SystemTcgetattr(int fd, struct termios* t) {
    return tcgetattr(fd, t);
}
int SystemTcsetattr(int fd, int when, const struct termios* t) {
    return tcsetattr(fd, when, t);
}
int SystemClockGettime(clockid_t clock, struct timespec* now) {
    return clock_gettime(clock, now);
}
int SystemNanosleep(const struct timespec* pause, struct timespec* left) {
    return nanosleep(pause, left);
}
int SystemSocket(int domain, int type, int protocol) {
    return socket(domain, type, protocol);
}
int SystemBind(int fd, const struct sockaddr* address, socklen_t size) {
    return bind(fd, address, size);
}
int SystemListen(int fd, int backlog) {
    return listen(fd, backlog);
}
int SystemAccept(int fd, struct sockaddr* address, socklen_t* size, int flags) {
    return accept4(fd, address, size, flags);
}
int SystemConnect(int fd, const struct sockaddr* address, socklen_t size) {
    return connect(fd, address, size);
}
mode_t SystemUmask(mode_t mask) {
    return umask(mask);
}
int SystemIoctlModem(int fd, unsigned long request, int* bits) {
    return ioctl(fd, request, bits);
}
int SystemIoctlWindow(int fd, unsigned long request, struct winsize* size) {
    return ioctl(fd, request, size);
}
ssize_t SystemRecv(int fd, void* buffer, std::size_t size, int flags) {
    return recv(fd, buffer, size, flags);
}
ssize_t SystemSend(int fd, const void* data, std::size_t size, int flags) {
    return send(fd, data, size, flags);
}
ssize_t SystemPread(int fd, void* buffer, std::size_t size, off_t offset) {
    return pread(fd, buffer, size, offset);
}
int SystemPpoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout,
                const sigset_t* mask) {
    return ppoll(fds, count, timeout, mask);
}
int SystemSigprocmask(int how, const sigset_t* set, sigset_t* old) {
    return sigprocmask(how, set, old);
}
int SystemLstat(const char* path, struct stat* st) {
    return lstat(path, st);
}
int SystemRmdir(const char* path) {
    return rmdir(path);
}
char* SystemMkdtemp(char* pattern) {
    return mkdtemp(pattern);
}
char* SystemRealpath(const char* path, char* resolved) {
    return realpath(path, resolved);
}
pid_t SystemFork() {
    return fork();
}
int SystemExecvpe(const char* file, char* const argv[], char* const envp[]) {
    return execvpe(file, argv, envp);
}
pid_t SystemWaitpid(pid_t pid, int* status, int options) {
    return waitpid(pid, status, options);
}
int SystemKill(pid_t pid, int signal) {
    return kill(pid, signal);
}
int SystemPipe2(int fds[2], int flags) {
    return pipe2(fds, flags);
}
int SystemDup2(int from, int to) {
    return dup2(from, to);
}
int SystemPrctl(int option, unsigned long argument) {
    return prctl(option, argument);
}
pid_t SystemGetpid() {
    return getpid();
}
pid_t SystemGetppid() {
    return getppid();
}
[[noreturn]] void SystemExit(int code) {
    std::exit(code);
}
[[noreturn]] void SystemUExit(int code) {
    _exit(code);
}
int SystemSigaction(int signal, const struct sigaction* action, struct sigaction* old) {
    return sigaction(signal, action, old);
}
int SystemSigpending(sigset_t* set) {
    return sigpending(set);
}
int SystemRaise(int signal) {
    return raise(signal);
}
char* SystemGetenv(const char* name) {
    return std::getenv(name);
}
char** SystemEnviron() {
    return environ;
}
uid_t SystemGeteuid() {
    return geteuid();
}
gid_t SystemGetegid() {
    return getegid();
}
int SystemGetgroups(int size, gid_t* groups) {
    return getgroups(size, groups);
}
int SystemGetpwuidR(uid_t uid, struct passwd* entry, char* buffer, std::size_t size,
                    struct passwd** found) {
    return getpwuid_r(uid, entry, buffer, size, found);
}
int SystemGetgrgidR(gid_t gid, struct group* entry, char* buffer, std::size_t size,
                    struct group** found) {
    return getgrgid_r(gid, entry, buffer, size, found);
}
int SystemFchown(int fd, uid_t owner, gid_t group) {
    return fchown(fd, owner, group);
}
int SystemFchmod(int fd, mode_t mode) {
    return fchmod(fd, mode);
}
int SystemGetaddrinfo(const char* host, const char* service, const struct addrinfo* hints,
                      struct addrinfo** found) {
    return getaddrinfo(host, service, hints, found);
}
void SystemFreeaddrinfo(struct addrinfo* found) {
    freeaddrinfo(found);
}
int SystemGetsockopt(int fd, int level, int name, void* value, socklen_t* size) {
    return getsockopt(fd, level, name, value, size);
}
int SystemSetsockopt(int fd, int level, int name, const void* value, socklen_t size) {
    return setsockopt(fd, level, name, value, size);
}
int SystemShutdown(int fd, int how) {
    return shutdown(fd, how);
}
std::FILE* SystemFopen(const char* path, const char* access) {
    return std::fopen(path, access);
}
int SystemFflush(std::FILE* stream) {
    return std::fflush(stream);
}
struct tm* SystemLocaltimeR(const std::time_t* seconds, struct tm* local) {
    return localtime_r(seconds, local);
}
std::time_t SystemMktime(struct tm* local) {
    return std::mktime(local);
}

constexpr PcSystemCalls SystemCalls = {
    SystemOpen,        SystemClose,        SystemRead,       SystemWrite,       SystemLseek,
    SystemFcntl,       SystemFcntlFlags,   SystemFtruncate,  SystemFsync,       SystemPoll,
    SystemStat,        SystemFstat,        SystemGetdents64, SystemMkdir,       SystemChdir,
    SystemUnlink,      SystemRename,       SystemReadlink,   SystemIsatty,      SystemTcgetattr,
    SystemTcsetattr,   SystemClockGettime, SystemNanosleep,  SystemSocket,      SystemBind,
    SystemListen,      SystemAccept,       SystemConnect,    SystemUmask,       SystemIoctlModem,
    SystemIoctlWindow, SystemRecv,         SystemSend,       SystemPread,       SystemPpoll,
    SystemSigprocmask, SystemLstat,        SystemRmdir,      SystemMkdtemp,     SystemRealpath,
    SystemFork,        SystemExecvpe,      SystemWaitpid,    SystemKill,        SystemPipe2,
    SystemDup2,        SystemPrctl,        SystemGetpid,     SystemGetppid,     SystemExit,
    SystemUExit,       SystemSigaction,    SystemSigpending, SystemRaise,       SystemGetenv,
    SystemEnviron,     SystemGeteuid,      SystemGetegid,    SystemGetgroups,   SystemGetpwuidR,
    SystemGetgrgidR,   SystemFchown,       SystemFchmod,     SystemGetaddrinfo, SystemFreeaddrinfo,
    SystemGetsockopt,  SystemSetsockopt,   SystemShutdown,   SystemFopen,       SystemFflush,
    SystemLocaltimeR,  SystemMktime,
};

// One entry by name: reads and writes its slot of the table as the generic pointer type.
struct NamedCall {
    const char* Name;
    PcSystemCall (*Get)();
    void (*Set)(PcSystemCall call); // nullptr: the system's own
};

template <auto Slot> PcSystemCall GetSlot() {
    return reinterpret_cast<PcSystemCall>(PcPlatform.Sys.*Slot);
}

template <auto Slot> void SetSlot(PcSystemCall call) {
    using Call = std::remove_reference_t<decltype(PcPlatform.Sys.*Slot)>;
    PcPlatform.Sys.*Slot = call ? reinterpret_cast<Call>(call) : SystemCalls.*Slot;
}

template <auto Slot> constexpr NamedCall Named(const char* name) {
    return {name, GetSlot<Slot>, SetSlot<Slot>};
}

constexpr NamedCall NamedCalls[] = {
    Named<&PcSystemCalls::Open>("open"),
    Named<&PcSystemCalls::Close>("close"),
    Named<&PcSystemCalls::Read>("read"),
    Named<&PcSystemCalls::Write>("write"),
    Named<&PcSystemCalls::Lseek>("lseek"),
    Named<&PcSystemCalls::Fcntl>("fcntl"),
    Named<&PcSystemCalls::FcntlFlags>("fcntl_flags"),
    Named<&PcSystemCalls::Ftruncate>("ftruncate"),
    Named<&PcSystemCalls::Fsync>("fsync"),
    Named<&PcSystemCalls::Poll>("poll"),
    Named<&PcSystemCalls::Stat>("stat"),
    Named<&PcSystemCalls::Fstat>("fstat"),
    Named<&PcSystemCalls::Getdents64>("getdents64"),
    Named<&PcSystemCalls::Mkdir>("mkdir"),
    Named<&PcSystemCalls::Chdir>("chdir"),
    Named<&PcSystemCalls::Unlink>("unlink"),
    Named<&PcSystemCalls::Rename>("rename"),
    Named<&PcSystemCalls::Readlink>("readlink"),
    Named<&PcSystemCalls::Isatty>("isatty"),
    Named<&PcSystemCalls::Tcgetattr>("tcgetattr"),
    Named<&PcSystemCalls::Tcsetattr>("tcsetattr"),
    Named<&PcSystemCalls::ClockGettime>("clock_gettime"),
    Named<&PcSystemCalls::Nanosleep>("nanosleep"),
    Named<&PcSystemCalls::Socket>("socket"),
    Named<&PcSystemCalls::Bind>("bind"),
    Named<&PcSystemCalls::Listen>("listen"),
    Named<&PcSystemCalls::Accept>("accept"),
    Named<&PcSystemCalls::Connect>("connect"),
    Named<&PcSystemCalls::Umask>("umask"),
    Named<&PcSystemCalls::IoctlModem>("ioctl"),
    Named<&PcSystemCalls::IoctlWindow>("ioctl_window"),
    Named<&PcSystemCalls::Recv>("recv"),
    Named<&PcSystemCalls::Send>("send"),
    Named<&PcSystemCalls::Pread>("pread"),
    Named<&PcSystemCalls::Ppoll>("ppoll"),
    Named<&PcSystemCalls::Sigprocmask>("sigprocmask"),
    Named<&PcSystemCalls::Lstat>("lstat"),
    Named<&PcSystemCalls::Rmdir>("rmdir"),
    Named<&PcSystemCalls::Mkdtemp>("mkdtemp"),
    Named<&PcSystemCalls::Realpath>("realpath"),
    Named<&PcSystemCalls::Fork>("fork"),
    Named<&PcSystemCalls::Execvpe>("execvpe"),
    Named<&PcSystemCalls::Waitpid>("waitpid"),
    Named<&PcSystemCalls::Kill>("kill"),
    Named<&PcSystemCalls::Pipe2>("pipe2"),
    Named<&PcSystemCalls::Dup2>("dup2"),
    Named<&PcSystemCalls::Prctl>("prctl"),
    Named<&PcSystemCalls::Getpid>("getpid"),
    Named<&PcSystemCalls::Getppid>("getppid"),
    Named<&PcSystemCalls::Exit>("exit"),
    Named<&PcSystemCalls::UExit>("_exit"),
    Named<&PcSystemCalls::Sigaction>("sigaction"),
    Named<&PcSystemCalls::Sigpending>("sigpending"),
    Named<&PcSystemCalls::Raise>("raise"),
    Named<&PcSystemCalls::Getenv>("getenv"),
    Named<&PcSystemCalls::Environ>("environ"),
    Named<&PcSystemCalls::Geteuid>("geteuid"),
    Named<&PcSystemCalls::Getegid>("getegid"),
    Named<&PcSystemCalls::Getgroups>("getgroups"),
    Named<&PcSystemCalls::GetpwuidR>("getpwuid_r"),
    Named<&PcSystemCalls::GetgrgidR>("getgrgid_r"),
    Named<&PcSystemCalls::Fchown>("fchown"),
    Named<&PcSystemCalls::Fchmod>("fchmod"),
    Named<&PcSystemCalls::Getaddrinfo>("getaddrinfo"),
    Named<&PcSystemCalls::Freeaddrinfo>("freeaddrinfo"),
    Named<&PcSystemCalls::Getsockopt>("getsockopt"),
    Named<&PcSystemCalls::Setsockopt>("setsockopt"),
    Named<&PcSystemCalls::Shutdown>("shutdown"),
    Named<&PcSystemCalls::Fopen>("fopen"),
    Named<&PcSystemCalls::Fflush>("fflush"),
    Named<&PcSystemCalls::LocaltimeR>("localtime_r"),
    Named<&PcSystemCalls::Mktime>("mktime"),
};
static_assert(sizeof NamedCalls / sizeof NamedCalls[0] ==
                  sizeof(PcSystemCalls) / sizeof(PcSystemCall),
              "every system call of the table has its name");

const NamedCall* Find(const char* name) {
    for (const NamedCall& call : NamedCalls)
        if (std::strcmp(call.Name, name) == 0) return &call;
    return nullptr;
}
} // namespace

PcPlatformRecord PcPlatform = {SystemCalls, {}};

bool PcSetSystemCall(const char* name, PcSystemCall call) {
    const NamedCall* named = Find(name);
    if (!named) return false;
    named->Set(call);
    return true;
}

PcSystemCall PcGetSystemCall(const char* name) {
    const NamedCall* named = Find(name);
    return named ? named->Get() : nullptr;
}

std::vector<std::string> PcSystemCallNames() {
    std::vector<std::string> names;
    for (const NamedCall& call : NamedCalls)
        names.emplace_back(call.Name);
    return names;
}

void PcRestoreSystemCalls() {
    PcPlatform.Sys = SystemCalls;
}
