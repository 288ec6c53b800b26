// The byte transports that a COM port can be wired to: a serial device (with modem lines or,
// for a pty, without), the caller on standard input and output, an inherited descriptor, a
// socket that the door connects to, or the fake modem of the tests; a telnet filter on top of
// any of them when the setting asks. The line is made raw (speed and character format left as
// the board set them) and its settings are put back at release.
#include "line/transport_internal.h"
#include "pc/pc.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
constexpr int ConnectTimeoutMs = 10000;

std::string ErrnoText(int err) {
    return std::strerror(err);
}

bool IsSocket(int fd) {
    struct stat st;
    return PcPlatform.Sys.Fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool IsRegularFile(int fd) {
    struct stat st;
    return PcPlatform.Sys.Fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// A descriptor of our own on the same file as fd, so that it can be non-blocking without
// changing the board's descriptor (whose flags are shared with the board). Sockets and plain
// files are used as they are: sockets take MSG_DONTWAIT, files never block.
int OwnTwin(int fd, int access, bool& own) {
    own = false;
    if (IsSocket(fd) || IsRegularFile(fd)) return fd;
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    int twin = PcRetryEintr([&] {
        return PcPlatform.Sys.Open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    });
    if (twin < 0) return fd; // a blocking descriptor still works: the hardware polls first
    own = true;
    return twin;
}

bool HasModemLines(int fd) {
    int bits = 0;
    return PcPlatform.Sys.Isatty(fd) && PcPlatform.Sys.IoctlModem(fd, TIOCMGET, &bits) == 0;
}

bool SameTerminal(int a, int b) {
    struct stat sa, sb;
    return PcPlatform.Sys.Fstat(a, &sa) == 0 && PcPlatform.Sys.Fstat(b, &sb) == 0 &&
           sa.st_rdev == sb.st_rdev && S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode);
}

// Raw input and output, leaving speed, character size, parity, stop bits and the modem
// control flags (CLOCAL, HUPCL, CRTSCTS) as they are.
void MakeRaw(PcLine& line, int fd) {
    if (fd < 0 || !PcPlatform.Sys.Isatty(fd)) return;
    for (int i = 0; i < line.SavedCount; ++i)
        if (SameTerminal(line.Saved[i].Fd, fd)) return;
    termios mode;
    if (PcPlatform.Sys.Tcgetattr(fd, &mode) != 0) return;
    if (line.SavedCount < 2) line.Saved[line.SavedCount++] = {fd, mode};
    mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                           ICRNL | IXON | IXOFF | IXANY | IMAXBEL);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cflag |= CREAD;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    PcPlatform.Sys.Tcsetattr(fd, TCSANOW, &mode);
}

