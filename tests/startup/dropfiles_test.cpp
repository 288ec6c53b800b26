// Drop files of every supported kind, read in-process: CR LF and LF-only line ends, the
// names as DOS boards write them and in lower case as Linux boards do.
#include "door_harness.h"
#include "startup_fixture.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The session a drop file leaves, as the start-up completes it; what a row does not give
// keeps the record's first value.
struct ComLine {
    int PortIndex; // 0: COM1
    int Irq;
};
struct ExpectedSession {
    std::string Name = {};                         // the caller's name, known
    std::string Detail = {};                       // shown beside it, known, when not empty
    std::optional<std::string> UnshownDetail = {}; // a detail held but not shown
    std::optional<int> Minutes = {};               // granted at the fixed clock's time
    std::optional<int> ScreenLines = {};
    std::optional<int> TimeCap = {};
    std::optional<ComLine> Remote = {};          // a remote call on this line
    std::optional<ComLine> PortOfLocalCall = {}; // the line a local call's file named, kept
    std::string Config = {};
};

DoorSessionRecord SessionOf(const ExpectedSession& e) {
    DoorSessionRecord s;
    s.CallerName = e.Name;
    s.CallerNameKnown = true;
    if (!e.Detail.empty()) {
        s.CallerDetail = e.Detail;
        s.CallerDetailKnown = true;
    }
    if (e.UnshownDetail) s.CallerDetail = *e.UnshownDetail;
    if (e.Minutes) Granted(s, *e.Minutes);
    if (e.ScreenLines) s.ScreenLines = static_cast<std::uint8_t>(*e.ScreenLines);
    if (e.TimeCap) s.TimeCap = static_cast<std::uint8_t>(*e.TimeCap);
    if (e.Remote) RemoteOn(s, e.Remote->PortIndex, e.Remote->Irq);
    if (e.PortOfLocalCall) {
        s.PortIndex = static_cast<std::uint16_t>(e.PortOfLocalCall->PortIndex);
        s.PortIrq = static_cast<std::uint8_t>(e.PortOfLocalCall->Irq);
    }
    if (!e.Config.empty()) s.ConfigFileName = e.Config;
    return s;
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Lines(const std::vector<std::string>& lines, const std::string& eol) {
    std::string text;
    for (const std::string& l : lines)
        text += l + eol;
    return text;
}

// A line file with its lines numbered from 1; lines not given are empty.
std::vector<std::string> Numbered(std::initializer_list<std::pair<int, std::string>> given) {
    std::vector<std::string> lines;
    for (auto& [n, text] : given) {
        if (lines.size() < static_cast<std::size_t>(n)) lines.resize(static_cast<std::size_t>(n));
        lines[static_cast<std::size_t>(n - 1)] = text;
    }
    return lines;
}

std::vector<std::string> SfDoors(const std::string& baud, const std::string& port,
                                 const std::string& minutes) {
    return {"42", "PAT DOE", "SECRET", "PAT", baud, port, minutes, "1", "100", "N"};
}

std::vector<std::string> Chain(const std::string& remote, const std::string& seconds,
                               const std::string& lines, const std::string& port) {
    return {"17",
            "PDOE",
            "Pat Doe",
            "",
            "32",
            "M",
            "1234.00",
            "03/09/93",
            "80",
            lines,
            "100",
            "0",
            "0",
            "1",
            remote,
            seconds,
            "C:\\WWIV\\GFILES\\",
            "C:\\WWIV\\DATA\\",
            "050693.LOG",
            "2400",
            port,
            "My BBS",
            "Sysop",
            "0"};
}

std::vector<std::string> FullDoorSys(const std::string& com, const std::string& minutes,
                                     const std::string& pageLength) {
    return {com,
            "2400",
            "8",
            "1",
            "19200",
            "Y",
            "Y",
            "Y",
            "Y",
            "PAT DOE",
            "SPRINGFIELD, IL",
            "217 555-1212",
            "217 555-1213",
            "SECRET",
            "100",
            "42",
            "03/09/93",
            "2700",
            minutes,
            "GR",
            pageLength,
            "N",
            "1,2,3",
            "7",
            "12/31/99",
            "1",
            "Y",
            "0",
            "0",
            "0",
            "9999"};
}

std::vector<std::string> DorInfo(const std::string& com) {
    return {"MY BBS",      "SYS", "OP",  com, "2400 BAUD,N,8,1", "0", "PAT", "DOE",
            "SPRINGFIELD", "1",   "100", "45"};
}

std::vector<std::string> CallInfo(const std::string& local, const std::string& com) {
    return Numbered({{1, "PAT DOE"},
                     {2, "3"},
                     {3, "SPRINGFIELD, IL"},
                     {4, "100"},
                     {5, "45"},
                     {6, "COLOR"},
                     {7, "SECRET"},
                     {23, "24"},
                     {28, local},
                     {29, com},
                     {30, "0"}});
}

struct LineCase {
    std::string File; // as a DOS board names it
    std::vector<std::string> Lines;
    std::vector<std::string> Args; // "$D": the directory holding the file
    ExpectedSession Expect;
    std::string Console = "";
};

void ExpectLineCases(const std::vector<LineCase>& cases) {
    for (const LineCase& c : cases)
        for (const char* eol : {"\r\n", "\n"})
            for (bool lower : {false, true}) {
                ScratchDir dir;
                dir.Write(lower ? Lower(c.File) : c.File, Lines(c.Lines, eol));
                std::vector<std::string> args = WithDir(c.Args, dir.Path());
                std::string console = RunStartup(args);
                DoorSessionRecord expected = SessionOf(c.Expect);
                std::string what = Joined(args) + (lower ? "lower-case " : "") + c.File +
                                   (eol[0] == '\n' ? " with LF" : " with CR LF");
                EXPECT_EQ(SessionText(DoorSession), SessionText(expected)) << what;
                EXPECT_EQ(console, c.Console) << what;
            }
}
} // namespace

