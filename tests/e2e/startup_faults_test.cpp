// Start-up faults run as a sysop meets them: every malformed or conflicting command line and
// every missing or broken drop file ends with its coded report on the console, one record
// in VENDRIX.ERR, and exit code 0.
#include "../startup/startup_fixture.h"
#include "door_harness.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace {
const std::string Stamp = "Abnormal termination of program at14:7:30  3/9/1993.";

DoorRunOptions StartupRun(const std::vector<std::string>& args) {
    DoorRunOptions options;
    options.Args = args;
    // A known moment that hardly moves while the door runs.
    options.Env = {{"VENDRIX_CLOCK_START", "1993-03-09 14:07:30"},
                   {"VENDRIX_CLOCK_RATE", "0.0001"}};
    return options;
}

std::string ConsoleReport(int code, const std::string& message, const std::string& saved,
                          const std::string& reason = "") {
    return "\x1b[2J\x1b[H" + FatalReportHead + "ERROR " + std::to_string(code) + "\r\n" + message +
           "\r\n" + (reason.empty() ? "" : reason + "\r\n") + FatalReportAdvice + saved +
           "\r\n"
           "Now returning to BBS.\r\n";
}

std::string ErrorRecord(int code, const std::string& message) {
    return Stamp + "\r\nERROR " + std::to_string(code) + "\r\n" + message + "\r\n\r\n";
}

struct FaultCase {
    std::vector<std::string> Args; // "$D": the scratch directory
    int Code;
    std::string Message;
    std::function<void(const ScratchDir&)> Setup = nullptr;
    std::string Before = "";                     // console output before the report
    std::map<std::string, std::string> Env = {}; // "$D" as in Args
    std::string Reason = "";                     // the console's line under the message
};

void Lines(const ScratchDir& dir, const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    dir.Write(name, text);
}

void RemoteSfDoors(const ScratchDir& dir) {
    Lines(dir, "SFDoors.Dat", {"42", "PAT DOE", "SECRET", "PAT", "2400", "1", "60"});
}

void LocalSfDoors(const ScratchDir& dir) {
    Lines(dir, "SFDoors.Dat", {"42", "PAT DOE", "SECRET", "PAT", "0", "0", "60"});
}

void ExpectFaults(const std::vector<FaultCase>& cases) {
    for (const FaultCase& c : cases) {
        ScratchDir dir;
        if (c.Setup) c.Setup(dir);
        std::vector<std::string> args;
        std::string shown;
        for (const std::string& a : c.Args) {
            args.push_back(WithDir(a, dir.Path()));
            shown += args.back() + " ";
        }
        std::string message = WithDir(c.Message, dir.Path());
        DoorRunOptions run = StartupRun(args);
        for (const auto& [name, value] : c.Env)
            run.Env[name] = WithDir(value, dir.Path());
        DoorProcess door(dir, run);
        EXPECT_EQ(door.WaitExit(), 0) << shown << door.Describe();
        EXPECT_EQ(door.LocalOutput(),
                  c.Before + ConsoleReport(c.Code, message, "Error saved in VENDRIX.ERR.",
                                           WithDir(c.Reason, dir.Path())))
            << shown << door.Describe();
        EXPECT_EQ(dir.Read("VENDRIX.ERR"), ErrorRecord(c.Code, message)) << shown;
    }
}

const std::string Unknown = "Unknown or incorrect argument on command line.";
const std::string Duplicate = "Duplicate directives.";
const std::string Conflict = "/L can not be used with either /C or /I";
} // namespace

