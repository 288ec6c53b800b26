// The PC's serial hardware: the I/O bus with the UARTs of pc_uart.cpp, the two 8259
// interrupt controllers, the interrupt vector table and the processor's interrupt flag, and
// the hardware thread that plays the part of the interrupt lines.
//
// The hardware thread reads the lines while the program does whatever it does, and whenever
// a UART's request gets through IER, OUT2, the controllers' masks and priorities and the
// program's interrupt flag, it runs the vector's handler, as the processor would between two
// instructions. The program's PcDisableInterrupts waits for a running handler to finish and
// holds off the next one until PcEnableInterrupts.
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
#include "pc/pc.h"
#include "pc/pc_internal.h"
#include "pc/pc_uart.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

extern char** environ;

std::atomic<bool> PcHandlerRunning{false};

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

struct Machine {
    std::mutex Lock;
    std::condition_variable Changed; // a handler ended, or the hardware went idle
    PcInterruptHandler Vectors[256] = {};
    Pic Master, Slave;
    bool InterruptFlag = true; // the program's
    bool InHandler = false;
    PcUart Uarts[UartCount];

    bool Running = false;
    bool Stop = false;
    pthread_t Thread = {};
    int HardwareWakeFd = -1; // the hardware thread waits on it beside the lines
    int ProgramWakeFd = -1;  // PcIdle waits on it
    std::atomic<bool> ProgramWakePending{false};
    bool Waiting = false;            // the hardware thread sleeps in poll()
    std::atomic<bool> Kicked{false}; // woken for a change it has not looked at yet
    unsigned long IdleRounds = 0;    // counts the hardware thread's returns to sleep
    bool ExitHandlerSet = false;
};
Machine M;
thread_local bool IsHardwareThread = false;
std::atomic<PcUart*> LastUart{nullptr}; // the UART used last

void ResetPics() {
    M.Master = Pic();
    M.Master.Imr = 0xB8; // timer, keyboard, cascade and floppy open, as the BIOS leaves it
    M.Master.VectorBase = 0x08;
    M.Slave = Pic();
    M.Slave.Imr = 0x00;
    M.Slave.VectorBase = 0x70;
    M.Slave.AutoEoi = true;
}

void WakeFd(int fd) {
    if (fd < 0) return;
    std::uint64_t one = 1;
    ssize_t n = write(fd, &one, sizeof one);
    (void)n;
}

void ClearFd(int fd) {
    std::uint64_t count;
    ssize_t n = read(fd, &count, sizeof count);
    (void)n;
}