bool ParseNumber(const std::string& text, int& value) {
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool OpenDevice(const PcWiring& w, PcLine& line, std::string& reason) {
    int fd = PcRetryEintr([&] {
        return PcPlatform.Sys.Open(w.Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    });
    if (fd < 0) {
        reason = "cannot open " + w.Path + ": " + ErrnoText(errno);
        return false;
    }
    if (!PcPlatform.Sys.Isatty(fd)) {
        PcPlatform.Sys.Close(fd);
        reason = w.Path + " is not a serial line or terminal";
        return false;
    }
    line.InFd = line.OutFd = fd;
    line.OwnIn = true;
    line.Kind = HasModemLines(fd) ? &PcSerialDeviceLine : &PcPtyLine;
    MakeRaw(line, fd);
    return true;
}

bool OpenStdio(PcLine& line, std::string& reason) {
    if (PcPlatform.Sys.FcntlFlags(0, F_GETFL, 0) < 0 ||
        PcPlatform.Sys.FcntlFlags(1, F_GETFL, 0) < 0) {
        reason = "standard input or output is closed";
        return false;
    }
    line.InFd = OwnTwin(0, O_RDONLY, line.OwnIn);
    line.OutFd = OwnTwin(1, O_WRONLY, line.OwnOut);
    line.InSocket = IsSocket(line.InFd);
    line.OutSocket = IsSocket(line.OutFd);
    line.Kind = HasModemLines(0) ? &PcSerialDeviceLine : &PcStdioLine;
    MakeRaw(line, 0);
    MakeRaw(line, 1);
    return true;
}

bool OpenDescriptor(const PcWiring& w, PcLine& line, std::string& reason) {
    if (!PcDescriptorUsable(w.Fd, reason)) return false;
    if (IsSocket(w.Fd)) {
        line.InFd = line.OutFd = w.Fd;
        line.InSocket = line.OutSocket = true;
        line.Kind = &PcSocketLine;
        return true;
    }
    line.InFd = line.OutFd = OwnTwin(w.Fd, O_RDWR, line.OwnIn);
    line.Kind = HasModemLines(w.Fd) ? &PcSerialDeviceLine : &PcPtyLine;
    MakeRaw(line, w.Fd);
    return true;
}

bool WaitConnected(int fd, std::string& reason, const std::string& where) {
    pollfd p = {fd, POLLOUT, 0};
    int r = PcRetryEintr([&] { return PcPlatform.Sys.Poll(&p, 1, ConnectTimeoutMs); });
    if (r == 0) {
        reason = "no answer from " + where;
        return false;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (r < 0 || PcPlatform.Sys.Getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) {
        reason = "cannot connect to " + where + ": " + ErrnoText(err);
        return false;
    }
    return true;
}

bool OpenTcp(const PcWiring& w, PcLine& line, std::string& reason) {
    std::string where = w.Host + ":" + w.Service;
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int r = PcPlatform.Sys.Getaddrinfo(w.Host.c_str(), w.Service.c_str(), &hints, &found);
    if (r != 0) {
        reason = "cannot find " + where + ": " + gai_strerror(r);
        return false;
    }
    int fd = -1;
    reason = "cannot connect to " + where;
    for (addrinfo* a = found; a; a = a->ai_next) {
        fd = PcPlatform.Sys.Socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                   a->ai_protocol);
        if (fd < 0) continue;
        if (PcPlatform.Sys.Connect(fd, a->ai_addr, a->ai_addrlen) == 0 ||
            (errno == EINPROGRESS && WaitConnected(fd, reason, where)))
            break;
        if (errno != EINPROGRESS) reason = "cannot connect to " + where + ": " + ErrnoText(errno);
        PcPlatform.Sys.Close(fd);
        fd = -1;
    }
    PcPlatform.Sys.Freeaddrinfo(found);
    if (fd < 0) return false;
    int one = 1;
    PcPlatform.Sys.Setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    line.InFd = line.OutFd = fd;
    line.OwnIn = true;
    line.InSocket = line.OutSocket = true;
    line.Kind = &PcSocketLine;
    return true;
}

bool OpenUnix(const PcWiring& w, PcLine& line, std::string& reason) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (w.Path.size() >= sizeof address.sun_path) {
        reason = "socket path too long: " + w.Path;
        return false;
    }
    std::memcpy(address.sun_path, w.Path.c_str(), w.Path.size() + 1);
    int fd = PcPlatform.Sys.Socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        reason = "cannot make a socket: " + ErrnoText(errno);
        return false;
    }
    if (PcRetryEintr([&] {
            return PcPlatform.Sys.Connect(fd, reinterpret_cast<sockaddr*>(&address),
                                          sizeof address);
        }) != 0) {
        reason = "cannot connect to " + w.Path + ": " + ErrnoText(errno);
        PcPlatform.Sys.Close(fd);
        return false;
    }
    PcPlatform.Sys.FcntlFlags(fd, F_SETFL, PcPlatform.Sys.FcntlFlags(fd, F_GETFL, 0) | O_NONBLOCK);
    line.InFd = line.OutFd = fd;
    line.OwnIn = true;
    line.InSocket = line.OutSocket = true;
    line.Kind = &PcSocketLine;
    return true;
}

bool LineGoneError(int err) {
    return err != EAGAIN && err != EWOULDBLOCK && err != EINTR;
}
} // namespace

bool PcDescriptorUsable(int fd, std::string& reason) {
    int flags = fd < 0 ? -1 : PcPlatform.Sys.FcntlFlags(fd, F_GETFL, 0);
    if (flags < 0) {
        reason = "descriptor " + std::to_string(fd) + " is not open";
        return false;
    }
    if (!IsSocket(fd) && (flags & O_ACCMODE) != O_RDWR) {
        reason = "descriptor " + std::to_string(fd) + " is not open for reading and writing";
        return false;
    }
    return true;
}

