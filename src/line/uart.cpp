// The 8250/16450 UART in front of a byte transport. RBR holds one received byte and the line
// holds the rest behind it, so nothing is overrun; THR takes a byte while the gathered output
// has room and hands it to the line in blocks. The modem status follows the line: DCD, CTS,
// DSR and RI of a serial port, or, for a line without modem lines, DCD, CTS and DSR raised
// while the connection lasts. The divisor latch and LCR keep what is written to them; the
// line keeps the speed and format that the board set.
#include "line/uart_internal.h"
#include "pc/pc.h"

#include <algorithm>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

PcBusState PcBus;

namespace {
bool TransmitterHasRoom(std::size_t fill) {
    return fill < PcUart::TxLimit;
}

std::uint8_t ModemLines(PcUart& uart) {
    std::uint8_t mcr = uart.Mcr;
    std::uint8_t lines = 0;
    if (mcr & UartMcrLoop) {
        if (mcr & UartMcrRts) lines |= UartMsrCts;
        if (mcr & UartMcrDtr) lines |= UartMsrDsr;
        if (mcr & UartMcrOut1) lines |= UartMsrRi;
        if (mcr & UartMcrOut2) lines |= UartMsrDcd;
    } else if (PcLineHasModemLines(uart.Line)) {
        int bits = PcLineModemBits(uart.Line);
        if (bits & TIOCM_CTS) lines |= UartMsrCts;
        if (bits & TIOCM_DSR) lines |= UartMsrDsr;
        if (bits & TIOCM_RNG) lines |= UartMsrRi;
        if ((bits & TIOCM_CAR) && uart.Line.Connected) lines |= UartMsrDcd;
    } else if (uart.Line.Connected) {
        lines = UartMsrCts | UartMsrDsr | UartMsrDcd;
    }
    return lines;
}

// Reads the lines and notes what changed since MSR was last read.
void RefreshModem(PcUart& uart) {
    std::uint8_t lines = ModemLines(uart);
    std::uint8_t old = uart.Msr & UartMsrLines;
    std::uint8_t delta = 0;
    if ((old ^ lines) & UartMsrCts) delta |= UartMsrDcts;
    if ((old ^ lines) & UartMsrDsr) delta |= UartMsrDdsr;
    if ((old & UartMsrRi) && !(lines & UartMsrRi)) delta |= UartMsrTeri;
    if ((old ^ lines) & UartMsrDcd) delta |= UartMsrDdcd;
    uart.Msr = static_cast<std::uint8_t>(lines | (uart.Msr & UartMsrDeltas) | delta);
}

// Moves the next byte from the line into RBR.
void LoadRbr(PcUart& uart) {
    if (uart.DataReady || uart.RxFifoCount == 0) return;
    uart.Rbr = uart.RxFifo[uart.RxFifoHead];
    uart.RxFifoHead = (uart.RxFifoHead + 1) % PcUart::RxFifoSize;
    --uart.RxFifoCount;
    uart.DataReady = true;
}

void PushInput(PcUart& uart, const unsigned char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size && uart.RxFifoCount < PcUart::RxFifoSize; ++i) {
        uart.RxFifo[(uart.RxFifoHead + uart.RxFifoCount) % PcUart::RxFifoSize] = bytes[i];
        ++uart.RxFifoCount;
    }
    LoadRbr(uart);
}

void DiscardOutput(PcUart& uart) {
    uart.TxLen = uart.TxSent = 0;
    uart.TxFill = 0;
    uart.TxNextFlush = PcUart::TxBlock;
}

// Appends bytes to what is gathered; false when there is no room.
bool Gather(PcUart& uart, const char* bytes, std::size_t size) {
    if (uart.TxLen + size > PcUart::TxCapacity && uart.TxSent > 0) {
        std::memmove(uart.Tx, uart.Tx + uart.TxSent, uart.TxLen - uart.TxSent);
        uart.TxLen -= uart.TxSent;
        uart.TxNextFlush = std::max<std::size_t>(1, uart.TxNextFlush - uart.TxSent);
        uart.TxSent = 0;
    }
    if (uart.TxLen + size > PcUart::TxCapacity) return false;
    std::memcpy(uart.Tx + uart.TxLen, bytes, size);
    uart.TxLen += size;
    return true;
}

