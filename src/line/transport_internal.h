// What a COM port is wired to and the byte transports behind a UART, shared by the files of
// the line room; its tests include it.
#pragma once

#include "line/line.h"
#include "line/telnet_internal.h"
#include "line/terminal_internal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <termios.h>

// What a COM port is wired to.

struct PcWiring {
    enum Kind { Device, Stdio, Descriptor, Tcp, Unix };
    Kind Type = Device;
    std::string Path;    // Device, Unix
    std::string Host;    // Tcp
    std::string Service; // Tcp
    int Fd = -1;         // Descriptor
    bool Telnet = false;
    // The caller's terminal: not given (the bytes as they are, as with cp437), cp437, utf8,
    // or decided at the start of the call.
    enum Profile { ProfileDefault, ProfileCp437, ProfileUtf8, ProfileAuto };
    Profile Terminal = ProfileDefault;
};

// Parses a setting's value ("/dev/ttyS0", "stdio", "fd:3", "tcp:host:23", "unix:/path", each
// optionally followed by ",telnet" and one of ",cp437", ",utf8", ",auto"). False with the
// reason when it is malformed.
bool PcParseWiring(const std::string& text, PcWiring& wiring, std::string& reason);

// The byte transport behind one UART: a table of procedures (one per kind of line) over the
// state they share. The program's thread does all of it; nothing blocks.
struct PcLine;
struct PcFakeModem;

struct PcLineKind {
    bool ModemLines; // DCD, CTS, DSR and RI come from ModemBits, DTR and RTS go to SetModem
    // > 0 bytes read; 0 nothing now; -1 the line is gone (end of file, hang-up, error).
    long (*Read)(PcLine& line, unsigned char* buffer, std::size_t size);
    // >= 0 bytes taken (0: the line is full now); -1 the line is gone. A write of nothing
    // moves on what the line holds itself (PcLine::Held).
    long (*Write)(PcLine& line, const unsigned char* data, std::size_t size);
    // TIOCM_* bits of a line with modem lines (0 when they cannot be read); -1 otherwise.
    int (*ModemBits)(PcLine& line);
    void (*SetModem)(PcLine& line, bool dtr, bool rts);
    // Drops the line: DTR off on a modem, the connection shut down on a socket.
    void (*HangUp)(PcLine& line);
};

// The kinds: a serial port with DCD, CTS, DTR and RTS; a terminal without them (a pty) or a
// pipe; a socket; the caller on standard input and output (each side any of these); and a
// modem in memory for tests. On top of any of them, a filter (with or without the modem lines
// of the line below) for telnet, the terminal profile, or both.
extern const PcLineKind PcSerialDeviceLine;
extern const PcLineKind PcPtyLine;
extern const PcLineKind PcSocketLine;
extern const PcLineKind PcStdioLine;
extern const PcLineKind PcFakeModemLine;
extern const PcLineKind PcFilterLine;
extern const PcLineKind PcFilterModemLine;
// The filter's input side alone (a code page 437 line without telnet).
extern const PcLineKind PcKeysLine;
extern const PcLineKind PcKeysModemLine;

// What the filter keeps of its line: the data it took, encoded (translated for the terminal
// profile, telnet-escaped), until the line below takes it, and its telnet answers to the peer
// until the next write puts them after that data.
struct PcTelnetFilter {
    static constexpr std::size_t RepliesLimit = 4096; // answers waiting at most
    PcTelnetState State;
    std::string Out;         // encoded bytes
    std::size_t OutSent = 0; // of which the line below has taken
    std::string Replies;
};

// What the filter does for the terminal profile: the door's bytes translated on their way
// out and the caller's on their way in (utf8; the keys' sequences on every profile), and the
// decision of an ,auto line.
struct PcTerminalLayer {
    PcWiring::Profile Setting = PcWiring::ProfileDefault;
    bool Telnet = false; // telnet coding below the translation
    PcTerminalProfile Profile = PcTerminalProfile::Cp437;
    PcTerminalProbe Probe;
    PcUtf8Output Out;
    PcUtf8Input In;
    std::string Translated; // scratch
};

struct PcLine {
    const PcLineKind* Kind = nullptr;
    int InFd = -1; // -1 for a line without descriptors (the fake modem)
    int OutFd = -1;
    bool OwnIn = false; // descriptors that the line opened itself and closes at release
    bool OwnOut = false;
    bool InSocket = false;
    bool OutSocket = false;
    struct SavedMode {
        int Fd = -1;
        termios Mode = {};
    };
    SavedMode Saved[2];
    int SavedCount = 0;
    bool Connected = false; // false once the line is gone (or, without modem lines, dropped)
    PcFakeModem* Modem = nullptr;
    const PcLineKind* Inner = nullptr; // the line below a filter
    PcTelnetFilter Telnet;
    PcTerminalLayer Terminal;
    std::size_t Held = 0; // bytes a filter holds that are not yet on the line
};

bool PcLineOpen(const PcWiring& wiring, PcLine& line, std::string& reason);
inline long PcLineRead(PcLine& line, unsigned char* buffer, std::size_t size) {
    return line.Kind ? line.Kind->Read(line, buffer, size) : -1;
}
inline long PcLineWrite(PcLine& line, const unsigned char* data, std::size_t size) {
    return line.Kind ? line.Kind->Write(line, data, size) : -1;
}
inline bool PcLineHasModemLines(const PcLine& line) {
    return line.Kind && line.Kind->ModemLines;
}
inline int PcLineModemBits(PcLine& line) {
    return PcLineHasModemLines(line) ? line.Kind->ModemBits(line) : -1;
}
inline void PcLineSetModem(PcLine& line, bool dtr, bool rts) {
    if (line.Kind) line.Kind->SetModem(line, dtr, rts);
}
inline void PcLineHangUp(PcLine& line) {
    if (line.Kind) line.Kind->HangUp(line);
}
// An ,auto line still deciding its profile (the door's output waits meanwhile).
inline bool PcLineDeciding(const PcLine& line) {
    return line.Terminal.Setting == PcWiring::ProfileAuto &&
           line.Terminal.Probe.Step != PcTerminalProbe::Decided;
}
// Milliseconds until input the line holds back (an ESC that may begin a key's sequence) is
// due to be read even without new bytes (0: now), or -1 when it holds none.
int PcLineHeldInputMs(const PcLine& line);
// Moves an ,auto line's decision on with the time (the probe's waits).
void PcLineTerminalTick(PcLine& line);
// The profile a line has, for the sysop: "" when its setting gave none, else the profile and,
// for ,auto, how it was decided.
std::string PcLineTerminalNote(const PcLine& line);
// Puts the terminal settings back as they were found. Async-signal-safe.
void PcLineRestore(const PcLine& line);
void PcLineClose(PcLine& line);
