// The UART register model in front of a line, shared by the files of the line room; its
// tests include it.
#pragma once

#include "line/line.h"
#include "line/transport_internal.h"

#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <string>

// ---------------------------------------------------------------------------------------------
// The 8250/16450 UART: its registers at base+0..7 in front of a PcLine. Everything runs on the
// program's thread: the bus (serial.cpp) takes the line's input in and runs the interrupt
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
// With nothing gathered: hands bytes to the line straight from the program's memory, as far as
// it takes them now (0 when it is gone, then marked so).
std::size_t PcUartWriteThrough(PcUart& uart, const unsigned char* bytes, std::size_t size);
// Waits until every gathered byte is on the line, the line is gone, a signal came, or
// nothing has left for a minute.
void PcUartDrain(PcUart& uart);

// The bus's part in the program's waits and end (serial.cpp): descriptors that the waits also
// wake on (line input, room for output), and the work to do after the wait (input taken in,
// interrupts delivered, output handed on).
int PcSerialPollFds(struct pollfd* fds, int max);
int PcSerialPollTimeoutMs(int wanted); // shortens a wait while the program polls a busy line
bool PcSerialNeedsTicks(); // a line's carrier (or input) can change without waking a wait
void PcSerialService();
void PcSerialRestoreLine(); // async-signal-safe: puts the lines' terminal settings back

// What the UART model and the bus (serial.cpp) share: the model marks a change, the bus marks
// a handler running; kept here (uart.cpp), so that the model never calls the bus.
struct PcBusState {
    bool Recheck = false;        // the interrupt state may have changed since it was sampled
    bool HandlerRunning = false; // an interrupt handler runs: its port accesses are its own
};
extern PcBusState PcBus;
inline void PcSerialRecheck() {
    PcBus.Recheck = true;
}
inline bool PcInInterrupt() {
    return PcBus.HandlerRunning;
}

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
