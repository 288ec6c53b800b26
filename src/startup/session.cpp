// The door session record, its constant tables and the start-up's shared state.
#include "startup/startup.h"

DoorSessionRecord DoorSession;
StartupTextsRecord StartupTexts;
StartupFlagsRecord StartupFlags;
DropFileRecord DropFile;
StartupClockFunction StartupClock = PcNow;

const std::uint16_t ComBaseAddress[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
const std::uint16_t IrqVectorTable[16] = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
                                          0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77};
// IRQ 8 to 15 come through the master controller's cascade line 2.
const std::uint8_t PicMaskTable[16] = {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F,
                                       0xFB, 0xFB, 0xFB, 0xFB, 0xFB, 0xFB, 0xFB, 0xFB};

void SessionInit() {
    DoorSession = DoorSessionRecord();
    StartupTexts = StartupTextsRecord();
    StartupFlags = StartupFlagsRecord();
    if (DropFile.Lines.IsOpen) CloseDropLines();
    DropFile = DropFileRecord();
    StartupClock = PcNow;
}
