// The fatal error report of the start-up: the console report, the record in the error file,
// and the end of the program.
#include "pc/pc.h"
#include "screen/screen.h"
#include "startup/startup.h"

namespace {
void ConsoleLine(const std::string& text) {
    PcConsoleWrite(text + "\r\n");
}

// Opens the error file for the record: appended to when it is there, created otherwise.
bool OpenErrorFile(const std::string& name, int& handle) {
    handle = -1;
    if (name.empty()) return false;
    int err = FileExists(name) ? PcFileOpen(name, PcReadWrite, handle) : PcFileCreate(name, handle);
    return err == DosOk;
}

std::string RecordStamp() {
    PcDateTime now = StartupClock();
    return "Abnormal termination of program at" + std::to_string(now.Hour) + ":" +
           std::to_string(now.Minute) + ":" + std::to_string(now.Second) + "  " +
           std::to_string(now.Month) + "/" + std::to_string(now.Day) + "/" +
           std::to_string(now.Year) + ".";
}
} // namespace

bool FatalMessage(std::uint8_t code, const std::string& text, std::string& message) {
    std::string t = text.substr(0, 255);
    switch (code) {
    case 1:
        message = "Too many command line arguments.";
        break;
    case 2:
        message = "Unknown or incorrect argument on command line.";
        break;
    case 3:
        message = t + " file format not supported yet.";
        break;
    case 4:
        message = "Unable to find " + t + ".  Check implementation or notify Sysop.";
        break;
    case 5:
        message = "Error in " + t + ".  Check implementation.";
        break;
    case 7:
        message = "Duplicate directives.";
        break;
    case 8:
        message = "Path/Filename for Hall of Fame is not valid.";
        break;
    case 9:
        message = t + " is not a valid path.";
        break;
    case 10:
        message = "Invalid port setting(s) in " + t + ".";
        break;
    case 11:
        message = "Invalid or missing numeric in /X:nn.";
        break;
    case 12:
        message = "Hall of Fame limit out of range, must be in 1-19.";
        break;
    case 13:
        message = "Invalid or missing value in /C:n.  'n' should be 1-4";
        break;
    case 16:
        message = "/L can not be used with either /C or /I";
        break;
    case 17:
        message = "Invalid format in /I:i:nnnn.";
        break;
    case 18:
        message = t + " is not a valid Hexadecimal address in /I statement.";
        break;
    case 19:
        message = "Invalid numeric in /A:x.";
        break;
    case 20:
        message = "/A timeleft should be at least 5.";
        break;
    case 21:
        message = "Error reading data file, check documentation for proper switch.";
        break;
    case FatalTimeCapNumeric:
        message = "Invalid or missing numeric in /Z:nn.";
        break;
    default:
        message.clear();
        return false;
    }
    return true;
}

void DoorFatal(std::uint8_t code, const std::string& text) {
    DoorFatalReason(code, text, "");
}

void DoorFatalReason(std::uint8_t code, const std::string& text, const std::string& reason) {
    PcConsoleWrite("\x1b[2J");
    int handle = -1;
    bool saved = OpenErrorFile(StartupTexts.ErrorFileName, handle);

    ConsoleLine(StartupTexts.ProgramName + " version " + StartupTexts.Version + ".");
    ConsoleLine("An online shopping door for bulletin board systems.");
    ConsoleLine("Written by the VENDRIX developers, 2026.");
    ConsoleLine("For Linux boards, with DOS drop files and dBASE catalogues.");
    ConsoleLine("");
    ConsoleLine("Abnormal termination of program:");
    ConsoleLine("");
    ConsoleLine("ERROR " + std::to_string(code));

    std::string message;
    if (FatalMessage(code, text, message)) {
        // The stamp is read just before the record is written; the record goes out in one
        // locked append so that two nodes failing at once never mix their lines.
        std::string record = RecordStamp() + "\r\nERROR " + std::to_string(code) + "\r\n";
        ConsoleLine(message);
        if (!reason.empty()) ConsoleLine(reason);
        record += message + "\r\n\r\n";
        if (saved && PcFileAppendLocked(handle, record.data(), record.size()) != DosOk)
            saved = false;
    } else if (!reason.empty()) {
        ConsoleLine(reason);
    }

    ConsoleLine("");
    ConsoleLine("Check " + StartupTexts.DocFileName + " for proper installation of this program.");
    ConsoleLine("Report error message to SysOp.");
    ConsoleLine("");
    if (handle >= 0 && PcFileClose(handle) != DosOk) saved = false;
    if (saved)
        ConsoleLine("Error saved in " + StartupTexts.ErrorFileName + ".");
    else
        ConsoleLine("Error could not be saved in " + StartupTexts.ErrorFileName + ".");
    ConsoleLine("Now returning to BBS.");
    PcExit(0);
}
