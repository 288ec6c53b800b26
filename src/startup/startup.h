// Door start-up: the session record, the command line, the BBS drop files, the fatal error
// report, and the file tests that the start-up and every room above it use.
#pragma once

#include "pc/pc.h"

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
    // What COM1 is wired to when a DOOR32.SYS handed the caller's line over (fd:N, with
    // ",telnet" for a telnet call); empty: the VENDRIX_COM1 setting.
    std::string Com1Wiring;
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

// The time of day of the start-up: when a grant starts, and the error record's stamp. Tests
// put a fixed clock here; SessionInit puts PcNow back.
using StartupClockFunction = PcDateTime (*)();
extern StartupClockFunction StartupClock;

// Puts DoorSession, StartupTexts, StartupFlags, the drop-file state and the clock back to
// their initial values.
void SessionInit();

// ---------------------------------------------------------------------------------------------
// Command line

// Walks the command line, reads the drop file it names and fills DoorSession. Ends the
// program through DoorFatal on any fault.
void DoorStartup(const std::string& docFileName, const std::string& hallOfFameDefault,
                 const std::string& errorFileName, const std::string& programName,
                 const std::string& version);

// A caller's name or detail as the door keeps it: the control characters (0 to 31 and 127)
// of the text a drop file or /N gave are dropped, so that none reaches a screen or a file.
std::string CallerText(const std::string& text);

// A whole number: an optional sign and at least one digit, nothing else. Values beyond
// +-10^18 are held at that bound.
bool ParseWholeNumber(const std::string& text, std::int64_t& value);
// A decimal number: an optional sign, digits with an optional point and fraction (at least one
// digit in all), an optional exponent; nothing else.
bool IsDecimalNumber(const std::string& text);

// ---------------------------------------------------------------------------------------------
// Drop files

enum class DropReader : std::uint8_t { Line, Record, LegacyPcb };

// One supported drop file. The line numbers (from 1) are for the line files; 0 = none.
struct DropFileKind {
    char Switch;          // upper case
    const char* FileName; // /O and /R build theirs from the switch text
    DropReader Reader;
    std::uint8_t NameLine;
    std::uint8_t TimeLine;
    bool TimeInSeconds;
    std::uint8_t ScreenLine;
    std::uint8_t PortLine;
    std::uint8_t PortColumn; // from 1
    std::uint8_t ExtraStep;
};
extern const DropFileKind DropFileKinds[15];
// The kind read by a switch character (upper case); nullptr when it reads none.
const DropFileKind* FindDropFileKind(char switchChar);

// The drop file being read: its full name and the one 4096-byte buffer through which line
// files are read and into which record files are read whole.
struct DropFileRecord {
    std::string FullName;
    PcTextFile Lines;                // a line file, read as the door reads sysops' text
    unsigned char Buffer[4096] = {}; // a record file, whole
};
extern DropFileRecord DropFile;

void LineDropFile(const std::string& switchText, const DropFileKind& kind);
void RecordDropFile(const std::string& switchText, const DropFileKind& kind);
void LegacyPcbFile(const std::string& switchText, const std::string& fileName);
// DOOR32.SYS, the file that the VENDRIX_DOOR32 setting names: read before the switches, as
// though it were the first of them.
void Door32DropFile(const std::string& fileName);
// The options after the line in VENDRIX_COM1 other than ",telnet" (the terminal profile),
// given to a line that DOOR32.SYS hands over; a telnet line without one gets the default.
std::string Door32LineOptions(bool telnet);

// No board writes a drop file this large: a larger one is damaged and ends with code 5 as
// soon as it is opened, unread (a huge or sparse file would otherwise be read for minutes).
constexpr std::int64_t MaxDropFileSize = 1 << 20;

// Opens a line file for ReadDropLine (code 5 when it cannot be opened or is larger than
// MaxDropFileSize); closes it again.
void OpenDropLines(const std::string& fullName);
void CloseDropLines();
// Line n (from 1) of the open line file, at most 255 characters; empty beyond the end. Reads
// from the start each time; a read error ends with code 5.
std::string ReadDropLine(int n);

// The grant rule: the minutes a drop file granted become MinutesGranted, less two, at least
// 8, within the /Z cap and at most 50, starting now. Grants beyond 16 bits are held at 32767.
void GrantMinutes(std::int64_t minutes);

// A 4-byte single in Microsoft Binary Format (low mantissa byte first, exponent last).
double MbfSingleValue(const unsigned char bytes[4]);

// ---------------------------------------------------------------------------------------------
// Fatal error report

// Codes raised by this door beyond the usual table: a /Z value that is not a whole number.
enum : std::uint8_t { FatalTimeCapNumeric = 22 };

// The message of a code, built with its text; false for a code that has none.
bool FatalMessage(std::uint8_t code, const std::string& text, std::string& message);

// Ends the program with the console report and a record in the error file; exit code 0.
[[noreturn]] void DoorFatal(std::uint8_t code, const std::string& text);
// The same, with one more console line right after the message that says why (the error
// file gets the usual record only). An empty reason adds nothing.
[[noreturn]] void DoorFatalReason(std::uint8_t code, const std::string& text,
                                  const std::string& reason);

// ---------------------------------------------------------------------------------------------
// File tests (names cut to 79 characters, as DOS paths are)

bool FileExists(const std::string& name);
// For the files the door only reads (configuration, display files, control files, tables): a
// file that can be opened for reading is there, so a catalogue on read-only media works.
bool FileReadable(const std::string& name);
bool PathWritable(const std::string& name);
