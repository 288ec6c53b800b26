// The BBS drop files: where each kind keeps the caller's name, time, screen length and port,
// the three readers, and the rule that turns a time grant into MinutesGranted.
#include "line/line.h"
#include "pc/pc.h"
#include "screen/screen.h"
#include "startup/startup.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

const DropFileKind DropFileKinds[15] = {
    // Switch, file, reader, name, time, seconds, screen, port line, column, extra step
    {'2', "Jumper.Dat", DropReader::Line, 5, 8, false, 0, 9, 4, 4},
    {'4', "Chain.Txt", DropReader::Line, 2, 16, true, 10, 21, 1, 2},
    {'5', "CurrUser.BBS", DropReader::Line, 1, 13, false, 0, 6, 1, 0},
    {'6', "SFDoors.Dat", DropReader::Line, 2, 7, false, 0, 6, 1, 6},
    {'D', "Door.Sys", DropReader::Line, 1, 4, false, 0, 2, 1, 0},
    {'F', "UserInfo.Txt", DropReader::Line, 1, 4, true, 0, 5, 1, 0},
    {'H', "Info.Txt", DropReader::Line, 1, 7, false, 0, 3, 1, 5},
    {'M', "Number.Txt", DropReader::Line, 1, 4, true, 0, 5, 1, 0},
    {'R', "DoorInfo.Def", DropReader::Line, 7, 12, false, 0, 4, 4, 1},
    {'S', "Door.Sys", DropReader::Line, 10, 19, false, 21, 1, 4, 0},
    {'W', "CallInfo.BBS", DropReader::Line, 1, 5, false, 23, 29, 4, 3},
    {'O', "LastUser.Dat", DropReader::Record, 0, 0, false, 0, 0, 0, 0},
    {'P', "PCBoard.Sys", DropReader::Record, 0, 0, false, 0, 0, 0, 0},
    {'1', "PCBoard.Sys", DropReader::LegacyPcb, 0, 0, false, 0, 0, 0, 0},
    {'7', "Auntie.Sys", DropReader::LegacyPcb, 0, 0, false, 0, 0, 0, 0},
};

const DropFileKind* FindDropFileKind(char switchChar) {
    for (const DropFileKind& kind : DropFileKinds)
        if (kind.Switch == switchChar) return &kind;
    return nullptr;
}