TEST(DropFiles, SfDoorsDat) {
    ExpectLineCases({
        {"SFDoors.Dat",
         SfDoors("2400", "1", "60"),
         {"/6:$D", "/J:x.cfg"},
         {.Name = "PAT DOE",
          .Detail = "#42",
          .Minutes = 50,
          .Remote = {{0, 4}},
          .Config = "x.cfg"}},
        {"SFDoors.Dat",
         SfDoors("0", "0", "60"),
         {"/6:$D", "/J:x.cfg"},
         {.Name = "PAT DOE", .Detail = "#42", .Minutes = 50, .Config = "x.cfg"},
         "Local Mode Recognized!\r\n"},
        // Port "0" marks the call local, and a later /C is skipped.
        {"SFDoors.Dat",
         SfDoors("2400", "0", "11"),
         {"/6:$D", "/C:2"},
         {.Name = "PAT DOE", .Detail = "#42", .Minutes = 9}},
        {"SFDoors.Dat",
         SfDoors("2400", "0", "10"),
         {"/6:$D", "/I:3:02F8"},
         {.Name = "PAT DOE", .Detail = "#42", .Minutes = 8}},
        // /C before the drop file wins over its port.
        {"SFDoors.Dat",
         SfDoors("2400", "1", "9"),
         {"/C:2", "/6:$D"},
         {.Name = "PAT DOE", .Detail = "#42", .Minutes = 8, .Remote = {{1, 4}}}},
        {"SFDoors.Dat",
         SfDoors("2400", "4", "0"),
         {"/L", "/6:$D"},
         {.Name = "PAT DOE", .Detail = "#42", .Minutes = 8}},
        // The cap applies whichever comes first.
        {"SFDoors.Dat",
         SfDoors("2400", "1", "60"),
         {"/Z:30", "/6:$D"},
         {.Name = "PAT DOE", .Detail = "#42", .Minutes = 28, .TimeCap = 30, .Remote = {{0, 4}}}},
        {"SFDoors.Dat",
         SfDoors("2400", "1", "60"),
         {"/6:$D", "/Z:30"},
         {.Name = "PAT DOE", .Detail = "#42", .Minutes = 28, .TimeCap = 30, .Remote = {{0, 4}}}},
        {"SFDoors.Dat",
         SfDoors("2400", "1", "40"),
         {"/Z:2", "/6:$D"},
         {.Name = "PAT DOE", .Detail = "#42", .Minutes = 0, .TimeCap = 2, .Remote = {{0, 4}}}},
        // The drop file's name overwrites /N.
        {"SFDoors.Dat",
         SfDoors("2400", "2", "60"),
         {"/N:Pat", "/6:$D"},
         {.Name = "PAT DOE", .Detail = "#42", .Minutes = 50, .Remote = {{1, 3}}}},
        // /6 with a colon-less directory and a directory that ends in a backslash.
        {"SFDoors.Dat",
         SfDoors("2400", "3", "60"),
         {"/6$D/"},
         {.Name = "PAT DOE", .Detail = "#42", .Minutes = 50, .Remote = {{2, 4}}}},
    });
}

