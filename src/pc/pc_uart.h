// The emulated serial hardware's parts, shared by the platform files that build it: the
// telnet codec, the byte transports behind a UART, and the UART register model. Not part of
// the platform's interface (pc.h); tests of these parts include it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <termios.h>

// ---------------------------------------------------------------------------------------------
// Telnet: a character-at-a-time server that echoes itself. It offers WILL ECHO, WILL SGA and
// DO SGA, accepts those and refuses every other option.

struct PcTelnetState {
    enum Phase : std::uint8_t { Data, Command, Will, Wont, Do, Dont, Sub, SubCommand };
    Phase InPhase = Data;
    bool InCr = false;  // the last data byte received was CR (an LF or NUL after it is dropped)
    bool OutCr = false; // the last byte sent was CR (a NUL goes out unless LF follows)
    // Option states of our side (WILL) and the peer's side (DO), RFC 1143 style.
    enum Option : std::uint8_t { No, Yes, WantYes };
    Option Ours[256] = {};
    Option Peers[256] = {};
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
};

// Resets the state and returns the server's opening offers.
std::string PcTelnetStart(PcTelnetState& state);
// Removes commands from received bytes: data bytes are appended to data, answers to the
// peer's negotiation to replies.
void PcTelnetDecode(PcTelnetState& state, const unsigned char* bytes, std::size_t size,
                    std::string& data, std::string& replies);
// Appends one data byte as it goes on the line (0xFF doubled, a bare CR followed by NUL).
void PcTelnetEncode(PcTelnetState& state, unsigned char byte, std::string& out);
// Ends a bare CR that is still open (before commands are put into the stream).
void PcTelnetEndCr(PcTelnetState& state, std::string& out);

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
};

// Parses a setting's value ("/dev/ttyS0", "stdio", "fd:3", "tcp:host:23", "unix:/path", each
// optionally followed by ",telnet"). False with the reason when it is malformed.
bool PcParseWiring(const std::string& text, PcWiring& wiring, std::string& reason);

// The byte transport behind one UART. Reading is done by the hardware thread, writing by the
// program's thread; neither blocks.
struct PcLine {
    int InFd = -1;
    int OutFd = -1;
    bool OwnIn = false; // descriptors that the line opened itself and closes at release
    bool OwnOut = false;
    bool InSocket = false;
    bool OutSocket = false;
    bool ModemLines = false; // a serial port with DCD, CTS, DTR and RTS
    bool CanShutDown = false;
    bool Telnet = false;
    struct SavedMode {
        int Fd = -1;
        termios Mode = {};
    };
    SavedMode Saved[2];
    int SavedCount = 0;
    std::atomic<bool> Connected{false}; // carrier of a line without modem lines
};

bool PcLineOpen(const PcWiring& wiring, PcLine& line, std::string& reason);
// > 0 bytes read; 0 nothing now; -1 the line is gone (end of file, hang-up, error).
long PcLineRead(PcLine& line, unsigned char* buffer, std::size_t size);
// >= 0 bytes taken (0: the line is full now); -1 the line is gone.
long PcLineWrite(PcLine& line, const unsigned char* data, std::size_t size);
// TIOCM_* bits of a line with modem lines; -1 otherwise.
int PcLineModemBits(PcLine& line);
void PcLineSetModem(PcLine& line, bool dtr, bool rts);
// Drops the line: DTR off on a serial port, the connection shut down on a socket.
void PcLineHangUp(PcLine& line);
// Puts the terminal settings back as they were found. Async-signal-safe.
void PcLineRestore(const PcLine& line);
void PcLineClose(PcLine& line);

// ---------------------------------------------------------------------------------------------
// The 8250/16450 UART: its registers at base+0..7 in front of a PcLine.
//
// Who touches what: the program's thread owns the transmit side (THR writes and the gathered
// bytes behind them) and reads LSR without the machine lock; the hardware thread fills the
// receive side from the line and runs the interrupt handler. Everything else is read and
// written under the machine lock (pc_serial.cpp).

struct PcUart {
    static constexpr std::size_t RxFifoSize = 4096;   // what the line holds behind RBR
    static constexpr std::size_t TxBlock = 16384;     // gathered bytes are written in blocks
    static constexpr std::size_t TxLimit = 65536;     // THR reads as busy beyond this
    static constexpr std::size_t RepliesLimit = 4096; // telnet answers waiting at most

    std::atomic<bool> Present{false};
    std::uint16_t Base = 0;
    std::uint8_t Irq = 4;
    PcLine Line;

    // Registers (written under the machine lock; atomic where a fast path reads them).
    std::atomic<std::uint8_t> Ier{0};
    std::atomic<std::uint8_t> Lcr{0x03};
    std::atomic<std::uint8_t> Mcr{0x03};
    std::uint8_t Dll = 1, Dlm = 0, Scr = 0;
    std::uint8_t Msr = 0; // lines in the high nibble, changes since the last read in the low

