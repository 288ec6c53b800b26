// The registers of the 8250/16450 UART and the 8259 interrupt controller and their bits, named
// once for the driver that programs them and the model that answers.
#pragma once

#include <cstdint>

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
