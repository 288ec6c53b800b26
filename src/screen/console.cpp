// The local console: raw mode and its restoration, code page 437 output to the 80x25 screen
// model and from it to the sysop's terminal, the keyboard BIOS with its key decoder, and its part
// in the waits.
#include "line/line.h"
#include "loop/loop.h"
#include "pc/pc.h"
#include "screen/screen.h"
#include "screen/screen_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {
constexpr int EscapeTimeoutMs = 100;
constexpr double DrawIntervalMs = 33; // the sysop's terminal is drawn at most 30 times a second
constexpr unsigned WritesPerClockRead = 16;

struct ConsoleState {
    int OutFd = 1;
    int InFd = 0;
    bool Redirected = false;
    bool Utf8 = false;
    bool RawActive = false;
    int RawFd = -1;
    termios Saved = {};
    std::string Out;
    std::string In;           // console bytes not yet decoded
    double LastInputMs = 0;   // when the last console byte arrived
    double LastFeedMs = -1e9; // when PcKeyWaiting last looked at the console
    std::deque<std::uint16_t> Keys;
    std::string Script; // injected keys not yet typed (tests)
    std::string* Capture = nullptr;
    // A terminal is drawn from the screen model; anything else (a file) gets the byte stream.
    bool Drawn = false;
    PcScreenView View;
    std::string Picture; // the drawing's bytes, kept from one drawing to the next
    double LastDrawMs = -1e9;
    unsigned WritesSinceClock = 0;
    int LogFd = -1; // VENDRIX_CONSOLE_LOG (tests): the byte stream, whatever the console is
    bool LeftAtLineStart = false; // the closing line end is written once
};
ConsoleState Console;

double NowMs() {
    timespec t;
    PcPlatform.Sys.ClockGettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

void WriteAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n =
            PcRetryEintr([&] { return PcPlatform.Sys.Write(fd, data + done, size - done); });
        if (n < 0 && errno == EAGAIN) {
            pollfd p = {fd, POLLOUT, 0};
            PcPlatform.Sys.Poll(&p, 1, 100);
            continue;
        }
        if (n <= 0) {
            // The sysop's screen (or the log) is gone; the call goes on without it.
            if (fd == Console.OutFd) Console.OutFd = -1;
            if (fd == Console.LogFd) Console.LogFd = -1;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

bool LocaleIsUtf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        std::string v = PcSetting(name);
        if (!v.empty()) {
            std::string upper = v;
            for (char& ch : upper)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            return upper.find("UTF-8") != std::string::npos ||
                   upper.find("UTF8") != std::string::npos;
        }
    }
    return false;
}

void ChooseDrawing();

void ChooseEncoding() {
    std::string mode = PcSetting("VENDRIX_CONSOLE");
    if (mode == "utf8")
        Console.Utf8 = true;
    else if (mode == "cp437")
        Console.Utf8 = false;
    else
        Console.Utf8 = Console.OutFd >= 0 && PcPlatform.Sys.Isatty(Console.OutFd) && LocaleIsUtf8();
    ChooseDrawing();
}

void EnterRawMode(int fd) {
    if (fd < 0 || !PcPlatform.Sys.Isatty(fd)) return;
    termios t;
    if (PcPlatform.Sys.Tcgetattr(fd, &t) != 0) return;
    Console.Saved = t;
    cfmakeraw(&t);
    // No output processing: the door sends its own CR LF, and the terminal driver's
    // per-byte processing would cost more than the rest of the output path.
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (PcPlatform.Sys.Tcsetattr(fd, TCSANOW, &t) == 0) {
        Console.RawActive = true;
        Console.RawFd = fd;
    }
}