    // Receive side (under the machine lock).
    std::uint8_t Rbr = 0;
    std::atomic<bool> DataReady{false};
    unsigned char RxFifo[RxFifoSize] = {};
    std::size_t RxFifoHead = 0;
    std::size_t RxFifoCount = 0;
    PcTelnetState TelnetIn; // the hardware thread's decoder, with the option states
    std::string Replies;    // telnet answers waiting to go out
    std::atomic<bool> RepliesWaiting{false};

    // Transmit side (the program's thread).
    static constexpr std::size_t TxCapacity = TxLimit + 64;
    unsigned char Tx[TxCapacity] = {};
    std::size_t TxLen = 0;              // bytes gathered
    std::size_t TxSent = 0;             // of which already on the line
    std::atomic<std::size_t> TxFill{0}; // TxLen - TxSent, for the other thread and the waits
    PcTelnetState TelnetOut;
    std::atomic<bool> ThreLatch{false}; // THR-empty interrupt waiting
    std::size_t TxNextFlush = TxBlock;  // where in Tx the next block is handed to the line
    bool TxPolledBusy = false;          // the program found the transmitter busy
    bool LsrJustRead = false;           // so that a CTS test right after it counts as busy
    std::uint32_t TxProgressTick = 0;   // the tick when bytes last left (or began to wait)
};

// Puts the registers in the state that a board leaves a port in: DTR and RTS on, no
// interrupts, divisor and format read from the line.
void PcUartReset(PcUart& uart);
// LSR, read by any thread without the machine lock; and THR, written by the program's
// thread without it. The common cases are inline: a door sends every byte through both.
std::uint8_t PcUartLineStatusSlow(PcUart& uart);
void PcUartTransmitSlow(PcUart& uart, std::uint8_t byte);
inline std::uint8_t PcUartLineStatus(PcUart& uart);
inline void PcUartTransmit(PcUart& uart, std::uint8_t byte);
// The other registers, under the machine lock. kick: the interrupt state may have changed.
std::uint8_t PcUartRead(PcUart& uart, unsigned offset, bool& kick);
void PcUartWrite(PcUart& uart, unsigned offset, std::uint8_t value, bool& kick);
// Under the machine lock: the UART's interrupt request as it reaches the bus (OUT2 gated).
bool PcUartInterruptLine(const PcUart& uart);
// The hardware thread: takes what the line has (under its own use of the lock). Returns
// false when the line is gone.
bool PcUartTakeInput(PcUart& uart);
// Under the machine lock: room left behind RBR.
std::size_t PcUartInputRoom(const PcUart& uart);
// The program's thread: hands gathered bytes to the line as far as it takes them now.
void PcUartFlush(PcUart& uart);
// The program's thread: waits until every gathered byte is on the line, the line is gone, a
// signal came, or nothing has left for a minute.
void PcUartDrain(PcUart& uart);

// Provided by the bus (pc_serial.cpp) to the UART model.
void PcMachineLock();
void PcMachineUnlock();
void PcHardwareKick(); // the interrupt state may have changed
void PcProgramWake();  // something for the program's wait (a line change, telnet answers)
// True while the hardware thread runs an interrupt handler; with the thread test below it
// tells the handler's port accesses from the program's without a lock on the fast paths.
extern std::atomic<bool> PcHandlerRunning;
bool PcOnHardwareThread();
inline bool PcInInterrupt() {
    return PcHandlerRunning.load(std::memory_order_relaxed) && PcOnHardwareThread();
}

// ---------------------------------------------------------------------------------------------
// The number of UARTs attached (tests).
int PcSerialAttachedCount();

// ---------------------------------------------------------------------------------------------

inline std::uint8_t PcUartLineStatus(PcUart& u) {
    std::size_t fill = u.TxLen - u.TxSent;
    if (PcInInterrupt() || fill + 3 > PcUart::TxLimit ||
        !u.Line.Connected.load(std::memory_order_relaxed) ||
        (u.Mcr.load(std::memory_order_relaxed) & 0x10))
        return PcUartLineStatusSlow(u);
    u.LsrJustRead = true;
    return static_cast<std::uint8_t>((u.DataReady.load(std::memory_order_acquire) ? 0x01 : 0) |
                                     0x20 | (fill == 0 ? 0x40 : 0));
}

inline void PcUartTransmit(PcUart& u, std::uint8_t byte) {
    if (u.TxLen == u.TxSent || u.TxLen + 1 >= u.TxNextFlush || u.Line.Telnet ||
        !u.Line.Connected.load(std::memory_order_relaxed) ||
        u.ThreLatch.load(std::memory_order_relaxed)) {
        PcUartTransmitSlow(u, byte);
        return;
    }
    u.Tx[u.TxLen++] = byte;
    u.TxFill.store(u.TxLen - u.TxSent, std::memory_order_relaxed);
}