void LineLost(PcUart& uart) {
    uart.Line.Connected = false;
    RefreshModem(uart);
    PcSerialRecheck();
}

void FromTermios(PcUart& uart) {
    termios mode;
    if (uart.Line.InFd < 0 || !PcPlatform.Sys.Isatty(uart.Line.InFd) ||
        PcPlatform.Sys.Tcgetattr(uart.Line.InFd, &mode) != 0) {
        uart.Lcr = UartLcrWordLength; // 8 data bits, no parity, 1 stop bit
        uart.Dll = 1;                 // 115200 bit/s
        uart.Dlm = 0;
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
    if (mode.c_cflag & CSTOPB) lcr |= UartLcrStop;
    if (mode.c_cflag & PARENB) {
        lcr |= UartLcrParity;
        if (!(mode.c_cflag & PARODD)) lcr |= UartLcrEvenParity;
    }
    uart.Lcr = lcr;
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
    uart.Dll = static_cast<std::uint8_t>(divisor & 0xFF);
    uart.Dlm = static_cast<std::uint8_t>(divisor >> 8);
}
} // namespace

void PcUartReset(PcUart& uart) {
    uart.Ier = 0;
    uart.Mcr = UartMcrDtr | UartMcrRts;
    int bits = PcLineModemBits(uart.Line); // a serial port: DTR and RTS as they really are
    if (bits >= 0)
        uart.Mcr = static_cast<std::uint8_t>(((bits & TIOCM_DTR) ? UartMcrDtr : 0) |
                                             ((bits & TIOCM_RTS) ? UartMcrRts : 0));
    uart.Scr = 0;
    FromTermios(uart);
    uart.Rbr = 0;
    uart.DataReady = false;
    uart.RxFifoHead = uart.RxFifoCount = 0;
    uart.HandlerOutput.clear();
    DiscardOutput(uart);
    uart.ThreLatch = false;
    uart.TxPolledBusy = uart.LsrJustRead = false;
    uart.TxProgressTick = PcTicks();
    uart.Msr = 0;
    RefreshModem(uart);
    uart.Msr &= UartMsrLines;
}

namespace {
std::uint8_t StatusBits(PcUart& uart, bool program) {
    std::size_t fill = uart.TxFill;
    std::uint8_t lsr = uart.DataReady ? UartLsrDr : 0;
    // A line that is gone takes no more bytes, as a transmitter whose byte never leaves: the
    // sender waits, and so sees the carrier gone.
    if (!uart.Line.Connected && !(uart.Mcr & UartMcrLoop)) {
        if (program) uart.TxPolledBusy = true;
        return lsr;
    }
    if (TransmitterHasRoom(fill))
        lsr |= UartLsrThre;
    else if (program)
        uart.TxPolledBusy = true;
    if (fill == 0 && uart.Line.Held == 0) lsr |= UartLsrTemt;
    return lsr;
}
} // namespace

std::uint8_t PcUartLineStatusSlow(PcUart& uart) {
    bool program = !PcInInterrupt();
    if (program) {
        // The line may have room again for what is gathered.
        if (!TransmitterHasRoom(uart.TxFill)) PcUartFlush(uart);
        uart.LsrJustRead = true;
    }
    return StatusBits(uart, program);
}

void PcUartTransmitSlow(PcUart& uart, std::uint8_t byte) {
    if (!uart.Line.Connected) return;                               // the bits go nowhere
    if (uart.TxLen == uart.TxSent) uart.TxProgressTick = PcTicks(); // the wait starts now
    char value = static_cast<char>(byte);
    if (!Gather(uart, &value, 1)) {
        // Written while THR was busy: the line gets a chance to take the rest first, else
        // the byte is lost, as it would be on the chip.
        PcUartDrain(uart);
        Gather(uart, &value, 1);
    }
    uart.ThreLatch = false;
    uart.TxFill = uart.TxLen - uart.TxSent;
    if (uart.TxLen >= uart.TxNextFlush) PcUartFlush(uart);
}

