// Watching a node live: the door serves its screen model on a Unix socket (VENDRIX_SPY), each
// watcher drawn from it as the sysop's terminal is, its keys typed as the local keyboard's;
// and the watcher's side of it, which vendrix-admin spy runs.
#include "loop/loop.h"
#include "pc/pc.h"
#include "screen/screen.h"
#include "screen/screen_internal.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {
// A watcher further behind than this is dropped: the call never waits for one.
constexpr std::size_t BacklogLimit = 256 * 1024;
constexpr std::size_t MaxWatchers = 8;
// What a watcher may say first, before any key: the encoding to draw it in.
constexpr char HelloStart[] = "\x1b]vendrix-spy;";
constexpr std::size_t HelloMax = 64;
// A watcher's keys are taken at most this many bytes per window of time: one that types
// without pause is held back in its socket instead of keeping the door from the caller's
// screen. Far above any typist, and a pasted answer of 255 characters goes in at once.
constexpr std::size_t KeyBytesPerWindow = 256;
constexpr double KeyWindowMs = 50;

struct Watcher {
    int Fd = -1;
    bool Greeted = false; // its first bytes (a hello or keys) are in
    std::string In;       // bytes before the greeting is known
    PcScreenView View;
    std::string Pending; // drawn, not yet taken by the socket
    std::size_t TakenInWindow = 0;
};

struct SpyState {
    int ListenFd = -1;
    std::string Path;
    std::vector<std::unique_ptr<Watcher>> Watchers;
    double WindowStartMs = -1e9;
};
SpyState Spy;
// Set by the console as it is linked in (before main): plain pointers, no constructor, so
// that no later initialisation of this file's records undoes them.
struct ConsoleSideHooks {
    void (*TakeKeys)(const std::string& bytes);
    void (*Write)(std::string_view bytes);
};
ConsoleSideHooks ConsoleSide;
// The path again, for the fatal-signal handler (no allocation there).
char SocketPathForSignal[sizeof(sockaddr_un::sun_path)] = {};

void Drop(Watcher& w) {
    if (w.Fd >= 0) PcPlatform.Sys.Close(w.Fd);
    w.Fd = -1;
}

void Send(Watcher& w) {
    std::size_t done = 0;
    while (w.Fd >= 0 && done < w.Pending.size()) {
        ssize_t n = PcRetryEintr([&] {
            return PcPlatform.Sys.Write(w.Fd, w.Pending.data() + done, w.Pending.size() - done);
        });
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            Drop(w);
            return;
        }
        done += static_cast<std::size_t>(n);
    }
    w.Pending.erase(0, done);
    if (w.Pending.size() > BacklogLimit) Drop(w);
}

void RemoveDropped() {
    std::erase_if(Spy.Watchers, [](const std::unique_ptr<Watcher>& w) { return w->Fd < 0; });
}

// The first bytes of a watcher: "ESC ] vendrix-spy;utf8 BEL" or "...;cp437 BEL" chooses the
// encoding of its drawing (UTF-8 until then); anything else is keys from the start.
void Greet(Watcher& w) {
    std::size_t prefix = std::min(w.In.size(), sizeof HelloStart - 1);
    if (w.In.compare(0, prefix, HelloStart, prefix) != 0) {
        w.Greeted = true;
        return;
    }
    std::size_t bell = w.In.find('\a');
    if (bell == std::string::npos) {
        if (w.In.size() >= HelloMax) w.Greeted = true;
        return;
    }
    std::string encoding = w.In.substr(sizeof HelloStart - 1, bell - (sizeof HelloStart - 1));
    w.In.erase(0, bell + 1);
    w.Greeted = true;
    bool utf8 = encoding != "cp437";
    if (utf8 != w.View.Utf8) {
        w.View = PcScreenView();
        w.View.Utf8 = utf8;
        PcScreenRenderAll(w.View, w.Pending);
    }
}