TEST(DropFiles, ChainTxt) {
    ExpectLineCases({
        {"Chain.Txt",
         Chain("1", "3600.0", "25", "2"),
         {"/4:$D"},
         {.Name = "PDOE", .Detail = "#17 Pat Doe", .Minutes = 50, .Remote = {{1, 3}}}},
        // A local flag after two blanks: the port was read, but the call is local.
        {"Chain.Txt",
         Chain("  0", "599", "23", "2"),
         {"/4:$D"},
         {.Name = "PDOE",
          .Detail = "#17 Pat Doe",
          .Minutes = 8,
          .ScreenLines = 23,
          .PortOfLocalCall = {{1, 3}}}},
        {"Chain.Txt",
         Chain("1", "660", "43", "1"),
         {"/4:$D"},
         {.Name = "PDOE",
          .Detail = "#17 Pat Doe",
          .Minutes = 9,
          .ScreenLines = 42,
          .Remote = {{0, 4}}}},
    });
}

TEST(DropFiles, DoorSysBothLayouts) {
    ExpectLineCases({
        {"Door.Sys",
         FullDoorSys("COM2:", " 45 ", "25"),
         {"/S:$D"},
         {.Name = "PAT DOE", .Minutes = 43, .Remote = {{1, 3}}}},
        {"Door.Sys",
         FullDoorSys("COM0:", "45", "23"),
         {"/S:$D"},
         {.Name = "PAT DOE", .Minutes = 43, .ScreenLines = 23}},
        {"Door.Sys",
         FullDoorSys("COM3:", "120", "24"),
         {"/s:$D"},
         {.Name = "PAT DOE", .Minutes = 50, .Remote = {{2, 4}}}},
        // A port field that names no COM port changes nothing.
        {"Door.Sys",
         FullDoorSys("COM9:", "45", "24"),
         {"/S:$D"},
         {.Name = "PAT DOE", .Minutes = 43}},
        {"Door.Sys", FullDoorSys("COM", "45", "24"), {"/S:$D"}, {.Name = "PAT DOE", .Minutes = 43}},
        {"Door.Sys",
         {"PAT DOE", "4", "2400", "45.9"},
         {"/D:$D"},
         {.Name = "PAT DOE", .Minutes = 43, .Remote = {{3, 3}}}},
    });
}

