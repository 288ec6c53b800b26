// The command line walked in-process: each accepted command line against every field of the
// session record it leaves.
#include "door_harness.h"
#include "startup_fixture.h"

#include <functional>
#include <gtest/gtest.h>

namespace {
struct SwitchCase {
    std::vector<std::string> Args; // "$D" stands for a scratch directory
    std::function<void(DoorSessionRecord&)> Expect;
};

void Nothing(DoorSessionRecord&) {}
} // namespace

TEST(Switches, EachAcceptedCommandLineSetsExactlyItsFields) {
    const std::string long40 = "Abcdefghij_Abcdefghij_Abcdefghij_Abcdefghij";
    const std::string long300(300, 'c');
    const std::vector<SwitchCase> cases = {
        {{}, Nothing},
        {{"/L"}, Nothing},
        {{"/l"}, Nothing},
        {{"/L:anything"}, Nothing},
        {{"/B", "/K", "/Q", "/L", "/A:30", "/X:19", "/J:C:\\DOOR\\VENDRIX.CFG"},
         [](DoorSessionRecord& s) {
             s.FlowControl = true;
             s.WatchCarrier = false;
             s.QuietLocal = true;
             s.TimeLeftSetting = 30;
             s.HallOfFameLimit = 19;
             s.ConfigFileName = "C:\\DOOR\\VENDRIX.CFG";
         }},
        {{"/b:x", "/k:x", "/q:x"},
         [](DoorSessionRecord& s) {
             s.FlowControl = true;
             s.WatchCarrier = false;
             s.QuietLocal = true;
         }},
        // /C: only the last character counts, and the IRQ stays 4.
        {{"/C:1"}, [](DoorSessionRecord& s) { RemoteOn(s, 0, 4); }},
        {{"/C:2"}, [](DoorSessionRecord& s) { RemoteOn(s, 1, 4); }},
        {{"/C:12"}, [](DoorSessionRecord& s) { RemoteOn(s, 1, 4); }},
        {{"/c3"}, [](DoorSessionRecord& s) { RemoteOn(s, 2, 4); }},
        {{"/C4"}, [](DoorSessionRecord& s) { RemoteOn(s, 3, 4); }},
        // /I gives the line directly; the tables do not override it.
        {{"/I:A:03E8"},
         [](DoorSessionRecord& s) {
             s.LocalMode = false;
             s.LocalEcho = true;
             s.PortIrq = 10;
             s.IrqVector = 0x72;
             s.PicMask = 0xFB;
             s.PortBase = 0x3E8;
         }},
        {{"/I3:02f8"},
         [](DoorSessionRecord& s) {
             s.LocalMode = false;
             s.LocalEcho = true;
             s.PortIrq = 3;
             s.IrqVector = 0x0B;
             s.PicMask = 0xF7;
             s.PortBase = 0x2F8;
         }},
        {{"/i:f:FFFF"},
         [](DoorSessionRecord& s) {
             s.LocalMode = false;
             s.LocalEcho = true;
             s.PortIrq = 15;
             s.IrqVector = 0x77;
             s.PicMask = 0xFB;
             s.PortBase = 0xFFFF;
         }},
        {{"/A"}, Nothing},
        {{"/A:"}, Nothing},
        {{"/A:5"}, [](DoorSessionRecord& s) { s.TimeLeftSetting = 5; }},
        {{"/A120"}, [](DoorSessionRecord& s) { s.TimeLeftSetting = 120; }},
        {{"/A:99999999"}, [](DoorSessionRecord& s) { s.TimeLeftSetting = 65535; }},
        {{"/X:1"}, [](DoorSessionRecord& s) { s.HallOfFameLimit = 1; }},
        {{"/X7"}, [](DoorSessionRecord& s) { s.HallOfFameLimit = 7; }},
        {{"/N:Pat_Q_Doe"},
         [](DoorSessionRecord& s) {
             s.CallerName = "Pat Q Doe";
             s.CallerNameKnown = true;
         }},
        {{"/NPat_Doe"},
         [](DoorSessionRecord& s) {
             s.CallerName = "Pat Doe";
             s.CallerNameKnown = true;
         }},
        {{"/N:"}, Nothing},
        {{"/N", "/N:", "/N:Pat"},
         [](DoorSessionRecord& s) {
             s.CallerName = "Pat";
             s.CallerNameKnown = true;
         }},
        {{"/N:" + long40},
         [](DoorSessionRecord& s) {
             s.CallerName = "Abcdefghij Abcdefghij Abcdefghij Abcdef";
             s.CallerNameKnown = true;
         }},
        // /J: from the fourth character to the end, "/" and "\\" alike, at most 255.
        {{"/J:C:\\DOOR\\VENDRIX.CFG"},
         [](DoorSessionRecord& s) { s.ConfigFileName = "C:\\DOOR\\VENDRIX.CFG"; }},
        {{"/J"}, Nothing},
        {{"/J:"}, Nothing},
        {{"/Jxshop.cfg"}, [](DoorSessionRecord& s) { s.ConfigFileName = "shop.cfg"; }},
        {{"/J:cfg/shop.cfg"}, [](DoorSessionRecord& s) { s.ConfigFileName = "cfg/shop.cfg"; }},
        {{"/J:/srv/shop/VENDRIX.CFG"},
         [](DoorSessionRecord& s) { s.ConfigFileName = "/srv/shop/VENDRIX.CFG"; }},
        {{"/j:/"}, [](DoorSessionRecord& s) { s.ConfigFileName = "/"; }},
        {{"/J:D:/SF/DOOR\\VENDRIX.CFG"},
         [](DoorSessionRecord& s) { s.ConfigFileName = "D:/SF/DOOR\\VENDRIX.CFG"; }},
        {{"/J:../shop/x.cfg", "/L"},
         [](DoorSessionRecord& s) { s.ConfigFileName = "../shop/x.cfg"; }},
        {{"/J:a.cfg", "/J:b.cfg"}, [](DoorSessionRecord& s) { s.ConfigFileName = "b.cfg"; }},
        {{"/J:a.cfg", "/J"}, Nothing},
        {{"/J:" + long300},
         [&](DoorSessionRecord& s) { s.ConfigFileName = long300.substr(0, 255); }},
        // /Z without a drop file: a grant of its own, from now.
        {{"/Z:30"},
         [](DoorSessionRecord& s) {
             s.TimeCap = 30;
             Granted(s, 28);
         }},
        {{"/Z52"},
         [](DoorSessionRecord& s) {
             s.TimeCap = 52;
             Granted(s, 50);
         }},
        {{"/Z:2"},
         [](DoorSessionRecord& s) {
             s.TimeCap = 2;
             Granted(s, 0);
         }},
        {{"/Z:1"},
         [](DoorSessionRecord& s) {
             s.TimeCap = 1;
             Granted(s, 50);
         }},
        {{"/Z:0"}, [](DoorSessionRecord& s) { Granted(s, 50); }},
        {{"/Z:-5"}, [](DoorSessionRecord& s) { Granted(s, 50); }},
        {{"/Z:300"},
         [](DoorSessionRecord& s) {
             s.TimeCap = 255;
             Granted(s, 50);
         }},
        {{"/Z:99999999999999999999999"},
         [](DoorSessionRecord& s) {
             s.TimeCap = 255;
             Granted(s, 50);
         }},
        // /9 counts as the drop file: a later /Z only caps the (absent) grant.
        {{"/9", "/Z:30"},
         [](DoorSessionRecord& s) {
             s.TimeCap = 30;
             s.HomeDir = "\\opt\\bbs\\doors\\";
             s.HallOfFameFile = "\\opt\\bbs\\doors\\";
         }},
        {{"/Z:30", "/9"},
         [](DoorSessionRecord& s) {
             s.TimeCap = 30;
             Granted(s, 28);
             s.HomeDir = "\\opt\\bbs\\doors\\";
             s.HallOfFameFile = "\\opt\\bbs\\doors\\";
         }},
        // A Hall of Fame file that can be created is taken as given.
        {{"/Y:$D/hof.dat"}, [](DoorSessionRecord&) {}},
        // /C and /I are skipped after a drop file declared a local call; see the drop-file
        // tests. /L with nothing else stays local.
        {{"/L", "/N:Sysop", "/J:x.cfg"},
         [](DoorSessionRecord& s) {
             s.CallerName = "Sysop";
             s.CallerNameKnown = true;
             s.ConfigFileName = "x.cfg";
         }},
    };
    for (const SwitchCase& c : cases) {
        ScratchDir dir;
        std::vector<std::string> args = WithDir(c.Args, dir.Path());
        RunStartup(args, "/opt/bbs/doors/vendrix");
        DoorSessionRecord expected;
        c.Expect(expected);
        if (!args.empty() && args[0].rfind("/Y:", 0) == 0) {
            expected.HallOfFameFile = args[0].substr(3);
            EXPECT_FALSE(dir.Exists("hof.dat")) << "the writability test leaves nothing";
        }
        EXPECT_EQ(SessionText(DoorSession), SessionText(expected)) << Joined(args);
        EXPECT_NE(DoorSession.LocalEcho, DoorSession.LocalMode) << Joined(args);
    }
}

