// The platform's one record: the system calls that the program makes (files, process, clock,
// the event loop, the lines, the console), called through a table that tests change by name
// (PcSetSystemCall) to make any of them fail, and the state of the tick clock. Brought in by
// pc.h: the rooms above make their system calls through it too.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

// Each entry has the type of its C function (open with its mode always given). The serial
// hardware's lines may join the table through the same entries (open, read, write, poll).
struct PcSystemCalls {
    int (*Open)(const char* path, int flags, mode_t mode);
    int (*Close)(int fd);
    ssize_t (*Read)(int fd, void* buffer, std::size_t size);
    ssize_t (*Write)(int fd, const void* data, std::size_t size);
    off_t (*Lseek)(int fd, off_t offset, int whence);
    int (*Fcntl)(int fd, int command, struct flock* lock); // the lock commands
    int (*FcntlFlags)(int fd, int command, int flags);     // F_GETFL, F_SETFL
    int (*Ftruncate)(int fd, off_t length);
    int (*Fsync)(int fd);
    int (*Poll)(struct pollfd* fds, nfds_t count, int timeoutMs);
    int (*Stat)(const char* path, struct stat* st);
    int (*Fstat)(int fd, struct stat* st);
    ssize_t (*Getdents64)(int fd, void* buffer, std::size_t size);
    int (*Mkdir)(const char* path, mode_t mode);
    int (*Chdir)(const char* path);
    int (*Unlink)(const char* path);
    int (*Rename)(const char* from, const char* to);
    ssize_t (*Readlink)(const char* path, char* buffer, std::size_t size);
    int (*Isatty)(int fd);
    int (*Tcgetattr)(int fd, struct termios* t);
    int (*Tcsetattr)(int fd, int when, const struct termios* t);
    int (*ClockGettime)(clockid_t clock, struct timespec* now);
    int (*Nanosleep)(const struct timespec* pause, struct timespec* left);
    // The watchers' Unix socket (accept as accept4, with its flags).
    int (*Socket)(int domain, int type, int protocol);
    int (*Bind)(int fd, const struct sockaddr* address, socklen_t size);
    int (*Listen)(int fd, int backlog);
    int (*Accept)(int fd, struct sockaddr* address, socklen_t* size, int flags);
    int (*Connect)(int fd, const struct sockaddr* address, socklen_t size);
    mode_t (*Umask)(mode_t mask);
    // The lines behind the UART: modem lines (TIOCMGET, TIOCMBIS, TIOCMBIC) and sockets.
    int (*IoctlModem)(int fd, unsigned long request, int* bits);
    // A terminal's window size (TIOCGWINSZ).
    int (*IoctlWindow)(int fd, unsigned long request, struct winsize* size);
    ssize_t (*Recv)(int fd, void* buffer, std::size_t size, int flags);
    ssize_t (*Send)(int fd, const void* data, std::size_t size, int flags);
    // Reads at a position without moving the file's own (the tables).
    ssize_t (*Pread)(int fd, void* buffer, std::size_t size, off_t offset);
    // The idle wait: the handled signals blocked outside it, opened only while it sleeps.
    int (*Ppoll)(struct pollfd* fds, nfds_t count, const struct timespec* timeout,
                 const sigset_t* mask);
    int (*Sigprocmask)(int how, const sigset_t* set, sigset_t* old);
    // The node directories: looked at without following a link, and removed.
    int (*Lstat)(const char* path, struct stat* st);
    int (*Rmdir)(const char* path);
    char* (*Mkdtemp)(char* pattern);
    char* (*Realpath)(const char* path, char* resolved);
    // Programs run from here: the child's environment given whole (execvpe), so that nothing
    // between fork and exec changes this process's.
    pid_t (*Fork)();
    int (*Execvpe)(const char* file, char* const argv[], char* const envp[]);
    pid_t (*Waitpid)(pid_t pid, int* status, int options);
    int (*Kill)(pid_t pid, int signal);
    int (*Pipe2)(int fds[2], int flags);
    int (*Dup2)(int from, int to);
    int (*Prctl)(int option, unsigned long argument);
    pid_t (*Getpid)();
    pid_t (*Getppid)();
    // The ends of the process; a replacement must not return (the process then aborts).
    void (*Exit)(int code);  // exit: the handlers registered with atexit run
    void (*UExit)(int code); // _exit: straight out, as a child that failed to exec
    // Signals.
    int (*Sigaction)(int signal, const struct sigaction* action, struct sigaction* old);
    int (*Sigpending)(sigset_t* set);
    int (*Raise)(int signal);
    // The settings: the environment, read through here only.
    char* (*Getenv)(const char* name);
    char** (*Environ)();
    // Users and groups, for the sysop's reports and checks.
    uid_t (*Geteuid)();
    gid_t (*Getegid)();
    int (*Getgroups)(int size, gid_t* groups);
    int (*GetpwuidR)(uid_t uid, struct passwd* entry, char* buffer, std::size_t size,
                     struct passwd** found);
    int (*GetgrgidR)(gid_t gid, struct group* entry, char* buffer, std::size_t size,
                     struct group** found);
    int (*Fchown)(int fd, uid_t owner, gid_t group);
    int (*Fchmod)(int fd, mode_t mode);
    // The network lines: names looked up, socket options, and a line shut.
    int (*Getaddrinfo)(const char* host, const char* service, const struct addrinfo* hints,
                       struct addrinfo** found);
    void (*Freeaddrinfo)(struct addrinfo* found);
    int (*Getsockopt)(int fd, int level, int name, void* value, socklen_t* size);
    int (*Setsockopt)(int fd, int level, int name, const void* value, socklen_t size);
    int (*Shutdown)(int fd, int how);
    // A file for a library that writes through stdio (shapelib).
    std::FILE* (*Fopen)(const char* path, const char* access);
    // What the libraries keep in stdio buffers, handed to the system before a fork or an exit.
    int (*Fflush)(std::FILE* stream);
    // The local time, which reads the system's time-zone files.
    struct tm* (*LocaltimeR)(const std::time_t* seconds, struct tm* local);
    std::time_t (*Mktime)(struct tm* local);
};

// The tick clock as its settings make it (VENDRIX_CLOCK_RATE, VENDRIX_CLOCK_START).
struct PcClockState {
    bool Loaded = false;
    double Rate = 1.0;
    bool Fixed = false;
    std::time_t FixedStart = 0;
    timespec Origin = {};
};

struct PcPlatformRecord {
    PcSystemCalls Sys;
    PcClockState Clock;
};
extern PcPlatformRecord PcPlatform;

// The path a file handle was opened by, empty when it is no open file of the platform's.
const std::string& PcHandlePath(int handle);

// The table as built, every replacement dropped (the first half of PcResetSystemCalls).
void PcRestoreSystemCalls();

// The test aid of the VENDRIX_FAULT_* settings: puts a failing wrapper in front of each
// system call that a setting names. Part of PcResetSystemCalls.
void PcInstallFaultSettings();