TEST(DropFiles, OtherLineFiles) {
    ExpectLineCases({
        {"CurrUser.BBS",
         Numbered({{1, "Pat Doe"}, {6, "3"}, {13, "45"}}),
         {"/5:$D"},
         {.Name = "Pat Doe", .Minutes = 43, .Remote = {{2, 4}}}},
        {"UserInfo.Txt",
         {"Pat Doe", "x", "x", "1800", "1"},
         {"/F:$D"},
         {.Name = "Pat Doe", .Minutes = 28, .Remote = {{0, 4}}}},
        {"Info.Txt",
         Numbered({{1, "Pat Doe"}, {2, "CALL IS LOCAL"}, {3, "2"}, {7, "45"}}),
         {"/H:$D"},
         {.Name = "Pat Doe", .Minutes = 43, .PortOfLocalCall = {{1, 3}}}},
        {"Info.Txt",
         Numbered({{1, "Pat Doe"}, {2, "Local"}, {3, "2"}, {7, "45"}}),
         {"/H:$D"},
         {.Name = "Pat Doe", .Minutes = 43, .Remote = {{1, 3}}}},
        {"Number.Txt",
         {"Pat Doe", "x", "x", "2700", "4"},
         {"/M:$D"},
         {.Name = "Pat Doe", .Minutes = 43, .Remote = {{3, 3}}}},
        {"DorInfo2.Def",
         DorInfo("COM2"),
         {"/R2:$D"},
         {.Name = "PAT DOE", .Minutes = 43, .Remote = {{1, 3}}}},
        {"DoorInfo.Def", DorInfo("COM0"), {"/R:$D"}, {.Name = "PAT DOE", .Minutes = 43}},
        {"CallInfo.BBS",
         CallInfo("LOCAL", "COM2"),
         {"/W:$D"},
         {.Name = "PAT DOE", .Minutes = 43, .PortOfLocalCall = {{1, 3}}}},
        // Only the upper-case word counts.
        {"CallInfo.BBS",
         CallInfo("Local", "COM2"),
         {"/W:$D"},
         {.Name = "PAT DOE", .Minutes = 43, .Remote = {{1, 3}}}},
        {"Jumper.Dat",
         Numbered({{3, "Pat Doe"}, {5, "PAT"}, {6, "DOE"}, {8, "45"}, {9, "COM2"}}),
         {"/2:$D"},
         {.Name = "PAT DOE", .Detail = "Pat Doe", .Minutes = 43, .Remote = {{1, 3}}}},
        // /N before the drop file loses; after it, wins.
        {"Jumper.Dat",
         Numbered({{3, "Pat Doe"}, {5, "PAT"}, {6, "DOE"}, {8, "45"}, {9, "COM1"}}),
         {"/N:Pat_Doe", "/2:$D"},
         {.Name = "PAT DOE", .Detail = "Pat Doe", .Minutes = 43, .Remote = {{0, 4}}}},
        {"Jumper.Dat",
         Numbered({{3, "Pat Doe"}, {5, "PAT"}, {6, "DOE"}, {8, "45"}, {9, "COM1"}}),
         {"/2:$D", "/N:Pat_Doe"},
         {.Name = "Pat Doe", .Detail = "Pat Doe", .Minutes = 43, .Remote = {{0, 4}}}},
    });
}

TEST(DropFiles, NamesAndDetailsAreCutTo39) {
    std::string first(30, 'F'), last(30, 'L');
    ExpectLineCases({
        {"Jumper.Dat",
         Numbered({{3, std::string(50, 'R')}, {5, first}, {6, last}, {8, "45"}}),
         {"/2:$D"},
         {.Name = (first + " " + last).substr(0, 39),
          .Detail = std::string(39, 'R'),
          .Minutes = 43}},
        {"SFDoors.Dat",
         {std::string(60, '9'), "  " + std::string(60, 'N'), "", "", "1", "1", "60"},
         {"/6:$D"},
         {.Name = "  " + std::string(37, 'N'),
          .Detail = "#" + std::string(38, '9'),
          .Minutes = 50,
          .Remote = {{0, 4}}}},
    });
}