double NowMs() {
    timespec t;
    PcPlatform.Sys.ClockGettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The milliseconds left of the window; a new window when the last one is over.
double KeyWindowLeftMs() {
    double now = NowMs();
    if (now - Spy.WindowStartMs >= KeyWindowMs) {
        Spy.WindowStartMs = now;
        for (auto& w : Spy.Watchers)
            w->TakenInWindow = 0;
    }
    return Spy.WindowStartMs + KeyWindowMs - now;
}

bool MayTakeKeys(const Watcher& w) {
    return w.TakenInWindow < KeyBytesPerWindow;
}

// One read, of what is left of the watcher's share of the window.
void ReadKeys(Watcher& w) {
    if (!MayTakeKeys(w)) return;
    char buffer[KeyBytesPerWindow];
    std::size_t room = KeyBytesPerWindow - w.TakenInWindow;
    ssize_t n = PcRetryEintr([&] { return PcPlatform.Sys.Read(w.Fd, buffer, room); });
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) { // the watcher left
        Drop(w);
        return;
    }
    w.TakenInWindow += static_cast<std::size_t>(n);
    w.In.append(buffer, static_cast<std::size_t>(n));
    if (!w.Greeted) Greet(w);
    if (w.Greeted && !w.In.empty()) {
        if (ConsoleSide.TakeKeys) ConsoleSide.TakeKeys(w.In);
        w.In.clear();
    }
}