TEST(StartupFaults, ArgumentsAndUnknownSwitches) {
    ExpectFaults({
        {{"/B", "/K", "/Q", "/L", "/A", "/X:5", "/J:x.cfg", "/N:Pat"},
         1,
         "Too many command line arguments."},
        {{"/E", "/F", "/G", "/H", "/I", "/J", "/K", "/L", "/M"},
         1,
         "Too many command line arguments."},
        {{"-L"}, 2, Unknown},
        {{"/"}, 2, Unknown},
        {{"L"}, 2, Unknown},
        {{"/E"}, 2, Unknown},
        {{"/t"}, 2, Unknown},
        {{"/V"}, 2, Unknown},
        {{"/?"}, 2, Unknown},
        {{"//"}, 2, Unknown},
        {{"/X"}, 2, Unknown},
        {{"/Y"}, 2, Unknown},
        {{"/Z"}, 2, Unknown},
        // The first fault ends the walk: later arguments are never looked at.
        {{"/L", "/E", "/C:5"}, 2, Unknown},
        {{"/0"}, 3, "XBBS  file format not supported yet."},
        {{"/3"}, 3, "Opus-CBCS 1.13  file format not supported yet."},
        {{"/8"}, 3, "Sapphire BBS  file format not supported yet."},
        {{"/g"}, 3, "Genesis  file format not supported yet."},
        {{"/U"}, 3, "UBBS  file format not supported yet."},
    });
}

TEST(StartupFaults, DuplicatesAndConflicts) {
    ExpectFaults({
        {{"/L", "/L"}, 7, Duplicate},
        {{"/K", "/k"}, 7, Duplicate},
        {{"/B", "/B"}, 7, Duplicate},
        {{"/Q", "/Q"}, 7, Duplicate},
        {{"/A", "/A:30"}, 7, Duplicate},
        {{"/X:5", "/X:6"}, 7, Duplicate},
        {{"/Y:$D/hof.dat", "/Y:$D/hof.dat"}, 7, Duplicate},
        {{"/Z:30", "/Z"}, 7, Duplicate},
        {{"/N:Pat", "/N:"}, 7, Duplicate},
        {{"/C:1", "/C:1"}, 7, Duplicate},
        {{"/C:2", "/I:3:02F8"}, 7, Duplicate},
        {{"/I:3:02F8", "/C:2"}, 7, Duplicate},
        {{"/I:3:02F8", "/I:4:03F8"}, 7, Duplicate},
        {{"/9", "/9"}, 7, Duplicate},
        {{"/9", "/6:$D"}, 7, Duplicate, RemoteSfDoors},
        {{"/6:$D", "/9"}, 7, Duplicate, RemoteSfDoors},
        {{"/6:$D", "/S:$D"}, 7, Duplicate, RemoteSfDoors},
        // The second drop-file switch fails before its directory is looked at.
        {{"/6:$D", "/2:$D/nowhere"}, 7, Duplicate, RemoteSfDoors},
        {{"/6:$D", "/L"}, 7, Duplicate, LocalSfDoors, "Local Mode Recognized!\r\n"},
        {{"/L", "/C:2"}, 16, Conflict},
        {{"/C:2", "/L"}, 16, Conflict},
        {{"/L", "/I:3:02F8"}, 16, Conflict},
        {{"/I:3:02F8", "/L"}, 16, Conflict},
        {{"/C:1", "/6:$D"}, 16, Conflict, LocalSfDoors, "Local Mode Recognized!\r\n"},
        // Its own local flag with a port: /C after it meets the forced local call at once.
        {{"/6:$D", "/C:1", "/J:x.cfg"},
         16,
         Conflict,
         [](const ScratchDir& d) {
             Lines(d, "SFDoors.Dat", {"42", "PAT DOE", "SECRET", "PAT", "0", "1", "60"});
         },
         "Local Mode Recognized!\r\n"},
        // A local port field makes a later /C a no-op instead.
        {{"/6:$D", "/C:1", "/L"}, 7, Duplicate, LocalSfDoors, "Local Mode Recognized!\r\n"},
    });
}