bool PcParseWiring(const std::string& text, PcWiring& w, std::string& reason) {
    w = PcWiring();
    std::string main = text;
    std::size_t comma = text.find(',');
    if (comma != std::string::npos) {
        main = text.substr(0, comma);
        std::string options = text.substr(comma + 1);
        while (!options.empty()) {
            std::size_t next = options.find(',');
            std::string option = options.substr(0, next);
            PcWiring::Profile profile = option == "cp437"  ? PcWiring::ProfileCp437
                                        : option == "utf8" ? PcWiring::ProfileUtf8
                                        : option == "auto" ? PcWiring::ProfileAuto
                                                           : PcWiring::ProfileDefault;
            if (option == "telnet") {
                w.Telnet = true;
            } else if (profile != PcWiring::ProfileDefault) {
                if (w.Terminal != PcWiring::ProfileDefault) {
                    reason = "more than one terminal profile (cp437, utf8, auto)";
                    return false;
                }
                w.Terminal = profile;
            } else {
                reason = "unknown option \"" + option + "\"";
                return false;
            }
            options = next == std::string::npos ? "" : options.substr(next + 1);
        }
    }
    if (main == "stdio") {
        w.Type = PcWiring::Stdio;
    } else if (main.rfind("fd:", 0) == 0) {
        w.Type = PcWiring::Descriptor;
        if (!ParseNumber(main.substr(3), w.Fd)) {
            reason = "\"" + main + "\" is not fd: followed by a descriptor number";
            return false;
        }
    } else if (main.rfind("tcp:", 0) == 0) {
        w.Type = PcWiring::Tcp;
        std::string rest = main.substr(4);
        std::size_t colon = rest.rfind(':');
        int port = 0;
        if (colon == std::string::npos || colon == 0 ||
            !ParseNumber(rest.substr(colon + 1), port) || port < 1 || port > 65535) {
            reason = "\"" + main + "\" is not tcp:HOST:PORT";
            return false;
        }
        w.Host = rest.substr(0, colon);
        w.Service = rest.substr(colon + 1);
        if (w.Host.size() > 2 && w.Host.front() == '[' && w.Host.back() == ']')
            w.Host = w.Host.substr(1, w.Host.size() - 2);
    } else if (main.rfind("unix:", 0) == 0) {
        w.Type = PcWiring::Unix;
        w.Path = main.substr(5);
        if (w.Path.empty()) {
            reason = "\"" + main + "\" names no socket";
            return false;
        }
    } else if (!main.empty() && main[0] == '/') {
        w.Type = PcWiring::Device;
        w.Path = main;
    } else {
        reason = "\"" + main + "\" is not a device path, stdio, fd:N, tcp:HOST:PORT or unix:PATH";
        return false;
    }
    return true;
}

namespace {
PcFakeModem* WiredModem = nullptr; // the tests' modem, in place of every setting
} // namespace

bool PcLineOpen(const PcWiring& w, PcLine& line, std::string& reason) {
    PcLineClose(line);
    bool ok = false;
    if (WiredModem) {
        line.Kind = &PcFakeModemLine;
        line.Modem = WiredModem;
        ok = true;
    } else {
        switch (w.Type) {
        case PcWiring::Device:
            ok = OpenDevice(w, line, reason);
            break;
        case PcWiring::Stdio:
            ok = OpenStdio(line, reason);
            break;
        case PcWiring::Descriptor:
            ok = OpenDescriptor(w, line, reason);
            break;
        case PcWiring::Tcp:
            ok = OpenTcp(w, line, reason);
            break;
        case PcWiring::Unix:
            ok = OpenUnix(w, line, reason);
            break;
        }
    }
    if (!ok) {
        PcLineClose(line);
        return false;
    }
    bool translated = w.Terminal == PcWiring::ProfileUtf8 || w.Terminal == PcWiring::ProfileAuto;
    // Every line takes the caller's key sequences whole; only telnet or a translating profile
    // needs the filter's output side as well.
    line.Inner = line.Kind;
    if (w.Telnet || translated)
        line.Kind = line.Inner->ModemLines ? &PcFilterModemLine : &PcFilterLine;
    else
        line.Kind = line.Inner->ModemLines ? &PcKeysModemLine : &PcKeysLine;
    PcTerminalLayer& term = line.Terminal;
    term.Setting = w.Terminal;
    term.Telnet = w.Telnet;
    term.Profile =
        w.Terminal == PcWiring::ProfileUtf8 ? PcTerminalProfile::Utf8 : PcTerminalProfile::Cp437;
    if (w.Telnet) {
        line.Telnet.Out = PcTelnetStart(line.Telnet.State); // the offers go first
        // Behind vendrix-admin node the client was asked already, in node's one round.
        if (w.Terminal == PcWiring::ProfileAuto &&
            !PcTelnetTakeLearnt(line.Telnet.State, PcSetting("VENDRIX_TELNET_LEARNT")))
            line.Telnet.Out += PcTelnetAskTerminalType(line.Telnet.State) +
                               PcTelnetAskWindowAndCharset(line.Telnet.State);
    }
    if (w.Terminal == PcWiring::ProfileAuto) {
        std::string probe = PcTerminalProbeStart(term.Probe, w.Telnet, PcTicks());
        line.Telnet.Out += probe; // no byte of it needs telnet's escaping
    }
    line.Held = line.Telnet.Out.size();
    line.Connected = true;
    return true;
}

