// End-to-end harness: runs the real vendrix binary in a scratch directory with its local
// console on an 80x25 pty and, optionally, its COM1 on a socket, as a sysop and a caller
// would see it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

#include "term/term.h"

// The sequences that the door writes, as a terminal receives them (written out here, not taken
// from the door's code); colours by the door's names.
inline const std::string ClearSequence = "\x1b[2J";
inline const std::string BlackBackground = "\x1b[00;40m";
std::string Sgr(ColorCode code);

// Path of the built door, set by the build.
std::string VendrixBinary();

// Why a door cannot run here as user uid (DoorRunOptions::RunAsUid), or "" when it can. As root
// the door changes to that user, which a restricted container may forbid, and that user must
// reach the door's binary and the scratch directories. Not root, the door runs as the tests.
std::string WhyDoorCannotRunAs(int uid);

// A scratch directory, removed with everything in it when the object goes.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    void Write(const std::string& name, const std::string& content, int mode = 0644) const;
    std::string Read(const std::string& name) const; // empty when missing
    bool Exists(const std::string& name) const;
    void MakeDir(const std::string& name) const;
    // Every file under sub (a directory in this one) with its content, one line a file in name
    // order: a picture of a tree to compare before and after.
    std::string Listing(const std::string& sub) const;

  private:
    std::string path_;
};

// Hands each file of a fuzz corpus (a folder under fuzz/, such as "screen/corpus/key_decoder") to a
// fuzz target's entry, in name order; the number of files it took.
int ReplayCorpus(const std::string& corpus, int (*target)(const std::uint8_t*, std::size_t));

// How many times piece stands in text.
int Count(const std::string& text, const std::string& piece);

// Bytes with control characters and bytes above 126 shown as \xNN (for failure messages).
std::string Escaped(const std::string& bytes);

// The first of names installed in /usr/bin, /bin or /usr/local/bin, as its full path; "" when
// none is.
std::string InstalledProgram(const std::vector<std::string>& names);
// The text of a file under /proc; "" once the process has gone (a read then fails with ESRCH,
// which an istreambuf_iterator would throw on).
std::string ReadProcFile(const std::string& path);

// A TCP port free on loopback just now.
int FreeLoopbackPort();
// Waits until something listens on the loopback port (the kernel's table of TCP sockets),
// without connecting: a connection would start a call.
bool LoopbackListening(int port, int timeoutMs = 5000);

// Code page 437 bytes as UTF-8 (through iconv, independently of the door's own table).
std::string Cp437ToUtf8Text(const std::string& bytes);

// A terminal emulator screen (libvterm) fed with bytes.
class VtScreen {
  public:
    VtScreen(int rows = 25, int columns = 80, bool utf8 = true);
    ~VtScreen();
    VtScreen(const VtScreen&) = delete;
    VtScreen& operator=(const VtScreen&) = delete;
    void Feed(const std::string& bytes);
    // Code page 437 bytes as the PC's console (ANSI.SYS) shows them, on a UTF-8 screen: a
    // character in the last column wraps at once, ESC[2J homes, ESC[s/ESC[u keep only the
    // position, and only the sequences and SGR codes of ANSI.SYS count (others are dropped, as
    // is a sequence with anything but digits and ';' in it; libvterm has no concealed text,
    // so SGR 8 is dropped too). The PC's glyphs of control bytes
    // stand as U+E000 + byte, NUL as a blank.
    void FeedAsPcConsole(const std::string& cp437Bytes);
    // The character of a cell (0 for an empty one) and its PC attribute byte (foreground in
    // bits 0-2, bold in 3, background in 4-6, blink in 7; the default colours as grey on black).
    std::uint32_t CharAt(int row, int column) const;
    int PcAttributeAt(int row, int column) const;
    std::string Row(int row) const; // 0-based, UTF-8, trailing blanks removed
    std::string Text() const;       // every row, newline-separated
    int CursorRow() const;
    int CursorColumn() const;
    // The foreground colour index (0..7, +8 when bold) of the cell; -1 for the default.
    int ForegroundAt(int row, int column) const;
    int BackgroundAt(int row, int column) const; // 0..7; -1 for the default
    bool BoldAt(int row, int column) const;
    bool BlinkAt(int row, int column) const;
    bool ReverseAt(int row, int column) const;

  private:
    struct VTerm* vt_;
    int rows_, columns_;
    // FeedAsPcConsole's parser state.
    enum { Ground, Escape, Sequence } pcState_ = Ground;
    std::string pcParams_;
    int pcSavedRow_ = 0, pcSavedColumn_ = 0;
};

// Where a terminal's screen and the caller's screen (a PC console) part: each differing cell,
// and the cursor; "" when they agree. A blank's foreground does not show.
std::string ScreensPart(const VtScreen& terminal, const VtScreen& caller);

