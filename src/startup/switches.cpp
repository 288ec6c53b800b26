// The command line: one pass over the switches, left to right, into DoorSession.
#include "pc/pc.h"
#include "startup/startup.h"

#include <algorithm>
#include <cctype>

namespace {
constexpr int MaxArguments = 7;

[[noreturn]] void Fatal(std::uint8_t code, const std::string& text = "") {
    DoorFatal(code, text);
}

// The value of a switch: what follows its first two characters, one leading ":" removed.
std::string SwitchValue(const std::string& arg) {
    std::string value = arg.size() > 2 ? arg.substr(2) : "";
    if (!value.empty() && value[0] == ':') value.erase(0, 1);
    return value;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// VENDRIX_WORKDIR: the directory the door runs in, made when missing, so that one command line
// with the board's node number in it serves every node. It is entered before the switches
// are read: names that are not full paths are found there, as though the board had started
// the door in it.
void EnterWorkDirectory() {
    std::string dir = PcSetting("VENDRIX_WORKDIR");
    if (dir.empty()) return;
    std::string reason;
    if (PcEnterDirectory(dir, reason) != DosOk) DoorFatalReason(9, "VENDRIX_WORKDIR", reason);
}

void TakeStartTime() {
    PcDateTime now = StartupClock();
    DoorSession.StartHour = static_cast<std::uint16_t>(now.Hour);
    DoorSession.StartMinute = static_cast<std::uint16_t>(now.Minute);
}

// /C:n: the port by its number; only the argument's last character counts.
void PortSwitch(const std::string& arg) {
    if (StartupFlags.PortGiven || StartupFlags.IrqGiven) Fatal(7);
    if (StartupFlags.LocalDetected) return;
    StartupFlags.PortGiven = true;
    if (StartupFlags.LocalForced) Fatal(16);
    DoorSession.LocalMode = false;
    char n = arg.back();
    if (n < '1' || n > '4') Fatal(13);
    DoorSession.PortIndex = static_cast<std::uint16_t>(n - '1');
}

// /I:i:nnnn: the interrupt line and the UART's base address given directly.
void IrqSwitch(const std::string& arg) {
    if (StartupFlags.PortGiven || StartupFlags.IrqGiven) Fatal(7);
    if (StartupFlags.LocalDetected) return;
    StartupFlags.IrqGiven = true;
    if (StartupFlags.LocalForced) Fatal(16);
    DoorSession.LocalMode = false;
    std::string rest = SwitchValue(arg);
    int irq = rest.empty() ? -1 : HexDigitValue(rest[0]);
    if (irq < 0) Fatal(17);
    DoorSession.PortIrq = static_cast<std::uint8_t>(irq);
    DoorSession.IrqVector = IrqVectorTable[irq];
    DoorSession.PicMask = PicMaskTable[irq];
    rest.erase(0, 1);
    if (rest.empty() || rest[0] != ':') Fatal(17);
    rest.erase(0, 1);
    if (rest.size() != 4) Fatal(17);
    unsigned base = 0;
    for (char c : rest) {
        int d = HexDigitValue(c);
        if (d < 0) Fatal(18, rest);
        base = base * 16 + static_cast<unsigned>(d);
    }
    DoorSession.PortBase = static_cast<std::uint16_t>(base);
}

// /J: the configuration file's name, the argument from its fourth character on. On Linux a
// "/" separates directories, so it belongs to the name like a backslash.
void ConfigSwitch(const std::string& arg) {
    DoorSession.ConfigFileName = arg.size() > 3 ? arg.substr(3, 255) : "";
}

void TimeLeftSwitch(const std::string& arg) {
    if (StartupFlags.TimeLeftGiven) Fatal(7);
    StartupFlags.TimeLeftGiven = true;
    std::string value = SwitchValue(arg);
    if (value.empty()) {
        DoorSession.TimeLeftSetting = 10;
        return;
    }
    std::int64_t n = 0;
    if (!ParseWholeNumber(value, n)) Fatal(19);
    if (n < 5) Fatal(20);
    DoorSession.TimeLeftSetting = static_cast<std::uint16_t>(std::min<std::int64_t>(n, 65535));
}

void HallOfFameLimitSwitch(const std::string& arg) {
    if (DoorSession.HallOfFameLimit != 20) Fatal(7);
    if (arg.size() < 3) Fatal(2);
    std::int64_t n = 0;
    if (!ParseWholeNumber(SwitchValue(arg), n)) Fatal(11);
    if (n < 1 || n > 19) Fatal(12);
    DoorSession.HallOfFameLimit = static_cast<std::uint8_t>(n);
}

void HallOfFameFileSwitch(const std::string& arg) {
    if (StartupFlags.HallOfFamePathGiven) Fatal(7);
    StartupFlags.HallOfFamePathGiven = true;
    if (arg.size() < 3) Fatal(2);
    std::string name = SwitchValue(arg);
    if (name.find('.') == std::string::npos) {
        if (name.empty() || (name.back() != ':' && name.back() != '\\')) name += '\\';
        name += StartupTexts.HallOfFameDefault;
    }
    if (!PathWritable(name)) Fatal(8);
    DoorSession.HallOfFameFile = name.substr(0, 79);
}

// /Z: a cap on the caller's minutes. The value is kept in 8 bits: larger values are held at
// 255, negative ones at 0 (which, like 1, caps nothing).
void TimeCapSwitch(const std::string& arg) {
    if (StartupFlags.TimeCapGiven) Fatal(7);
    StartupFlags.TimeCapGiven = true;
    if (arg.size() < 3) Fatal(2);
    std::int64_t n = 0;
    if (!ParseWholeNumber(SwitchValue(arg), n)) Fatal(FatalTimeCapNumeric);
    DoorSession.TimeCap = static_cast<std::uint8_t>(std::clamp<std::int64_t>(n, 0, 255));
    // Compared unsigned on 16 bits: a cap of 0 or 1 wraps above every grant.
    auto cap = static_cast<std::uint16_t>(DoorSession.TimeCap - 2);
    if (StartupFlags.DropFileGiven) {
        if (static_cast<std::uint16_t>(DoorSession.MinutesGranted) > cap)
            DoorSession.MinutesGranted = static_cast<std::int16_t>(cap);
    } else {
        DoorSession.TimeLimitKnown = true;
        DoorSession.MinutesGranted = static_cast<std::int16_t>(std::min<std::uint16_t>(cap, 50));
        TakeStartTime();
    }
}

void NameSwitch(const std::string& arg) {
    if (StartupFlags.NameGiven) Fatal(7);
    std::string name = CallerText(SwitchValue(arg));
    if (name.empty()) return;
    std::replace(name.begin(), name.end(), '_', ' ');
    DoorSession.CallerName = name.substr(0, 39);
    DoorSession.CallerNameKnown = true;
    StartupFlags.NameGiven = true;
}

// /9: no drop file; the door's own directory becomes the home directory.
void HomeDirSwitch() {
    if (StartupFlags.DropFileGiven) Fatal(7);
    StartupFlags.DropFileGiven = true;
    std::string path = PcProgramPath();
    std::size_t end = path.find_last_of("\\:");
    DoorSession.HomeDir = end == std::string::npos ? "" : path.substr(0, end + 1).substr(0, 79);
}

void DropFileSwitch(const std::string& arg, const DropFileKind& kind) {
    switch (kind.Reader) {
    case DropReader::Line:
        LineDropFile(arg, kind);
        break;
    case DropReader::Record:
        RecordDropFile(arg, kind);
        break;
    case DropReader::LegacyPcb:
        LegacyPcbFile(arg, kind.FileName);
        break;
    }
}

void Switch(const std::string& arg) {
    if (arg.size() < 2 || arg[0] != '/') Fatal(2);
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1])));
    if (const DropFileKind* kind = FindDropFileKind(c)) {
        DropFileSwitch(arg, *kind);
        return;
    }
    switch (c) {
    case '0':
        Fatal(3, "XBBS ");
    case '3':
        Fatal(3, "Opus-CBCS 1.13 ");
    case '8':
        Fatal(3, "Sapphire BBS ");
    case 'G':
        Fatal(3, "Genesis ");
    case 'U':
        Fatal(3, "UBBS ");
    case '9':
        HomeDirSwitch();
        break;
    case 'A':
        TimeLeftSwitch(arg);
        break;
    case 'B':
        if (DoorSession.FlowControl) Fatal(7);
        DoorSession.FlowControl = true;
        break;
    case 'C':
        PortSwitch(arg);
        break;
    case 'I':
        IrqSwitch(arg);
        break;
    case 'J':
        ConfigSwitch(arg);
        break;
    case 'K':
        if (!DoorSession.WatchCarrier) Fatal(7);
        DoorSession.WatchCarrier = false;
        break;
    case 'L':
        if (StartupFlags.LocalForced) Fatal(7);
        StartupFlags.LocalForced = true;
        break;
    case 'N':
        NameSwitch(arg);
        break;
    case 'Q':
        if (DoorSession.QuietLocal) Fatal(7);
        DoorSession.QuietLocal = true;
        break;
    case 'X':
        HallOfFameLimitSwitch(arg);
        break;
    case 'Y':
        HallOfFameFileSwitch(arg);
        break;
    case 'Z':
        TimeCapSwitch(arg);
        break;
    default:
        Fatal(2);
    }
}
} // namespace