PcUart* FindUart(std::uint16_t port) {
    PcUart* last = LastUart.load(std::memory_order_relaxed);
    if (last && last->Present.load(std::memory_order_acquire) &&
        static_cast<std::uint16_t>(port - last->Base) < 8)
        return last;
    for (PcUart& u : M.Uarts) {
        if (u.Present.load(std::memory_order_acquire) &&
            static_cast<std::uint16_t>(port - u.Base) < 8) {
            LastUart.store(&u, std::memory_order_relaxed);
            return &u;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The 8259s (under the lock)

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
    if (value & 0x10) { // ICW1: the initialisation sequence starts
        pic.InitStep = 2;
        pic.Single = value & 0x02;
        pic.NeedIcw4 = value & 0x01;
        pic.Imr = 0;
        pic.Isr = 0;
        pic.AutoEoi = false;
        pic.ReadIsr = false;
        return;
    }
    if ((value & 0x18) == 0x08) { // OCW3: which register the command port reads
        if (value & 0x02) pic.ReadIsr = value & 0x01;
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
        pic.AutoEoi = value & 0x02;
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
    for (PcUart& u : M.Uarts)
        if (u.Present.load() && PcUartInterruptLine(u)) {
            if (u.Irq < 8)
                master = static_cast<std::uint8_t>(master | (1 << u.Irq));
            else
                slave = static_cast<std::uint8_t>(slave | (1 << (u.Irq - 8)));
        }
    M.Slave.Irr = slave;
    slaveLine = Highest(M.Slave, slave);
    if (slaveLine >= 0) master |= 0x04;
    M.Master.Irr = master;
    masterLine = Highest(M.Master, master);
}

// Under the lock: acknowledges the interrupt that gets through, if any.
bool AcceptInterrupt(int& vector, int& irq) {
    if (!M.InterruptFlag || M.InHandler) return false;
    int masterLine, slaveLine;
    SampleLines(masterLine, slaveLine);
    if (masterLine < 0) return false;
    if (!M.Master.AutoEoi)
        M.Master.Isr = static_cast<std::uint8_t>(M.Master.Isr | (1 << masterLine));
    if (masterLine == 2 && slaveLine >= 0) {
        if (!M.Slave.AutoEoi)
            M.Slave.Isr = static_cast<std::uint8_t>(M.Slave.Isr | (1 << slaveLine));
        vector = M.Slave.VectorBase + slaveLine;
        irq = 8 + slaveLine;
    } else {
        vector = M.Master.VectorBase + masterLine;
        irq = masterLine;
    }
    return true;
}

// What the BIOS does for an interrupt that nobody hooked.
void DefaultHandler(int irq) {
    if (irq < 8) {
        M.Master.Imr = static_cast<std::uint8_t>(M.Master.Imr | (1 << irq));
    } else {
        M.Slave.Imr = static_cast<std::uint8_t>(M.Slave.Imr | (1 << (irq - 8)));
        if (!M.Slave.AutoEoi) EndOfInterrupt(M.Slave, -1);
    }
    if (!M.Master.AutoEoi) EndOfInterrupt(M.Master, -1);
}

// ---------------------------------------------------------------------------------------------
// The hardware thread

void* HardwareMain(void*) {
    IsHardwareThread = true;
    std::unique_lock<std::mutex> lock(M.Lock);
    bool delivered = false;
    while (!M.Stop) {
        int vector = 0, irq = 0;
        if (AcceptInterrupt(vector, irq)) {
            PcInterruptHandler handler = M.Vectors[vector];
            M.InHandler = true;
            delivered = true;
            if (handler) {
                PcHandlerRunning = true;
                lock.unlock();
                handler();
                lock.lock();
                PcHandlerRunning = false;
            } else {
                DefaultHandler(irq);
            }
            M.InHandler = false;
            M.Changed.notify_all();
            continue;
        }
        if (delivered) {
            delivered = false;
            PcProgramWake();
        }
        pollfd fds[1 + UartCount];
        PcUart* owners[1 + UartCount] = {};
        nfds_t count = 0;
        fds[count++] = {M.HardwareWakeFd, POLLIN, 0};
        for (PcUart& u : M.Uarts)
            if (u.Present.load() && u.Line.Connected && u.Line.InFd >= 0 &&
                PcUartInputRoom(u) > 0) {
                owners[count] = &u;
                fds[count++] = {u.Line.InFd, POLLIN, 0};
            }
        M.Waiting = true;
        ++M.IdleRounds;
        M.Changed.notify_all();
        lock.unlock();
        poll(fds, count, -1);
        lock.lock();
        M.Waiting = false;
        if (fds[0].revents & POLLIN) ClearFd(M.HardwareWakeFd);
        M.Kicked = false;
        lock.unlock();
        for (nfds_t i = 1; i < count; ++i)
            if (fds[i].revents) PcUartTakeInput(*owners[i]);
        lock.lock();
    }
    return nullptr;
}

void StopHardware() {
    if (!M.Running) return;
    {
        std::lock_guard<std::mutex> lock(M.Lock);
        M.Stop = true;
    }
    WakeFd(M.HardwareWakeFd);
    pthread_join(M.Thread, nullptr);
    M.Running = false;
    M.Stop = false;
    close(M.HardwareWakeFd);
    close(M.ProgramWakeFd);
    M.HardwareWakeFd = M.ProgramWakeFd = -1;
    M.ProgramWakePending = false;
}

bool StartHardware(std::string& reason) {
    if (M.Running) return true;
    M.HardwareWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    M.ProgramWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (M.HardwareWakeFd < 0 || M.ProgramWakeFd < 0) {
        reason = std::string("cannot make an event descriptor: ") + std::strerror(errno);
        if (M.HardwareWakeFd >= 0) close(M.HardwareWakeFd);
        if (M.ProgramWakeFd >= 0) close(M.ProgramWakeFd);
        M.HardwareWakeFd = M.ProgramWakeFd = -1;
        return false;
    }
    // Signals stay with the program's thread, where they cut its waits short.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    int r = pthread_create(&M.Thread, nullptr, HardwareMain, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (r != 0) {
        reason = std::string("cannot start the serial hardware: ") + std::strerror(r);
        close(M.HardwareWakeFd);
        close(M.ProgramWakeFd);
        M.HardwareWakeFd = M.ProgramWakeFd = -1;
        return false;
    }
    M.Running = true;
    return true;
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
// For the UART model

void PcMachineLock() {
    M.Lock.lock();
}

void PcMachineUnlock() {
    M.Lock.unlock();
}

void PcHardwareKick() {
    if (IsHardwareThread) return;
    M.Kicked = true;
    WakeFd(M.HardwareWakeFd);
}

void PcProgramWake() {
    if (!M.ProgramWakePending.exchange(true)) WakeFd(M.ProgramWakeFd);
}

bool PcOnHardwareThread() {
    return IsHardwareThread;
}

// ---------------------------------------------------------------------------------------------
// The bus

namespace {
[[gnu::noinline]] std::uint8_t PortIn(std::uint16_t port) {
    if (PcUart* u = FindUart(port)) {
        unsigned offset = static_cast<std::uint16_t>(port - u->Base);
        if (offset == 5) return PcUartLineStatus(*u);
        bool kick = false;
        std::uint8_t value;
        {
            std::lock_guard<std::mutex> lock(M.Lock);
            value = PcUartRead(*u, offset, kick);
        }
        if (kick) PcHardwareKick();
        return value;
    }
    switch (port) {
    case 0x20:
    case 0xA0: {
        std::lock_guard<std::mutex> lock(M.Lock);
        int masterLine, slaveLine;
        SampleLines(masterLine, slaveLine);
        Pic& pic = port == 0x20 ? M.Master : M.Slave;
        return pic.ReadIsr ? pic.Isr : pic.Irr;
    }
    case 0x21:
    case 0xA1: {
        std::lock_guard<std::mutex> lock(M.Lock);
        return (port == 0x21 ? M.Master : M.Slave).Imr;
    }
    default:
        return 0xFF; // nothing answers at this address
    }
}

[[gnu::noinline]] void PortOut(std::uint16_t port, std::uint8_t value) {
    if (PcUart* u = FindUart(port)) {
        unsigned offset = static_cast<std::uint16_t>(port - u->Base);
        bool program = !PcInInterrupt();
        std::uint8_t lcr = u->Lcr.load(std::memory_order_relaxed);
        std::uint8_t mcr = u->Mcr.load(std::memory_order_relaxed);
        if (offset == 0 && program && !(lcr & 0x80) && !(mcr & 0x10)) {
            PcUartTransmit(*u, value);
            return;
        }
        // What was sent before the line is dropped reaches the line first.
        if (offset == 4 && program && (mcr & 0x01) && !(value & 0x01) && !(value & 0x10))
            PcUartDrain(*u);
        bool kick = false;
        {
            std::lock_guard<std::mutex> lock(M.Lock);
            PcUartWrite(*u, offset, value, kick);
        }
        if (kick) PcHardwareKick();
        return;
    }
    switch (port) {
    case 0x20:
    case 0xA0:
    case 0x21:
    case 0xA1: {
        {
            std::lock_guard<std::mutex> lock(M.Lock);
            Pic& pic = (port & 0x80) ? M.Slave : M.Master;
            if (port & 1)
                PicData(pic, value);
            else
                PicCommand(pic, value);
        }
        PcHardwareKick();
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
    PcUart* last = LastUart.load(std::memory_order_relaxed);
    if (last && port == last->Base + 5) return PcUartLineStatus(*last);
    return PortIn(port);
}

void PcPortOut(std::uint16_t port, std::uint8_t value) {
    PcUart* last = LastUart.load(std::memory_order_relaxed);
    if (last && port == last->Base &&
        !((last->Lcr.load(std::memory_order_relaxed) & 0x80) |
          (last->Mcr.load(std::memory_order_relaxed) & 0x10)) &&
        !PcInInterrupt()) {
        PcUartTransmit(*last, value);
        return;
    }
    PortOut(port, value);
}

std::size_t PcPortOutBlock(std::uint16_t base, const std::uint8_t* bytes, std::size_t count) {
    PcUart* u = LastUart.load(std::memory_order_relaxed);
    if (!u || u->Base != base || PcInInterrupt()) return 0;
    std::size_t done = 0;
    while (done < count) {
        // The conditions of the inline LSR and THR paths, checked once per run of bytes.
        std::size_t fill = u->TxLen - u->TxSent;
        if (fill + 3 > PcUart::TxLimit || !u->Line.Connected.load(std::memory_order_relaxed) ||
            u->Line.Telnet ||
            ((u->Lcr.load(std::memory_order_relaxed) & 0x80) |
             (u->Mcr.load(std::memory_order_relaxed) & 0x10)) ||
            u->ThreLatch.load(std::memory_order_relaxed))
            break;
        if (u->TxLen == u->TxSent || u->TxLen + 1 >= u->TxNextFlush) {
            u->LsrJustRead = true;
            PcUartTransmitSlow(*u, bytes[done++]);
            continue;
        }
        std::size_t room = std::min(u->TxNextFlush - 1 - u->TxLen, PcUart::TxLimit - 3 - fill);
        std::size_t n = std::min(count - done, room);
        if (n == 0) break;
        std::memcpy(u->Tx + u->TxLen, bytes + done, n);
        u->TxLen += n;
        done += n;
        u->LsrJustRead = true;
        u->TxFill.store(u->TxLen - u->TxSent, std::memory_order_relaxed);
    }
    return done;
}

PcInterruptHandler PcGetVector(std::uint8_t vector) {
    std::lock_guard<std::mutex> lock(M.Lock);
    return M.Vectors[vector];
}

void PcSetVector(std::uint8_t vector, PcInterruptHandler handler) {
    {
        std::lock_guard<std::mutex> lock(M.Lock);
        M.Vectors[vector] = handler;
    }
    PcHardwareKick();
}

// In a handler these only concern the handler itself: no other handler runs beside it.
void PcDisableInterrupts() {
    if (IsHardwareThread) return;
    std::unique_lock<std::mutex> lock(M.Lock);
    M.Changed.wait(lock, [] { return !M.InHandler; });
    M.InterruptFlag = false;
}

void PcEnableInterrupts() {
    if (IsHardwareThread) return;
    {
        std::lock_guard<std::mutex> lock(M.Lock);
        M.InterruptFlag = true;
    }
    PcHardwareKick();
}

// ---------------------------------------------------------------------------------------------
// Wiring

bool PcSerialAttach(std::uint16_t base, std::string& settingName, std::string& reason, int irq) {
    settingName = SettingName(base);
    reason.clear();
    for (PcUart& u : M.Uarts)
        if (u.Present && u.Base == base) return true;
    std::string value = PcSetting(settingName.c_str());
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
    PcUart* slot = nullptr;
    for (PcUart& u : M.Uarts)
        if (!u.Present) {
            slot = &u;
            break;
        }
    if (!slot) {
        reason = "too many serial ports in use";
        return false;
    }
    if (!PcLineOpen(wiring, slot->Line, reason)) return false;
    if (!StartHardware(reason)) {
        PcLineClose(slot->Line);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(M.Lock);
        slot->Base = base;
        slot->Irq = static_cast<std::uint8_t>(irq >= 0 && irq < 16 ? irq : StandardIrq(base));
        PcUartReset(*slot);
        if (slot->Line.Telnet) {
            std::string offers = PcTelnetStart(slot->TelnetIn);
            std::memcpy(slot->Tx, offers.data(), offers.size());
            slot->TxLen = offers.size();
        }
        slot->TxFill = slot->TxLen;
        slot->Present.store(true, std::memory_order_release);
    }
    if (!M.ExitHandlerSet) {
        M.ExitHandlerSet = true;
        std::atexit(DetachAtExit);
    }
    PcHardwareKick();
    return true;
}

void PcSerialDrain() {
    for (PcUart& u : M.Uarts)
        if (u.Present) PcUartDrain(u);
}

void PcSerialFlush() {
    for (PcUart& u : M.Uarts)
        if (u.Present && (u.TxFill.load() > 0 || u.RepliesWaiting.load())) PcUartFlush(u);
}

void PcSerialDetach() {
    if (IsHardwareThread) return;
    bool any = false;
    for (PcUart& u : M.Uarts)
        if (u.Present) {
            any = true;
            PcUartDrain(u);
        }
    if (!any) return;
    StopHardware();
    for (PcUart& u : M.Uarts)
        if (u.Present) {
            u.Present = false;
            PcLineClose(u.Line);
            u.TxLen = u.TxSent = 0;
            u.TxFill = 0;
        }
    LastUart = nullptr;
}

void PcSerialRestoreLine() {
    for (PcUart& u : M.Uarts)
        if (u.Present.load()) PcLineRestore(u.Line);
}

bool PcSerialStdioWired() {
    for (char** e = environ; e && *e; ++e) {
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
    for (PcUart& u : M.Uarts)
        if (u.Present) ++n;
    return n;
}

void PcSerialInitDefaults() {
    std::lock_guard<std::mutex> lock(M.Lock);
    for (auto& v : M.Vectors)
        v = nullptr;
    ResetPics();
    M.InterruptFlag = true;
}

// ---------------------------------------------------------------------------------------------
// The program's waits

int PcSerialPollFds(pollfd* fds, int max) {
    int n = 0;
    if (!M.Running) return 0;
    if (n < max) fds[n++] = {M.ProgramWakeFd, POLLIN, 0};
    for (PcUart& u : M.Uarts)
        if (u.Present && u.TxFill.load() > 0 && u.Line.Connected && u.Line.OutFd >= 0 && n < max)
            fds[n++] = {u.Line.OutFd, POLLOUT, 0};
    return n;
}

int PcSerialPollTimeoutMs(int wanted) {
    for (PcUart& u : M.Uarts)
        if (u.Present && u.TxPolledBusy) return std::min(wanted, 1);
    return wanted;
}

void PcSerialSettle() {
    if (!M.Running || IsHardwareThread) return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    std::unique_lock<std::mutex> lock(M.Lock);
    for (;;) {
        pollfd fds[UartCount];
        nfds_t count = 0;
        for (PcUart& u : M.Uarts)
            if (u.Present && u.Line.Connected && u.Line.InFd >= 0 && PcUartInputRoom(u) > 0)
                fds[count++] = {u.Line.InFd, POLLIN, 0};
        bool input = count > 0 && poll(fds, count, 0) > 0;
        // Settled: nothing waits on the lines, and the hardware sleeps with every change seen.
        if (!input && M.Waiting && !M.Kicked) return;
        unsigned long round = M.IdleRounds;
        if (input && M.Waiting) {
            M.Kicked = true;
            WakeFd(M.HardwareWakeFd);
        }
        // A round that ends after this point looked at everything that came before it.
        if (!M.Changed.wait_until(lock, deadline, [&] { return M.IdleRounds != round; })) return;
    }
}

void PcSerialService() {
    if (!M.Running) return;
    if (M.ProgramWakePending.load()) {
        ClearFd(M.ProgramWakeFd);
        M.ProgramWakePending = false;
    }
    PcSerialFlush();
    PcSerialSettle();
    for (PcUart& u : M.Uarts)
        u.TxPolledBusy = false;
}

// ---------------------------------------------------------------------------------------------

namespace {
struct PowerOn {
    PowerOn() { ResetPics(); }
};
PowerOn PowerOnState;
} // namespace