// Moves decoded keys from the byte buffer to the key queue.
void DecodeWaitingKeys() {
    while (!Console.In.empty()) {
        bool timedOut = NowMs() - Console.LastInputMs >= EscapeTimeoutMs;
        PcKeyDecoderResult r = Console.Utf8 && static_cast<unsigned char>(Console.In[0]) >= 0x80
                                   ? PcDecodeUtf8Key(Console.In, timedOut)
                                   : PcDecodeKey(Console.In, timedOut);
        if (r.Consumed == 0) break;
        Console.In.erase(0, static_cast<std::size_t>(r.Consumed));
        if (r.Key != 0xFFFF && Console.Keys.size() < 256) Console.Keys.push_back(r.Key);
    }
}

// The clock that paces the drawing, asked at every write: a few milliseconds' resolution at a
// fraction of the cost of the precise one.
double CoarseNowMs() {
    timespec t;
    PcPlatform.Sys.ClockGettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A terminal shows the screen model, drawn afresh; a file or a device gets the byte stream.
void ChooseDrawing() {
    Console.Drawn = Console.OutFd >= 0 && PcPlatform.Sys.Isatty(Console.OutFd);
    Console.View = PcScreenView();
    Console.View.Utf8 = Console.Utf8;
}

// The log follows the console: nothing while there is none.
bool StreamWanted() {
    return Console.OutFd >= 0 && (!Console.Drawn || Console.LogFd >= 0);
}

void OpenLog() {
    std::string path = PcSetting("VENDRIX_CONSOLE_LOG");
    if (path.empty()) return;
    Console.LogFd = PcRetryEintr([&] {
        return PcPlatform.Sys.Open(path.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC, 0666);
    });
}

void WriteStream() {
    if (Console.Out.empty()) return;
    if (Console.OutFd >= 0 && !Console.Drawn)
        WriteAll(Console.OutFd, Console.Out.data(), Console.Out.size());
    if (Console.LogFd >= 0 && Console.OutFd >= 0)
        WriteAll(Console.LogFd, Console.Out.data(), Console.Out.size());
    Console.Out.clear();
}

// Brings the sysop's terminal up to the model (nothing before the door has shown anything,
// so that a door that writes nothing leaves the terminal alone), and the watchers with it.
void DrawTerminal() {
    if (Console.Capture != nullptr) return;
    bool terminal =
        Console.Drawn && Console.OutFd >= 0 && (Console.View.Drawn || PcScreenChanges() != 0);
    if (!terminal && !PcSpyWatched()) return;
    Console.LastDrawMs = CoarseNowMs();
    if (PcSpyWatched()) PcSpyDraw();
    if (!terminal) return;
    Console.Picture.clear();
    PcScreenRenderChanges(Console.View, Console.Picture);
    if (!Console.Picture.empty())
        WriteAll(Console.OutFd, Console.Picture.data(), Console.Picture.size());
}
} // namespace

// ---------------------------------------------------------------------------------------------

void PcConsoleInit() {
    if (Console.LogFd >= 0) PcPlatform.Sys.Close(Console.LogFd);
    Console = ConsoleState();
    PcScreenReset();
    OpenLog();
    ChooseEncoding();
    EnterRawMode(Console.InFd);
    // Standard input and output belong to the caller from the start, so that not even a
    // start-up report reaches the caller's line.
    if (PcSerialStdioWired()) PcConsoleRedirect();
    PcSpyStart();
}

void PcConsoleRestore() {
    if (Console.RawActive) {
        PcPlatform.Sys.Tcsetattr(Console.RawFd, TCSANOW, &Console.Saved);
        Console.RawActive = false;
    }
}

// Called when the caller takes standard input and output: the sysop's view goes to
// VENDRIX_LOCAL (a file or a terminal), or nowhere.
void PcConsoleRedirect() {
    if (Console.Redirected) return;
    PcConsoleFlush();
    PcConsoleRestore();
    Console.Redirected = true;
    Console.OutFd = -1;
    Console.InFd = -1;
    std::string local = PcSetting("VENDRIX_LOCAL");
    if (!local.empty()) {
        int fd = PcRetryEintr([&] {
            return PcPlatform.Sys.Open(local.c_str(),
                                       O_RDWR | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC, 0666);
        });
        if (fd >= 0) {
            Console.OutFd = fd;
            if (PcPlatform.Sys.Isatty(fd)) {
                Console.InFd = fd;
                EnterRawMode(fd);
            }
        }
    }
    ChooseEncoding();
}

