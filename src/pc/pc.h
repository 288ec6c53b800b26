// The platform: what the door expects of MS-DOS and the BIOS (files, clock, process, sharing,
// code page 437), mapped onto Linux, and the table that every operating-system call of the
// program goes through (pc_syscalls.h, which this header brings in: the rooms above make
// their calls through it too). The event loop, the lines and the screen are rooms above.
#pragma once

#include "pc/pc_syscalls.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Process

// Records the arguments and the program path, puts the console in raw mode and installs the
// signal handlers, then PcStateInit. Call once, first thing in main().
void PcInit(int argc, char** argv);
// The platform's own state back to a process just started, short of the console and what
// the process was given (its arguments, signal handlers): no exit, flush or signal hook, no
// signal pending, the lock file let go, the interrupt controllers and vectors as at power-on,
// and PcForgetSettings. Tests that run many calls of the door in one process call it.
void PcStateInit();

int PcArgCount();             // number of arguments, without the program name
std::string PcArgText(int n); // argument n, counted from 1; empty when there is none
std::string PcProgramPath();  // the running program's full path, as DOS gives it (with '\')
// Tests: replaces the recorded arguments and, when programPath is not empty, the program path.
void PcSetArguments(const std::vector<std::string>& args, const std::string& programPath = "");

// A setting of the platform (an environment variable); empty when not set.
std::string PcSetting(const char* name);
// Forgets the settings that are read once, at their first use (VENDRIX_CLOCK_RATE and
// VENDRIX_CLOCK_START, which also restart the tick count), and puts every system call back as
// the VENDRIX_FAULT_* settings make it now (PcResetSystemCalls). Part of PcInit; tests that
// change these settings call it.
void PcForgetSettings();

// Tests: every system call of the program goes through one table, so that a test can put a
// failing call in place of any of them. Each is named as its C function and has that
// function's type: "open" (int (const char*, int, mode_t)), "close", "read", "write",
// "lseek", "fcntl" (the lock commands: int (int, int, struct flock*)), "fcntl_flags" (F_GETFL
// and F_SETFL: int (int, int, int)), "ftruncate", "fsync", "poll", "stat", "fstat",
// "getdents64", "mkdir", "chdir", "unlink", "rename", "readlink", "isatty", "tcgetattr",
// "tcsetattr", "clock_gettime", "nanosleep", "socket", "bind", "listen", "accept" (accept4),
// "connect", "umask", "ioctl" (the modem lines: int (int, unsigned long, int*)),
// "ioctl_window" (TIOCGWINSZ: int (int, unsigned long, struct winsize*)), "recv",
// "send", "pread", "ppoll" (int (struct pollfd*, nfds_t, const struct timespec*, const
// sigset_t*)), "sigprocmask", "lstat", "rmdir", "mkdtemp", "realpath", "fork", "execvpe",
// "waitpid", "kill", "pipe2", "dup2", "prctl" (int (int, unsigned long)), "getpid",
// "getppid", "exit", "_exit" (a replacement of either must not return), "sigaction",
// "sigpending", "raise", "getenv", "environ" (char** (): the environment, which only
// PcSetting and PcSettingNames read), "geteuid", "getegid", "getgroups", "getpwuid_r",
// "getgrgid_r", "fchown", "fchmod", "getaddrinfo", "freeaddrinfo", "getsockopt",
// "setsockopt", "shutdown", "fopen", "fflush", "localtime_r", "mktime". PcSystemCallNames lists
// them in this order.
using PcSystemCall = void (*)();
// Puts call in place of the named one (nullptr: the system's own); false for an unknown name.
bool PcSetSystemCall(const char* name, PcSystemCall call);
// The call in place now (a replacement may hand on to it); nullptr for an unknown name.
PcSystemCall PcGetSystemCall(const char* name);
// Every call back to the system's own, then the wrappers of the VENDRIX_FAULT_* settings as
// they are now. Part of PcForgetSettings, so that no replacement outlives its test.
void PcResetSystemCalls();
std::vector<std::string> PcSystemCallNames();