std::uint8_t PcUartRead(PcUart& uart, unsigned offset) {
    bool dlab = (uart.Lcr & UartLcrDlab) != 0;
    switch (offset) {
    case UartRx: {
        if (dlab) return uart.Dll;
        std::uint8_t value = uart.Rbr;
        if (uart.DataReady) {
            uart.DataReady = false;
            LoadRbr(uart);
            PcSerialRecheck();
        }
        return value;
    }
    case UartIer:
        return dlab ? uart.Dlm : uart.Ier;
    case UartIir: {
        std::uint8_t ier = uart.Ier;
        if ((ier & UartIerRdi) && uart.DataReady) return UartIirRdi;
        if ((ier & UartIerThri) && uart.ThreLatch) {
            uart.ThreLatch = false;
            return UartIirThri;
        }
        if ((ier & UartIerMsi) && (uart.Msr & UartMsrDeltas)) return UartIirMsi;
        return UartIirNoInt;
    }
    case UartLcr:
        return uart.Lcr;
    case UartMcr:
        return uart.Mcr;
    case UartLsr: // the bus reads LSR through PcUartLineStatus; this is for completeness
        return StatusBits(uart, false);
    case UartMsr: {
        RefreshModem(uart);
        std::uint8_t value = uart.Msr;
        uart.Msr &= UartMsrLines;
        if (!PcInInterrupt()) {
            if (!(value & UartMsrCts) && uart.LsrJustRead) uart.TxPolledBusy = true;
            uart.LsrJustRead = false;
        }
        return value;
    }
    default:
        return uart.Scr;
    }
}

void PcUartWrite(PcUart& uart, unsigned offset, std::uint8_t value) {
    bool dlab = (uart.Lcr & UartLcrDlab) != 0;
    switch (offset) {
    case UartRx:
        if (dlab) {
            uart.Dll = value;
        } else if (uart.Mcr & UartMcrLoop) {
            PushInput(uart, &value, 1);
            PcSerialRecheck();
        } else if (uart.Line.Connected) {
            // Written by an interrupt handler: it goes out after the program's output at the
            // program's next flush.
            uart.HandlerOutput += static_cast<char>(value);
        }
        break;
    case UartIer:
        if (dlab) {
            uart.Dlm = value;
        } else {
            std::uint8_t old = uart.Ier;
            uart.Ier = value & UartIerMask;
            if (!(old & UartIerThri) && (value & UartIerThri) && TransmitterHasRoom(uart.TxFill))
                uart.ThreLatch = true;
            PcSerialRecheck();
        }
        break;
    case UartLcr:
        uart.Lcr = value;
        break;
    case UartMcr: {
        std::uint8_t old = uart.Mcr;
        std::uint8_t now = value & UartMcrMask;
        uart.Mcr = now;
        if (!(now & UartMcrLoop)) {
            if (PcLineHasModemLines(uart.Line)) {
                if (((old ^ now) & (UartMcrDtr | UartMcrRts)) || (old & UartMcrLoop))
                    PcLineSetModem(uart.Line, now & UartMcrDtr, now & UartMcrRts);
            } else if ((old & UartMcrDtr) && !(now & UartMcrDtr) && !(old & UartMcrLoop)) {
                PcLineHangUp(uart.Line);
            }
        }
        RefreshModem(uart);
        PcSerialRecheck();
        break;
    }
    case UartScr:
        uart.Scr = value;
        break;
    default: // IIR (FIFO control on later chips), LSR and MSR take no writes here
        break;
    }
}