void PcConsoleBackToStdio() {
    if (!Console.Redirected || !PcSetting("VENDRIX_LOCAL").empty()) return;
    PcConsoleFlush();
    Console.Redirected = false;
    Console.OutFd = 1;
    Console.InFd = 0;
    EnterRawMode(Console.InFd);
    ChooseEncoding();
}

bool PcStandardOutputWrite(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = PcRetryEintr(
            [&] { return PcPlatform.Sys.Write(1, text.data() + done, text.size() - done); });
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool PcStandardOutputWait(int ms) {
    // No event asked for: a pipe whose reader has gone still reports POLLERR, anything else
    // sleeps the whole time (a signal ends it early).
    struct pollfd out = {1, 0, 0};
    int n = PcPlatform.Sys.Poll(&out, 1, ms);
    return !(n > 0 && (out.revents & (POLLERR | POLLHUP | POLLNVAL)));
}

void PcConsoleCapture(std::string* sink) {
    Console.Capture = sink;
    PcScreenReset();
}

void PcConsoleWrite(std::string_view bytes) {
    // Every byte goes to the screen model. Tests capture the bytes as written; a file (and the
    // log) gets them translated; a terminal is drawn from the model.
    bool capture = Console.Capture != nullptr;
    std::string& out = capture ? *Console.Capture : Console.Out;
    bool emit = capture || StreamWanted();
    bool translate = emit && !capture && Console.Utf8;
    // Bytes kept as they are (a code page 437 file's, a capture's), or none, in big steps.
    for (std::size_t at = 0; !translate && at < bytes.size();) {
        bool cleared = false;
        std::size_t n = PcScreenFeed(bytes.data() + at, bytes.size() - at, &cleared);
        if (emit) out.append(bytes, at, n);
        if (emit && cleared && !capture) out += "\x1b[H";
        at += n;
    }
    for (std::size_t i = 0; translate && i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // Plain text: a run of printable ASCII goes into the cells and out as it is.
        if (!PcScreenInSequence() && c >= 0x20 && c < 0x7F) {
            std::size_t end = i;
            while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x20 &&
                   static_cast<unsigned char>(bytes[end]) < 0x7F)
                ++end;
            PcScreenFeedText(bytes.data() + i, end - i);
            out.append(bytes, i, end - i);
            i = end - 1;
            continue;
        }
        bool inSequence = PcScreenInSequence() || c == 27;
        bool homeAfter = PcScreenFeedByte(c);
        if (inSequence || (c >= 0x20 && c < 0x7F) || c == 7 || c == 8 || c == 9 || c == 10 ||
            c == 13)
            out += static_cast<char>(c);
        else
            out += PcCp437ToUtf8[c];
        if (homeAfter) out += "\x1b[H";
    }
    if (capture) return;
    if (Console.Out.size() >= 8192) WriteStream();
    // The clock is read every few writes only: a search writes a million times a second, and
    // every wait draws the terminal anyway.
    if ((Console.Drawn || PcSpyWatched()) && ++Console.WritesSinceClock >= WritesPerClockRead) {
        Console.WritesSinceClock = 0;
        if (CoarseNowMs() - Console.LastDrawMs >= DrawIntervalMs) DrawTerminal();
    }
}

void PcConsoleFlush() {
    WriteStream();
    DrawTerminal();
}

int PcCursorColumn() {
    return PcScreenCursorColumn();
}

int PcCursorRow() {
    return PcScreenCursorRow();
}