// Called before every exit of the program, whatever its code (the door releases its port).
using PcExitHook = void (*)();
void PcSetExitHook(PcExitHook hook);
// Called at every exit before the exit hook, for data still held in memory that belongs in a
// file (the order entry of a dialogue, the category list being built); none may end the
// program itself. Each hook is held once, up to four; they run in the order they came.
void PcAddFlushHook(PcExitHook hook);
void PcClearFlushHooks();

// The devices above these services (the lines, the console and its watchers) take part in
// the process's start and end: each registers its hooks once, from its own file as it is
// linked in, and they run in ascending Order (the lines 0, the console 1). Any may be null.
struct PcDeviceHooks {
    int Order;
    void (*Start)();      // in PcInit, after the settings: the device's state as at power-on
    void (*HandOn)();     // before a wait outside the program's waits: output handed on
    void (*Release)();    // at exit, first: what is held let go (the lines drained, released)
    void (*Flush)();      // at exit, and before an exit trap: output still held written out
    void (*Stop)();       // at exit, last, and at the process's normal end
    void (*RestoreNow)(); // on a fatal signal: async-signal-safe
    void (*Report)(std::string_view line); // a run-time error's line, for the sysop
};
void PcRegisterDeviceHooks(const PcDeviceHooks& hooks);
// Every device's HandOn.
void PcHandOnOutput();

// Runs the flush and exit hooks, the devices' end, ends the process.
[[noreturn]] void PcExit(int code);

// Fuzz targets and tests that must survive an exit of the door: when a trap is set, PcExit
// calls it (after the exit hook) instead of ending the process. The trap must not return: it
// throws an exception of the test's own, which unwinds the door's frames to the test's entry;
// the door itself never catches one.
using PcExitTrap = void (*)(int code);
void PcSetExitTrap(PcExitTrap trap);

// A file operation failed and no one handles it: "Runtime error N" on the local console and
// exit code N.
[[noreturn]] void PcRuntimeError(int code);

// Signals (SIGHUP, SIGTERM, SIGINT) are recorded here; the door treats one as a lost carrier.
// Returns the signal number received, 0 when none.
int PcSignalReceived();
// Called when a file is read after such a signal came, so that no long read (a huge file, a
// table scan) outlives the caller; the hook ends the program and does not return.
void PcSetSignalHook(PcExitHook hook);
// Runs the signal hook when a signal came and the program is not already on its way out.
void PcNoticeSignal();
// The signals whose handler only notes them (SIGHUP, SIGTERM, SIGINT), as a set: the waits
// hold them back until they sleep.
void PcHandledSignals(sigset_t& set);
// For a tool that runs until stopped without the door's console: SIGHUP, SIGTERM and SIGINT
// are recorded for PcSignalReceived, and a write to a closed pipe or beyond the file-size
// limit fails instead of killing.
void PcCatchStopSignals();
// A message to the standard error, up to its first NUL (as stdio's fputs writes it).
void PcStandardErrorWrite(const std::string& text);

// The one place that retries a system call interrupted by a signal.
template <typename Call> auto PcRetryEintr(Call call) {
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR) return result;
    }
}

// ---------------------------------------------------------------------------------------------
// DOS error codes and files

enum : int {
    DosOk = 0,
    DosInvalidFunction = 1,
    DosFileNotFound = 2,
    DosPathNotFound = 3,
    DosTooManyOpenFiles = 4,
    DosAccessDenied = 5,
    DosInvalidHandle = 6,
    DosLockViolation = 33, // a region locked by another program
    DosReadPastEnd = 100,
    DosDiskWriteError = 101,
    DosFileNotOpen = 103,
    DosHardwareFailure = 162,
};

// The one mapping of errno values to DOS error codes.
int PcDosErrorFromErrno(int err);

// Maps a DOS file name ('\' or '/', optional drive "X:" through VENDRIX_DRIVE_X) to a Linux
// path, component by component: a component that exists as spelt is taken as it is; one that
// does not is matched without regard to letter case, and of several such spellings the
// smallest in byte order wins. A last component that does not exist keeps the name given.
// Returns a DOS error code (3 for a missing directory or an unmapped drive).
int PcResolvePath(const std::string& dosName, std::string& linuxPath);

enum PcOpenMode { PcReadOnlyShared, PcReadWrite };