TEST(DropFiles, TimeLines) {
    struct Case {
        std::string Text;
        int Minutes; // -1: code 5 (tested through the binary)
    };
    // Door.Sys short layout (minutes) and UserInfo.Txt (seconds).
    const Case minutes[] = {{"45", 43},
                            {"  45  ", 43},
                            {"45.99", 43},
                            {"+45", 43},
                            {"-3", 8},
                            {"9.9", 8},
                            {"10", 8},
                            {"11", 9},
                            {"1e9", 50},
                            {"32768", 50},
                            {"65536", 50},
                            {"1e400", 50},
                            {"99999999999999999999", 50},
                            {"-1e400", 8},
                            {".5", 8}};
    for (const Case& c : minutes) {
        ScratchDir dir;
        dir.Write("DOOR.SYS", Lines({"PAT DOE", "0", "2400", c.Text}, "\r\n"));
        RunStartup({"/D:" + dir.Path()});
        EXPECT_EQ(DoorSession.MinutesGranted, c.Minutes) << "[" << c.Text << "]";
        EXPECT_TRUE(DoorSession.TimeLimitKnown);
    }
    const Case seconds[] = {{"599", 8},     {"659.9", 8}, {"660", 9}, {"3600", 50},
                            {"3600.0", 50}, {"4e12", 50}, {"0", 8}};
    for (const Case& c : seconds) {
        ScratchDir dir;
        dir.Write("USERINFO.TXT", Lines({"PAT DOE", "", "", c.Text, "0"}, "\n"));
        RunStartup({"/F:" + dir.Path()});
        EXPECT_EQ(DoorSession.MinutesGranted, c.Minutes) << "[" << c.Text << "]";
    }
}

// ---------------------------------------------------------------------------------------------
// Record files

namespace {
struct Record {
    std::string Bytes;
    explicit Record(std::size_t size, char fill = '\0') : Bytes(size, fill) {}
    Record& Put(std::size_t offset, const std::string& text) {
        Bytes.replace(offset, text.size(), text);
        return *this;
    }
    Record& Byte(std::size_t offset, unsigned value) {
        Bytes[offset] = static_cast<char>(value);
        return *this;
    }
    Record& Word(std::size_t offset, unsigned value) {
        return Byte(offset, value & 0xFF).Byte(offset + 1, value >> 8);
    }
};

std::string Padded(const std::string& text, std::size_t width, char pad = ' ') {
    return text + std::string(width - text.size(), pad);
}

// LastUser.Dat: full name at 0, alias at 104, screen lines less two at 173, local flag at 1024,
// port from 0 at 1026, minutes at 1030.
Record LastUser(unsigned lines173, unsigned remote, unsigned port, unsigned minutes) {
    Record r(1100, '\x55');
    r.Put(0, Padded("Pat Doe", 36)).Put(104, Padded("PDOE", 32, '\0'));
    r.Byte(173, lines173).Byte(1024, remote).Byte(1026, port).Word(1030, minutes);
    return r;
}

// PCBoard.Sys, current layout: minutes at 61, name at 84, port at 125.
Record PcBoard(unsigned port, unsigned minutes) {
    Record r(128, ' ');
    r.Word(61, minutes).Put(84, Padded("PAT DOE", 25)).Byte(125, port);
    return r;
}

// The older layout: "L" at 10 for local, name at 14, seconds as an MBF single at 76..79.
Record LegacyPcb(char local, const std::string& name, const std::string& mbf) {
    Record r(128, ' ');
    r.Byte(10, static_cast<unsigned char>(local)).Put(14, name).Put(76, mbf);
    return r;
}

struct RecordCase {
    std::string File;
    std::string Bytes;
    std::vector<std::string> Args;
    ExpectedSession Expect;
};

void ExpectRecordCases(const std::vector<RecordCase>& cases) {
    for (const RecordCase& c : cases)
        for (bool lower : {false, true}) {
            ScratchDir dir;
            dir.Write(lower ? Lower(c.File) : c.File, c.Bytes);
            std::vector<std::string> args = WithDir(c.Args, dir.Path());
            RunStartup(args);
            DoorSessionRecord expected = SessionOf(c.Expect);
            EXPECT_EQ(SessionText(DoorSession), SessionText(expected))
                << Joined(args) << (lower ? "lower-case " : "") << c.File << ", " << c.Bytes.size()
                << " bytes";
        }
}
} // namespace