PcScreenCell PcScreenAt(int row, int column) {
    if (row < 0 || row >= PcScreenRows || column < 0 || column >= PcScreenColumns) return {};
    return {PcScreenGlyphAt(row, column), PcScreenAttributeAt(row, column)};
}

void PcSetCursor(int row, int column) {
    char buffer[32];
    int n = std::snprintf(buffer, sizeof buffer, "\x1b[%d;%dH", row + 1, column + 1);
    PcConsoleWrite(std::string_view(buffer, static_cast<std::size_t>(n)));
}

void PcConsoleTakeKeys(const std::string& bytes) {
    Console.In += bytes;
    Console.LastInputMs = NowMs();
    DecodeWaitingKeys();
}

void PcConsoleFeedInput() {
    PcSpyService();
    for (; Console.InFd >= 0;) {
        pollfd p = {Console.InFd, POLLIN, 0};
        if (PcPlatform.Sys.Poll(&p, 1, 0) <= 0) break;
        if (p.revents & (POLLERR | POLLNVAL)) {
            Console.InFd = -1;
            break;
        }
        char buffer[256];
        ssize_t n = PcPlatform.Sys.Read(Console.InFd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
        if (n <= 0) { // the keyboard is gone (end of input or a closed terminal)
            Console.InFd = -1;
            break;
        }
        Console.In.append(buffer, static_cast<std::size_t>(n));
        Console.LastInputMs = NowMs();
        if (n < static_cast<ssize_t>(sizeof buffer)) break;
    }
    DecodeWaitingKeys();
}

int PcConsolePollTimeoutMs(int wanted) {
    if (Console.In.empty()) return wanted;
    int left = EscapeTimeoutMs - static_cast<int>(NowMs() - Console.LastInputMs);
    return std::clamp(left, 0, wanted);
}

bool PcKeyWaiting() {
    // Asked once per record by a search: the console is looked at once a step of the coarse
    // clock (a few milliseconds), which no typist can tell, instead of once per record.
    double now = CoarseNowMs();
    if (now - Console.LastFeedMs >= 1.0 || !Console.In.empty()) {
        Console.LastFeedMs = now;
        PcConsoleFeedInput();
    }
    return !Console.Keys.empty();
}

bool PcKeyboardPresent() {
    return Console.InFd >= 0 || !Console.Keys.empty() || !Console.In.empty() ||
           !Console.Script.empty();
}

void PcKeyboardInject(const std::string& bytes) {
    Console.InFd = -1;
    Console.Script = bytes;
}

std::uint16_t PcReadKey() {
    while (!PcKeyWaiting()) {
        if (!PcKeyboardPresent() || PcSignalReceived()) return 0;
        PcIdle();
    }
    std::uint16_t key = Console.Keys.front();
    Console.Keys.pop_front();
    return key;
}

std::string PcConsoleReadLine(std::size_t maxLength) {
    PcConsoleFlush();
    std::string line;
    // Keys typed ahead are the start of the line.
    while (!Console.Keys.empty()) {
        std::uint16_t k = Console.Keys.front();
        Console.Keys.pop_front();
        char c = static_cast<char>(k & 0xFF);
        if (c == 13 || c == 10) {
            PcConsoleWrite("\r\n");
            return line.substr(0, maxLength);
        }
        if (c != 0) line += c;
    }
    bool cooked = Console.RawActive && Console.InFd == Console.RawFd;
    if (cooked) PcPlatform.Sys.Tcsetattr(Console.RawFd, TCSANOW, &Console.Saved);
    std::string typed;
    while (Console.InFd >= 0 && !PcSignalReceived()) {
        pollfd p = {Console.InFd, POLLIN, 0};
        int r = PcPlatform.Sys.Poll(&p, 1, 200);
        if (r <= 0) continue;
        char c;
        ssize_t n = PcPlatform.Sys.Read(Console.InFd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Console.InFd = -1;
            break;
        }
        if (c == '\n' || c == '\r') break;
        typed += c;
    }
    if (cooked) {
        termios t = Console.Saved;
        cfmakeraw(&t);
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        PcPlatform.Sys.Tcsetattr(Console.RawFd, TCSANOW, &t);
    }
    // The terminal echoed the line itself (and may have scrolled): the model follows it, the
    // stream gets it, and the terminal is drawn whole again.
    if (cooked) {
        std::string echoed = typed + "\r\n";
        for (unsigned char c : echoed)
            PcScreenFeedByte(c);
        if (StreamWanted()) Console.Out += echoed;
        Console.View.Drawn = false;
    } else {
        PcConsoleWrite(typed + "\r\n");
    }
    line += typed;
    return line.substr(0, maxLength);
}

// ---------------------------------------------------------------------------------------------
// Key decoding: a table from the byte strings that xterm-like terminals and the Linux
// console send to PC keys (scan code in the high byte, character 0 for extended keys).

namespace {
struct KeySequence {
    const char* Bytes;
    std::uint8_t Scan;
};
constexpr KeySequence KeyTable[] = {
    {"\x1bOP", ScanF1},    {"\x1bOQ", ScanF2},    {"\x1bOR", ScanF3},    {"\x1bOS", ScanF4},
    {"\x1b[11~", ScanF1},  {"\x1b[12~", ScanF2},  {"\x1b[13~", ScanF3},  {"\x1b[14~", ScanF4},
    {"\x1b[[A", ScanF1},   {"\x1b[[B", ScanF2},   {"\x1b[[C", ScanF3},   {"\x1b[[D", ScanF4},
    {"\x1b[[E", ScanF5},   {"\x1b[15~", ScanF5},  {"\x1b[17~", ScanF6},  {"\x1b[18~", ScanF7},
    {"\x1b[19~", ScanF8},  {"\x1b[20~", ScanF9},  {"\x1b[21~", ScanF10}, {"\x1b[23~", ScanF11},
    {"\x1b[24~", ScanF12}, {"\x1b[A", ScanUp},    {"\x1b[B", ScanDown},  {"\x1b[C", ScanRight},
    {"\x1b[D", ScanLeft},  {"\x1bOA", ScanUp},    {"\x1bOB", ScanDown},  {"\x1bOC", ScanRight},
    {"\x1bOD", ScanLeft},  {"\x1b[H", ScanHome},  {"\x1b[F", ScanEnd},   {"\x1bOH", ScanHome},
    {"\x1bOF", ScanEnd},   {"\x1b[1~", ScanHome}, {"\x1b[4~", ScanEnd},  {"\x1b[7~", ScanHome},
    {"\x1b[8~", ScanEnd},  {"\x1b[2~", ScanIns},  {"\x1b[3~", ScanDel},  {"\x1b[5~", ScanPgUp},
    {"\x1b[6~", ScanPgDn},
};

bool StartsWith(const std::string& s, const char* prefix) {
    std::size_t n = std::strlen(prefix);
    return s.size() >= n && s.compare(0, n, prefix) == 0;
}
} // namespace

PcKeyDecoderResult PcDecodeKey(const std::string& bytes, bool escapeTimedOut) {
    if (bytes.empty()) return {0, 0};
    unsigned char first = static_cast<unsigned char>(bytes[0]);
    if (first != 27) {
        if (first == 0x7F) return {1, 0x0E08}; // Linux terminals send DEL for Backspace
        return {1, first};
    }
    for (const KeySequence& k : KeyTable)
        if (StartsWith(bytes, k.Bytes))
            return {static_cast<int>(std::strlen(k.Bytes)),
                    static_cast<std::uint16_t>(k.Scan << 8)};
    if (!escapeTimedOut) {
        for (const KeySequence& k : KeyTable) {
            std::size_t n = std::strlen(k.Bytes);
            if (bytes.size() < n && std::memcmp(bytes.data(), k.Bytes, bytes.size()) == 0)
                return {0, 0};
        }
    }
    // Other complete control sequences (modified keys, mouse reports) are dropped whole.
    if (bytes.size() >= 2 && bytes[1] == '[') {
        for (std::size_t i = 2; i < bytes.size() && i < 32; ++i) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c >= 0x40 && c <= 0x7E) return {static_cast<int>(i + 1), 0xFFFF};
            if (c < 0x20 || c > 0x3F) break;
        }
        bool unfinished = bytes.size() < 32;
        for (std::size_t i = 2; i < bytes.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c < 0x20 || c > 0x3F) unfinished = false;
        }
        if (unfinished && !escapeTimedOut) return {0, 0};
    }
    if (bytes.size() >= 3 && bytes[1] == 'O') return {3, 0xFFFF};
    if (bytes.size() == 1 && !escapeTimedOut) return {0, 0};
    return {1, 0x011B};
}

