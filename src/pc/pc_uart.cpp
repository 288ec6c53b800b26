// The 8250/16450 UART in front of a byte transport. RBR holds one received byte and the line
// holds the rest behind it, so nothing is overrun; THR takes a byte while the gathered output
// has room and hands it to the line in blocks. The modem status follows the line: DCD, CTS,
// DSR and RI of a serial port, or, for a line without modem lines, DCD, CTS and DSR raised
// while the connection lasts. The divisor latch and LCR keep what is written to them; the
// line keeps the speed and format that the board set.
#include "pc/pc_uart.h"
#include "pc/pc.h"
#include "pc/pc_internal.h"

#include <algorithm>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {
enum : unsigned { Rbr = 0, Ier = 1, Iir = 2, Lcr = 3, Mcr = 4, Lsr = 5, Msr = 6, Scr = 7 };
enum : std::uint8_t {
    LcrDlab = 0x80,
    McrDtr = 0x01,
    McrRts = 0x02,
    McrOut1 = 0x04,
    McrOut2 = 0x08,
    McrLoop = 0x10,
    MsrCts = 0x10,
    MsrDsr = 0x20,
    MsrRi = 0x40,
    MsrDcd = 0x80,
};
constexpr std::size_t EncodedMax = 3; // NUL after a bare CR, then a doubled 0xFF

bool TransmitterHasRoom(std::size_t fill) {
    return fill + EncodedMax <= PcUart::TxLimit;
}

std::uint8_t ModemLines(PcUart& u) {
    std::uint8_t mcr = u.Mcr;
    std::uint8_t lines = 0;
    if (mcr & McrLoop) {
        if (mcr & McrRts) lines |= MsrCts;
        if (mcr & McrDtr) lines |= MsrDsr;
        if (mcr & McrOut1) lines |= MsrRi;
        if (mcr & McrOut2) lines |= MsrDcd;
    } else if (PcLineHasModemLines(u.Line)) {
        int bits = PcLineModemBits(u.Line);
        if (bits & TIOCM_CTS) lines |= MsrCts;
        if (bits & TIOCM_DSR) lines |= MsrDsr;
        if (bits & TIOCM_RNG) lines |= MsrRi;
        if ((bits & TIOCM_CAR) && u.Line.Connected) lines |= MsrDcd;
    } else if (u.Line.Connected) {
        lines = MsrCts | MsrDsr | MsrDcd;
    }
    return lines;
}

// Reads the lines and notes what changed since MSR was last read.
void RefreshModem(PcUart& u) {
    std::uint8_t lines = ModemLines(u);
    std::uint8_t old = u.Msr & 0xF0;
    std::uint8_t delta = 0;
    if ((old ^ lines) & MsrCts) delta |= 0x01;
    if ((old ^ lines) & MsrDsr) delta |= 0x02;
    if ((old & MsrRi) && !(lines & MsrRi)) delta |= 0x04;
    if ((old ^ lines) & MsrDcd) delta |= 0x08;
    u.Msr = static_cast<std::uint8_t>(lines | (u.Msr & 0x0F) | delta);
}

// Moves the next byte from the line into RBR.
void LoadRbr(PcUart& u) {
    if (u.DataReady || u.RxFifoCount == 0) return;
    u.Rbr = u.RxFifo[u.RxFifoHead];
    u.RxFifoHead = (u.RxFifoHead + 1) % PcUart::RxFifoSize;
    --u.RxFifoCount;
    u.DataReady = true;
}

void PushInput(PcUart& u, const unsigned char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size && u.RxFifoCount < PcUart::RxFifoSize; ++i) {
        u.RxFifo[(u.RxFifoHead + u.RxFifoCount) % PcUart::RxFifoSize] = bytes[i];
        ++u.RxFifoCount;
    }
    LoadRbr(u);
}

void DiscardOutput(PcUart& u) {
    u.TxLen = u.TxSent = 0;
    u.TxFill = 0;
    u.TxNextFlush = PcUart::TxBlock;
}