struct DoorRunOptions {
    std::vector<std::string> Args;
    std::map<std::string, std::string> Env; // added to a minimal environment
    bool ComSocket = false;   // COM1 on a socketpair, passed as fd 3 (VENDRIX_COM1=fd:3)
    bool ConsoleUtf8 = false; // the local console as a UTF-8 terminal (else raw cp437 bytes)
    // COM1 on a pty (VENDRIX_COM1=/dev/pts/N): a serial line without modem lines; the caller
    // is on the pty's master side.
    bool ComPty = false;
    // Options after the line's name in VENDRIX_COM1 for ComSocket and ComPty (",utf8").
    std::string ComOptions;
    // SO_SNDBUF of the door's end of the COM socket (0: the system's). A small one makes the
    // door's writes go out in part.
    int ComSendBuffer = 0;
    // The caller on the door's standard input and output (a socketpair, VENDRIX_COM1=stdio);
    // the local console pty is then given as VENDRIX_LOCAL.
    bool ComStdio = false;
    // When the tests run as root, the door runs as this user and group instead (-1: as the
    // tests), so that file and directory permissions hold for it as for a sysop's account.
    int RunAsUid = -1;
    // The door's file-size limit (ulimit -f) in bytes (-1: the tests' own). SIGXFSZ is at its
    // default in the door, so only the door's own handling keeps it alive past the limit.
    long long FileSizeLimit = -1;
    // Runs this program (looked up in PATH) with Args in place of the door, on the same
    // console pty: a listener that starts doors, or the caller's client that reaches one.
    std::string Program;
    // Bytes the caller has typed on the COM socket before the door starts (ComSocket).
    std::string RemoteTypedAhead;
};

// Telnet as the caller's side sees it: the data bytes (IAC IAC as one 0xFF) and the commands
// (each "\xFF" + verb [+ option], subnegotiations whole).
struct TelnetStream {
    std::string Data;
    std::vector<std::string> Commands;
};
TelnetStream ParseTelnet(const std::string& raw);

class DoorProcess {
  public:
    DoorProcess(const ScratchDir& dir, const DoorRunOptions& options);
    ~DoorProcess();
    DoorProcess(const DoorProcess&) = delete;
    DoorProcess& operator=(const DoorProcess&) = delete;

    void TypeLocal(const std::string& keys);   // the sysop's keyboard
    void SendRemote(const std::string& bytes); // the caller's side of the COM socket
    void CloseRemote();                        // the caller hangs up
    // Makes fd (for example a connection accepted from the door) the caller's side.
    void AdoptRemote(int fd);
    // The COM pty's terminal settings (ComPty), as the harness made it and as it is now.
    termios ComModeBefore() const { return comBefore_; }
    termios ComModeNow() const;

    // Wait until the output holds text after the given offset (default: anywhere); false on
    // timeout.
    bool WaitLocal(const std::string& text, int timeoutMs = 5000, std::size_t from = 0);
    bool WaitRemote(const std::string& text, int timeoutMs = 5000, std::size_t from = 0);
    // Reads whatever arrives during the given time.
    void Pump(int ms);

    // The bytes the door wrote to its local screen, as a file given as its console gets them
    // (through a pipe the door logs them to, VENDRIX_CONSOLE_LOG); with Program, what the
    // console pty got.
    const std::string& LocalOutput() const { return local_; }
    // What the console pty got: the screen as the door draws it on a terminal (and --help).
    const std::string& LocalTerminal() const { return terminal_; }
    const std::string& RemoteOutput() const { return remote_; }
    // The caller's side has read end of file: the door hung up or ended.
    bool RemoteClosed() const { return remoteEof_; }

    // Waits for the process to end; returns its exit code, 128 + signal when killed, or -1
    // on timeout (the process is then killed).
    int WaitExit(int timeoutMs = 10000);
    bool Running();

    // The local console as a terminal emulator shows it (code page 437 converted, unless the
    // console is a UTF-8 terminal).
    std::string LocalScreen() const;
    // The same, as an emulator to look at cell by cell.
    void LocalScreenInto(VtScreen& screen) const;
    // The caller's screen (code page 437 converted) as a terminal emulator shows it.
    std::string RemoteScreen() const;
    // Everything needed to understand a failure: both byte streams and screens.
    std::string Describe() const;

    termios ConsoleModeBefore() const { return before_; }
    termios ConsoleModeNow() const;
    pid_t Pid() const { return pid_; }

  private:
    bool WaitFor(const std::string& text, bool remote, int timeoutMs, std::size_t from);
    void ReadAvailable(int waitMs);

    DoorRunOptions options_;
    pid_t pid_ = -1;
    int master_ = -1;
    int remoteFd_ = -1;
    int exitStatus_ = -1;
    bool exited_ = false;
    std::string local_, remote_, terminal_;
    std::string logDir_;
    int logFd_ = -1, logKeeper_ = -1;
    termios before_ = {};
    bool remoteEof_ = false;
    int comSlave_ = -1; // ComPty: kept open to look at the line's settings
    termios comBefore_ = {};
};