void PcSerialWireFakeModem(PcFakeModem* modem) {
    WiredModem = modem;
}

namespace {
long ReadSide(PcLine& line, unsigned char* buffer, std::size_t size) {
    if (line.InFd < 0) return -1;
    ssize_t n = line.InSocket ? PcPlatform.Sys.Recv(line.InFd, buffer, size, MSG_DONTWAIT)
                              : PcPlatform.Sys.Read(line.InFd, buffer, size);
    if (n > 0) return n;
    if (n < 0 && !LineGoneError(errno)) return 0;
    return -1; // end of file, EIO after a hang-up, a reset connection
}

long WriteSide(PcLine& line, const unsigned char* data, std::size_t size) {
    if (line.OutFd < 0) return -1;
    for (;;) {
        ssize_t n = line.OutSocket
                        ? PcPlatform.Sys.Send(line.OutFd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                        : PcPlatform.Sys.Write(line.OutFd, data, size);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1; // EPIPE, EIO, ECONNRESET: the caller is gone
    }
}

int NoModemBits(PcLine&) {
    return -1;
}

void NoModemControl(PcLine&, bool, bool) {}

// A line without modem lines cannot be dropped from this side; the board sees the call end
// when the door does.
void Forget(PcLine& line) {
    line.Connected = false;
}

void ShutDown(PcLine& line) {
    if (line.InSocket) PcPlatform.Sys.Shutdown(line.InFd, SHUT_RDWR);
    line.Connected = false;
}

int DeviceModemBits(PcLine& line) {
    int bits = 0;
    if (PcPlatform.Sys.IoctlModem(line.InFd, TIOCMGET, &bits) != 0)
        return 0; // nothing readable: no lines up
    return bits;
}

void DeviceSetModem(PcLine& line, bool dtr, bool rts) {
    int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int off = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    if (on) PcPlatform.Sys.IoctlModem(line.InFd, TIOCMBIS, &on);
    if (off) PcPlatform.Sys.IoctlModem(line.InFd, TIOCMBIC, &off);
}

// DTR off: the modem hangs up, and DCD falls when it has.
void DeviceHangUp(PcLine& line) {
    DeviceSetModem(line, false, false);
}

// ---------------------------------------------------------------------------------------------
// The fake modem

PcFakeModem& Touched(PcLine& line) {
    PcFakeModem& modem = *line.Modem;
    if (modem.OnAccess) modem.OnAccess(modem);
    return modem;
}

long FakeRead(PcLine& line, unsigned char* buffer, std::size_t size) {
    PcFakeModem& modem = Touched(line);
    if (modem.Gone) return -1;
    std::size_t n = std::min(size, modem.ToDoor.size());
    std::memcpy(buffer, modem.ToDoor.data(), n);
    modem.ToDoor.erase(0, n);
    return static_cast<long>(n);
}

long FakeWrite(PcLine& line, const unsigned char* data, std::size_t size) {
    PcFakeModem& modem = *line.Modem;
    if (modem.Gone) return -1;
    std::size_t n = std::min(size, modem.Room);
    if (modem.Room != static_cast<std::size_t>(-1)) modem.Room -= n;
    modem.FromDoor.append(reinterpret_cast<const char*>(data), n);
    return static_cast<long>(n);
}

int FakeModemBits(PcLine& line) {
    PcFakeModem& modem = Touched(line);
    return (modem.Dcd ? TIOCM_CAR : 0) | (modem.Cts ? TIOCM_CTS : 0) | (modem.Dsr ? TIOCM_DSR : 0) |
           (modem.Ri ? TIOCM_RNG : 0) | (modem.Dtr ? TIOCM_DTR : 0) | (modem.Rts ? TIOCM_RTS : 0);
}

void FakeSetModem(PcLine& line, bool dtr, bool rts) {
    PcFakeModem& modem = *line.Modem;
    if (modem.Dtr && !dtr) {
        ++modem.DtrDrops;
        modem.SentAtDtrDrop = modem.FromDoor.size();
    }
    modem.Dtr = dtr;
    modem.Rts = rts;
}

void FakeHangUp(PcLine& line) {
    FakeSetModem(line, false, false);
}

// ---------------------------------------------------------------------------------------------
// The filter, on top of another line (Inner): telnet, the terminal profile, or both; on a
// plain code page 437 line its input side alone (the keys' sequences). Its output buffer
// holds the bytes as they go on the line.

constexpr std::size_t TelnetReadSize = 4096;
// Answers wait for the encoded bytes before them to leave once this many wait.
constexpr std::size_t TelnetBacklogLimit = 1 << 18;

void CountHeld(PcLine& line) {
    PcTelnetFilter& t = line.Telnet;
    line.Held = t.Out.size() - t.OutSent + t.Replies.size();
}

long TelnetGone(PcLine& line) {
    line.Telnet.Out.clear();
    line.Telnet.OutSent = 0;
    line.Telnet.Replies.clear();
    line.Held = 0;
    return -1;
}

// Hands encoded bytes to the line below as far as it takes them; false when it is gone.
bool PushEncoded(PcLine& line) {
    PcTelnetFilter& t = line.Telnet;
    while (t.OutSent < t.Out.size()) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(t.Out.data());
        long n = line.Inner->Write(line, bytes + t.OutSent, t.Out.size() - t.OutSent);
        if (n < 0) return false;
        if (n == 0) break;
        t.OutSent += static_cast<std::size_t>(n);
    }
    if (t.OutSent == t.Out.size()) {
        t.Out.clear();
        t.OutSent = 0;
    }
    return true;
}

// Bytes of the filter's own (the probe) after what is waiting, encoded as data.
void SendOwn(PcLine& line, const std::string& bytes) {
    if (bytes.empty()) return;
    PcTelnetFilter& t = line.Telnet;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (line.Terminal.Telnet)
        PcTelnetEncode(t.State, data, bytes.size(), t.Out);
    else
        t.Out.append(bytes);
    CountHeld(line);
}

void StepProbe(PcLine& line) {
    PcTerminalLayer& term = line.Terminal;
    const PcTelnetState& telnet = line.Telnet.State;
    PcTerminalAnswers answers;
    answers.Heard = telnet.Heard;
    answers.Complete = PcTelnetAllAnswered(telnet);
    answers.Type = telnet.TerminalType;
    answers.Charset = telnet.Charset;
    SendOwn(line, PcTerminalProbeStep(term.Probe, answers, PcTicks()));
    if (term.Probe.Step != PcTerminalProbe::Decided) return;
    term.Profile = term.Probe.Result;
    // Told once, before the first screen; the call goes on.
    SendOwn(line, PcTerminalWindowNote(telnet.Columns, telnet.Rows));
}

std::uint32_t MonotonicMs() {
    timespec now = {};
    PcPlatform.Sys.ClockGettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000 +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000);
}

