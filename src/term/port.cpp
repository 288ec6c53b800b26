// The serial port driver: the UART's receive interrupt fills a 1024-byte ring, sending polls
// the transmitter, carrier comes from the modem status register.
#include "line/line.h"
#include "loop/loop.h"
#include "pc/pc.h"
#include "screen/screen.h"
#include "startup/startup.h"
#include "term/term.h"
#include "term/term_internal.h"

SerialStateRecord SerialState;

namespace {
std::uint8_t Reg(std::uint16_t offset) {
    return PcPortIn(static_cast<std::uint16_t>(DoorSession.PortBase + offset));
}

void SetReg(std::uint16_t offset, std::uint8_t value) {
    PcPortOut(static_cast<std::uint16_t>(DoorSession.PortBase + offset), value);
}
} // namespace

void PortOpen() {
    if (DoorSession.LocalMode) return;
    std::string settingName, reason;
    // A line that cannot be opened ends the start before anything is sent; the attach has
    // left nothing open.
    // COM1 of a DOOR32.SYS call is the line the board handed over.
    bool handedOver = !DoorSession.Com1Wiring.empty() && DoorSession.PortBase == ComBaseAddress[0];
    if (!PcSerialAttach(DoorSession.PortBase, settingName, reason, DoorSession.PortIrq,
                        handedOver ? DoorSession.Com1Wiring : ""))
        DoorFatalReason(10, handedOver ? "VENDRIX_DOOR32" : settingName, reason);
    for (int i = 1; i <= 1024; ++i)
        SerialState.RxRing[i] = ' ';
    SerialState.RxHead = 1;
    SerialState.RxTail = 1;
    SerialState.RxCount = 0;
    SerialState.RxSize = 1024;
    auto vector = static_cast<std::uint8_t>(DoorSession.IrqVector);
    SerialState.SavedVector = PcGetVector(vector);
    PcSetVector(vector, PortIrqHandler);
    PcPortOut(PicMasterData, PcPortIn(PicMasterData) & DoorSession.PicMask);
    SetReg(UartLcr, Reg(UartLcr) & ~UartLcrDlab);
    SetReg(UartIer, UartIerRdi);
    SetReg(UartMcr, UartMcrDtr | UartMcrRts | UartMcrOut2);
    (void)Reg(UartLsr);
    PcPortOut(PicMasterCommand, PicEoi);
    SerialState.IsOpen = true;
    // What the caller typed before the door started is in the ring now, as it would be on a
    // PC, so the purge that comes before the first question empties it.
    PcSerialSettle();
}

void PortIrqHandler() {
    PcEnableInterrupts();
    std::uint8_t iir = Reg(UartIir);
    if ((iir & UartIirId) == UartIirRdi) {
        std::uint8_t byte = Reg(UartRx);
        if (SerialState.RxCount < SerialState.RxSize) {
            SerialState.RxRing[SerialState.RxHead] = byte;
            SerialState.RxHead = SerialState.RxHead == 1024 ? 1 : SerialState.RxHead + 1;
            ++SerialState.RxCount;
        }
    }
    PcDisableInterrupts();
    PcPortOut(PicMasterCommand, PicEoi);
}

void PortClose() {
    if (!SerialState.IsOpen) return;
    PcSerialDrain();
    PcSetVector(static_cast<std::uint8_t>(DoorSession.IrqVector), SerialState.SavedVector);
    PcPortOut(PicMasterCommand, PicEoi);
    SerialState.IsOpen = false;
}

void DoorReleasePort() {
    if (DoorSession.LocalMode) return;
    PortClose();
}

void PortSend(std::uint8_t byte) {
    // The stamp is taken when the transmitter is first found busy: the same moment, for the
    // stall test, as on entry, without reading the clock for every byte that goes at once.
    std::uint32_t stamp = 0;
    bool waiting = false;
    std::uint16_t polls = 0;
    while ((Reg(UartLsr) & UartLsrThre) == 0 ||
           (DoorSession.FlowControl && (Reg(UartMsr) & UartMsrCts) == 0)) {
        if (!waiting) {
            stamp = TickStamp();
            waiting = true;
        }
        ++polls;
        if (!CarrierDetected()) DoorSessionEnd(false);
        if (polls % 1000 == 0 && SecondsElapsed(stamp, 60)) DoorSessionEnd(false);
        PcIdle();
    }
    SetReg(UartTx, byte);
}

void PortSendText(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        // With flow control every byte waits for CTS on its own.
        if (!DoorSession.FlowControl)
            i += PcPortOutBlock(DoorSession.PortBase, bytes + i, text.size() - i);
        if (i < text.size()) PortSend(bytes[i++]);
    }
}

bool PortByteReady() {
    return SerialState.RxCount > 0;
}

std::uint8_t PortReadByte() {
    if (SerialState.RxCount == 0) return 0;
    std::uint8_t byte = SerialState.RxRing[SerialState.RxTail];
    SerialState.RxTail = SerialState.RxTail == 1024 ? 1 : SerialState.RxTail + 1;
    --SerialState.RxCount;
    return byte;
}

void PortPurge() {
    PcDisableInterrupts();
    SerialState.RxHead = SerialState.RxTail;
    SerialState.RxCount = 0;
    PcEnableInterrupts();
}

bool CarrierDetected() {
    if (PcSignalReceived()) return false; // SIGHUP and SIGTERM end the call like a lost line
    // A local call has no line; it ends like one when the sysop's console is gone, since no
    // Q, F9 or F10 can come any more.
    if (DoorSession.LocalMode) return PcKeyboardPresent();
    if (!DoorSession.WatchCarrier) return true;
    return (Reg(UartMsr) & UartMsrDcd) != 0;
}

void PortHangUp() {
    std::uint32_t stamp = TickStamp();
    do {
        SetReg(UartMcr, 0);
        PcIdle();
    } while (!SecondsElapsed(stamp, 2));
}

void PortTerminalProfile() {
    if (DoorSession.LocalMode || !SerialState.IsOpen) return;
    TerminalState.ProfileNote = PcSerialTerminalProfile(DoorSession.PortBase);
    // The note begins with the profile's name.
    TerminalState.Utf8Line = TerminalState.ProfileNote.rfind("utf8", 0) == 0;
}

void TermInit() {
    SerialState = SerialStateRecord();
    TermInputInit();
    TermOutputInit();
}
