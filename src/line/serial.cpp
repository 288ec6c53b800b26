// The PC's serial hardware: the I/O bus with the UARTs of uart.cpp, the two 8259
// interrupt controllers, the interrupt vector table and the processor's interrupt flag.
//
// It all runs on the program's thread, as an emulator's main loop runs it: whenever the
// program waits (PcIdle) or touches a port, the lines' waiting input is taken in (from a
// port access at most about once a millisecond) and every UART request that gets through
// IER, OUT2, the controllers' masks and priorities and the interrupt flag runs the vector's
// handler, as the processor would between two instructions. PcEnableInterrupts does the
// same, so what waited comes at once, as after an STI. A handler's own port accesses and interrupt
// flag changes deliver nothing: no other handler runs beside it.
//
// Interrupt lines 8 to 15 come through the second controller at A0h/A1h on the first one's
// line 2. That controller starts with all its lines open and in automatic end-of-interrupt
// mode, so a program that only opens line 2 on the first controller and only acknowledges
// the first controller (as a driver written for lines 0 to 7 does) is served on lines 8 to
// 15 as well. The lines are level-sensitive: a request that is still up after the
// end-of-interrupt is served again, so no byte waits for another one to arrive.
//
// A vector with no handler behaves like the BIOS's default handler: it masks the line on its
// controller and acknowledges the interrupt.
#include "line/line.h"
#include "line/uart_internal.h"
#include "loop/loop.h"
#include "pc/pc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace {
constexpr int UartCount = 4;
constexpr std::uint16_t ComBases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

struct Pic {
    std::uint8_t Irr = 0; // the request lines, as last seen
    std::uint8_t Isr = 0;
    std::uint8_t Imr = 0xFF;
    std::uint8_t VectorBase = 0;
    bool AutoEoi = false;
    bool ReadIsr = false;
    int InitStep = 0; // the initialisation word expected next on the odd port (2..4), or 0
    bool Single = false;
    bool NeedIcw4 = false;
};

struct SerialMachine {
    PcInterruptHandler Vectors[256] = {};
    Pic Master, Slave;
    bool InterruptFlag = true; // the program's
    PcUart Uarts[UartCount];
    PcUart* LastUart = nullptr; // the UART used last
    bool HandlerRanSinceWait = false;
    unsigned AccessesToLook = 1; // port accesses until the clock is read for the next look
    long LastLookMs = 0;
    bool ExitHandlerSet = false;
};
SerialMachine Machine;
// Set by the console as it is linked in (before main): a plain pointer, no constructor.
void (*StdioTakenHook)() = nullptr;

void ResetPics() {
    Machine.Master = Pic();
    Machine.Master.Imr = 0xB8; // timer, keyboard, cascade and floppy open, as the BIOS leaves it
    Machine.Master.VectorBase = 0x08;
    Machine.Slave = Pic();
    Machine.Slave.Imr = 0x00;
    Machine.Slave.VectorBase = 0x70;
    Machine.Slave.AutoEoi = true;
}

