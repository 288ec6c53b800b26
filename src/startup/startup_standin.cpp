// The least start-up that lets the program run: /J and /L only.
#include "pc/pc.h"
#include "startup/startup.h"

#include <cctype>

void DoorStartup(const std::string& docFileName, const std::string& hallOfFameDefault,
                 const std::string& errorFileName, const std::string& programName,
                 const std::string& version) {
    StartupTexts.DocFileName = docFileName.substr(0, 79);
    StartupTexts.HallOfFameDefault = hallOfFameDefault.substr(0, 79);
    StartupTexts.ErrorFileName = errorFileName.substr(0, 79);
    StartupTexts.ProgramName = programName.substr(0, 255);
    StartupTexts.Version = version.substr(0, 255);
    DoorSession.ScreenLines = 24;
    for (int i = 1; i <= PcArgCount(); ++i) {
        std::string arg = PcArgText(i);
        if (arg.size() < 2 || arg[0] != '/') DoorFatal(2, "");
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1])));
        if (c == 'J') {
            DoorSession.ConfigFileName.clear();
            for (std::size_t k = 3; k < arg.size(); ++k) {
                DoorSession.ConfigFileName += arg[k];
                if (arg[k] == '/') break;
            }
        } else if (c == 'L') {
            StartupFlags.LocalForced = true;
        } else if (c == 'C' && arg.back() >= '1' && arg.back() <= '4') {
            StartupFlags.PortGiven = true;
            DoorSession.PortIndex = static_cast<std::uint16_t>(arg.back() - '1');
        }
    }
    DoorSession.LocalMode = StartupFlags.LocalForced || !StartupFlags.PortGiven;
    DoorSession.LocalEcho = !DoorSession.LocalMode;
    if (!DoorSession.LocalMode) {
        DoorSession.PortBase = ComBaseAddress[DoorSession.PortIndex];
        DoorSession.IrqVector = IrqVectorTable[DoorSession.PortIrq];
        DoorSession.PicMask = PicMaskTable[DoorSession.PortIrq];
    }
}

void DoorFatal(std::uint8_t code, const std::string& text) {
    (void)text;
    PcConsoleWrite("\x1b[2JERROR " + std::to_string(code) + "\r\n");
    PcExit(0);
}