TEST(StartupFaults, BadValues) {
    ExpectFaults({
        {{"/C:5"}, 13, "Invalid or missing value in /C:n.  'n' should be 1-4"},
        {{"/C"}, 13, "Invalid or missing value in /C:n.  'n' should be 1-4"},
        {{"/C:0"}, 13, "Invalid or missing value in /C:n.  'n' should be 1-4"},
        {{"/C:2x"}, 13, "Invalid or missing value in /C:n.  'n' should be 1-4"},
        {{"/I:3:2F8"}, 17, "Invalid format in /I:i:nnnn."},
        {{"/I"}, 17, "Invalid format in /I:i:nnnn."},
        {{"/I:"}, 17, "Invalid format in /I:i:nnnn."},
        {{"/I:G:02F8"}, 17, "Invalid format in /I:i:nnnn."},
        {{"/I:3-02F8"}, 17, "Invalid format in /I:i:nnnn."},
        {{"/I:3"}, 17, "Invalid format in /I:i:nnnn."},
        {{"/I:3:02F80"}, 17, "Invalid format in /I:i:nnnn."},
        {{"/I:3:02G8"}, 18, "02G8 is not a valid Hexadecimal address in /I statement."},
        {{"/I:3: 2F8"}, 18, " 2F8 is not a valid Hexadecimal address in /I statement."},
        {{"/A:x"}, 19, "Invalid numeric in /A:x."},
        {{"/A:5.5"}, 19, "Invalid numeric in /A:x."},
        {{"/A:4"}, 20, "/A timeleft should be at least 5."},
        {{"/A:-3"}, 20, "/A timeleft should be at least 5."},
        {{"/X:"}, 11, "Invalid or missing numeric in /X:nn."},
        {{"/X:ten"}, 11, "Invalid or missing numeric in /X:nn."},
        {{"/X:0"}, 12, "Hall of Fame limit out of range, must be in 1-19."},
        {{"/X:20"}, 12, "Hall of Fame limit out of range, must be in 1-19."},
        {{"/X:257"}, 12, "Hall of Fame limit out of range, must be in 1-19."},
        {{"/X:99999999999999999999999"}, 12, "Hall of Fame limit out of range, must be in 1-19."},
        // Without a "." the value is a directory, and this door has no default file name.
        {{"/Y:$D"}, 8, "Path/Filename for Hall of Fame is not valid."},
        {{"/Y:nodot"}, 8, "Path/Filename for Hall of Fame is not valid."},
        {{"/Y:$D/nodot"}, 8, "Path/Filename for Hall of Fame is not valid."},
        {{"/Y:$D/hof.dat/"}, 8, "Path/Filename for Hall of Fame is not valid."},
        {{"/Y:"}, 8, "Path/Filename for Hall of Fame is not valid."},
        {{"/Y:$D/nodir/hof.dat"}, 8, "Path/Filename for Hall of Fame is not valid."},
        {{"/Z:abc"}, 22, "Invalid or missing numeric in /Z:nn."},
        {{"/Z:"}, 22, "Invalid or missing numeric in /Z:nn."},
        {{"/Z:30m"}, 22, "Invalid or missing numeric in /Z:nn."},
    });
}

