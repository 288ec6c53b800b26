// The lines: the PC's serial hardware (the 8250/16450 UARTs, the 8259 interrupt controllers,
// the interrupt vector table) and what each port is wired to (a serial device, a terminal, a
// socket, standard input and output), with telnet and the caller's terminal profile on top.
// The registers and their bits are named once here, for the driver that programs them and
// the model that answers.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>

// UART registers, as offsets from the port's base address.
enum : std::uint16_t {
    UartRx = 0,  // receive buffer (read), LCR DLAB clear
    UartTx = 0,  // transmit holding register (write), LCR DLAB clear
    UartDll = 0, // divisor latch, low byte, LCR DLAB set
    UartIer = 1, // interrupt enable, LCR DLAB clear
    UartDlm = 1, // divisor latch, high byte, LCR DLAB set
    UartIir = 2, // interrupt identification (read)
    UartLcr = 3, // line control
    UartMcr = 4, // modem control
    UartLsr = 5, // line status
    UartMsr = 6, // modem status
    UartScr = 7, // scratch
    UartRegisterCount = 8,
};

enum : std::uint8_t {
    UartIerRdi = 0x01,  // receive data available
    UartIerThri = 0x02, // transmit holding register empty
    UartIerRlsi = 0x04, // receiver line status
    UartIerMsi = 0x08,  // modem status
    UartIerMask = 0x0F, // the bits that the 8250 keeps

    UartIirNoInt = 0x01, // no interrupt pending
    UartIirId = 0x06,    // the identification of the interrupt pending
    UartIirMsi = 0x00,   // modem status changed
    UartIirThri = 0x02,  // transmit holding register empty
    UartIirRdi = 0x04,   // receive data available

    UartLcrWordLength = 0x03, // 5 to 8 data bits as 0 to 3
    UartLcrStop = 0x04,       // 2 stop bits (1.5 for 5 data bits)
    UartLcrParity = 0x08,
    UartLcrEvenParity = 0x10,
    UartLcrDlab = 0x80, // divisor latch access

    UartMcrDtr = 0x01,
    UartMcrRts = 0x02,
    UartMcrOut1 = 0x04,
    UartMcrOut2 = 0x08, // the UART's interrupt request reaches the controller
    UartMcrLoop = 0x10,
    UartMcrMask = 0x1F, // the bits that the 8250 keeps

    UartLsrDr = 0x01,   // receiver data ready
    UartLsrThre = 0x20, // transmit holding register empty
    UartLsrTemt = 0x40, // transmitter empty: every byte is on the line

    UartMsrDcts = 0x01, // CTS changed
    UartMsrDdsr = 0x02, // DSR changed
    UartMsrTeri = 0x04, // RI ended
    UartMsrDdcd = 0x08, // DCD changed
    UartMsrDeltas = 0x0F,
    UartMsrCts = 0x10,
    UartMsrDsr = 0x20,
    UartMsrRi = 0x40,
    UartMsrDcd = 0x80,
    UartMsrLines = 0xF0,
};

// The 8259s: the first at 20h/21h, the second (interrupt lines 8 to 15) at A0h/A1h on the
// first one's line 2.
enum : std::uint16_t {
    PicMasterCommand = 0x20,
    PicMasterData = 0x21, // the mask register, between initialisations
    PicSlaveCommand = 0xA0,
    PicSlaveData = 0xA1,
};

enum : std::uint8_t {
    PicIcw1 = 0x10,       // on the command port: the initialisation sequence starts
    PicIcw1Single = 0x02, // no second controller: ICW3 does not follow
    PicIcw1Icw4 = 0x01,   // ICW4 follows
    PicIcw4AutoEoi = 0x02,
    PicOcw3 = 0x08,             // with bit 4 clear: OCW3, otherwise OCW2
    PicOcw3ReadRegister = 0x02, // the command port's register is chosen by the next bit:
    PicOcw3Isr = 0x01,          // the in-service register, else the request register
    PicEoi = 0x20,              // OCW2: non-specific end-of-interrupt
    PicCascadeLine = 2,         // the first controller's line of the second one
};

// ---------------------------------------------------------------------------------------------
// The PC's serial hardware: I/O ports of the 8250 UARTs and the 8259 interrupt controller,
// and the interrupt vector table.

using PcInterruptHandler = void (*)();
std::uint8_t PcPortIn(std::uint16_t port);
void PcPortOut(std::uint16_t port, std::uint8_t value);
// THR written with many bytes in a row, each taken only while LSR shows the transmitter
// ready, as byte-by-byte writes would: returns how many were taken (0 when the UART at base
// is not on the plain fast path; the caller then goes on byte by byte).
std::size_t PcPortOutBlock(std::uint16_t base, const std::uint8_t* bytes, std::size_t count);
PcInterruptHandler PcGetVector(std::uint8_t vector);
void PcSetVector(std::uint8_t vector, PcInterruptHandler handler);
void PcDisableInterrupts();
void PcEnableInterrupts();
// Opens what the UART at base is wired to (VENDRIX_COM1..4 or VENDRIX_UART_xxxx) and connects
// its interrupt request to line irq (-1: the line of the standard COM port at that base, 4 or
// 3). On failure returns false with the setting's name and the reason; nothing stays open.
// A wiring given (as a setting's value) is used in place of the setting's.
bool PcSerialAttach(std::uint16_t base, std::string& settingName, std::string& reason, int irq = -1,
                    const std::string& wiring = "");