// ---------------------------------------------------------------------------------------------
// The keyboard's part in the program's waits

namespace {
// An injected key is typed at each wait, and that wait does not sleep.
bool TypeInjectedKey() {
    if (!Console.Keys.empty() || Console.Script.empty()) return false;
    PcKeyDecoderResult r = PcDecodeKey(Console.Script, true);
    Console.Script.erase(0, static_cast<std::size_t>(r.Consumed));
    if (r.Key != 0xFFFF) Console.Keys.push_back(r.Key);
    return true;
}

int KeyboardDescriptors(pollfd* fds, int max) {
    if (Console.InFd < 0 || max < 1) return 0;
    fds[0] = {Console.InFd, POLLIN, 0};
    return 1;
}

// Keys already decoded do not cut a wait short: whoever waits for a key looks for one before
// calling, and the other waits (a busy transmitter, the hang-up) must not spin.
const LoopSource KeyboardSource = {0,
                                   1,
                                   TypeInjectedKey,
                                   PcConsoleFlush,
                                   KeyboardDescriptors,
                                   PcConsolePollTimeoutMs,
                                   nullptr,
                                   PcConsoleFeedInput};
[[maybe_unused]] const bool KeyboardRegistered = (LoopRegister(KeyboardSource), true);
} // namespace