TEST(StartupFaults, MissingAndBrokenDropFiles) {
    ExpectFaults({
        {{"/6:$D/nowhere"}, 9, "$D/nowhere\\ is not a valid path."},
        {{"/S:$D/a/b/c\\"}, 9, "$D/a/b/c\\ is not a valid path."},
        {{"/6:$D"}, 4, "Unable to find $D\\SFDoors.Dat.  Check implementation or notify Sysop."},
        {{"/6"}, 4, "Unable to find SFDoors.Dat.  Check implementation or notify Sysop."},
        {{"/R2:$D"}, 4, "Unable to find $D\\DorInfo2.Def.  Check implementation or notify Sysop."},
        {{"/R:$D"}, 4, "Unable to find $D\\DoorInfo.Def.  Check implementation or notify Sysop."},
        {{"/O1F:$D"}, 4, "Unable to find $D\\LastUS1F.Dat.  Check implementation or notify Sysop."},
        {{"/O"}, 4, "Unable to find LastUser.Dat.  Check implementation or notify Sysop."},
        {{"/1:$D"}, 4, "Unable to find $D\\PCBoard.Sys.  Check implementation or notify Sysop."},
        {{"/7:$D"}, 4, "Unable to find $D\\Auntie.Sys.  Check implementation or notify Sysop."},
        // A drop file that cannot be opened for writing counts as missing; in a named
        // directory it fails the writability test first.
        {{"/D:$D"},
         9,
         "$D\\ is not a valid path.",
         [](const ScratchDir& d) { d.Write("DOOR.SYS", "PAT DOE\r\n0\r\n\r\n45\r\n", 0444); }},
        {{"/D"},
         4,
         "Unable to find Door.Sys.  Check implementation or notify Sysop.",
         [](const ScratchDir& d) { d.Write("DOOR.SYS", "PAT DOE\r\n0\r\n\r\n45\r\n", 0444); }},
        // A missing time line reads as empty, which is not a number.
        {{"/6:$D"},
         5,
         "Error in $D\\SFDoors.Dat.  Check implementation.",
         [](const ScratchDir& d) {
             Lines(d, "SFDoors.Dat", {"42", "PAT DOE", "SECRET"});
         }},
        {{"/6:$D"},
         5,
         "Error in $D\\SFDoors.Dat.  Check implementation.",
         [](const ScratchDir& d) { d.Write("sfdoors.dat", ""); }},
        {{"/D:$D"},
         5,
         "Error in $D\\Door.Sys.  Check implementation.",
         [](const ScratchDir& d) {
             Lines(d, "door.sys", {"PAT DOE", "0", "2400", "45 min"});
         }},
        {{"/S:$D"},
         5,
         "Error in $D\\Door.Sys.  Check implementation.",
         [](const ScratchDir& d) {
             std::vector<std::string> lines(30, "1");
             lines[18] = "45";
             lines[20] = "25 lines";
             Lines(d, "DOOR.SYS", lines);
         }},
        {{"/4:$D"},
         5,
         "Error in $D\\Chain.Txt.  Check implementation.",
         [](const ScratchDir& d) {
             std::vector<std::string> lines(24, "1");
             lines[9] = "2.5";
             lines[15] = "3600";
             Lines(d, "CHAIN.TXT", lines);
         }},
        // 1 MiB, the most a drop file may hold, without a line end: the name is cut, the time
        // line is missing.
        {{"/6:$D"},
         5,
         "Error in $D\\SFDoors.Dat.  Check implementation.",
         [](const ScratchDir& d) { d.Write("SFDOORS.DAT", std::string(1 << 20, '\x01')); }},
    });
}

namespace {
const std::string HallOfFame = "Hall of Fame limit out of range, must be in 1-19.";

// A drop file that reads well, made size bytes long: the bytes after its content are zeros
// (a hole where the file system keeps one) or, when written out, 'x'.
std::function<void(const ScratchDir&)> DropFileOfSize(const std::string& name,
                                                      const std::string& content, off_t size,
                                                      bool written = false) {
    return [=](const ScratchDir& d) {
        d.Write(name, written ? content + std::string(
                                              static_cast<std::size_t>(size) - content.size(), 'x')
                              : content);
        if (!written) {
            ASSERT_EQ(truncate(d.File(name).c_str(), size), 0) << strerror(errno);
        }
    };
}

const std::string DoorSysLines = "PAT DOE\r\n0\r\n\r\n45\r\n";
std::string PcBoardRecord() {
    std::string record(128, ' ');
    record.replace(84, 7, "PAT DOE");
    record[61] = 45;
    record[62] = 0;
    return record;
}
const std::string Door32Lines = "0\r\n0\r\n38400\r\nSynchronet 3.20\r\n1\r\nPat Doe\r\nPDOE\r\n"
                                "100\r\n45\r\n1\r\n1\r\n";
} // namespace

