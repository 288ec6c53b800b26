// The emulated serial hardware's parts, shared by the platform files that build it: the
// telnet codec, the byte transports behind a UART, and the UART register model. Not part of
// the platform's interface (pc.h); tests of these parts include it.
#pragma once

#include "pc/pc_serial_regs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <termios.h>

// ---------------------------------------------------------------------------------------------
// Telnet: a character-at-a-time server that echoes itself. It offers WILL ECHO, WILL SGA and
// DO SGA, accepts those and refuses every other option; when asked to, it also asks the
// client for its terminal type (RFC 1091) and takes the first name the client gives.

struct PcTelnetState {
    enum Phase : std::uint8_t { Data, Command, Will, Wont, Do, Dont, Sub, SubBody, SubCommand };
    Phase InPhase = Data;
    bool InCr = false;  // the last data byte received was CR (an LF or NUL after it is dropped)
    bool OutCr = false; // the last byte sent was CR (a NUL goes out unless LF follows)
    // Option states of our side (WILL) and the peer's side (DO), RFC 1143 style.
    enum Option : std::uint8_t { No, Yes, WantYes };
    Option Ours[256] = {};
    Option Peers[256] = {};
    // The terminal type: asked for, then given (TypeAnswered with TerminalType) or refused
    // (TypeAnswered with an empty name).
    bool TypeAsked = false;
    bool TypeAnswered = false;
    std::string TerminalType; // as the client spelt it, at most TerminalTypeLimit characters
    static constexpr std::size_t TerminalTypeLimit = 40;
    unsigned char SubOption = 0; // the option of the subnegotiation being read
    std::string SubBytes;        // its bytes so far (only for the terminal type)
};

enum : unsigned char {
    TelnetSe = 240,
    TelnetSb = 250,
    TelnetWill = 251,
    TelnetWont = 252,
    TelnetDo = 253,
    TelnetDont = 254,
    TelnetIac = 255,
    TelnetOptEcho = 1,
    TelnetOptSga = 3,
    TelnetOptTerminalType = 24,
    TelnetTypeIs = 0,
    TelnetTypeSend = 1,
};

// Resets the state and returns the server's opening offers.
std::string PcTelnetStart(PcTelnetState& state);
// Removes commands from received bytes: data bytes are appended to data, answers to the
// peer's negotiation to replies.
void PcTelnetDecode(PcTelnetState& state, const unsigned char* bytes, std::size_t size,
                    std::string& data, std::string& replies);
// Appends one data byte as it goes on the line (0xFF doubled, a bare CR followed by NUL).
void PcTelnetEncode(PcTelnetState& state, unsigned char byte, std::string& out);
// The same for a run of data bytes.
void PcTelnetEncode(PcTelnetState& state, const unsigned char* bytes, std::size_t size,
                    std::string& out);
// Ends a bare CR that is still open (before commands are put into the stream).
void PcTelnetEndCr(PcTelnetState& state, std::string& out);
// Asks the client for its terminal type: the request to put on the line. The answer (WILL,
// then the name in a subnegotiation, or WONT) is taken by PcTelnetDecode.
std::string PcTelnetAskTerminalType(PcTelnetState& state);

// ---------------------------------------------------------------------------------------------
// Terminal profiles: what the caller's terminal makes of the door's code page 437 bytes. On
// cp437 the bytes go as they are; on utf8 a translator stands between the door and the line.

enum class PcTerminalProfile : std::uint8_t { Cp437, Utf8 };

// Out: code page 437 and ANSI sequences in, UTF-8 out. Bytes 80h-FFh and 7Fh as their
// characters, 01h-1Fh (but BEL, BS, TAB, LF, CR and ESC) as the glyphs the PC shows, NUL as a
// blank; escape sequences pass as they are, and ESC[2J is followed by ESC[H, since a VT
// terminal's clear leaves the cursor where it was. A sequence may be split across calls.
struct PcUtf8Output {
    enum Phase : std::uint8_t { Text, Escape, Sequence };
    Phase InPhase = Text;
    // Within a sequence: 0 nothing yet, 1 the first parameter is "2" so far, 2 it was "2" and
    // more parameters follow, 3 anything else.
    std::uint8_t FirstParameter = 0;
};
void PcUtf8Encode(PcUtf8Output& state, const unsigned char* bytes, std::size_t size,
                  std::string& out);

