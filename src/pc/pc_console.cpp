// The local console: raw mode and its restoration, code page 437 output, the 80x25 screen
// model behind the video BIOS cursor, the keyboard BIOS with its key decoder, and PcIdle.
#include "pc/pc.h"
#include "pc/pc_internal.h"
#include "pc/pc_syscalls.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "pc/pc_cp437.inc"

namespace {
constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr int EscapeTimeoutMs = 100;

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
};
ConsoleState Console;

// Cursor model of the screen. Parses just enough ANSI to follow the cursor.
struct ScreenModel {
    int Row = 0, Column = 0;
    int SavedRow = 0, SavedColumn = 0;
    enum { Normal, Escape, Csi } State = Normal;
    std::string Params;
};
ScreenModel Screen;

double NowMs() {
    timespec t;
    PcPlatform.Sys.ClockGettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Parameter index of a control sequence's "n;m" text, without allocating (the console model
// parses every sequence the door writes).
int Param(const std::string& params, int index, int fallback) {
    int current = 0;
    std::size_t i = 0;
    while (current < index) {
        std::size_t semi = params.find(';', i);
        if (semi == std::string::npos) return fallback;
        i = semi + 1;
        ++current;
    }
    if (i >= params.size() || params[i] == ';') return fallback;
    int value = 0;
    for (; i < params.size() && params[i] >= '0' && params[i] <= '9'; ++i)
        if (value < 100000) value = value * 10 + (params[i] - '0');
    return value;
}

void LineFeed() {
    if (Screen.Row < ScreenRows - 1) ++Screen.Row;
}

// Feeds one byte to the model; returns true when the byte ended "ESC[2J", after which the
// Linux terminal needs "ESC[H" (ANSI.SYS homes the cursor on a clear, xterm does not).
bool ModelByte(unsigned char c) {
    switch (Screen.State) {
    case ScreenModel::Normal:
        switch (c) {
        case 27:
            Screen.State = ScreenModel::Escape;
            return false;
        case 13:
            Screen.Column = 0;
            return false;
        case 10:
            LineFeed();
            return false;
        case 8:
            if (Screen.Column > 0) --Screen.Column;
            return false;
        case 7:
            return false;
        case 9:
            Screen.Column = std::min(ScreenColumns - 1, (Screen.Column / 8 + 1) * 8);
            return false;
        default:
            if (++Screen.Column >= ScreenColumns) {
                Screen.Column = 0;
                LineFeed();
            }
            return false;
        }
    case ScreenModel::Escape:
        if (c == '[') {
            Screen.State = ScreenModel::Csi;
            Screen.Params.clear();
        } else {
            Screen.State = ScreenModel::Normal;
        }
        return false;
    case ScreenModel::Csi:
        if (c < 0x40 || c > 0x7E) {
            if (Screen.Params.size() < 64) Screen.Params += static_cast<char>(c);
            return false;
        }
        Screen.State = ScreenModel::Normal;
        const std::string& p = Screen.Params;
        int n = std::max(1, Param(p, 0, 1));
        switch (c) {
        case 'H':
        case 'f':
            Screen.Row = std::clamp(Param(p, 0, 1), 1, ScreenRows) - 1;
            Screen.Column = std::clamp(Param(p, 1, 1), 1, ScreenColumns) - 1;
            break;
        case 'A':
            Screen.Row = std::max(0, Screen.Row - n);
            break;
        case 'B':
            Screen.Row = std::min(ScreenRows - 1, Screen.Row + n);
            break;
        case 'C':
            Screen.Column = std::min(ScreenColumns - 1, Screen.Column + n);
            break;
        case 'D':
            Screen.Column = std::max(0, Screen.Column - n);
            break;
        case 's':
            Screen.SavedRow = Screen.Row;
            Screen.SavedColumn = Screen.Column;
            break;
        case 'u':
            Screen.Row = Screen.SavedRow;
            Screen.Column = Screen.SavedColumn;
            break;
        case 'J':
            if (Param(p, 0, 0) == 2) {
                Screen.Row = Screen.Column = 0;
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }
    return false;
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
            Console.OutFd = -1; // the sysop's screen is gone; the call goes on without it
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

void ChooseEncoding() {
    std::string mode = PcSetting("VENDRIX_CONSOLE");
    if (mode == "utf8")
        Console.Utf8 = true;
    else if (mode == "cp437")
        Console.Utf8 = false;
    else
        Console.Utf8 = Console.OutFd >= 0 && PcPlatform.Sys.Isatty(Console.OutFd) && LocaleIsUtf8();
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
} // namespace

// ---------------------------------------------------------------------------------------------

void PcConsoleInit() {
    Console = ConsoleState();
    Screen = ScreenModel();
    ChooseEncoding();
    EnterRawMode(Console.InFd);
    // Standard input and output belong to the caller from the start, so that not even a
    // start-up report reaches the caller's line.
    if (PcSerialStdioWired()) PcConsoleRedirect();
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

void PcStandardOutputWrite(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = PcRetryEintr(
            [&] { return PcPlatform.Sys.Write(1, text.data() + done, text.size() - done); });
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void PcConsoleCapture(std::string* sink) {
    Console.Capture = sink;
    Screen = ScreenModel();
}

void PcConsoleWrite(const std::string& bytes) {
    // Tests capture the bytes as written; the terminal gets them translated.
    bool capture = Console.Capture != nullptr;
    std::string& out = capture ? *Console.Capture : Console.Out;
    bool emit = capture || Console.OutFd >= 0;
    bool translate = !capture && Console.Utf8;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // Plain text: a run of printable ASCII moves the cursor along and goes out as it is.
        if (Screen.State == ScreenModel::Normal && c >= 0x20 && c < 0x7F) {
            std::size_t end = i;
            while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x20 &&
                   static_cast<unsigned char>(bytes[end]) < 0x7F &&
                   Screen.Column + static_cast<int>(end - i) < ScreenColumns - 1)
                ++end;
            if (end > i) {
                Screen.Column += static_cast<int>(end - i);
                if (emit) out.append(bytes, i, end - i);
                i = end - 1;
                continue;
            }
        }
        bool inSequence = Screen.State != ScreenModel::Normal || c == 27;
        bool homeAfter = ModelByte(c);
        if (!emit) continue;
        if (!translate || inSequence || (c >= 0x20 && c < 0x7F) || c == 7 || c == 8 || c == 9 ||
            c == 10 || c == 13)
            out += static_cast<char>(c);
        else
            out += Cp437ToUtf8[c];
        if (homeAfter && !capture) out += "\x1b[H";
    }
    if (!capture && Console.Out.size() >= 8192) PcConsoleFlush();
}

void PcConsoleFlush() {
    if (Console.Out.empty()) return;
    if (Console.OutFd >= 0) WriteAll(Console.OutFd, Console.Out.data(), Console.Out.size());
    Console.Out.clear();
}

int PcCursorColumn() {
    return Screen.Column;
}

int PcCursorRow() {
    return Screen.Row;
}

void PcSetCursor(int row, int column) {
    PcConsoleWrite("\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H");
}

void PcConsoleFeedInput() {
    if (Console.InFd < 0) return;
    for (;;) {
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
    // Asked once per record by a search: the console is looked at no more than once a
    // millisecond, which no typist can tell, instead of one system call per record.
    double now = NowMs();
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
    // The terminal echoed the line itself; the screen model follows it.
    for (unsigned char c : typed)
        ModelByte(c);
    ModelByte('\r');
    ModelByte('\n');
    if (!cooked) PcConsoleWrite(typed + "\r\n");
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

PcKeyDecoderResult PcDecodeUtf8Key(const std::string& bytes, bool timedOut) {
    if (bytes.empty()) return {0, 0};
    unsigned char first = static_cast<unsigned char>(bytes[0]);
    std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (first < 0xC0 || first > 0xF4) return {1, 0xFFFF}; // a stray continuation byte
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size()) return {timedOut ? static_cast<int>(i) : 0, 0xFFFF};
        if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80)
            return {static_cast<int>(i), 0xFFFF};
    }
    for (int c = 0x80; c <= 0xFF; ++c)
        if (bytes.compare(0, length, Cp437ToUtf8[c]) == 0)
            return {static_cast<int>(length), static_cast<std::uint16_t>(c)};
    return {static_cast<int>(length), 0xFFFF};
}

// ---------------------------------------------------------------------------------------------

void PcIdle() {
    bool typed = false;
    if (Console.Keys.empty() && !Console.Script.empty()) {
        PcKeyDecoderResult r = PcDecodeKey(Console.Script, true);
        Console.Script.erase(0, static_cast<std::size_t>(r.Consumed));
        if (r.Key != 0xFFFF) Console.Keys.push_back(r.Key);
        typed = true;
    }
    PcConsoleFlush();
    // Gathered output goes to the line now, and the wait below also wakes when the line can
    // take more, so nothing the door sent is held back while it waits.
    PcSerialFlush();
    pollfd fds[8];
    int count = 0;
    if (Console.InFd >= 0) fds[count++] = {Console.InFd, POLLIN, 0};
    count += PcSerialPollFds(fds + count, 8 - count);
    int tickMs = std::max(1, static_cast<int>(1000.0 / PcTicksPerSecond()));
    int timeout = PcSerialPollTimeoutMs(PcConsolePollTimeoutMs(tickMs));
    // Keys already decoded do not cut the wait short: whoever waits for a key looks for one
    // before calling, and the other waits (a busy transmitter, the hang-up) must not spin.
    if (typed || PcSignalReceived()) timeout = 0;
    PcPlatform.Sys.Poll(fds, static_cast<nfds_t>(count), timeout);
    PcConsoleFeedInput();
    PcSerialService();
}