TEST(DropFiles, LastUserDat) {
    // As large as a drop file may be: only its record is read.
    std::string big = LastUser(23, 1, 1, 45).Bytes;
    big += std::string(static_cast<std::size_t>(MaxDropFileSize) - big.size(), '\xEE');
    ExpectRecordCases({
        {"LastUser.Dat",
         LastUser(23, 1, 1, 45).Bytes,
         {"/O:$D"},
         {.Name = "PDOE", .Detail = "Pat Doe", .Minutes = 43, .Remote = {{1, 3}}}},
        {"LastUser.Dat",
         big,
         {"/O:$D"},
         {.Name = "PDOE", .Detail = "Pat Doe", .Minutes = 43, .Remote = {{1, 3}}}},
        {"LastUser.Dat",
         LastUser(22, 1, 2, 60).Bytes,
         {"/O:$D"},
         {.Name = "PDOE", .Detail = "Pat Doe", .Minutes = 50, .Remote = {{2, 4}}}},
        {"LastUser.Dat",
         LastUser(48, 1, 3, 40000).Bytes,
         {"/O:$D"},
         {.Name = "PDOE",
          .Detail = "Pat Doe",
          .Minutes = 50,
          .ScreenLines = 49,
          .Remote = {{3, 3}}}},
        {"LastUser.Dat",
         LastUser(22, 0, 1, 9).Bytes,
         {"/O:$D"},
         {.Name = "PDOE", .Detail = "Pat Doe", .Minutes = 8}},
        // A port beyond COM4 leaves the line alone; /C can still choose one.
        {"LastUser.Dat",
         LastUser(22, 1, 7, 45).Bytes,
         {"/O:$D"},
         {.Name = "PDOE", .Detail = "Pat Doe", .Minutes = 43}},
        {"LastUser.Dat",
         LastUser(22, 1, 255, 45).Bytes,
         {"/O:$D", "/C:3"},
         {.Name = "PDOE", .Detail = "Pat Doe", .Minutes = 43, .Remote = {{2, 4}}}},
        {"LastUS1F.Dat",
         LastUser(22, 1, 0, 45).Bytes,
         {"/O1F:$D"},
         {.Name = "PDOE", .Detail = "Pat Doe", .Minutes = 43, .Remote = {{0, 4}}}},
        // No alias: the full name becomes the name, and is not shown a second time.
        {"LastUser.Dat",
         LastUser(22, 1, 0, 45).Put(0, Padded("PAT DOE", 36)).Put(104, std::string(32, '\0')).Bytes,
         {"/O:$D"},
         {.Name = "PAT DOE", .UnshownDetail = "PAT DOE", .Minutes = 43, .Remote = {{0, 4}}}},
        // /N keeps its name; the full name is then the detail.
        {"LastUser.Dat",
         LastUser(22, 1, 0, 45).Bytes,
         {"/N:Pat", "/O:$D"},
         {.Name = "Pat", .Detail = "Pat Doe", .Minutes = 43, .Remote = {{0, 4}}}},
        // Fields beyond the end of a short file read as zeros.
        {"LastUser.Dat",
         "",
         {"/O:$D"},
         {.Name = "", .UnshownDetail = "", .Minutes = 8, .ScreenLines = 2}},
        {"LastUser.Dat",
         Padded("Pat Doe", 100),
         {"/O:$D"},
         {.Name = "Pat Doe", .UnshownDetail = "Pat Doe", .Minutes = 8, .ScreenLines = 2}},
        // Every byte 0xFF: a 32-byte name without end, the largest grant, port 255 ignored.
        {"LastUser.Dat",
         std::string(4096, '\xFF'),
         {"/O:$D"},
         {.Name = std::string(32, '\xFF'),
          .Detail = std::string(36, '\xFF'),
          .Minutes = 50,
          .ScreenLines = 0}},
    });
}