// In: UTF-8 from the caller's keyboard to code page 437 bytes. A character becomes the code
// page 437 byte that shows it (é is 82h) or nothing when there is none; DEL (7Fh), which such
// terminals send for Backspace, becomes BS (08h). A character split across calls waits.
// The sequences a VT terminal sends for its cursor, editing and function keys (CSI: ESC [
// parameters final; SS3: ESC O final; the Linux console's ESC [ [ letter) are taken whole:
// the application keypad's characters become those characters, every other key is dropped,
// since the door's input lines edit only at their end. An ESC waits until the next byte
// shows whether a sequence follows; alone for PcEscapeQuietMs it is the Escape key and goes
// on (PcUtf8DecodeQuiet). A sequence still unfinished after that time, cut by a byte that
// cannot be in it, or longer than PcKeySequenceLimit is dropped; the cutting byte counts.
constexpr std::size_t PcKeySequenceLimit = 32;
constexpr std::uint32_t PcEscapeQuietMs = 100;
struct PcUtf8Input {
    unsigned char Pending[4] = {};
    std::uint8_t PendingLength = 0;
    unsigned char Sequence[PcKeySequenceLimit] = {}; // from its ESC
    std::uint8_t SequenceLength = 0;
    std::uint32_t SequenceMs = 0; // when its last byte came
};
// nowMs: a millisecond clock (any origin; it may wrap).
void PcUtf8Decode(PcUtf8Input& state, const unsigned char* bytes, std::size_t size,
                  std::string& data, std::uint32_t nowMs);
// Milliseconds from nowMs until what the decoder holds is due for PcUtf8DecodeQuiet (0: due
// now), or -1 when it holds nothing.
int PcUtf8HeldMs(const PcUtf8Input& state, std::uint32_t nowMs);
// The line was quiet until nowMs: a lone ESC held for PcEscapeQuietMs goes to data, an
// unfinished sequence held as long is dropped.
void PcUtf8DecodeQuiet(PcUtf8Input& state, std::uint32_t nowMs, std::string& data);

// What a telnet terminal-type name says (any letter case): a known ANSI-BBS client (cp437), a
// VT-class terminal emulator (utf8), or nothing certain.
enum class PcTerminalKind : std::uint8_t { AnsiBbs, VtUtf8, Unknown };
PcTerminalKind PcTerminalKindOfType(const std::string& type);

// Deciding the profile of an ,auto line, before the door's first screen. On a telnet line the
// terminal type is asked first; a known kind decides. Otherwise (or when none comes in time)
// a probe: a cursor-position report, one UTF-8 character (two bytes), a report again, then
// the character erased. One column between the reports means UTF-8; two or more, an 8-bit
// terminal (cp437); no answer, cp437. Until the decision every received byte is the probe's:
// answers are taken out and typed keys dropped, as the purge before the first question
// would drop them; reports still owed after it are taken out when they come.
struct PcTerminalProbe {
    enum Phase : std::uint8_t { AskingType, Probing, Decided };
    Phase Step = Decided;
    std::uint32_t Since = 0; // the tick when the current phase began
    PcTerminalProfile Result = PcTerminalProfile::Cp437;
    std::string Reason; // how it was decided, for the sysop
    int Owed = 0;       // cursor reports still to come
    int Reports = 0;    // cursor reports taken
    int Row = 0;        // of the first report
    int Columns[2] = {};
    std::string Partial; // a report still arriving
};
// Within about a second in all: the terminal type's wait and the probe's.
constexpr std::uint32_t PcTerminalTypeWaitTicks = 9; // half a second
constexpr std::uint32_t PcProbeWaitTicks = 14;       // three quarters of a second
// Starts deciding; on a line without telnet the probe goes out at once (bytes to send).
std::string PcTerminalProbeStart(PcTerminalProbe& probe, bool telnet, std::uint32_t now);
// Received data (telnet already taken out): the caller's keys that are left, appended to keys.
void PcTerminalProbeInput(PcTerminalProbe& probe, const unsigned char* bytes, std::size_t size,
                          std::string& keys);
// Moves the decision on: given what telnet learnt of the terminal type (typeAnswered, with an
// empty type when refused) and the time. Returns bytes to send (the probe, or its erasure).
std::string PcTerminalProbeStep(PcTerminalProbe& probe, bool typeAnswered, const std::string& type,
                                std::uint32_t now);

// ---------------------------------------------------------------------------------------------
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
// out and the caller's on their way in (utf8), and the decision of an ,auto line.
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

// A modem in memory, for tests: the caller's bytes, what the door sent, the lines both ways.
// OnAccess, when set, runs each time the door looks at the modem (reads bytes or lines), so
// that a test can script it without a thread.
struct PcFakeModem {
    bool Dcd = true, Cts = true, Dsr = true, Ri = false;
    bool Dtr = true, Rts = true;   // as the door set them (the board leaves them on)
    int DtrDrops = 0;              // times DTR went from on to off
    std::size_t SentAtDtrDrop = 0; // FromDoor's size when DTR last fell
    std::string ToDoor;            // bytes the door reads next
    std::string FromDoor;          // bytes the door sent
    std::size_t Room = static_cast<std::size_t>(-1); // bytes the modem takes before it is full
    bool Gone = false;                               // the line ends: reads and writes fail
    void (*OnAccess)(PcFakeModem& modem) = nullptr;
};
// Test aid: until called again with nullptr, every port attached is wired to this modem
// instead of to its setting.
void PcSerialWireFakeModem(PcFakeModem* modem);