PcUart* FindUart(std::uint16_t port) {
    PcUart* last = Machine.LastUart;
    if (last && last->Present && static_cast<std::uint16_t>(port - last->Base) < UartRegisterCount)
        return last;
    for (PcUart& uart : Machine.Uarts) {
        if (uart.Present && static_cast<std::uint16_t>(port - uart.Base) < UartRegisterCount) {
            Machine.LastUart = &uart;
            return &uart;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The 8259s

void EndOfInterrupt(Pic& pic, int level) {
    if (level < 0) {
        for (int i = 0; i < 8; ++i)
            if (pic.Isr & (1 << i)) {
                pic.Isr = static_cast<std::uint8_t>(pic.Isr & ~(1 << i));
                return;
            }
        return;
    }
    pic.Isr = static_cast<std::uint8_t>(pic.Isr & ~(1 << level));
}

void PicCommand(Pic& pic, std::uint8_t value) {
    if (value & PicIcw1) {
        pic.InitStep = 2;
        pic.Single = value & PicIcw1Single;
        pic.NeedIcw4 = value & PicIcw1Icw4;
        pic.Imr = 0;
        pic.Isr = 0;
        pic.AutoEoi = false;
        pic.ReadIsr = false;
        return;
    }
    if (value & PicOcw3) { // which register the command port reads
        if (value & PicOcw3ReadRegister) pic.ReadIsr = value & PicOcw3Isr;
        return;
    }
    switch (value >> 5) { // OCW2
    case 1:               // non-specific end-of-interrupt
    case 5:               // the same, with rotation (priorities stay fixed here)
        EndOfInterrupt(pic, -1);
        break;
    case 3: // specific end-of-interrupt
    case 7:
        EndOfInterrupt(pic, value & 0x07);
        break;
    default:
        break;
    }
}

void PicData(Pic& pic, std::uint8_t value) {
    switch (pic.InitStep) {
    case 2:
        pic.VectorBase = value & 0xF8;
        pic.InitStep = pic.Single ? (pic.NeedIcw4 ? 4 : 0) : 3;
        break;
    case 3:
        pic.InitStep = pic.NeedIcw4 ? 4 : 0;
        break;
    case 4:
        pic.AutoEoi = value & PicIcw4AutoEoi;
        pic.InitStep = 0;
        break;
    default:
        pic.Imr = value;
        break;
    }
}

// The highest-priority request that no interrupt in service holds back; -1 when none.
int Highest(const Pic& pic, std::uint8_t requests) {
    for (int i = 0; i < 8; ++i) {
        if (pic.Isr & (1 << i)) return -1;
        if (requests & ~pic.Imr & (1 << i)) return i;
    }
    return -1;
}

void SampleLines(int& masterLine, int& slaveLine) {
    std::uint8_t master = 0, slave = 0;
    for (PcUart& uart : Machine.Uarts)
        if (uart.Present && PcUartInterruptLine(uart)) {
            if (uart.Irq < 8)
                master = static_cast<std::uint8_t>(master | (1 << uart.Irq));
            else
                slave = static_cast<std::uint8_t>(slave | (1 << (uart.Irq - 8)));
        }
    Machine.Slave.Irr = slave;
    slaveLine = Highest(Machine.Slave, slave);
    if (slaveLine >= 0) master |= 1 << PicCascadeLine;
    Machine.Master.Irr = master;
    masterLine = Highest(Machine.Master, master);
}

// Acknowledges the interrupt that gets through, if any.
bool AcceptInterrupt(int& vector, int& irq) {
    int masterLine, slaveLine;
    SampleLines(masterLine, slaveLine);
    if (masterLine < 0) return false;
    if (!Machine.Master.AutoEoi)
        Machine.Master.Isr = static_cast<std::uint8_t>(Machine.Master.Isr | (1 << masterLine));
    if (masterLine == PicCascadeLine && slaveLine >= 0) {
        if (!Machine.Slave.AutoEoi)
            Machine.Slave.Isr = static_cast<std::uint8_t>(Machine.Slave.Isr | (1 << slaveLine));
        vector = Machine.Slave.VectorBase + slaveLine;
        irq = 8 + slaveLine;
    } else {
        vector = Machine.Master.VectorBase + masterLine;
        irq = masterLine;
    }
    return true;
}

// What the BIOS does for an interrupt that nobody hooked.
void DefaultHandler(int irq) {
    if (irq < 8) {
        Machine.Master.Imr = static_cast<std::uint8_t>(Machine.Master.Imr | (1 << irq));
    } else {
        Machine.Slave.Imr = static_cast<std::uint8_t>(Machine.Slave.Imr | (1 << (irq - 8)));
        if (!Machine.Slave.AutoEoi) EndOfInterrupt(Machine.Slave, -1);
    }
    if (!Machine.Master.AutoEoi) EndOfInterrupt(Machine.Master, -1);
}

// ---------------------------------------------------------------------------------------------
// Delivery

// A handler that never takes its request away would hold the program for ever; past this
// many in one go the rest waits for the program's next port access or wait.
constexpr int DeliveriesAtOnce = 4 * PcUart::RxFifoSize;

void Deliver() {
    if (!PcBus.Recheck || !Machine.InterruptFlag || PcBus.HandlerRunning) return;
    PcBus.Recheck = false;
    for (int n = 0; n < DeliveriesAtOnce; ++n) {
        int vector = 0, irq = 0;
        if (!AcceptInterrupt(vector, irq)) return;
        Machine.HandlerRanSinceWait = true;
        if (PcInterruptHandler handler = Machine.Vectors[vector]) {
            PcBus.HandlerRunning = true;
            handler();
            PcBus.HandlerRunning = false;
        } else {
            DefaultHandler(irq);
        }
    }
    PcBus.Recheck = true;
}

// Takes in what the lines hold now, once each; true when anything came (or a line went).
bool LookAtLines() {
    pollfd fds[UartCount];
    PcUart* owners[UartCount] = {};
    nfds_t count = 0;
    bool changed = false;
    for (PcUart& uart : Machine.Uarts) {
        if (!uart.Present || !uart.Line.Connected || PcUartInputRoom(uart) == 0) continue;
        if (uart.Line.InFd < 0) { // no descriptor to wait on: asked directly
            std::size_t before = uart.RxFifoCount, held = uart.Line.Held;
            if (!PcUartTakeInput(uart) || uart.RxFifoCount != before || uart.Line.Held != held)
                changed = true; // bytes, or commands that a filter answers
            continue;
        }
        if (PcLineHeldInputMs(uart.Line) == 0) { // a held ESC, due without new bytes
            std::size_t before = uart.RxFifoCount;
            if (!PcUartTakeInput(uart) || uart.RxFifoCount != before) changed = true;
        }
        owners[count] = &uart;
        fds[count++] = {uart.Line.InFd, POLLIN, 0};
    }
    if (count > 0 && PcPlatform.Sys.Poll(fds, count, 0) > 0)
        for (nfds_t i = 0; i < count; ++i)
            if (fds[i].revents) {
                PcUartTakeInput(*owners[i]);
                changed = true;
            }
    return changed;
}

long CoarseNowMs() {
    timespec now;
    PcPlatform.Sys.ClockGettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// What the program's port accesses do beside the access: the interrupts that wait, and
// from time to time a look at the lines (a system call, so not on every access).
constexpr unsigned AccessesPerClockRead = 32;

[[gnu::noinline]] void ProgramTouchesBusSlow() {
    if (Machine.AccessesToLook == 0) {
        Machine.AccessesToLook = AccessesPerClockRead;
        long now = CoarseNowMs();
        if (now != Machine.LastLookMs) {
            Machine.LastLookMs = now;
            LookAtLines();
        }
    }
    Deliver();
}

inline void ProgramTouchesBus() {
    if (PcBus.HandlerRunning) return;
    if (--Machine.AccessesToLook == 0 || PcBus.Recheck) ProgramTouchesBusSlow();
}

// The name of the setting that wires the UART at base.
std::string SettingName(std::uint16_t base) {
    for (int i = 0; i < 4; ++i)
        if (ComBases[i] == base) return "VENDRIX_COM" + std::to_string(i + 1);
    static const char hex[] = "0123456789ABCDEF";
    std::string name = "VENDRIX_UART_";
    for (int shift = 12; shift >= 0; shift -= 4)
        name += hex[(base >> shift) & 0xF];
    return name;
}

int StandardIrq(std::uint16_t base) {
    return base == 0x2F8 || base == 0x2E8 ? 3 : 4;
}

void DetachAtExit() {
    PcSerialDetach();
}
} // namespace

// ---------------------------------------------------------------------------------------------
// The bus

namespace {
[[gnu::noinline]] std::uint8_t PortIn(std::uint16_t port) {
    if (PcUart* uart = FindUart(port)) {
        unsigned offset = static_cast<std::uint16_t>(port - uart->Base);
        if (offset == UartLsr) return PcUartLineStatus(*uart);
        return PcUartRead(*uart, offset);
    }
    switch (port) {
    case PicMasterCommand:
    case PicSlaveCommand: {
        int masterLine, slaveLine;
        SampleLines(masterLine, slaveLine);
        Pic& pic = port == PicMasterCommand ? Machine.Master : Machine.Slave;
        return pic.ReadIsr ? pic.Isr : pic.Irr;
    }
    case PicMasterData:
    case PicSlaveData:
        return (port == PicMasterData ? Machine.Master : Machine.Slave).Imr;
    default:
        return 0xFF; // nothing answers at this address
    }
}

[[gnu::noinline]] void PortOut(std::uint16_t port, std::uint8_t value) {
    if (PcUart* uart = FindUart(port)) {
        unsigned offset = static_cast<std::uint16_t>(port - uart->Base);
        bool program = !PcInInterrupt();
        if (offset == UartTx && program && !(uart->Lcr & UartLcrDlab) &&
            !(uart->Mcr & UartMcrLoop)) {
            PcUartTransmit(*uart, value);
            return;
        }
        // What was sent before the line is dropped reaches the line first.
        if (offset == UartMcr && program && (uart->Mcr & UartMcrDtr) && !(value & UartMcrDtr) &&
            !(value & UartMcrLoop))
            PcUartDrain(*uart);
        PcUartWrite(*uart, offset, value);
        return;
    }
    switch (port) {
    case PicMasterCommand:
    case PicSlaveCommand:
    case PicMasterData:
    case PicSlaveData: {
        Pic& pic = port == PicSlaveCommand || port == PicSlaveData ? Machine.Slave : Machine.Master;
        if (port == PicMasterData || port == PicSlaveData)
            PicData(pic, value);
        else
            PicCommand(pic, value);
        PcBus.Recheck = true;
        break;
    }
    default:
        break;
    }
}

} // namespace

// The program's LSR reads and THR writes on the port it uses are the fast paths: a door
// sends every byte through both.
std::uint8_t PcPortIn(std::uint16_t port) {
    ProgramTouchesBus();
    PcUart* last = Machine.LastUart;
    std::uint8_t value =
        last && port == last->Base + UartLsr ? PcUartLineStatus(*last) : PortIn(port);
    if (PcBus.Recheck) Deliver();
    return value;
}

void PcPortOut(std::uint16_t port, std::uint8_t value) {
    ProgramTouchesBus();
    PcUart* last = Machine.LastUart;
    if (last && port == last->Base && !((last->Lcr & UartLcrDlab) | (last->Mcr & UartMcrLoop)) &&
        !PcInInterrupt())
        PcUartTransmit(*last, value);
    else
        PortOut(port, value);
    if (PcBus.Recheck) Deliver();
}

std::size_t PcPortOutBlock(std::uint16_t base, const std::uint8_t* bytes, std::size_t count) {
    PcUart* uart = Machine.LastUart;
    if (!uart || uart->Base != base || PcInInterrupt()) return 0;
    ProgramTouchesBus();
    std::size_t done = 0;
    while (done < count) {
        // The conditions of the inline LSR and THR paths, checked once per run of bytes.
        std::size_t fill = uart->TxLen - uart->TxSent;
        if (fill >= PcUart::TxLimit || !uart->Line.Connected ||
            ((uart->Lcr & UartLcrDlab) | (uart->Mcr & UartMcrLoop)) || uart->ThreLatch)
            break;
        // A long run with nothing gathered before it goes to the line without being copied
        // into the block first; what the line does not take now is gathered as below.
        if (uart->TxLen == uart->TxSent && count - done >= PcUart::TxBlock &&
            uart->HandlerOutput.empty() && uart->Line.Held == 0) {
            std::size_t n = PcUartWriteThrough(*uart, bytes + done, count - done);
            done += n;
            if (n > 0) continue;
            if (!uart->Line.Connected) break;
        }
        if (uart->TxLen == uart->TxSent || uart->TxLen + 1 >= uart->TxNextFlush) {
            uart->LsrJustRead = true;
            PcUartTransmitSlow(*uart, bytes[done++]);
            continue;
        }
        std::size_t room = std::min(uart->TxNextFlush - 1 - uart->TxLen, PcUart::TxLimit - fill);
        std::size_t n = std::min(count - done, room);
        if (n == 0) break;
        std::memcpy(uart->Tx + uart->TxLen, bytes + done, n);
        uart->TxLen += n;
        done += n;
        uart->LsrJustRead = true;
        uart->TxFill = uart->TxLen - uart->TxSent;
    }
    if (PcBus.Recheck) Deliver();
    return done;
}

PcInterruptHandler PcGetVector(std::uint8_t vector) {
    return Machine.Vectors[vector];
}

void PcSetVector(std::uint8_t vector, PcInterruptHandler handler) {
    Machine.Vectors[vector] = handler;
    PcBus.Recheck = true;
}

// In a handler these only concern the handler itself: no other handler runs beside it.
void PcDisableInterrupts() {
    if (PcBus.HandlerRunning) return;
    Machine.InterruptFlag = false;
}

void PcEnableInterrupts() {
    if (PcBus.HandlerRunning) return;
    Machine.InterruptFlag = true;
    PcBus.Recheck = true;
    ProgramTouchesBus(); // what waited comes now, as after an STI
}

// ---------------------------------------------------------------------------------------------
// Wiring

bool PcSerialAttach(std::uint16_t base, std::string& settingName, std::string& reason, int irq,
                    const std::string& wiringText) {
    settingName = SettingName(base);
    reason.clear();
    for (PcUart& uart : Machine.Uarts)
        if (uart.Present && uart.Base == base) return true;
    std::string value = wiringText.empty() ? PcSetting(settingName.c_str()) : wiringText;
    if (value.empty()) {
        for (int i = 0; i < 4; ++i)
            if (ComBases[i] == base) value = "/dev/ttyS" + std::to_string(i);
        if (value.empty()) {
            reason = "not set (what the port at this address is wired to)";
            return false;
        }
    }
    PcWiring wiring;
    if (!PcParseWiring(value, wiring, reason)) return false;
    // A line handed over on standard input and output (a drop file naming descriptor 0) takes
    // them from the sysop's view, as a stdio setting does from the start.
    if (wiring.Type == PcWiring::Stdio && StdioTakenHook) StdioTakenHook();
    PcUart* slot = nullptr;
    for (PcUart& uart : Machine.Uarts)
        if (!uart.Present) {
            slot = &uart;
            break;
        }
    if (!slot) {
        reason = "too many serial ports in use";
        return false;
    }
    if (!PcLineOpen(wiring, slot->Line, reason)) return false;
    slot->Base = base;
    slot->Irq = static_cast<std::uint8_t>(irq >= 0 && irq < 16 ? irq : StandardIrq(base));
    PcUartReset(*slot);
    slot->Present = true;
    if (!Machine.ExitHandlerSet) {
        Machine.ExitHandlerSet = true;
        std::atexit(DetachAtExit);
    }
    PcBus.Recheck = true;
    return true;
}

void PcSerialDrain() {
    for (PcUart& uart : Machine.Uarts)
        if (uart.Present) PcUartDrain(uart);
}

void PcSerialFlush() {
    for (PcUart& uart : Machine.Uarts)
        if (uart.Present && (uart.TxFill > 0 || uart.Line.Held > 0 || !uart.HandlerOutput.empty()))
            PcUartFlush(uart);
}

void PcSerialDetach() {
    if (PcBus.HandlerRunning) return;
    for (PcUart& uart : Machine.Uarts)
        if (uart.Present) PcUartDrain(uart);
    for (PcUart& uart : Machine.Uarts)
        if (uart.Present) {
            uart.Present = false;
            PcLineClose(uart.Line);
            uart.TxLen = uart.TxSent = 0;
            uart.TxFill = 0;
        }
    Machine.LastUart = nullptr;
}

std::string PcSerialTerminalProfile(std::uint16_t base) {
    for (PcUart& uart : Machine.Uarts) {
        if (!uart.Present || uart.Base != base) continue;
        for (;;) {
            PcLineTerminalTick(uart.Line);
            if (!PcLineDeciding(uart.Line) || !uart.Line.Connected || PcSignalReceived()) break;
            PcIdle();
        }
        return PcLineTerminalNote(uart.Line);
    }
    return std::string();
}

void PcSerialRestoreLine() {
    for (PcUart& uart : Machine.Uarts)
        if (uart.Present) PcLineRestore(uart.Line);
}

void PcSerialOnStdioTaken(void (*hook)()) {
    StdioTakenHook = hook;
}

bool PcSerialStdioWired() {
    for (char** e = PcPlatform.Sys.Environ(); e && *e; ++e) {
        const char* entry = *e;
        if (std::strncmp(entry, "VENDRIX_COM", 11) != 0 &&
            std::strncmp(entry, "VENDRIX_UART_", 13) != 0)
            continue;
        const char* value = std::strchr(entry, '=');
        if (value && std::strncmp(value + 1, "stdio", 5) == 0 &&
            (value[6] == '\0' || value[6] == ','))
            return true;
    }
    return false;
}

int PcSerialAttachedCount() {
    int n = 0;
    for (PcUart& uart : Machine.Uarts)
        if (uart.Present) ++n;
    return n;
}

void PcSerialInitDefaults() {
    for (auto& v : Machine.Vectors)
        v = nullptr;
    ResetPics();
    Machine.InterruptFlag = true;
    PcBus.Recheck = false;
    Machine.HandlerRanSinceWait = false;
}

// ---------------------------------------------------------------------------------------------
// The program's waits

int PcSerialPollFds(pollfd* fds, int max) {
    int n = 0;
    for (PcUart& uart : Machine.Uarts) {
        if (!uart.Present || !uart.Line.Connected) continue;
        if (uart.Line.InFd >= 0 && PcUartInputRoom(uart) > 0 && n < max)
            fds[n++] = {uart.Line.InFd, POLLIN, 0};
        if ((uart.TxFill > 0 || uart.Line.Held > 0) && uart.Line.OutFd >= 0 && n < max)
            fds[n++] = {uart.Line.OutFd, POLLOUT, 0};
    }
    return n;
}

int PcSerialPollTimeoutMs(int wanted) {
    // A handler that ran since the last wait may have brought what the program waits for.
    if (Machine.HandlerRanSinceWait) return 0;
    for (PcUart& uart : Machine.Uarts) {
        if (!uart.Present) continue;
        if (uart.TxPolledBusy) return std::min(wanted, 1);
        // A held ESC turns into the Escape key after a quiet time, with no byte to wake on.
        int held =
            uart.Line.Connected && PcUartInputRoom(uart) > 0 ? PcLineHeldInputMs(uart.Line) : -1;
        if (held >= 0) wanted = std::min(wanted, held);
    }
    return wanted;
}

bool PcSerialNeedsTicks() {
    for (PcUart& uart : Machine.Uarts)
        if (uart.Present && uart.Line.Connected &&
            (uart.Line.InFd < 0 || PcLineHasModemLines(uart.Line)))
            return true;
    return false;
}

void PcSerialSettle() {
    if (PcBus.HandlerRunning) return;
    // Bounded: a caller who sends without end does not hold the program here.
    for (int round = 0; round < 16 && LookAtLines(); ++round)
        Deliver();
    Deliver();
}

void PcSerialService() {
    PcSerialSettle();
    PcSerialFlush();
    Machine.HandlerRanSinceWait = false;
    Machine.AccessesToLook = AccessesPerClockRead;
    for (PcUart& uart : Machine.Uarts)
        uart.TxPolledBusy = false;
}

// ---------------------------------------------------------------------------------------------

namespace {
struct PowerOn {
    PowerOn() { ResetPics(); }
};
PowerOn PowerOnState;
} // namespace

// ---------------------------------------------------------------------------------------------
// The lines' part in the program's waits

namespace {
const LoopSource LinesSource = {1,
                                8, // input and room for output of each UART
                                nullptr,
                                PcSerialFlush,
                                PcSerialPollFds,
                                PcSerialPollTimeoutMs,
                                PcSerialNeedsTicks,
                                PcSerialService};
[[maybe_unused]] const bool LinesRegistered = (LoopRegister(LinesSource), true);
} // namespace

// The lines at the process's start and end.
namespace {
const PcDeviceHooks LinesHooks = {
    0,       PcSerialInitDefaults, PcSerialFlush, PcSerialDetach, nullptr,
    nullptr, PcSerialRestoreLine,  nullptr};
[[maybe_unused]] const bool LinesHooked = (PcRegisterDeviceHooks(LinesHooks), true);
} // namespace