// A drop file larger than 1 MiB is damaged, whatever it holds: refused with the bad drop file's
// report, however well its first lines read. One of exactly 1 MiB is read as usual (the
// Hall of Fame switch after it is the first fault then). Line and record files alike, and
// DOOR32.SYS.
TEST(StartupFaults, ADropFileLargerThanOneMebibyteIsRefused) {
    constexpr off_t MiB = 1 << 20;
    const std::map<std::string, std::string> door32 = {{"VENDRIX_DOOR32", "$D/door32.sys"}};
    ExpectFaults({
        {{"/D:$D", "/X:0"}, 12, HallOfFame, DropFileOfSize("door.sys", DoorSysLines, MiB)},
        {{"/D:$D", "/X:0"},
         5,
         "Error in $D\\Door.Sys.  Check implementation.",
         DropFileOfSize("door.sys", DoorSysLines, MiB + 1)},
        {{"/D:$D", "/X:0"},
         5,
         "Error in $D\\Door.Sys.  Check implementation.",
         DropFileOfSize("DOOR.SYS", DoorSysLines, 2 * MiB, true)},
        {{"/P:$D", "/X:0"}, 12, HallOfFame, DropFileOfSize("pcboard.sys", PcBoardRecord(), MiB)},
        {{"/P:$D", "/X:0"},
         5,
         "Error in $D\\PCBoard.Sys.  Check implementation.",
         DropFileOfSize("PCBOARD.SYS", PcBoardRecord(), 2 * MiB, true)},
        {{"/X:0"}, 12, HallOfFame, DropFileOfSize("door32.sys", Door32Lines, MiB), "", door32},
        {{"/X:0"},
         5,
         "Error in $D/door32.sys.  Check implementation.",
         DropFileOfSize("door32.sys", Door32Lines, 2 * MiB, true),
         "",
         door32},
    });
}

// A sparse door.sys of 1 TiB, all zeros or with good lines first: refused at once, where
// reading it through would take minutes.
TEST(StartupFaults, ASparseTebibyteDropFileIsRefusedAtOnce) {
    constexpr off_t TiB = off_t{1} << 40;
    {
        ScratchDir probe;
        probe.Write("probe", "");
        if (truncate(probe.File("probe").c_str(), TiB) != 0)
            GTEST_SKIP() << "the scratch file system holds no 1 TiB sparse file: "
                         << strerror(errno);
    }
    const std::string refused = "Error in $D\\Door.Sys.  Check implementation.";
    auto started = std::chrono::steady_clock::now();
    ExpectFaults({
        {{"/D:$D", "/X:0"}, 5, refused, DropFileOfSize("door.sys", "", TiB)},
        {{"/S:$D", "/X:0"}, 5, refused, DropFileOfSize("DOOR.SYS", DoorSysLines, TiB)},
        {{"/P:$D", "/X:0"},
         5,
         "Error in $D\\PCBoard.Sys.  Check implementation.",
         DropFileOfSize("pcboard.sys", PcBoardRecord(), TiB)},
    });
    // Generous: each run takes well under a second; reading 1 TiB, minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST(StartupFaults, SecondReportAppendsASecondRecord) {
    ScratchDir dir;
    for (const char* arg : {"/C:5", "/E"}) {
        DoorProcess door(dir, StartupRun({arg}));
        ASSERT_EQ(door.WaitExit(), 0) << door.Describe();
    }
    EXPECT_EQ(dir.Read("VENDRIX.ERR"),
              ErrorRecord(13, "Invalid or missing value in /C:n.  'n' should be 1-4") +
                  ErrorRecord(2, Unknown));
}

TEST(StartupFaults, TimeStampHasNoLeadingZeros) {
    ScratchDir dir;
    DoorRunOptions options = StartupRun({"/L", "/L"});
    options.Env["VENDRIX_CLOCK_START"] = "1993-04-07 09:05:03";
    DoorProcess door(dir, options);
    ASSERT_EQ(door.WaitExit(), 0) << door.Describe();
    EXPECT_EQ(dir.Read("VENDRIX.ERR"), "Abnormal termination of program at9:5:3  4/7/1993.\r\n"
                                       "ERROR 7\r\n"
                                       "Duplicate directives.\r\n"
                                       "\r\n");
}

TEST(StartupFaults, ReportAsTheSysopSeesIt) {
    ScratchDir dir;
    dir.Write("VENDRIX.ERR", std::string(20, '#'));
    DoorProcess door(dir, StartupRun({"/L", "/L"}));
    ASSERT_EQ(door.WaitExit(), 0) << door.Describe();
    VtScreen screen;
    screen.Feed(door.LocalOutput());
    const char* rows[] = {"VENDRIX version 1.12b.",
                          "An online shopping door for bulletin board systems.",
                          "Written by the VENDRIX developers, 2026.",
                          "For Linux boards, with DOS drop files and dBASE catalogues.",
                          "",
                          "Abnormal termination of program:",
                          "",
                          "ERROR 7",
                          "Duplicate directives.",
                          "",
                          "Check VENDRIX.DOC for proper installation of this program.",
                          "Report error message to SysOp.",
                          "",
                          "Error saved in VENDRIX.ERR.",
                          "Now returning to BBS."};
    for (int r = 0; r < 15; ++r)
        EXPECT_EQ(screen.Row(r), rows[r]) << door.Describe();
    EXPECT_EQ(dir.Read("VENDRIX.ERR"), std::string(20, '#') + ErrorRecord(7, Duplicate));
}