// ---------------------------------------------------------------------------------------------
// The 8250/16450 UART: its registers at base+0..7 in front of a PcLine. Everything runs on the
// program's thread: the bus (pc_serial.cpp) takes the line's input in and runs the interrupt
// handler when the program waits or touches a port.

struct PcUart {
    static constexpr std::size_t RxFifoSize = 4096; // what the line holds behind RBR
    static constexpr std::size_t TxBlock = 16384;   // gathered bytes are written in blocks
    static constexpr std::size_t TxLimit = 65536;   // THR reads as busy with this many waiting

    bool Present = false;
    std::uint16_t Base = 0;
    std::uint8_t Irq = 4;
    PcLine Line;

    // Registers.
    std::uint8_t Ier = 0;
    std::uint8_t Lcr = UartLcrWordLength;
    std::uint8_t Mcr = UartMcrDtr | UartMcrRts;
    std::uint8_t Dll = 1, Dlm = 0, Scr = 0;
    std::uint8_t Msr = 0; // lines in the high nibble, changes since the last read in the low

    // Receive side.
    std::uint8_t Rbr = 0;
    bool DataReady = false;
    unsigned char RxFifo[RxFifoSize] = {};
    std::size_t RxFifoHead = 0;
    std::size_t RxFifoCount = 0;

    // Transmit side.
    static constexpr std::size_t TxCapacity = TxLimit + 64;
    unsigned char Tx[TxCapacity] = {};
    std::size_t TxLen = 0;     // bytes gathered
    std::size_t TxSent = 0;    // of which already on the line
    std::size_t TxFill = 0;    // TxLen - TxSent
    std::string HandlerOutput; // bytes an interrupt handler sent, for the program's next flush
    bool ThreLatch = false;    // THR-empty interrupt waiting
    std::size_t TxNextFlush = TxBlock; // where in Tx the next block is handed to the line
    bool TxPolledBusy = false;         // the program found the transmitter busy
    bool LsrJustRead = false;          // so that a CTS test right after it counts as busy
    std::uint32_t TxProgressTick = 0;  // the tick when bytes last left (or began to wait)
};

// Puts the registers in the state that a board leaves a port in: DTR and RTS on, no
// interrupts, divisor and format read from the line.
void PcUartReset(PcUart& uart);
// LSR and THR: the common cases are inline, a door sends every byte through both.
std::uint8_t PcUartLineStatusSlow(PcUart& uart);
void PcUartTransmitSlow(PcUart& uart, std::uint8_t byte);
inline std::uint8_t PcUartLineStatus(PcUart& uart);
inline void PcUartTransmit(PcUart& uart, std::uint8_t byte);
// The other registers.
std::uint8_t PcUartRead(PcUart& uart, unsigned offset);
void PcUartWrite(PcUart& uart, unsigned offset, std::uint8_t value);
// The UART's interrupt request as it reaches the bus (OUT2 gated).
bool PcUartInterruptLine(const PcUart& uart);
// Takes what the line has now. Returns false when the line is gone.
bool PcUartTakeInput(PcUart& uart);
// Room left behind RBR.
std::size_t PcUartInputRoom(const PcUart& uart);
// Hands gathered bytes to the line as far as it takes them now.
void PcUartFlush(PcUart& uart);
// Waits until every gathered byte is on the line, the line is gone, a signal came, or
// nothing has left for a minute.
void PcUartDrain(PcUart& uart);

// Provided by the bus (pc_serial.cpp) to the UART model.
void PcSerialRecheck(); // the interrupt state may have changed
// True while an interrupt handler runs: its port accesses are the handler's, not the
// program's.
extern bool PcHandlerRunning;
inline bool PcInInterrupt() {
    return PcHandlerRunning;
}

// ---------------------------------------------------------------------------------------------
// The number of UARTs attached (tests).
int PcSerialAttachedCount();

// ---------------------------------------------------------------------------------------------

inline std::uint8_t PcUartLineStatus(PcUart& uart) {
    std::size_t fill = uart.TxLen - uart.TxSent;
    if (PcInInterrupt() || fill >= PcUart::TxLimit || !uart.Line.Connected ||
        (uart.Mcr & UartMcrLoop))
        return PcUartLineStatusSlow(uart);
    uart.LsrJustRead = true;
    return static_cast<std::uint8_t>((uart.DataReady ? UartLsrDr : 0) | UartLsrThre |
                                     (fill == 0 && uart.Line.Held == 0 ? UartLsrTemt : 0));
}

inline void PcUartTransmit(PcUart& uart, std::uint8_t byte) {
    if (uart.TxLen == uart.TxSent || uart.TxLen + 1 >= uart.TxNextFlush || !uart.Line.Connected ||
        uart.ThreLatch) {
        PcUartTransmitSlow(uart, byte);
        return;
    }
    uart.Tx[uart.TxLen++] = byte;
    uart.TxFill = uart.TxLen - uart.TxSent;
}