// Appends encoded bytes to what is gathered; false when there is no room.
bool Gather(PcUart& u, const char* bytes, std::size_t size) {
    if (u.TxLen + size > PcUart::TxCapacity && u.TxSent > 0) {
        std::memmove(u.Tx, u.Tx + u.TxSent, u.TxLen - u.TxSent);
        u.TxLen -= u.TxSent;
        u.TxNextFlush = std::max<std::size_t>(1, u.TxNextFlush - u.TxSent);
        u.TxSent = 0;
    }
    if (u.TxLen + size > PcUart::TxCapacity) return false;
    std::memcpy(u.Tx + u.TxLen, bytes, size);
    u.TxLen += size;
    return true;
}

void LineLost(PcUart& u) {
    u.Line.Connected = false;
    RefreshModem(u);
    PcSerialRecheck();
}

void FromTermios(PcUart& u) {
    termios mode;
    if (u.Line.InFd < 0 || !isatty(u.Line.InFd) || tcgetattr(u.Line.InFd, &mode) != 0) {
        u.Lcr = 0x03; // 8 data bits, no parity, 1 stop bit
        u.Dll = 1;    // 115200 bit/s
        u.Dlm = 0;
        return;
    }
    std::uint8_t lcr = 0;
    switch (mode.c_cflag & CSIZE) {
    case CS5:
        lcr = 0;
        break;
    case CS6:
        lcr = 1;
        break;
    case CS7:
        lcr = 2;
        break;
    default:
        lcr = 3;
        break;
    }
    if (mode.c_cflag & CSTOPB) lcr |= 0x04;
    if (mode.c_cflag & PARENB) {
        lcr |= 0x08;
        if (!(mode.c_cflag & PARODD)) lcr |= 0x10;
    }
    u.Lcr = lcr;
    struct SpeedCode {
        speed_t Code;
        unsigned Rate;
    };
    static constexpr SpeedCode Speeds[] = {
        {B50, 50},       {B75, 75},        {B110, 110},   {B134, 134},     {B150, 150},
        {B200, 200},     {B300, 300},      {B600, 600},   {B1200, 1200},   {B1800, 1800},
        {B2400, 2400},   {B4800, 4800},    {B9600, 9600}, {B19200, 19200}, {B38400, 38400},
        {B57600, 57600}, {B115200, 115200}};
    unsigned rate = 115200;
    speed_t code = cfgetospeed(&mode);
    for (const SpeedCode& s : Speeds)
        if (s.Code == code) rate = s.Rate;
    unsigned divisor = std::max(1u, 115200u / rate);
    u.Dll = static_cast<std::uint8_t>(divisor & 0xFF);
    u.Dlm = static_cast<std::uint8_t>(divisor >> 8);
}
} // namespace

void PcUartReset(PcUart& u) {
    u.Ier = 0;
    u.Mcr = McrDtr | McrRts;
    int bits = PcLineModemBits(u.Line); // a serial port: DTR and RTS as they really are
    if (bits >= 0)
        u.Mcr = static_cast<std::uint8_t>(((bits & TIOCM_DTR) ? McrDtr : 0) |
                                          ((bits & TIOCM_RTS) ? McrRts : 0));
    u.Scr = 0;
    FromTermios(u);
    u.Rbr = 0;
    u.DataReady = false;
    u.RxFifoHead = u.RxFifoCount = 0;
    u.Replies.clear();
    u.RepliesWaiting = false;
    DiscardOutput(u);
    u.TelnetOut = PcTelnetState();
    u.ThreLatch = false;
    u.TxPolledBusy = u.LsrJustRead = false;
    u.TxProgressTick = PcTicks();
    u.Msr = 0;
    RefreshModem(u);
    u.Msr &= 0xF0;
}

namespace {
std::uint8_t StatusBits(PcUart& u, bool program) {
    std::size_t fill = u.TxFill;
    std::uint8_t lsr = u.DataReady ? 0x01 : 0x00;
    // A line that is gone takes no more bytes, as a transmitter whose byte never leaves: the
    // sender waits, and so sees the carrier gone.
    if (!u.Line.Connected && !(u.Mcr & McrLoop)) {
        if (program) u.TxPolledBusy = true;
        return lsr;
    }
    if (TransmitterHasRoom(fill))
        lsr |= 0x20;
    else if (program)
        u.TxPolledBusy = true;
    if (fill == 0) lsr |= 0x40;
    return lsr;
}
} // namespace