namespace {
constexpr std::size_t MaxLine = 255;

[[noreturn]] void DropFileError() {
    DoorFatal(5, DropFile.FullName);
}

bool IsHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

std::string TrimBlanks(const std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The full name of the drop file from the switch text, after the duplicate, directory and
// existence checks. The switch text has had any node characters removed.
std::string DropFilePath(const std::string& switchText, const std::string& fileName) {
    std::string full = fileName;
    if (switchText.size() > 2) {
        std::string dir = switchText.substr(2);
        if (!dir.empty() && dir[0] == ':') dir.erase(0, 1);
        if (dir.empty() || (dir.back() != ':' && dir.back() != '\\')) dir += '\\';
        full = (dir + fileName).substr(0, 79);
        if (!PathWritable(full)) DoorFatal(9, dir);
    }
    if (!FileExists(full)) DoorFatal(4, full);
    DropFile.FullName = full;
    return full;
}

void MarkDropFile() {
    if (StartupFlags.DropFileGiven) DoorFatal(7, "");
    StartupFlags.DropFileGiven = true;
}

bool PortStepAllowed() {
    return !StartupFlags.PortGiven && !StartupFlags.LocalForced && !StartupFlags.IrqGiven;
}

// A remote call on COM1..COM4; COM2 and COM4 share IRQ 3.
void RemotePort(int number) {
    DoorSession.LocalMode = false;
    DoorSession.PortIndex = static_cast<std::uint16_t>(number - 1);
    if (number == 2 || number == 4) DoorSession.PortIrq = 3;
}

// A decimal number with an optional sign, fraction and exponent, nothing else.
bool ParseDecimalNumber(const std::string& text, double& value) {
    if (!IsDecimalNumber(text)) return false;
    // The program never changes the C locale, so the decimal point is ".".
    value = std::strtod(text.c_str(), nullptr);
    return true;
}

// Minutes from a time value, truncated toward zero, held within 32 bits.
std::int64_t WholeMinutes(double value, bool seconds) {
    if (seconds) value /= 60.0;
    value = std::trunc(value);
    if (!(value >= -2147483648.0)) return -2147483648LL;
    if (value > 2147483647.0) return 2147483647LL;
    return static_cast<std::int64_t>(value);
}

// Bytes beyond what the file held read as 0.
unsigned Byte(std::size_t offset) {
    return offset < sizeof DropFile.Buffer ? DropFile.Buffer[offset] : 0;
}

unsigned Word(std::size_t offset) {
    return Byte(offset) | (Byte(offset + 1) << 8);
}

// A text field of a record file: ends before its first NUL, or else loses trailing blanks;
// either way without its control characters.
std::string RecordText(std::size_t offset, std::size_t length) {
    std::string field;
    for (std::size_t i = 0; i < length; ++i)
        field += static_cast<char>(Byte(offset + i));
    std::size_t nul = field.find('\0');
    if (nul != std::string::npos) return CallerText(field.substr(0, nul));
    field = CallerText(field);
    std::size_t last = field.find_last_not_of(' ');
    return last == std::string::npos ? "" : field.substr(0, last + 1);
}

// A drop file larger than any board writes is refused before a byte of it is read.
bool OversizedDropFile(int handle) {
    std::int64_t size = 0;
    return PcFileSize(handle, size) != DosOk || size > MaxDropFileSize;
}

// Reads the whole record file, at most one buffer's worth; the rest of the buffer is zeros.
void ReadRecordFile(const std::string& fullName) {
    std::memset(DropFile.Buffer, 0, sizeof DropFile.Buffer);
    int handle = -1;
    if (PcFileOpen(fullName, PcReadOnlyShared, handle) != DosOk) DropFileError();
    if (OversizedDropFile(handle)) {
        PcFileClose(handle);
        DropFileError();
    }
    std::size_t got = 0;
    int err = PcFileRead(handle, DropFile.Buffer, sizeof DropFile.Buffer, got);
    PcFileClose(handle);
    if (err != DosOk) DropFileError();
}

void ExtraStep(int step) {
    switch (step) {
    case 1: // DorInfo: the last name follows the first
        DoorSession.CallerName =
            (DoorSession.CallerName + " " + CallerText(ReadDropLine(8))).substr(0, 39);
        break;
    case 2: { // Chain.Txt: local flag, then "#" number and real name
        std::string local = ReadDropLine(15);
        std::size_t first = local.find_first_not_of(' ');
        if (first != std::string::npos && local[first] == '0') StartupFlags.LocalDetected = true;
        DoorSession.CallerDetail = CallerText(ReadDropLine(3)).substr(0, 39);
        DoorSession.CallerDetailKnown = true;
        DoorSession.CallerDetail =
            ("#" + CallerText(ReadDropLine(1)) + " " + DoorSession.CallerDetail).substr(0, 39);
        break;
    }
    case 3: // CallInfo.BBS
        if (ReadDropLine(28).find("LOCAL") != std::string::npos) StartupFlags.LocalDetected = true;
        break;
    case 4: // Jumper.Dat: last name, then the real name
        DoorSession.CallerName =
            (DoorSession.CallerName + " " + CallerText(ReadDropLine(6))).substr(0, 39);
        DoorSession.CallerDetail = CallerText(ReadDropLine(3)).substr(0, 39);
        DoorSession.CallerDetailKnown = true;
        break;
    case 5: // Info.Txt
        if (ReadDropLine(2).find("LOCAL") != std::string::npos) StartupFlags.LocalDetected = true;
        break;
    case 6: // SFDoors.Dat: the user number, and its own local flag
        DoorSession.CallerDetail = ("#" + CallerText(ReadDropLine(1))).substr(0, 39);
        DoorSession.CallerDetailKnown = true;
        if (ReadDropLine(5) == "0") {
            StartupFlags.LocalForced = true;
            PcConsoleWrite("Local Mode Recognized!\r\n");
        }
        break;
    default:
        break;
    }
}
} // namespace

void OpenDropLines(const std::string& fullName) {
    if (DropFile.Lines.IsOpen) CloseDropLines();
    DropFile.FullName = fullName;
    if (PcTextOpenRead(DropFile.Lines, fullName, PcReadOnlyShared) != DosOk) DropFileError();
    if (OversizedDropFile(DropFile.Lines.Handle)) {
        CloseDropLines();
        DropFileError();
    }
    DropFile.Lines.ReadFault = DropFileError;
}

void CloseDropLines() {
    // A drop file is only read: a failed close loses nothing.
    if (DropFile.Lines.IsOpen) PcFileClose(DropFile.Lines.Handle);
    DropFile.Lines.Handle = -1;
    DropFile.Lines.IsOpen = false;
}

std::string ReadDropLine(int n) {
    if (!DropFile.Lines.IsOpen) DropFileError();
    PcTextRewind(DropFile.Lines);
    std::string line;
    for (int i = 1; i <= n; ++i)
        line = PcTextReadLine(DropFile.Lines, MaxLine);
    return line;
}

void GrantMinutes(std::int64_t minutes) {
    std::int32_t m = static_cast<std::int32_t>(std::clamp<std::int64_t>(minutes, -32768, 32767));
    m = m >= 10 ? m - 2 : 8;
    DoorSession.TimeLimitKnown = true;
    if (StartupFlags.TimeCapGiven) {
        // Unsigned on 16 bits: a cap of 0 or 1 wraps above every grant.
        auto cap = static_cast<std::uint16_t>(DoorSession.TimeCap - 2);
        if (static_cast<std::uint16_t>(m) > cap) m = cap;
    }
    m = std::min(m, 50);
    DoorSession.MinutesGranted = static_cast<std::int16_t>(m);
    PcDateTime now = StartupClock();
    DoorSession.StartHour = static_cast<std::uint16_t>(now.Hour);
    DoorSession.StartMinute = static_cast<std::uint16_t>(now.Minute);
}

double MbfSingleValue(const unsigned char bytes[4]) {
    if (bytes[3] == 0) return 0.0;
    std::uint32_t fraction = (static_cast<std::uint32_t>(bytes[2] & 0x7F) << 16) |
                             (static_cast<std::uint32_t>(bytes[1]) << 8) | bytes[0];
    double value = (1.0 + fraction / 8388608.0) * std::ldexp(1.0, bytes[3] - 129);
    return (bytes[2] & 0x80) ? -value : value;
}

void LineDropFile(const std::string& switchText, const DropFileKind& kind) {
    MarkDropFile();
    std::string text = switchText;
    std::string fileName = kind.FileName;
    if (kind.Switch == 'R') {
        if (text.size() > 2 && text[2] >= '0' && text[2] <= '9') {
            fileName = std::string("DorInfo") + text[2] + ".Def";
            text.erase(2, 1);
        } else {
            fileName = "DoorInfo.Def";
        }
    }
    OpenDropLines(DropFilePath(text, fileName));

    DoorSession.CallerName = CallerText(ReadDropLine(kind.NameLine)).substr(0, 39);
    DoorSession.CallerNameKnown = true;

    double time = 0;
    if (!ParseDecimalNumber(TrimBlanks(ReadDropLine(kind.TimeLine)), time)) DropFileError();
    GrantMinutes(WholeMinutes(time, kind.TimeInSeconds));

    if (kind.ScreenLine != 0) {
        std::int64_t lines = 0;
        if (!ParseWholeNumber(TrimBlanks(ReadDropLine(kind.ScreenLine)), lines)) DropFileError();
        auto stored = static_cast<std::uint8_t>(lines);
        DoorSession.ScreenLines = stored > 24 ? static_cast<std::uint8_t>(stored - 1) : stored;
    }

    if (PortStepAllowed()) {
        std::string line = ReadDropLine(kind.PortLine);
        if (line.size() >= kind.PortColumn) {
            char c = line[kind.PortColumn - 1];
            if (c == '0')
                StartupFlags.LocalDetected = true;
            else if (c >= '1' && c <= '4')
                RemotePort(c - '0');
        }
    }

    ExtraStep(kind.ExtraStep);
    CloseDropLines();
}

void RecordDropFile(const std::string& switchText, const DropFileKind& kind) {
    MarkDropFile();
    bool lastUser = kind.Switch == 'O';
    std::string text = switchText;
    std::string fileName = kind.FileName;
    if (lastUser) {
        if (text.size() > 3 && IsHexDigit(text[2]) && IsHexDigit(text[3])) {
            fileName = "LastUS" + text.substr(2, 2) + ".Dat";
            text.erase(2, 2);
        } else {
            fileName = "LastUser.Dat";
        }
    }
    ReadRecordFile(DropFilePath(text, fileName));

    if (!StartupFlags.NameGiven) {
        DoorSession.CallerName = lastUser ? RecordText(104, 32) : RecordText(84, 25);
        DoorSession.CallerNameKnown = true;
    }

    GrantMinutes(lastUser ? Word(1030) : Word(61));

    if (lastUser) {
        unsigned lines = Byte(173) + 2;
        if (lines > 24) --lines;
        DoorSession.ScreenLines = static_cast<std::uint8_t>(lines);
    }

    if (PortStepAllowed()) {
        if (lastUser) {
            // A port number beyond COM4 has no base address: the line is left as it was, as
            // for any drop file whose port field the door cannot use.
            if (Byte(1024) == 0)
                StartupFlags.LocalDetected = true;
            else if (Byte(1026) <= 3)
                RemotePort(static_cast<int>(Byte(1026)) + 1);
        } else {
            unsigned c = Byte(125);
            if (c == 0 || c == '0' || c == 'L')
                StartupFlags.LocalDetected = true;
            else if (c >= '1' && c <= '4')
                RemotePort(static_cast<int>(c - '0'));
            else if (c >= 1 && c <= 4)
                RemotePort(static_cast<int>(c));
        }
    }

    if (lastUser) {
        DoorSession.CallerDetail = RecordText(0, 36);
        if (!DoorSession.CallerDetail.empty()) {
            if (DoorSession.CallerName.empty())
                DoorSession.CallerName = DoorSession.CallerDetail;
            else
                DoorSession.CallerDetailKnown = true;
        }
    }
}

void LegacyPcbFile(const std::string& switchText, const std::string& fileName) {
    MarkDropFile();
    ReadRecordFile(DropFilePath(switchText, fileName));

    // A name field that starts with NUL holds no name; it is taken as empty rather than as
    // NUL bytes that would reach the screen and the order files.
    DoorSession.CallerName = RecordText(14, 25);
    DoorSession.CallerNameKnown = true;

    unsigned char single[4] = {
        static_cast<unsigned char>(Byte(76)), static_cast<unsigned char>(Byte(77)),
        static_cast<unsigned char>(Byte(78)), static_cast<unsigned char>(Byte(79))};
    GrantMinutes(WholeMinutes(MbfSingleValue(single), true));

    if (PortStepAllowed() && Byte(10) == 'L') StartupFlags.LocalDetected = true;
}

// ---------------------------------------------------------------------------------------------
// DOOR32.SYS: comm type, handle, baud rate, BBS software, user record, real name, alias,
// security level, minutes left, emulation, node.

namespace {
constexpr int Door32CommTypeLine = 1;
constexpr int Door32HandleLine = 2;
constexpr int Door32NameLine = 6;
constexpr int Door32MinutesLine = 9;

// The terminal profile of a telnet line handed over when VENDRIX_COM1 gives none: ask the
// caller's terminal.
constexpr const char* Door32DefaultProfile = ",auto";
} // namespace

std::string Door32LineOptions(bool telnet) {
    std::string setting = PcSetting("VENDRIX_COM1");
    std::string options;
    std::size_t comma = setting.find(',');
    while (comma != std::string::npos) {
        std::size_t next = setting.find(',', comma + 1);
        std::string option = setting.substr(comma, next == std::string::npos ? next : next - comma);
        if (option != ",telnet") options += option;
        comma = next;
    }
    if (!telnet) return options;
    return ",telnet" + (options.empty() ? std::string(Door32DefaultProfile) : options);
}

void Door32DropFile(const std::string& fileName) {
    MarkDropFile();
    // A setting, not a DOS switch: the name is kept whole, however long the board's path, and
    // the file is only read.
    const std::string& full = fileName;
    int handle = -1;
    int err = PcFileOpen(full, PcReadOnlyShared, handle);
    if (err == DosOk) PcFileClose(handle);
    std::size_t slash = full.find_last_of("/\\");
    if (err == DosPathNotFound && slash != std::string::npos)
        DoorFatal(9, full.substr(0, slash + 1));
    if (err == DosFileNotFound || err == DosPathNotFound) DoorFatal(4, full);
    OpenDropLines(full);

    DoorSession.CallerName = CallerText(ReadDropLine(Door32NameLine)).substr(0, 39);
    DoorSession.CallerNameKnown = true;

    double time = 0;
    if (!ParseDecimalNumber(TrimBlanks(ReadDropLine(Door32MinutesLine)), time)) DropFileError();
    GrantMinutes(WholeMinutes(time, false));

    std::int64_t commType = -1;
    if (!ParseWholeNumber(TrimBlanks(ReadDropLine(Door32CommTypeLine)), commType) || commType < 0 ||
        commType > 2)
        DropFileError();
    std::string handleText = TrimBlanks(ReadDropLine(Door32HandleLine));
    // Closed before the handle is looked at, so that the file's own descriptor is not taken
    // for the board's.
    CloseDropLines();
    if (!PortStepAllowed()) return;
    if (commType == 0) {
        StartupFlags.LocalDetected = true;
        return;
    }
    std::int64_t descriptor = -1;
    std::string reason;
    if (!ParseWholeNumber(handleText, descriptor) || descriptor < 0 || descriptor > 65535)
        reason = "\"" + handleText + "\" on line 2 is not a descriptor number";
    else
        PcDescriptorUsable(static_cast<int>(descriptor), reason);
    if (!reason.empty()) DoorFatalReason(10, full, reason);
    RemotePort(1);
    // A caller on standard input (an inetd-style board) is a stdio line, so that the sysop's
    // console leaves standard input and output to the caller.
    std::string line = descriptor == 0 ? "stdio" : "fd:" + std::to_string(descriptor);
    DoorSession.Com1Wiring = line + Door32LineOptions(commType == 2);
}