TEST(StartupFaults, ErrorFileThatCannotBeWritten) {
    struct Case {
        const char* What;
        std::function<void(const ScratchDir&)> Setup;
        std::map<std::string, std::string> Env;
        std::string Left; // VENDRIX.ERR afterwards
    };
    const Case cases[] = {
        {"read-only",
         [](const ScratchDir& d) { d.Write("vendrix.err", "old\r\n", 0444); },
         {},
         "old\r\n"},
        {"a directory", [](const ScratchDir& d) { d.MakeDir("VENDRIX.ERR"); }, {}, ""},
        {"disk full", nullptr, {{"VENDRIX_FAULT_WRITE", "VENDRIX.ERR:ENOSPC"}}, ""},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        if (c.Setup) c.Setup(dir);
        DoorRunOptions options = StartupRun({"/C:5"});
        for (auto& [k, v] : c.Env)
            options.Env[k] = v;
        DoorProcess door(dir, options);
        EXPECT_EQ(door.WaitExit(), 0) << c.What << door.Describe();
        EXPECT_EQ(door.LocalOutput(),
                  ConsoleReport(13, "Invalid or missing value in /C:n.  'n' should be 1-4",
                                "Error could not be saved in VENDRIX.ERR."))
            << c.What << door.Describe();
        EXPECT_EQ(dir.Read("vendrix.err"), c.Left) << c.What;
    }
}

// DOOR32.SYS (VENDRIX_DOOR32) counts as the drop-file switch and fails as the line files do;
// a handle that is no open descriptor is a port fault, with its reason.
TEST(StartupFaults, Door32Sys) {
    auto door32 = [](const std::string& commType, const std::string& handle, int lines) {
        return [=](const ScratchDir& d) {
            std::vector<std::string> all = {commType, handle,    "38400", "Synchronet 3.20",
                                            "1",      "Pat Doe", "PDOE",  "100",
                                            "45",     "1",       "1"};
            all.resize(static_cast<std::size_t>(lines));
            Lines(d, "door32.sys", all);
        };
    };
    const std::map<std::string, std::string> named = {{"VENDRIX_DOOR32", "$D/DOOR32.SYS"}};
    ExpectFaults({
        {{"/S:$D"}, 7, Duplicate, door32("0", "0", 11), "", named},
        {{"/9"}, 7, Duplicate, door32("0", "0", 11), "", named},
        {{},
         4,
         "Unable to find $D/DOOR32.SYS.  Check implementation or notify Sysop.",
         nullptr,
         "",
         named},
        {{},
         9,
         "$D/none/ is not a valid path.",
         nullptr,
         "",
         {{"VENDRIX_DOOR32", "$D/none/DOOR32.SYS"}}},
        // Eight lines: the minutes line is missing.
        {{}, 5, "Error in $D/DOOR32.SYS.  Check implementation.", door32("2", "5", 8), "", named},
        {{}, 5, "Error in $D/DOOR32.SYS.  Check implementation.", door32("3", "5", 11), "", named},
        {{}, 5, "Error in $D/DOOR32.SYS.  Check implementation.", door32("", "5", 11), "", named},
        {{},
         10,
         "Invalid port setting(s) in $D/DOOR32.SYS.",
         door32("2", "77", 11),
         "",
         named,
         "descriptor 77 is not open"},
        {{},
         10,
         "Invalid port setting(s) in $D/DOOR32.SYS.",
         door32("1", "COM1", 11),
         "",
         named,
         "\"COM1\" on line 2 is not a descriptor number"},
    });
}