std::uint8_t PcUartLineStatusSlow(PcUart& u) {
    bool program = !PcInInterrupt();
    if (program) {
        // The line may have room again for what is gathered.
        if (!TransmitterHasRoom(u.TxFill)) PcUartFlush(u);
        u.LsrJustRead = true;
    }
    return StatusBits(u, program);
}

void PcUartTransmitSlow(PcUart& u, std::uint8_t byte) {
    if (!u.Line.Connected) return;                         // the bits go nowhere
    if (u.TxLen == u.TxSent) u.TxProgressTick = PcTicks(); // the wait starts now
    char encoded[4];
    std::size_t size = 1;
    encoded[0] = static_cast<char>(byte);
    if (u.Line.Telnet) {
        std::string out;
        PcTelnetEncode(u.TelnetOut, byte, out);
        size = out.size();
        std::memcpy(encoded, out.data(), size);
    }
    if (!Gather(u, encoded, size)) {
        // Written while THR was busy: the line gets a chance to take the rest first, else
        // the byte is lost, as it would be on the chip.
        PcUartDrain(u);
        Gather(u, encoded, size);
    }
    u.ThreLatch = false;
    u.TxFill = u.TxLen - u.TxSent;
    if (u.TxLen >= u.TxNextFlush) PcUartFlush(u);
}

std::uint8_t PcUartRead(PcUart& u, unsigned offset) {
    bool dlab = (u.Lcr & LcrDlab) != 0;
    switch (offset) {
    case Rbr: {
        if (dlab) return u.Dll;
        std::uint8_t value = u.Rbr;
        if (u.DataReady) {
            u.DataReady = false;
            LoadRbr(u);
            PcSerialRecheck();
        }
        return value;
    }
    case Ier:
        return dlab ? u.Dlm : u.Ier;
    case Iir: {
        std::uint8_t ier = u.Ier;
        if ((ier & 0x01) && u.DataReady) return 0x04;
        if ((ier & 0x02) && u.ThreLatch) {
            u.ThreLatch = false;
            return 0x02;
        }
        if ((ier & 0x08) && (u.Msr & 0x0F)) return 0x00;
        return 0x01;
    }
    case Lcr:
        return u.Lcr;
    case Mcr:
        return u.Mcr;
    case Lsr: // the bus reads LSR through PcUartLineStatus; this is for completeness
        return StatusBits(u, false);
    case Msr: {
        RefreshModem(u);
        std::uint8_t value = u.Msr;
        u.Msr &= 0xF0;
        if (!PcInInterrupt()) {
            if (!(value & MsrCts) && u.LsrJustRead) u.TxPolledBusy = true;
            u.LsrJustRead = false;
        }
        return value;
    }
    default:
        return u.Scr;
    }
}

void PcUartWrite(PcUart& u, unsigned offset, std::uint8_t value) {
    bool dlab = (u.Lcr & LcrDlab) != 0;
    switch (offset) {
    case Rbr:
        if (dlab) {
            u.Dll = value;
        } else if (u.Mcr & McrLoop) {
            PushInput(u, &value, 1);
            PcSerialRecheck();
        } else if (u.Line.Connected) {
            // Written by an interrupt handler: it goes out with the telnet answers, in order
            // with the program's output at the program's next flush.
            u.Replies += static_cast<char>(value);
            if (u.Line.Telnet && value == TelnetIac) u.Replies += static_cast<char>(value);
            u.RepliesWaiting = true;
        }
        break;
    case Ier:
        if (dlab) {
            u.Dlm = value;
        } else {
            std::uint8_t old = u.Ier;
            u.Ier = value & 0x0F;
            if (!(old & 0x02) && (value & 0x02) && TransmitterHasRoom(u.TxFill)) u.ThreLatch = true;
            PcSerialRecheck();
        }
        break;
    case Lcr:
        u.Lcr = value;
        break;
    case Mcr: {
        std::uint8_t old = u.Mcr;
        std::uint8_t now = value & 0x1F;
        u.Mcr = now;
        if (!(now & McrLoop)) {
            if (PcLineHasModemLines(u.Line)) {
                if (((old ^ now) & (McrDtr | McrRts)) || (old & McrLoop))
                    PcLineSetModem(u.Line, now & McrDtr, now & McrRts);
            } else if ((old & McrDtr) && !(now & McrDtr) && !(old & McrLoop)) {
                PcLineHangUp(u.Line);
            }
        }
        RefreshModem(u);
        PcSerialRecheck();
        break;
    }
    case Scr:
        u.Scr = value;
        break;
    default: // IIR (FIFO control on later chips), LSR and MSR take no writes here
        break;
    }
}