// A name that ends in '\' or '/' names a directory: opening, creating or deleting a file by
// it fails with 3, as on DOS.
// Opens an existing file. Only a regular file opens: a device, a FIFO or a socket in its place
// could read without end, and is refused with code 5.
int PcFileOpen(const std::string& dosName, PcOpenMode mode, int& handle);
int PcFileCreate(const std::string& dosName, int& handle); // create or truncate, read-write
// Opens read-write, creating an empty file when missing; an existing file keeps its content,
// so that two processes creating one file at once never empty each other's lines.
int PcFileOpenOrCreate(const std::string& dosName, int& handle);
int PcFileRead(int handle, void* buffer, std::size_t size, std::size_t& got);
// Reads at offset, as a seek and a read would, in one system call (pread): the file's own
// position does not move.
int PcFileReadAt(int handle, std::int64_t offset, void* buffer, std::size_t size, std::size_t& got);
int PcFileWrite(int handle, const void* data, std::size_t size);
int PcFileSeek(int handle, std::int64_t offset);
int PcFileSize(int handle, std::int64_t& size);
int PcFileClose(int handle);
int PcFileDelete(const std::string& dosName);
// Puts a file in another's place (replacing it) in one step, as rename(2) does.
int PcFileRename(const std::string& dosFrom, const std::string& dosTo);
// Appends data to the end of an open file in one write under an advisory lock, so that
// several door processes appending to one file never interleave, and puts it on the disk
// (fsync) before returning DosOk. A write that fails leaves the file as it was. A lock that
// another program holds is waited for at most waitSeconds of the tick clock; a signal
// (SIGHUP, SIGTERM) ends the wait at once; either gives DosLockViolation.
constexpr int PcLockWaitSeconds = 30;
int PcFileAppendLocked(int handle, const void* data, std::size_t size,
                       int waitSeconds = PcLockWaitSeconds);
// The same lock of the whole file (fcntl F_SETLK from byte 0 to the end and beyond, a lock of
// the process), for a program beside the door: a write lock to take out what the doors
// appended, a shared one to read it while no append is half done. Waited for as above (0:
// tried once); held until PcFileUnlockWhole or any close of the file by the process.
int PcFileLockWhole(int handle, bool shared, int waitSeconds = PcLockWaitSeconds);
void PcFileUnlockWhole(int handle);
// Cuts the file to size bytes and puts it on the disk.
int PcFileTruncate(int handle, std::int64_t size);
// What was written to the file, on the disk (fsync).
int PcFileSync(int handle);
// How long ago the file's content last changed (its modification time), in milliseconds.
int PcFileChangedMsAgo(int handle, std::int64_t& msAgo);
// Sleeps ms milliseconds of real time; a signal cuts it short.
void PcSleepMs(int ms);
// Whether two open files are one file (one device and inode: a link or another spelling).
bool PcSameFile(int first, int second);

// The working directory and its lock

// Makes the directory, with its missing parents, and makes it the working directory. Returns
// a DOS code and, on failure, the system's reason.
int PcEnterDirectory(const std::string& path, std::string& reason);

// A lock held on a lock file (created when missing) until the process ends, so that one
// program at a time works on the files beside it. It belongs to its own open file, so no
// other open or close of that file by the program drops it, and no program started from
// the door inherits it.
enum class PcLockHold {
    Held,
    Busy,        // another process holds it
    Unavailable, // no lock can be had here (a read-only directory, a file system without locks)
};
PcLockHold PcHoldLockFile(const std::string& dosName);

// ---------------------------------------------------------------------------------------------
// Text files, as the door's language keeps them: reading ends a line at CR (an LF right
// after it is skipped) or, in files that sysops write, at a lone LF too; Ctrl-Z ends the
// file, the part of a line beyond the receiving text is skipped and reading past the end
// gives empty lines. Writing ends lines with CR LF. Failures of reads, writes and closes are
// run-time errors; opens report a code.

enum PcLineRule {
    PcLinesOfSysopFiles, // a lone LF ends a line too, as editors on other systems write them
    PcLinesOfOwnFiles,   // only CR ends a line: a bare LF in a value the door wrote stays in it
};

