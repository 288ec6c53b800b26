// Door start-up: the session record, the command line, the BBS drop files and the fatal
// error report.
#pragma once

#include <cstdint>
#include <string>

// What the door knows about the caller, the line and its options. Filled by DoorStartup.
struct DoorSessionRecord {
    std::string CallerName = "?"; // at most 39
    bool CallerNameKnown = false;
    std::string CallerDetail = "?"; // at most 39
    bool CallerDetailKnown = false;
    std::uint8_t ScreenLines = 24;
    std::int16_t MinutesGranted = 0;
    bool TimeLimitKnown = false;
    std::uint16_t StartHour = 0;
    std::uint16_t StartMinute = 0;
    bool LocalMode = true;
    bool LocalEcho = false;
    std::uint16_t PortIndex = 0;
    std::uint16_t PortBase = 0x3F8;
    std::uint8_t PortIrq = 4;
    std::uint16_t IrqVector = 0x0C;
    std::uint8_t PicMask = 0xEF;
    bool FlowControl = false;
    bool WatchCarrier = true;
    bool QuietLocal = false;
    bool AnsiColor = false;
    std::string ConfigFileName; // at most 255
    std::string HomeDir;        // at most 79
    std::string HallOfFameFile; // at most 79
    std::uint8_t HallOfFameLimit = 20;
    std::uint16_t TimeLeftSetting = 10;
    std::uint8_t TimeCap = 0;
};
extern DoorSessionRecord DoorSession;

// The constant tables from which the port fields are derived.
extern const std::uint16_t ComBaseAddress[4];
extern const std::uint16_t IrqVectorTable[16];
extern const std::uint8_t PicMaskTable[16];

// The five texts that the driver hands to DoorStartup.
struct StartupTextsRecord {
    std::string DocFileName;       // at most 79
    std::string HallOfFameDefault; // at most 79
    std::string ErrorFileName;     // at most 79
    std::string ProgramName;       // at most 255
    std::string Version;           // at most 255
};
extern StartupTextsRecord StartupTexts;

// Parser state of the start-up, shared by the switch walker and the drop-file readers.
struct StartupFlagsRecord {
    bool DropFileGiven = false;
    bool PortGiven = false;
    bool IrqGiven = false;
    bool LocalForced = false;
    bool LocalDetected = false;
    bool NameGiven = false;
    bool TimeCapGiven = false;
    bool HallOfFamePathGiven = false;
    bool TimeLeftGiven = false;
};
extern StartupFlagsRecord StartupFlags;

// Puts DoorSession, StartupTexts and StartupFlags back to their initial values.
void SessionInit();

void DoorStartup(const std::string& docFileName, const std::string& hallOfFameDefault,
                 const std::string& errorFileName, const std::string& programName,
                 const std::string& version);

// Ends the program with the console report and a record in the error file; exit code 0.
[[noreturn]] void DoorFatal(std::uint8_t code, const std::string& text);