bool PcUartInterruptLine(const PcUart& uart) {
    std::uint8_t mcr = uart.Mcr;
    if (!(mcr & UartMcrOut2) || (mcr & UartMcrLoop)) return false;
    std::uint8_t ier = uart.Ier;
    return ((ier & UartIerRdi) && uart.DataReady) || ((ier & UartIerThri) && uart.ThreLatch) ||
           ((ier & UartIerMsi) && (uart.Msr & UartMsrDeltas));
}

std::size_t PcUartInputRoom(const PcUart& uart) {
    return PcUart::RxFifoSize - uart.RxFifoCount;
}

bool PcUartTakeInput(PcUart& uart) {
    std::size_t room = PcUartInputRoom(uart);
    if (room == 0) return true;
    unsigned char buffer[PcUart::RxFifoSize];
    long n = PcLineRead(uart.Line, buffer, std::min(room, sizeof buffer));
    if (n == 0) return true;
    if (n < 0) {
        LineLost(uart);
        return false;
    }
    PushInput(uart, buffer, static_cast<std::size_t>(n));
    PcSerialRecheck();
    return true;
}

void PcUartFlush(PcUart& uart) {
    if (!uart.HandlerOutput.empty()) {
        std::size_t room = PcUart::TxCapacity - (uart.TxLen - uart.TxSent);
        std::size_t take = std::min(room, uart.HandlerOutput.size());
        if (Gather(uart, uart.HandlerOutput.data(), take)) uart.HandlerOutput.erase(0, take);
    }
    std::size_t before = uart.TxFill;
    if (!uart.Line.Connected) {
        DiscardOutput(uart);
    } else {
        // A line that holds bytes itself (a filter) gets a write even when nothing is gathered.
        while (uart.TxSent < uart.TxLen || uart.Line.Held > 0) {
            std::size_t held = uart.Line.Held;
            long n = PcLineWrite(uart.Line, uart.Tx + uart.TxSent, uart.TxLen - uart.TxSent);
            if (n > 0 || uart.Line.Held < held) uart.TxProgressTick = PcTicks();
            if (n > 0) {
                uart.TxSent += static_cast<std::size_t>(n);
            } else if (n == 0) {
                break;
            } else {
                DiscardOutput(uart);
                LineLost(uart);
                break;
            }
        }
    }
    if (uart.TxSent == uart.TxLen) uart.TxLen = uart.TxSent = 0;
    std::size_t fill = uart.TxLen - uart.TxSent;
    uart.TxFill = fill;
    uart.TxNextFlush = std::min(uart.TxLen + PcUart::TxBlock, PcUart::TxCapacity);
    if (!TransmitterHasRoom(before) && TransmitterHasRoom(fill) && (uart.Ier & UartIerThri)) {
        uart.ThreLatch = true;
        PcSerialRecheck();
    }
}

std::size_t PcUartWriteThrough(PcUart& uart, const unsigned char* bytes, std::size_t size) {
    long n = PcLineWrite(uart.Line, bytes, size);
    if (n < 0) {
        DiscardOutput(uart);
        LineLost(uart);
        return 0;
    }
    if (n > 0) uart.TxProgressTick = PcTicks();
    return static_cast<std::size_t>(n);
}

void PcUartDrain(PcUart& uart) {
    for (;;) {
        PcUartFlush(uart);
        if ((uart.TxFill == 0 && uart.Line.Held == 0) || !uart.Line.Connected || PcSignalReceived())
            return;
        auto waited = static_cast<std::int32_t>(PcTicks() - uart.TxProgressTick);
        if (static_cast<int>(static_cast<double>(waited) / 18.2) > 60) {
            DiscardOutput(uart); // a minute without a byte leaving: the call is over anyway
            return;
        }
        int tickMs = std::max(1, static_cast<int>(1000.0 / PcTicksPerSecond()));
        pollfd p = {uart.Line.OutFd, POLLOUT, 0}; // none for the fake modem: a tick's pause
        PcRetryEintr([&] { return PcPlatform.Sys.Poll(&p, uart.Line.OutFd >= 0 ? 1 : 0, tickMs); });
    }
}