struct PcTextFile {
    int Handle = -1;
    bool IsOpen = false;
    bool ForWriting = false;
    bool AtEnd = false; // Ctrl-Z or end of data seen
    PcLineRule Rule = PcLinesOfSysopFiles;
    std::size_t BufferPos = 0;
    std::size_t BufferLen = 0;
    unsigned char Buffer[32768] = {}; // read in big steps: a display file is one read or few
    std::string Pending;              // written text not yet handed to the system
    // Called in place of the run-time error when a read or a rewind fails; it does not return.
    void (*ReadFault)() = nullptr;
};

enum PcTextMode {
    PcTextForReading,   // an existing file, shared with other readers
    PcTextForReadWrite, // an existing file, read with write access
    PcTextCreated,      // created or emptied, for writing
    PcTextAppended,     // an existing file, written at its end; its closing Ctrl-Z bytes dropped
};
int PcTextOpen(PcTextFile& file, const std::string& dosName, PcTextMode mode,
               PcLineRule rule = PcLinesOfSysopFiles);
// The same, by what the caller does with the file.
inline int PcTextOpenRead(PcTextFile& file, const std::string& dosName, PcOpenMode mode,
                          PcLineRule rule = PcLinesOfSysopFiles) {
    return PcTextOpen(file, dosName, mode == PcReadWrite ? PcTextForReadWrite : PcTextForReading,
                      rule);
}
inline int PcTextCreate(PcTextFile& file, const std::string& dosName) {
    return PcTextOpen(file, dosName, PcTextCreated);
}
inline int PcTextOpenAppend(PcTextFile& file, const std::string& dosName) {
    return PcTextOpen(file, dosName, PcTextAppended);
}
bool PcTextEof(PcTextFile& file);
// Reads one line; keeps its first maxLength characters.
std::string PcTextReadLine(PcTextFile& file, std::size_t maxLength = 255);
// The same into a text kept by the caller (no allocation from line to line).
void PcTextReadLineInto(PcTextFile& file, std::string& line, std::size_t maxLength = 255);
// The whole lines at the reading place that read back as they are stored (each ended by CR LF,
// of at most maxLength characters, without LF or Ctrl-Z), at most maxLines of them, taken at
// once: their bytes, line ends included, in the file's buffer (valid until the next read), and
// their number in lines. None (lines 0) when the next line is another kind: PcTextReadLine
// reads it.
std::string_view PcTextTakeLines(PcTextFile& file, std::size_t maxLength, std::size_t maxLines,
                                 std::size_t& lines);
// Back to the first line.
void PcTextRewind(PcTextFile& file);
void PcTextWrite(PcTextFile& file, const std::string& text);
void PcTextWriteLine(PcTextFile& file, const std::string& text);
void PcTextFlush(PcTextFile& file);
// The same while the program ends: a failure can no longer be reported and is let be.
void PcTextFlushAtExit(PcTextFile& file);
void PcTextClose(PcTextFile& file);

// ---------------------------------------------------------------------------------------------
// Date, time and the tick counter

struct PcDateTime {
    int Year, Month, Day, DayOfWeek; // DayOfWeek 0 = Sunday
    int Hour, Minute, Second, Hundredths;
};
PcDateTime PcNow();

// 18.2 ticks a second, monotonic. Unlike the BIOS counter it is not reset at midnight, so a
// wait that spans midnight times out like any other. VENDRIX_CLOCK_RATE=n runs it n times
// faster (tests of the two-minute guard).
std::uint32_t PcTicks();
double PcTicksPerSecond();

// ---------------------------------------------------------------------------------------------
// Code page 437, the PC's character set

// Each byte's character in UTF-8 (0x00-0x1F and 0x7F as the PC shows them).
extern const char* const PcCp437ToUtf8[256];

// A key decoded from bytes.
struct PcKeyDecoderResult {
    int Consumed;      // bytes taken from the input; 0 when more bytes are needed
    std::uint16_t Key; // the key, or 0xFFFF when the bytes were an unknown sequence (dropped)
};
// A UTF-8 console types characters as UTF-8: the character at the start of bytes (its first
// byte 80h or above) as the code page 437 byte that shows it, or 0xFFFF (dropped) when code
// page 437 has no such character or the bytes are no UTF-8. Consumed is 0 while a character
// is still arriving, unless timedOut.
PcKeyDecoderResult PcDecodeUtf8Key(const std::string& bytes, bool timedOut);