// Puts every byte that the door has sent on the line (before waits, release and exit).
void PcSerialDrain();
// Whether descriptor fd, inherited from the board, can be a line (open: a socket, or open
// for reading and writing); if not, the reason.
bool PcDescriptorUsable(int fd, std::string& reason);
// Takes in every byte already waiting on the lines and delivers every interrupt that can be
// delivered, as a UART does the instant bytes arrive, without sending anything.
void PcSerialSettle();
void PcSerialDetach();
// The terminal profile of the line at base (its setting's ,cp437, ,utf8 or ,auto), for the
// sysop: "" when the setting names none, otherwise a note that begins with the profile the line
// speaks ("cp437" or "utf8"; the door's line editors go by that word). An ,auto line decides
// first, within about a second, waiting the way the door waits for keys; what the caller types
// meanwhile is dropped.
std::string PcSerialTerminalProfile(std::uint16_t base);
// What a terminal's name (SSH's TERM) says of its profile: "cp437" for a known ANSI-BBS client,
// "utf8" for a VT-class emulator, "" when it says nothing certain (the probe decides).
std::string PcTerminalProfileOfName(const std::string& name);
// The one line told to a caller whose window is smaller than the shop's screens, or "".
std::string PcTerminalWindowNote(int columns, int rows);

// Power-on state of the vectors and the controllers (part of PcInit; tests call it).
void PcSerialInitDefaults();
// Hands gathered output to the lines, never waiting.
void PcSerialFlush();
// Whether a COM port's setting wires it to standard input and output.
bool PcSerialStdioWired();
// Called when a line takes standard input and output from the sysop's view (the console
// registers it).
void PcSerialOnStdioTaken(void (*hook)());

// ---------------------------------------------------------------------------------------------
// Telnet's bytes (RFC 854, 857, 858, 1091, 1073, 2066), named once for the lines and for
// vendrix-admin.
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
    TelnetOptNaws = 31,
    TelnetOptCharset = 42,
    TelnetCharsetRequest = 1,
    TelnetCharsetAccepted = 2,
    TelnetCharsetRejected = 3,
    // NEW-ENVIRON (RFC 1572), which vendrix-admin node asks of a caller's client.
    TelnetOptNewEnviron = 39,
    TelnetEnvIs = 0,
    TelnetEnvSend = 1,
    TelnetEnvInfo = 2,
    TelnetEnvVar = 0,
    TelnetEnvValue = 1,
    TelnetEnvEsc = 2,
    TelnetEnvUserVar = 3,
};

// Telnet, the one codec of the door's lines and of vendrix-admin node: a character-at-a-time
// server that echoes itself. Started (PcTelnetStart) it offers WILL ECHO, WILL SGA and DO SGA,
// accepts those and refuses every other option, each refusal sent once however often the
// option is asked for (a client cannot make it send without end); not started it offers
// nothing. when asked to, it also asks the
// client for its terminal type (RFC 1091) and takes the first name the client gives, and
// for its window size (NAWS, RFC 1073) and character set (CHARSET, RFC 2066: UTF-8 or code
// page 437 offered).

struct PcTelnetState {
    enum Phase : std::uint8_t { Data, Command, Will, Wont, Do, Dont, Sub, SubBody, SubCommand };
    Phase InPhase = Data;
    bool InCr = false;     // the last data byte received was CR (an LF or NUL after it is dropped)
    bool Heard = false;    // the peer has sent a telnet command
    bool Offering = false; // ECHO and SGA are offered (PcTelnetStart)
    bool OutCr = false;    // the last byte sent was CR (a NUL goes out unless LF follows)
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
    // The window (asked, then given with its size or refused) and the character set (asked,
    // then the one the client accepted, or an empty name when it rejected or refused).
    bool WindowAsked = false;
    bool WindowAnswered = false;
    int Columns = 0, Rows = 0; // 0 while unknown
    bool CharsetAsked = false;
    bool CharsetAnswered = false;
    std::string Charset; // as the client spelt it, at most TerminalTypeLimit characters
    // The client's USER variable (NEW-ENVIRON, RFC 1572): asked, then answered (refused, or
    // the list sent, with User when it held USER); a later INFO may change it.
    bool UserAsked = false;
    bool UserAnswered = false;
    std::string User;
    static constexpr std::size_t SubnegotiationLimit = 4096; // of the environment's list
    std::bitset<256> RefusedWill; // options whose WILL was refused (a DONT sent)
    std::bitset<256> RefusedDo;   // options whose DO was refused (a WONT sent)
    unsigned char SubOption = 0;  // the option of the subnegotiation being read
    std::string SubBytes;         // its bytes so far (only for the options read)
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
// Asks the client for its window size and offers it the character sets: the requests to put
// on the line. The answers are taken by PcTelnetDecode.
std::string PcTelnetAskWindowAndCharset(PcTelnetState& state);
// Asks the client for its USER variable: the request to put on the line. The answer is taken
// by PcTelnetDecode.
std::string PcTelnetAskUser(PcTelnetState& state);
// Whether every question asked of the client has its answer.
bool PcTelnetAllAnswered(const PcTelnetState& state);
// What a client told of its terminal (type, character set accepted, window), as the text of
// VENDRIX_TELNET_LEARNT: "type=T charset=C window=WxH", a value empty (or 0x0) when the client
// gave none. Names keep only letters, digits and . _ + - / (at most TerminalTypeLimit), the
// window at most 9999 each way, so that nothing a stranger sent reaches a setting raw.
std::string PcTelnetLearnt(const PcTelnetState& state);
// Takes such a text, as if the terminal questions had been asked and answered on this
// connection (an option the client agreed to stays on, one never answered may still be
// agreed to quietly): false, with the state untouched, when the text is not of that form.
bool PcTelnetTakeLearnt(PcTelnetState& state, const std::string& learnt);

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

// The number of UARTs attached (tests).
int PcSerialAttachedCount();