long FilterRead(PcLine& line, unsigned char* buffer, std::size_t size) {
    PcTelnetFilter& t = line.Telnet;
    PcTerminalLayer& term = line.Terminal;
    // What the filters hold from earlier reads may come out with this one's bytes: room for it.
    std::size_t held = term.Probe.Partial.size() + term.In.SequenceLength;
    unsigned char raw[TelnetReadSize];
    long n = size > held ? line.Inner->Read(line, raw, std::min(size - held, sizeof raw)) : 0;
    if (n < 0) return n;
    if (n == 0) {
        // No bytes: an ESC held long enough is the Escape key.
        if (term.In.SequenceLength == 0 || size == 0) return 0;
        std::string keys;
        PcUtf8DecodeQuiet(term.In, MonotonicMs(), keys);
        std::memcpy(buffer, keys.data(), keys.size()); // at most the ESC
        return static_cast<long>(keys.size());
    }
    std::string data, replies;
    if (term.Telnet)
        PcTelnetDecode(t.State, raw, static_cast<std::size_t>(n), data, replies);
    else
        data.assign(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(n));
    // Answers wait for the program's next write; a caller that floods negotiation while the
    // door is busy gets no more answers than fit here, instead of using up memory.
    if (!replies.empty() && t.Replies.size() + replies.size() <= PcTelnetFilter::RepliesLimit) {
        t.Replies += replies;
        CountHeld(line);
    }
    if (term.Setting == PcWiring::ProfileAuto && (PcLineDeciding(line) || term.Probe.Owed > 0)) {
        std::string keys;
        PcTerminalProbeInput(term.Probe, reinterpret_cast<const unsigned char*>(data.data()),
                             data.size(), keys);
        data.swap(keys);
        if (PcLineDeciding(line)) StepProbe(line);
    }
    std::string keys;
    const auto* received = reinterpret_cast<const unsigned char*>(data.data());
    if (term.Profile == PcTerminalProfile::Utf8)
        PcUtf8Decode(term.In, received, data.size(), keys, MonotonicMs());
    else
        PcCp437Decode(term.In, received, data.size(), keys, MonotonicMs());
    data.swap(keys);
    std::memcpy(buffer, data.data(), data.size()); // never more than read and held
    return static_cast<long>(data.size());
}