// The console and its watchers at the process's start and end.
namespace {
// The shell's prompt after the door starts on a line of its own: a line end where the
// terminal's cursor was left mid-line (or after the last column), nothing at a line's start.
void LeaveTerminalAtLineStart() {
    if (Console.LeftAtLineStart || Console.Capture != nullptr || !Console.Drawn ||
        Console.OutFd < 0 || !Console.View.Drawn)
        return;
    Console.LeftAtLineStart = true;
    if (Console.View.Column != 0) WriteAll(Console.OutFd, "\r\n", 2);
}

void StopConsole() {
    PcSpyStop();
    LeaveTerminalAtLineStart();
    PcConsoleRestore();
}

void RestoreConsoleNow() {
    PcConsoleRestore();
    PcSpyRemoveSocketNow();
}

const PcDeviceHooks ConsoleHooks = {
    1,           PcConsoleInit,     PcConsoleFlush, nullptr, PcConsoleFlush,
    StopConsole, RestoreConsoleNow, PcConsoleWrite};
[[maybe_unused]] const bool ConsoleHooked = (PcRegisterDeviceHooks(ConsoleHooks), true);
// A line that takes standard input and output (a drop file naming descriptor 0) takes them
// from the sysop's view, as a stdio setting does from the start.
[[maybe_unused]] const bool StdioHooked = (PcSerialOnStdioTaken(PcConsoleRedirect), true);
// A watcher's keys are the keyboard's; the watchers' report goes to the console.
[[maybe_unused]] const bool WatchersTold =
    (PcSpyTellConsole(PcConsoleTakeKeys, PcConsoleWrite), true);
} // namespace