TEST(DropFiles, PcBoardSysCurrentLayout) {
    ExpectRecordCases({
        {"PCBoard.Sys", PcBoard('L', 60).Bytes, {"/P:$D"}, {.Name = "PAT DOE", .Minutes = 50}},
        {"PCBoard.Sys",
         PcBoard(2, 45).Bytes,
         {"/P:$D"},
         {.Name = "PAT DOE", .Minutes = 43, .Remote = {{1, 3}}}},
        {"PCBoard.Sys",
         PcBoard('3', 45).Bytes,
         {"/P:$D"},
         {.Name = "PAT DOE", .Minutes = 43, .Remote = {{2, 4}}}},
        {"PCBoard.Sys",
         PcBoard('4', 45).Bytes,
         {"/P:$D"},
         {.Name = "PAT DOE", .Minutes = 43, .Remote = {{3, 3}}}},
        {"PCBoard.Sys",
         PcBoard('0', 45).Bytes,
         {"/P:$D", "/C:2"},
         {.Name = "PAT DOE", .Minutes = 43}},
        {"PCBoard.Sys",
         PcBoard(0, 45).Bytes,
         {"/P:$D", "/I:3:02F8"},
         {.Name = "PAT DOE", .Minutes = 43}},
        {"PCBoard.Sys", PcBoard('X', 45).Bytes, {"/P:$D"}, {.Name = "PAT DOE", .Minutes = 43}},
        {"PCBoard.Sys",
         PcBoard(1, 45).Bytes,
         {"/N:Pat", "/P:$D"},
         {.Name = "Pat", .Minutes = 43, .Remote = {{0, 4}}}},
        {"PCBoard.Sys", "", {"/P:$D"}, {.Name = "", .Minutes = 8}},
        {"PCBoard.Sys",
         std::string(static_cast<std::size_t>(MaxDropFileSize), 'Z'),
         {"/P:$D"},
         {.Name = std::string(25, 'Z'), .Minutes = 50}},
    });
}

TEST(DropFiles, PcBoardSysOlderLayoutAndAuntieSys) {
    const std::string hour("\x00\x00\x61\x8C", 4); // 3600.0
    ExpectRecordCases({
        {"PCBoard.Sys",
         LegacyPcb('L', Padded("PAT DOE", 25), hour).Bytes,
         {"/1:$D"},
         {.Name = "PAT DOE", .Minutes = 50}},
        // No COM port in these files: remote only with /C.
        {"PCBoard.Sys",
         LegacyPcb(' ', Padded("PAT DOE", 25), hour).Bytes,
         {"/1:$D", "/C:2"},
         {.Name = "PAT DOE", .Minutes = 50, .Remote = {{1, 4}}}},
        {"PCBoard.Sys",
         LegacyPcb('L', Padded("PAT DOE", 25), hour).Bytes,
         {"/1:$D", "/C:2"},
         {.Name = "PAT DOE", .Minutes = 50}},
        {"Auntie.Sys",
         LegacyPcb(' ', Padded("PAT", 25, '\0'), std::string("\x00\x00\x20\x8A", 4)).Bytes,
         {"/7:$D"},
         {.Name = "PAT", // 640 seconds
          .Minutes = 8}},
        // /N is overwritten by these files.
        {"Auntie.Sys",
         LegacyPcb(' ', Padded("PAT DOE", 25), std::string("\x00\x00\x00\x00", 4)).Bytes,
         {"/N:Pat", "/7:$D"},
         {.Name = "PAT DOE", .Minutes = 8}},
        // A name that starts with NUL is no name. A negative time grants the least.
        {"PCBoard.Sys",
         LegacyPcb('L', std::string("\0PAT DOE", 8), std::string("\x00\x00\xE1\x8C", 4)).Bytes,
         {"/1:$D"},
         {.Name = "", .Minutes = 8}},
        {"PCBoard.Sys", "", {"/1:$D"}, {.Name = "", .Minutes = 8}},
        {"PCBoard.Sys",
         std::string(80, '\xFF') +
             std::string(static_cast<std::size_t>(MaxDropFileSize) - 80, '\0'),
         {"/1:$D"},
         {
             .Name = std::string(25, '\xFF'), .Minutes = 8 // -1.7e38 seconds
         }},
    });
}

// ---------------------------------------------------------------------------------------------
// DOOR32.SYS, named by VENDRIX_DOOR32

