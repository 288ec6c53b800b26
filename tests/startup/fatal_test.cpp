// The fatal error report in-process: the message table, and the codes that no command line
// raises (those without a message, the port code with its reason).
#include "door_harness.h"
#include "startup_fixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>

TEST(FatalMessages, ExactTextsAndGaps) {
    struct Case {
        int Code;
        const char* Text;
        const char* Message;
    };
    const Case cases[] = {
        {1, "ignored", "Too many command line arguments."},
        {2, "ignored", "Unknown or incorrect argument on command line."},
        {3, "Sapphire BBS ", "Sapphire BBS  file format not supported yet."},
        {3, "", " file format not supported yet."},
        {4, "C:\\BBS\\SFDoors.Dat",
         "Unable to find C:\\BBS\\SFDoors.Dat.  Check implementation or notify Sysop."},
        {5, "DOOR.SYS", "Error in DOOR.SYS.  Check implementation."},
        {7, "ignored", "Duplicate directives."},
        {8, "ignored", "Path/Filename for Hall of Fame is not valid."},
        {9, "C:\\NOWHERE\\", "C:\\NOWHERE\\ is not a valid path."},
        {10, "VENDRIX_COM2", "Invalid port setting(s) in VENDRIX_COM2."},
        {11, "ignored", "Invalid or missing numeric in /X:nn."},
        {12, "ignored", "Hall of Fame limit out of range, must be in 1-19."},
        {13, "ignored", "Invalid or missing value in /C:n.  'n' should be 1-4"},
        {16, "ignored", "/L can not be used with either /C or /I"},
        {17, "ignored", "Invalid format in /I:i:nnnn."},
        {18, "02G8", "02G8 is not a valid Hexadecimal address in /I statement."},
        {19, "ignored", "Invalid numeric in /A:x."},
        {20, "ignored", "/A timeleft should be at least 5."},
        {21, "ignored", "Error reading data file, check documentation for proper switch."},
        {22, "ignored", "Invalid or missing numeric in /Z:nn."},
    };
    std::set<int> withMessage;
    for (const Case& c : cases) {
        std::string message;
        EXPECT_TRUE(FatalMessage(static_cast<std::uint8_t>(c.Code), c.Text, message)) << c.Code;
        EXPECT_EQ(message, c.Message) << c.Code;
        withMessage.insert(c.Code);
    }
    for (int code = 0; code < 256; ++code) {
        if (withMessage.count(code)) continue;
        std::string message = "untouched";
        EXPECT_FALSE(FatalMessage(static_cast<std::uint8_t>(code), "text", message)) << code;
        EXPECT_EQ(message, "") << code;
    }
    // The text is at most 255 characters.
    std::string message;
    FatalMessage(9, std::string(300, 'p'), message);
    EXPECT_EQ(message, std::string(255, 'p') + " is not a valid path.");
}

namespace {
std::string CapturedConsole;
std::string ConsoleDumpName;

// The exit hook of the child: what the report wrote on the console goes to a file.
void DumpConsole() {
    std::ofstream(ConsoleDumpName, std::ios::binary) << CapturedConsole;
}

[[noreturn]] void RunReport(const ScratchDir& dir, std::uint8_t code, const std::string& text,
                            const std::string& reason) {
    SessionInit();
    StartupTexts.DocFileName = "VENDRIX.DOC";
    StartupTexts.ErrorFileName = dir.File("VENDRIX.ERR");
    StartupTexts.ProgramName = "VENDRIX";
    StartupTexts.Version = "1.12b";
    StartupClock = [] { return PcDateTime{1993, 4, 7, 3, 9, 5, 3, 0}; };
    PcConsoleCapture(&CapturedConsole);
    PcSetExitHook(DumpConsole);
    DoorFatalReason(code, text, reason);
}

// Runs the report in a child process; returns its console output.
std::string ExpectCleanReport(const ScratchDir& dir, std::uint8_t code, const std::string& text,
                              const std::string& reason) {
    ConsoleDumpName = dir.File("console.out");
    EXPECT_EXIT(RunReport(dir, code, text, reason), testing::ExitedWithCode(0), "");
    return dir.Read("console.out");
}

std::string Report(const ScratchDir& dir, const std::string& middle) {
    return "\x1b[2J" + FatalReportHead + middle + FatalReportAdvice + "Error saved in " +
           dir.File("VENDRIX.ERR") +
           ".\r\n"
           "Now returning to BBS.\r\n";
}
} // namespace

TEST(FatalReport, CodesWithoutAMessageAddNothingToTheErrorFile) {
    for (int code : {0, 6, 14, 15, 23, 255}) {
        ScratchDir dir;
        std::string console =
            ExpectCleanReport(dir, static_cast<std::uint8_t>(code), "some text", "");
        EXPECT_EQ(console, Report(dir, "ERROR " + std::to_string(code) + "\r\n"))
            << Escaped(console);
        EXPECT_TRUE(dir.Exists("VENDRIX.ERR")) << code;
        EXPECT_EQ(dir.Read("VENDRIX.ERR"), "") << code;
    }
    ScratchDir dir;
    dir.Write("VENDRIX.ERR", "earlier\r\n");
    ExpectCleanReport(dir, 14, "", "");
    EXPECT_EQ(dir.Read("VENDRIX.ERR"), "earlier\r\n");
}

TEST(FatalReport, PortCodeWithItsReasonOnTheConsoleOnly) {
    ScratchDir dir;
    std::string console = ExpectCleanReport(dir, 10, "VENDRIX_COM2", "VENDRIX_COM2 is not set");
    EXPECT_EQ(console, Report(dir, "ERROR 10\r\n"
                                   "Invalid port setting(s) in VENDRIX_COM2.\r\n"
                                   "VENDRIX_COM2 is not set\r\n"))
        << Escaped(console);
    EXPECT_EQ(dir.Read("VENDRIX.ERR"), "Abnormal termination of program at9:5:3  4/7/1993.\r\n"
                                       "ERROR 10\r\n"
                                       "Invalid port setting(s) in VENDRIX_COM2.\r\n"
                                       "\r\n");
    // Code 21 has a message although nothing raises it.
    ScratchDir other;
    ExpectCleanReport(other, 21, "", "");
    EXPECT_EQ(other.Read("VENDRIX.ERR"),
              "Abnormal termination of program at9:5:3  4/7/1993.\r\n"
              "ERROR 21\r\n"
              "Error reading data file, check documentation for proper switch.\r\n"
              "\r\n");
}