bool PcUartInterruptLine(const PcUart& u) {
    std::uint8_t mcr = u.Mcr;
    if (!(mcr & McrOut2) || (mcr & McrLoop)) return false;
    std::uint8_t ier = u.Ier;
    return ((ier & 0x01) && u.DataReady) || ((ier & 0x02) && u.ThreLatch) ||
           ((ier & 0x08) && (u.Msr & 0x0F));
}

std::size_t PcUartInputRoom(const PcUart& u) {
    return PcUart::RxFifoSize - u.RxFifoCount;
}

bool PcUartTakeInput(PcUart& u) {
    std::size_t room = PcUartInputRoom(u);
    if (room == 0) return true;
    unsigned char buffer[PcUart::RxFifoSize];
    long n = PcLineRead(u.Line, buffer, std::min(room, sizeof buffer));
    if (n == 0) return true;
    if (n < 0) {
        LineLost(u);
        return false;
    }
    std::string data, replies;
    if (u.Line.Telnet)
        PcTelnetDecode(u.TelnetIn, buffer, static_cast<std::size_t>(n), data, replies);
    else
        data.assign(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    PushInput(u, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // Answers wait for the program's next flush; a caller that floods negotiation while the
    // door is busy gets no more answers than fit here, instead of using up memory.
    if (!replies.empty() && u.Replies.size() + replies.size() <= PcUart::RepliesLimit) {
        u.Replies += replies;
        u.RepliesWaiting = true;
    }
    PcSerialRecheck();
    return true;
}

void PcUartFlush(PcUart& u) {
    if (u.RepliesWaiting) {
        std::string cr;
        if (u.Line.Telnet) PcTelnetEndCr(u.TelnetOut, cr);
        Gather(u, cr.data(), cr.size());
        std::size_t room = PcUart::TxCapacity - (u.TxLen - u.TxSent);
        std::size_t take = std::min(room, u.Replies.size());
        if (Gather(u, u.Replies.data(), take)) u.Replies.erase(0, take);
        u.RepliesWaiting = !u.Replies.empty();
    }
    std::size_t before = u.TxFill;
    if (!u.Line.Connected) {
        DiscardOutput(u);
    } else {
        while (u.TxSent < u.TxLen) {
            long n = PcLineWrite(u.Line, u.Tx + u.TxSent, u.TxLen - u.TxSent);
            if (n > 0) {
                u.TxSent += static_cast<std::size_t>(n);
                u.TxProgressTick = PcTicks();
            } else if (n == 0) {
                break;
            } else {
                DiscardOutput(u);
                LineLost(u);
                break;
            }
        }
    }
    if (u.TxSent == u.TxLen) u.TxLen = u.TxSent = 0;
    std::size_t fill = u.TxLen - u.TxSent;
    u.TxFill = fill;
    u.TxNextFlush = std::min(u.TxLen + PcUart::TxBlock, PcUart::TxCapacity);
    if (!TransmitterHasRoom(before) && TransmitterHasRoom(fill) && (u.Ier & 0x02)) {
        u.ThreLatch = true;
        PcSerialRecheck();
    }
}

void PcUartDrain(PcUart& u) {
    for (;;) {
        PcUartFlush(u);
        if (u.TxFill == 0 || !u.Line.Connected || PcSignalReceived()) return;
        auto waited = static_cast<std::int32_t>(PcTicks() - u.TxProgressTick);
        if (static_cast<int>(static_cast<double>(waited) / 18.2) > 60) {
            DiscardOutput(u); // a minute without a byte leaving: the call is over anyway
            return;
        }
        int tickMs = std::max(1, static_cast<int>(1000.0 / PcTicksPerSecond()));
        pollfd p = {u.Line.OutFd, POLLOUT, 0}; // none for the fake modem: a tick's pause
        PcRetryEintr([&] { return poll(&p, u.Line.OutFd >= 0 ? 1 : 0, tickMs); });
    }
}