// ---------------------------------------------------------------------------------------------
// Nodes without a board (vendrix-admin node): a directory per caller, the door as a child.
// Besides the file calls, their directories go through the table's "lstat" (int (const
// char*, struct stat*)) and "rmdir" (int (const char*)).

// A fresh directory under parent, named prefix + six random characters, that no other process
// has (mkdtemp). DosOk with its path in made; otherwise the DOS code and the system's reason.
int PcMakeFreshDirectory(const std::string& parent, const std::string& prefix, std::string& made,
                         std::string& reason);
// Removes a directory and everything in it; symbolic links are removed, never followed.
// False when something could not be removed.
bool PcRemoveDirectoryTree(const std::string& path);
// A node's lock: the file node.lock in its directory dir, locked by this process for as long
// as it lives (through the handle returned, kept open) and by no program it runs; it appears
// under that name already locked. -1 with the system's reason when it cannot be made.
int PcLockNodeDirectory(const std::string& dir, std::string& reason);
// Removes the directories named prefix + anything in parent that nodes now gone left: this
// user's, private to it (mode 0700), whose node.lock no process holds, or which have none
// and were last changed PcNodeWithoutLockSeconds or more ago (a node killed before it took
// its lock). Anything else of that name (a link, a file, another user's directory, a node
// still running) is left alone. The number of directories removed.
constexpr int PcNodeWithoutLockSeconds = 60;
int PcRemoveAbandonedNodes(const std::string& parent, const std::string& prefix);
// Stops held, for a process that must clean up however it is told to stop: SIGHUP, SIGTERM
// and SIGINT blocked but within the waits of PcStandardInputRead, which one of them ends; the
// first that came is kept (PcHeldStop). SIGPIPE is ignored meanwhile, so that a write to a
// caller gone fails. A program PcRunProgram starts meanwhile gets these signals as they were
// before the hold.
void PcHoldStops();
// The first stop that came since PcHoldStops (its signal number); 0 when none came.
int PcHeldStop();
// Ends this process by signal with its default action, as if it had never been handled: the
// one who started it sees the death by that signal.
[[noreturn]] void PcEndBySignal(int signal);
// Milliseconds on the system's monotonic clock (not the tick clock of the clock settings).
long long PcMonotonicMs();
// The absolute path of an existing file or directory; empty when there is none.
std::string PcFullPath(const std::string& path);
// What the file system says of a Linux path (symbolic links followed): its kind, owner, group
// and permission bits, and whether the bits let this process read or write it.
struct PcPathFacts {
    bool Exists = false;
    bool IsDirectory = false, IsRegular = false;
    unsigned Mode = 0;        // the permission bits, 0644 and such
    std::string Owner, Group; // names, or numbers where the system has no name
    bool Readable = false, Writable = false;
};
PcPathFacts PcPathFactsOf(const std::string& linuxPath);
// The name of the user this process runs as (its number where the system has no name).
std::string PcUserName();
// A file replaced by a new one written beside it (vendrix-admin import): the path a name's
// symbolic links lead to (40 at most), so that the link stays and its target is replaced;
// unchanged when it is no link or its target cannot be read.
std::string PcFollowLinks(const std::string& linuxPath);
// A new empty file at linuxPath that only its owner may read (a leftover of that name is
// removed first); false with the system's reason.
bool PcMakePrivateFile(const std::string& linuxPath, std::string& reason);
// A file's owner, group and mode, to give to the file that replaces it. False when there is
// no such file (symbolic links followed).
struct PcOwnership {
    bool IsRegular = false;
    unsigned Owner = 0, Group = 0, Mode = 0; // numbers; Mode the permission bits
};
bool PcOwnershipOf(const std::string& linuxPath, PcOwnership& ownership);
// Gives the file at linuxPath the owner, group and mode of old, or when old is null the mode a
// new file gets (0666 less the umask). What failed, with the system's reason.
enum class PcOwnershipStep { Done, Open, Owner, Mode };
PcOwnershipStep PcGiveOwnership(const std::string& linuxPath, const PcOwnership* old,
                                std::string& reason);