namespace {
std::vector<std::string> Door32(const std::string& commType, const std::string& handle,
                                const std::string& minutes) {
    return {commType, handle, "38400", "Mystic 1.12 A48", "17", "Pat Doe", "PDOE", "100",
            minutes,  "1",    "3"};
}

struct Door32Case {
    std::vector<std::string> Lines; // "$H": an open socket's descriptor number
    std::vector<std::string> Args;
    ExpectedSession Expect;
    std::string Wiring; // what COM1 is wired to; "$H" as above
    std::string Com1Setting = "";
};

class SettingForTest {
  public:
    SettingForTest(const char* name, const std::string& value) : name_(name) {
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    }
    ~SettingForTest() { unsetenv(name_); }

  private:
    const char* name_;
};
} // namespace

TEST(DropFiles, Door32Sys) {
    int line[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
    const std::string handle = std::to_string(line[1]);
    // Standard input is a board's caller in one case: a socket here, whatever the tests were
    // started with (read-only /dev/null under ctest would end the run with error 10).
    int savedInput = dup(0);
    ASSERT_GE(savedInput, 0);
    ASSERT_EQ(dup2(line[0], 0), 0);
    auto withHandle = [&](std::string text) {
        for (std::size_t at; (at = text.find("$H")) != std::string::npos;)
            text.replace(at, 2, handle);
        return text;
    };
    const Door32Case cases[] = {
        // 0: a local call; a /C after it is skipped, as after any drop file's local port.
        {Door32("0", "0", "45"), {"/C:2"}, {.Name = "Pat Doe", .Minutes = 43}, ""},
        // 1: COM1 is the descriptor handed over, a serial line.
        {Door32("1", "$H", "60"),
         {"/J:x.cfg"},
         {.Name = "Pat Doe", .Minutes = 50, .Remote = {{0, 4}}, .Config = "x.cfg"},
         "fd:$H"},
        // 2: the same as a telnet line, asking the caller's terminal; the profile of VENDRIX_COM1,
        // if any, goes with it instead.
        {Door32("2", " $H ", "11"),
         {},
         {.Name = "Pat Doe", .Minutes = 9, .Remote = {{0, 4}}},
         "fd:$H,telnet,auto"},
        {Door32("2", "$H", "45"),
         {},
         {.Name = "Pat Doe", .Minutes = 43, .Remote = {{0, 4}}},
         "fd:$H,telnet,utf8",
         "stdio,telnet,utf8"},
        // A caller on standard input is a stdio line: the console leaves it to the caller.
        {Door32("2", "0", "45"),
         {},
         {.Name = "Pat Doe", .Minutes = 43, .Remote = {{0, 4}}},
         "stdio,telnet,auto"},
        // The switches come after it: /N and /Z have the last word.
        {Door32("2", "$H", "45"),
         {"/N:Lee_Roe", "/Z:30"},
         {.Name = "Lee Roe", .Minutes = 28, .TimeCap = 30, .Remote = {{0, 4}}},
         "fd:$H,telnet,auto"},
    };
    for (const Door32Case& c : cases)
        for (const char* eol : {"\r\n", "\n"})
            for (bool lower : {false, true}) {
                ScratchDir dir;
                std::vector<std::string> lines;
                for (const std::string& l : c.Lines)
                    lines.push_back(withHandle(l));
                dir.Write(lower ? "door32.sys" : "DOOR32.SYS", Lines(lines, eol));
                SettingForTest door32("VENDRIX_DOOR32", dir.File("DOOR32.SYS"));
                SettingForTest com1("VENDRIX_COM1", c.Com1Setting);
                std::string console = RunStartup(c.Args);
                DoorSessionRecord expected = SessionOf(c.Expect);
                std::string what = Joined(c.Args) + "comm type " + c.Lines[0] +
                                   (lower ? " lower-case" : "") +
                                   (eol[0] == '\n' ? " with LF" : " with CR LF");
                EXPECT_EQ(SessionText(DoorSession), SessionText(expected)) << what;
                EXPECT_EQ(DoorSession.Com1Wiring, withHandle(c.Wiring)) << what;
                EXPECT_EQ(console, "") << what;
            }
    dup2(savedInput, 0);
    close(savedInput);
    close(line[0]);
    close(line[1]);
}