TEST(Switches, FiveTextsAreStoredCut) {
    SessionInit();
    PcSetArguments({});
    std::string long300(300, 'v');
    DoorStartup(std::string(90, 'd'), std::string(90, 'h'), std::string(90, 'e'), long300, long300);
    EXPECT_EQ(StartupTexts.DocFileName, std::string(79, 'd'));
    EXPECT_EQ(StartupTexts.HallOfFameDefault, std::string(79, 'h'));
    EXPECT_EQ(StartupTexts.ErrorFileName, std::string(79, 'e'));
    EXPECT_EQ(StartupTexts.ProgramName, std::string(255, 'v'));
    EXPECT_EQ(StartupTexts.Version, std::string(255, 'v'));
    // The default Hall of Fame name follows the home directory.
    EXPECT_EQ(DoorSession.HallOfFameFile, std::string(79, 'h'));
}

TEST(Switches, StartResetsTheKnownFlagsAndScreenLength) {
    SessionInit();
    DoorSession.CallerNameKnown = DoorSession.CallerDetailKnown = true;
    DoorSession.TimeLimitKnown = true;
    DoorSession.ScreenLines = 50;
    PcSetArguments({});
    DoorStartup("VENDRIX.DOC", "", "VENDRIX.ERR", "VENDRIX", "1.12b");
    EXPECT_FALSE(DoorSession.CallerNameKnown);
    EXPECT_FALSE(DoorSession.CallerDetailKnown);
    EXPECT_FALSE(DoorSession.TimeLimitKnown);
    EXPECT_EQ(DoorSession.ScreenLines, 24);
}