// A stdio stream on the Linux path (fopen), for a library that writes its files through one.
std::FILE* PcOpenStream(const std::string& linuxPath, const char* access);
// Whether this process runs as root, whom permission bits do not stop.
bool PcRunsAsRoot();
// The directory that holds the running program.
std::string PcProgramDirectory();
// Runs program (a path, or a name looked up in PATH) with args in dir, its environment this
// process's with the NAME=VALUE entries of set added and the names of unset removed, and
// waits for it; SIGHUP and SIGTERM are passed on to the child meanwhile and SIGINT is
// ignored here, so that the caller can clean up after the child however the child ends (a
// SIGHUP or SIGTERM that waited while blocked, as under PcHoldStops, is passed on too); the
// child gets a hang-up (SIGHUP) when this process dies, however it dies. The child's exit
// code, 128 + the signal that ended it, or -1 with reason when it could not be started.
int PcRunProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& dir, const std::vector<std::string>& set,
                 const std::vector<std::string>& unset, std::string& reason);
// Waits at most timeoutMs for bytes on standard input and appends what is there (16 KiB at
// most) to bytes: 1 when some came, 0 when none came in time or a held stop came
// (PcHoldStops), -1 at the end of input or on an error.
int PcStandardInputRead(std::string& bytes, int timeoutMs);
// The window of the terminal on standard input (a pty: an SSH session's); false when it is no
// terminal or tells no size.
bool PcStandardInputWindow(int& columns, int& rows);

// ---------------------------------------------------------------------------------------------
// A server that runs each connection as processes of its own (vendrix-admin web)

// The names of the settings (environment variables) that start with prefix.
std::vector<std::string> PcSettingNames(const std::string& prefix);
// Calls at once: a call holds one of the first slots bytes of the slot file at path, locked
// until every process that carries the call (programs started from it inherit the hold) has
// ended. The slot taken (0-based), or:
enum : int { PcCallSlotsBusy = -1, PcCallSlotsUnavailable = -2 };
int PcHoldCallSlot(const std::string& path, int slots);
// Becomes program (a path, or a name looked up in PATH) with args, in the same process: the
// call's slot and its standard input and output go with it. Returns only when that fails,
// with the reason.
std::string PcReplaceProgram(const std::string& program, const std::vector<std::string>& args);
// As PcHoldCallSlot, and the call counted against its caller's address too: with perAddress
// calls of that address held already, no slot (PcAddressSlotsBusy). The addresses are kept
// beside the slots, in path + ".addresses", one record of 64 bytes a slot.
enum : int { PcAddressSlotsBusy = -3 };
int PcHoldAddressSlot(const std::string& path, int slots, const std::string& address,
                      int perAddress);
// A new file at path (none may be there), locked for as long as this process or any program
// started from it runs: the sign that a server's scratch directory is in use. False when the
// file cannot be made or locked.
bool PcHoldServerLock(const std::string& path);
// Removes the directories parent/prefix?????? that this user owns, private to it, whose
// lockName file (PcHoldServerLock) no running process holds: what a killed server left. Any
// other entry is left alone. The number removed.
int PcReclaimStaleServerDirectories(const std::string& parent, const std::string& prefix,
                                    const std::string& lockName);
// Runs program with args as a child whose standard input is this process's, paced: bytes beyond
// burstBytes at once are handed on at bytesPerSecond; the rest wait unread, so that a sender
// that floods is slowed down. Its standard output and error are this process's. Ends when
// the input ends (the child hears the end) or the child has ended; signals SIGHUP, SIGTERM
// and SIGINT are passed on to it. The child's exit code, 128 + its signal, or -1 with reason.
struct PcInputPace {
    int BytesPerSecond;
    int BurstBytes;
};
int PcRunPacedProgram(const std::string& program, const std::vector<std::string>& args,
                      const PcInputPace& pace, std::string& reason);
// The first directory of the tree at root, root included, that has no regular file fileName,
// or that lies more than depth levels below root; "" when there is none.
std::string PcDirectoryWithout(const std::string& root, const std::string& fileName, int depth);