std::string CallerText(const std::string& text) {
    std::string kept;
    for (char c : text) {
        auto code = static_cast<unsigned char>(c);
        if (code >= 32 && code != 127) kept += c;
    }
    return kept;
}

bool ParseWholeNumber(const std::string& text, std::int64_t& value) {
    constexpr std::int64_t Bound = 1000000000000000000;
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    std::int64_t n = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        n = n >= Bound / 10 ? Bound : n * 10 + (text[i] - '0');
    }
    value = negative ? -n : n;
    return true;
}

bool IsDecimalNumber(const std::string& text) {
    auto isDigit = [&](std::size_t at) {
        return at < text.size() && text[at] >= '0' && text[at] <= '9';
    };
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    for (; isDigit(i); ++i)
        ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; isDigit(i); ++i)
            ++digits;
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        for (; isDigit(i); ++i)
            ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    return i == text.size();
}

void DoorStartup(const std::string& docFileName, const std::string& hallOfFameDefault,
                 const std::string& errorFileName, const std::string& programName,
                 const std::string& version) {
    StartupTexts.DocFileName = docFileName.substr(0, 79);
    StartupTexts.HallOfFameDefault = hallOfFameDefault.substr(0, 79);
    StartupTexts.ErrorFileName = errorFileName.substr(0, 79);
    StartupTexts.ProgramName = programName.substr(0, 255);
    StartupTexts.Version = version.substr(0, 255);
    DoorSession.ScreenLines = 24;
    DoorSession.CallerNameKnown = false;
    DoorSession.CallerDetailKnown = false;
    DoorSession.TimeLimitKnown = false;

    EnterWorkDirectory();
    if (PcArgCount() > MaxArguments) Fatal(1);
    std::string door32 = PcSetting("VENDRIX_DOOR32");
    if (!door32.empty()) Door32DropFile(door32);
    for (int i = 1; i <= PcArgCount(); ++i)
        Switch(PcArgText(i));

    if (StartupFlags.LocalForced && (StartupFlags.PortGiven || StartupFlags.IrqGiven)) Fatal(16);
    if (StartupFlags.LocalForced || StartupFlags.LocalDetected) DoorSession.LocalMode = true;
    DoorSession.LocalEcho = !DoorSession.LocalMode;
    if (!DoorSession.LocalMode && !StartupFlags.IrqGiven) {
        DoorSession.PortBase = ComBaseAddress[DoorSession.PortIndex & 3];
        DoorSession.IrqVector = IrqVectorTable[DoorSession.PortIrq & 15];
        DoorSession.PicMask = PicMaskTable[DoorSession.PortIrq & 15];
    }
    if (!StartupFlags.HallOfFamePathGiven)
        DoorSession.HallOfFameFile =
            (DoorSession.HomeDir + StartupTexts.HallOfFameDefault).substr(0, 79);
}