// A step of the door's text translated for a utf8 line; it holds nothing between calls.
char TranslatedStep[PcUtf8EncodeRoom];

// Takes all of data or none. What was encoded before leaves first: more is taken once the
// line below has taken it all, or when answers wait, which go after all the data written
// before them (a bare CR at the end of it ended first).
// The door's output waits while an ,auto line decides; the probe's bytes go meanwhile.
long FilterWrite(PcLine& line, const unsigned char* data, std::size_t size) {
    PcTelnetFilter& t = line.Telnet;
    PcTerminalLayer& term = line.Terminal;
    const std::size_t taken = size;
    if (PcLineDeciding(line)) StepProbe(line);
    if (!PushEncoded(line)) return TelnetGone(line);
    bool answering = !t.Replies.empty();
    std::size_t backlog = t.Out.size() - t.OutSent;
    bool deciding = PcLineDeciding(line);
    if ((backlog > 0 || deciding) && !(answering && backlog < TelnetBacklogLimit)) {
        CountHeld(line);
        return 0;
    }
    t.Out.erase(0, t.OutSent);
    t.OutSent = 0;
    if (deciding) size = 0; // the answers alone
    if (term.Profile == PcTerminalProfile::Utf8 && size > 0 && !term.Telnet) {
        // While nothing waits before them, the bytes go to the line from where they lie; what
        // the line does not take waits like any encoded bytes.
        auto send = [&](const char* bytes, std::size_t length) {
            if (t.Out.empty() && !answering) {
                long n =
                    line.Inner->Write(line, reinterpret_cast<const unsigned char*>(bytes), length);
                if (n < 0) return false;
                bytes += n;
                length -= static_cast<std::size_t>(n);
            }
            t.Out.append(bytes, length);
            return true;
        };
        if (PcUtf8Unchanged(term.Out, data, size)) {
            if (!send(reinterpret_cast<const char*>(data), size)) return TelnetGone(line);
        } else {
            // Translated a step at a time into a scratch of its own.
            while (size > 0) {
                const std::size_t step = std::min(size, PcUtf8EncodeStep);
                std::size_t length = PcUtf8EncodeStepInto(term.Out, data, step, TranslatedStep);
                if (!send(TranslatedStep, length)) return TelnetGone(line);
                data += step;
                size -= step;
            }
        }
    } else {
        if (term.Profile == PcTerminalProfile::Utf8 && size > 0) {
            term.Translated.clear();
            PcUtf8Encode(term.Out, data, size, term.Translated);
            data = reinterpret_cast<const unsigned char*>(term.Translated.data());
            size = term.Translated.size();
        }
        if (term.Telnet)
            PcTelnetEncode(t.State, data, size, t.Out);
        else
            t.Out.append(reinterpret_cast<const char*>(data), size);
    }
    if (answering) {
        PcTelnetEndCr(t.State, t.Out);
        t.Out += t.Replies;
        t.Replies.clear();
    }
    if (!PushEncoded(line)) return TelnetGone(line);
    CountHeld(line);
    return deciding ? 0 : static_cast<long>(taken);
}