void AcceptWatchers() {
    while (Spy.ListenFd >= 0) {
        int fd =
            PcPlatform.Sys.Accept(Spy.ListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (Spy.Watchers.size() >= MaxWatchers) {
            PcPlatform.Sys.Close(fd);
            continue;
        }
        auto w = std::make_unique<Watcher>();
        w->Fd = fd;
        w->View.Utf8 = true;
        // The whole screen at once, before any change.
        PcScreenRenderAll(w->View, w->Pending);
        Send(*w);
        Spy.Watchers.push_back(std::move(w));
    }
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Binds the listening socket at path, mode 0600, in place of a stale socket file; "" or why not.
std::string Serve(const std::string& path) {
    sockaddr_un address;
    if (!FillAddress(path, address)) return "the path is too long";
    const auto* named = reinterpret_cast<const sockaddr*>(&address);
    int fd = PcPlatform.Sys.Socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::strerror(errno);
    for (int attempt = 0;; ++attempt) {
        // Created 0600 from the start: no moment when others may connect.
        mode_t old = PcPlatform.Sys.Umask(0177);
        int r = PcPlatform.Sys.Bind(fd, named, sizeof address);
        int error = errno;
        PcPlatform.Sys.Umask(old);
        if (r == 0) break;
        std::string why;
        struct stat st;
        if (error != EADDRINUSE || attempt > 0)
            why = std::strerror(error);
        else if (PcPlatform.Sys.Stat(path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode))
            why = "it is not a socket";
        if (why.empty()) {
            // A socket file: a door that answers is using it; nobody listening, it is stale.
            int probe =
                PcPlatform.Sys.Socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            int c = probe < 0 ? -1 : PcPlatform.Sys.Connect(probe, named, sizeof address);
            int connectError = errno;
            if (probe >= 0) PcPlatform.Sys.Close(probe);
            if (c == 0 || connectError == EAGAIN || connectError == EINPROGRESS)
                why = "another node is using it";
            else if (connectError != ECONNREFUSED)
                why = std::strerror(connectError);
            else if (PcPlatform.Sys.Unlink(path.c_str()) != 0 && errno != ENOENT)
                why = std::strerror(errno);
        }
        if (!why.empty()) {
            PcPlatform.Sys.Close(fd);
            return why;
        }
    }
    if (PcPlatform.Sys.Listen(fd, 8) != 0) {
        std::string why = std::strerror(errno);
        PcPlatform.Sys.Close(fd);
        PcPlatform.Sys.Unlink(path.c_str());
        return why;
    }
    Spy.ListenFd = fd;
    Spy.Path = path;
    std::memcpy(SocketPathForSignal, path.c_str(), path.size() + 1);
    return "";
}
} // namespace

void PcSpyTellConsole(void (*takeKeys)(const std::string& bytes),
                      void (*write)(std::string_view bytes)) {
    ConsoleSide = {takeKeys, write};
}

void PcSpyStart() {
    PcSpyStop();
    std::string path = PcSetting("VENDRIX_SPY");
    if (path.empty()) return;
    std::string why = Serve(path);
    if (!why.empty() && ConsoleSide.Write)
        ConsoleSide.Write("VENDRIX_SPY " + path + ": not served, " + why + ".\r\n");
}

void PcSpyStop() {
    for (auto& w : Spy.Watchers)
        Drop(*w);
    Spy.Watchers.clear();
    if (Spy.ListenFd >= 0) {
        PcPlatform.Sys.Close(Spy.ListenFd);
        PcPlatform.Sys.Unlink(Spy.Path.c_str());
    }
    Spy.ListenFd = -1;
    Spy.Path.clear();
    SocketPathForSignal[0] = '\0';
}

void PcSpyRemoveSocketNow() {
    if (SocketPathForSignal[0] != '\0') PcPlatform.Sys.Unlink(SocketPathForSignal);
}

bool PcSpyWatched() {
    return !Spy.Watchers.empty();
}

int PcSpyPollFds(pollfd* fds, int max) {
    int count = 0;
    if (Spy.ListenFd >= 0 && count < max) fds[count++] = {Spy.ListenFd, POLLIN, 0};
    if (!Spy.Watchers.empty()) KeyWindowLeftMs();
    for (auto& w : Spy.Watchers) {
        if (count >= max) break;
        // A watcher whose share of the window is taken does not wake the wait.
        short events =
            static_cast<short>((MayTakeKeys(*w) ? POLLIN : 0) | (w->Pending.empty() ? 0 : POLLOUT));
        fds[count++] = {w->Fd, events, 0};
    }
    return count;
}

int PcSpyPollTimeoutMs(int wanted) {
    bool held = false;
    for (auto& w : Spy.Watchers)
        held = held || !MayTakeKeys(*w);
    if (!held) return wanted;
    int left = std::max(1, static_cast<int>(std::ceil(KeyWindowLeftMs())));
    return wanted < 0 ? left : std::min(wanted, left);
}

void PcSpyService() {
    if (Spy.ListenFd < 0 && Spy.Watchers.empty()) return;
    AcceptWatchers();
    KeyWindowLeftMs();
    for (auto& w : Spy.Watchers) {
        if (w->Fd >= 0) ReadKeys(*w);
        if (w->Fd >= 0 && !w->Pending.empty()) Send(*w);
    }
    RemoveDropped();
}

void PcSpyDraw() {
    for (auto& w : Spy.Watchers) {
        if (w->Fd < 0) continue;
        PcScreenRenderChanges(w->View, w->Pending);
        if (!w->Pending.empty()) Send(*w);
    }
    RemoveDropped();
}

// ---------------------------------------------------------------------------------------------
// The watcher's side.

namespace {
constexpr int NoteShownMs = 1000;
volatile sig_atomic_t WatchSignal = 0;
void OnWatchSignal(int signo) {
    WatchSignal = signo;
}

bool WriteAllTo(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = PcRetryEintr([&] { return PcPlatform.Sys.Write(fd, data, size); });
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p = {fd, POLLOUT, 0};
            PcPlatform.Sys.Poll(&p, 1, 100);
            continue;
        }
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}
// Hands the door as many of the keys as its socket takes now; false when the door is gone.
bool SendKeys(int fd, std::string& keys) {
    ssize_t n = PcRetryEintr([&] {
        return PcPlatform.Sys.Send(fd, keys.data(), keys.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    });
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    keys.erase(0, static_cast<std::size_t>(n));
    return true;
}
} // namespace

int PcSpyWatch(const std::string& path, bool utf8, std::string& error) {
    sockaddr_un address;
    if (!FillAddress(path, address)) {
        error = "the path is too long";
        return 1;
    }
    int fd = PcPlatform.Sys.Socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || PcPlatform.Sys.Connect(fd, reinterpret_cast<const sockaddr*>(&address),
                                         sizeof address) != 0) {
        error = std::strerror(errno);
        if (fd >= 0) PcPlatform.Sys.Close(fd);
        return 1;
    }
    std::string hello = std::string(HelloStart) + (utf8 ? "utf8" : "cp437") + "\a";
    WriteAllTo(fd, hello.data(), hello.size());

    struct sigaction action = {}, oldPipe = {}, oldHup = {}, oldTerm = {}, oldInt = {};
    action.sa_handler = OnWatchSignal;
    sigemptyset(&action.sa_mask);
    PcPlatform.Sys.Sigaction(SIGHUP, &action, &oldHup);
    PcPlatform.Sys.Sigaction(SIGTERM, &action, &oldTerm);
    PcPlatform.Sys.Sigaction(SIGINT, &action, &oldInt);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    PcPlatform.Sys.Sigaction(SIGPIPE, &ignore, &oldPipe);

    termios saved = {};
    bool raw = PcPlatform.Sys.Isatty(0) && PcPlatform.Sys.Tcgetattr(0, &saved) == 0;
    if (raw) {
        termios t = saved;
        cfmakeraw(&t);
        raw = PcPlatform.Sys.Tcsetattr(0, TCSANOW, &t) == 0;
    }
    // On a terminal the node's screen is drawn on the alternate screen, under a title of its
    // own, both given back on detach. The note naming the detach key stays a moment before the
    // drawing covers it (a key ends the wait), and the title keeps it.
    bool terminal = PcPlatform.Sys.Isatty(1) != 0;
    std::string note = "vendrix-admin spy: watching " + path + "; Ctrl-] detaches.\r\n";
    if (terminal)
        note = "\x1b[22;0t\x1b]2;vendrix-admin spy " + path + " (Ctrl-] detaches)\a" + note +
               "\x1b[?1049h\x1b[H\x1b[2J" + note;
    WriteAllTo(1, note.data(), note.size());
    if (terminal) {
        pollfd typed = {0, POLLIN, 0};
        PcPlatform.Sys.Poll(&typed, 1, NoteShownMs);
    }

    // Typed keys wait here while the door holds them back, so that the drawing is still read
    // meanwhile; typing stops being read once this much waits.
    constexpr std::size_t KeysHeldMax = 64 * 1024;
    std::string keys;
    bool inputOpen = true;
    bool detached = false;
    sigset_t stops, outside;
    PcHandledSignals(stops);
    while (WatchSignal == 0) {
        bool readInput = inputOpen && keys.size() < KeysHeldMax;
        short socketEvents = static_cast<short>(POLLIN | (keys.empty() ? 0 : POLLOUT));
        pollfd fds[2] = {{fd, socketEvents, 0}, {0, POLLIN, 0}};
        // The stops are held back from the look at WatchSignal until the wait lets them in:
        // one that comes just before the wait ends it instead of being missed.
        PcPlatform.Sys.Sigprocmask(SIG_BLOCK, &stops, &outside);
        int r =
            WatchSignal != 0 ? -1 : PcPlatform.Sys.Ppoll(fds, readInput ? 2 : 1, nullptr, &outside);
        PcPlatform.Sys.Sigprocmask(SIG_SETMASK, &outside, nullptr);
        if (r < 0) continue;
        char buffer[4096];
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n =
                PcRetryEintr([&] { return PcPlatform.Sys.Read(fd, buffer, sizeof buffer); });
            if (n <= 0) break; // the door ended
            if (!WriteAllTo(1, buffer, static_cast<std::size_t>(n))) break;
        }
        if (!keys.empty() && (fds[0].revents & POLLOUT) && !SendKeys(fd, keys)) break;
        if (readInput && fds[1].revents) {
            ssize_t n = PcRetryEintr([&] { return PcPlatform.Sys.Read(0, buffer, sizeof buffer); });
            if (n <= 0) {
                inputOpen = false;
                continue;
            }
            const char* end =
                static_cast<const char*>(std::memchr(buffer, 0x1D, static_cast<std::size_t>(n)));
            keys.append(buffer,
                        end ? static_cast<std::size_t>(end - buffer) : static_cast<std::size_t>(n));
            // What the socket takes at once goes before the detach; the rest is dropped.
            if (!keys.empty() && !SendKeys(fd, keys)) break;
            if (end) {
                detached = true;
                break;
            }
        }
    }
    PcPlatform.Sys.Close(fd);
    // The node's screen and status line go: cleared, the sysop's own screen and title back.
    std::string restore =
        terminal ? "\x1b[0m\x1b[r\x1b[?25h\x1b[H\x1b[2J\x1b[?1049l\x1b[23;0t" : "";
    std::string bye = restore + (terminal ? "" : "\x1b[0m\r\n") + "vendrix-admin spy: " +
                      (detached           ? "detached"
                       : WatchSignal != 0 ? "stopped"
                                          : "the door ended") +
                      ".\r\n";
    WriteAllTo(1, bye.data(), bye.size());
    if (raw) PcPlatform.Sys.Tcsetattr(0, TCSANOW, &saved);
    PcPlatform.Sys.Sigaction(SIGHUP, &oldHup, nullptr);
    PcPlatform.Sys.Sigaction(SIGTERM, &oldTerm, nullptr);
    PcPlatform.Sys.Sigaction(SIGINT, &oldInt, nullptr);
    PcPlatform.Sys.Sigaction(SIGPIPE, &oldPipe, nullptr);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The watchers' part in the program's waits (their keys and screens are served with the
// keyboard's input and the console's drawing).

namespace {
const LoopSource WatchersSource = {2,
                                   1 + static_cast<int>(MaxWatchers),
                                   nullptr,
                                   nullptr,
                                   PcSpyPollFds,
                                   PcSpyPollTimeoutMs,
                                   nullptr,
                                   nullptr};
[[maybe_unused]] const bool WatchersRegistered = (LoopRegister(WatchersSource), true);
} // namespace