TEST(Switches, HomeDirIsTheProgramsDirectoryWithItsBackslash) {
    RunStartup({"/9"}, "/usr/local/bin/vendrix");
    EXPECT_EQ(DoorSession.HomeDir, "\\usr\\local\\bin\\");
    EXPECT_EQ(DoorSession.HallOfFameFile, "\\usr\\local\\bin\\");
    std::string deep = "/" + std::string(100, 'd') + "/vendrix";
    RunStartup({"/9"}, deep);
    EXPECT_EQ(DoorSession.HomeDir, ("\\" + std::string(100, 'd') + "\\").substr(0, 79));
}

TEST(Switches, WholeNumbers) {
    struct Case {
        const char* Text;
        bool Valid;
        std::int64_t Value;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"19", true, 19},
        {"-3", true, -3},
        {"+7", true, 7},
        {"007", true, 7},
        {"", false, 0},
        {"-", false, 0},
        {"+", false, 0},
        {"1.5", false, 0},
        {"12a", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"x", false, 0},
        {"--5", false, 0},
        {"0x1F", false, 0},
        {"99999999999999999999999", true, 1000000000000000000},
        {"-99999999999999999999999", true, -1000000000000000000},
    };
    for (const Case& c : cases) {
        std::int64_t value = -42;
        EXPECT_EQ(ParseWholeNumber(c.Text, value), c.Valid) << c.Text;
        if (c.Valid) {
            EXPECT_EQ(value, c.Value) << c.Text;
        }
    }
}