// A line with only the keys' decoding on top: the door's bytes go to the line below as they are.
long KeysWrite(PcLine& line, const unsigned char* data, std::size_t size) {
    return line.Inner->Write(line, data, size);
}

int TelnetModemBits(PcLine& line) {
    return line.Inner->ModemBits(line);
}

void TelnetSetModem(PcLine& line, bool dtr, bool rts) {
    line.Inner->SetModem(line, dtr, rts);
}

void TelnetHangUp(PcLine& line) {
    line.Inner->HangUp(line);
}
} // namespace

const PcLineKind PcSerialDeviceLine = {true,           ReadSide,    WriteSide, DeviceModemBits,
                                       DeviceSetModem, DeviceHangUp};
const PcLineKind PcPtyLine = {false, ReadSide, WriteSide, NoModemBits, NoModemControl, Forget};
const PcLineKind PcSocketLine = {false, ReadSide, WriteSide, NoModemBits, NoModemControl, ShutDown};
const PcLineKind PcStdioLine = {false, ReadSide, WriteSide, NoModemBits, NoModemControl, ShutDown};
const PcLineKind PcFilterLine = {false,           FilterRead,     FilterWrite,
                                 TelnetModemBits, TelnetSetModem, TelnetHangUp};
const PcLineKind PcFilterModemLine = {true,           FilterRead,  FilterWrite, TelnetModemBits,
                                      TelnetSetModem, TelnetHangUp};
const PcLineKind PcKeysLine = {false,           FilterRead,     KeysWrite,
                               TelnetModemBits, TelnetSetModem, TelnetHangUp};
const PcLineKind PcKeysModemLine = {true,           FilterRead,  KeysWrite, TelnetModemBits,
                                    TelnetSetModem, TelnetHangUp};
const PcLineKind PcFakeModemLine = {true,          FakeRead,     FakeWrite,
                                    FakeModemBits, FakeSetModem, FakeHangUp};

void PcLineRestore(const PcLine& line) {
    for (int i = 0; i < line.SavedCount; ++i)
        PcPlatform.Sys.Tcsetattr(line.Saved[i].Fd, TCSANOW, &line.Saved[i].Mode);
}

void PcLineClose(PcLine& line) {
    PcLineRestore(line);
    if (line.OwnIn && line.InFd >= 0) PcPlatform.Sys.Close(line.InFd);
    if (line.OwnOut && line.OutFd >= 0 && line.OutFd != line.InFd) PcPlatform.Sys.Close(line.OutFd);
    line.InFd = line.OutFd = -1;
    line.OwnIn = line.OwnOut = false;
    line.InSocket = line.OutSocket = false;
    line.SavedCount = 0;
    line.Connected = false;
    line.Kind = nullptr;
    line.Modem = nullptr;
    line.Inner = nullptr;
    line.Telnet = PcTelnetFilter();
    line.Terminal = PcTerminalLayer();
    line.Held = 0;
}

int PcLineHeldInputMs(const PcLine& line) {
    if (line.Terminal.In.SequenceLength == 0) return -1;
    return PcUtf8HeldMs(line.Terminal.In, MonotonicMs());
}

void PcLineTerminalTick(PcLine& line) {
    if (!PcLineDeciding(line) || !line.Connected) return;
    StepProbe(line);
}

std::string PcLineTerminalNote(const PcLine& line) {
    const PcTerminalLayer& term = line.Terminal;
    if (term.Setting == PcWiring::ProfileDefault) return std::string();
    std::string note = term.Profile == PcTerminalProfile::Utf8 ? "utf8" : "cp437";
    if (term.Setting == PcWiring::ProfileAuto)
        note += " (auto: " + (PcLineDeciding(line) ? "undecided" : term.Probe.Reason) + ")";
    return note;
}
