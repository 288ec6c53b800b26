// What the board and the sysop's files hand the door, taken as text: a caller's name with
// control codes from a drop file or /N, code page 437 letters typed into the form, a Ctrl-Z
// inside an order file, two spellings of one DOS name, read-only catalogue files, and a device
// in place of a file.
#include "reliability_session.h"

#include <unistd.h>

using namespace reliability;

namespace {

std::string DoorSysWithName(const std::string& name) {
    // The 21 lines that /S reads: COM1 on line 1, the name on line 10, 30 minutes on line 19
    // and the screen length on line 21.
    return Lines({"COM1:", "19200", "8",        "1",       "19200",    "Y",        "Y",
                  "Y",     "Y",     name,       "ERIE PA", "555-1234", "555-1234", "X",
                  "1",     "1",     "03/05/24", "1800",    "30",       "GR",       "24"});
}

// A PCBoard.Sys record read with /P: the name at offset 84 (25 bytes), 30 minutes at offset 61,
// the port "1" at offset 125.
std::string PcBoardSysWithName(const std::string& name) {
    std::string record(128, ' ');
    record.replace(84, name.size(), name);
    record[61] = 30;
    record[62] = 0;
    record[125] = '1';
    return record;
}

// The caller's screen text between two marks, with the door's own colour sequences taken out.
std::string BetweenWithoutColours(const std::string& out, const std::string& before,
                                  const std::string& after) {
    std::size_t start = out.find(before);
    if (start == std::string::npos) return "<" + before + " not found>";
    start += before.size();
    std::size_t end = out.find(after, start);
    if (end == std::string::npos) return "<" + after + " not found>";
    std::string text = out.substr(start, end - start), plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t length = 0;
        if (DoorOwnSequence(text, i, length)) {
            i += length - 1;
            continue;
        }
        plain += text[i];
    }
    return plain;
}

std::string HeaderFor(const std::string& name) {
    return Lines({"Order Taken : Tuesday 3-5-2024 : 14:5", "BBS Users Name .... : " + name,
                  "BBS Users Real Name : ?"});
}

// From the colour question to the database menu, the order of two modems and back out.
const Script OrderAndQuit = PartsScript + PartsFormScript + TwoModemsScript +
                            Script{{"\r", DatabasePrompt}, {"q", MainPrompt}};

} // namespace

// A name holding a screen clear, a window title, shift-out, a bell, a NUL or a Ctrl-Z reaches
// the sysop's status line, the caller, UserInfo.Dat and the order file without them, and the
// caller's block is whole.
TEST(BoardText, ControlCodesInTheCallersNameAreDropped) {
    struct Case {
        const char* What;
        std::vector<std::string> Args;
        std::string DropFile, DropContent;
        std::string Name; // as the door keeps it
    };
    const std::string cfg = "/J:VENDRIX.CFG";
    const Case cases[] = {
        {"door.sys ESC[2J", {"/S", cfg}, "DOOR.SYS", DoorSysWithName("PAT\x1b[2JDOE"), "PAT[2JDOE"},
        {"door.sys OSC title",
         {"/S", cfg},
         "DOOR.SYS",
         DoorSysWithName("PAT\x1b]0;owned\x07 DOE"),
         "PAT]0;owned DOE"},
        {"door.sys SO and BEL",
         {"/S", cfg},
         "DOOR.SYS",
         DoorSysWithName("PAT\x0e\x07 DOE"),
         "PAT DOE"},
        {"door.sys NUL",
         {"/S", cfg},
         "DOOR.SYS",
         DoorSysWithName(std::string("PAT\0 DOE", 8)),
         "PAT DOE"},
        {"/N ESC OSC SO BEL Ctrl-Z",
         {"/C:1", "/N:PAT\x1b[2J\x1b]0;owned\x07\x0e\x1a_DOE", cfg},
         "",
         "",
         "PAT[2J]0;owned DOE"},
        {"PCBoard.Sys Ctrl-Z and ESC",
         {"/P", cfg},
         "PCBOARD.SYS",
         PcBoardSysWithName("PAT\x1a\x1b[2J DOE"),
         "PAT[2J DOE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ScratchDir dir;
        CopyDemo(dir);
        if (!c.DropFile.empty()) dir.Write(c.DropFile, c.DropContent);
        CallSetup setup;
        setup.Args = c.Args;
        DemoCall call(dir, setup);
        ASSERT_TRUE(call.Run(OrderAndQuit));
        ASSERT_TRUE(call.ExpectStep("q", "Returning To The BBS..."));
        EXPECT_EQ(call.door->WaitExit(5000), 0) << call.Describe();

        const std::string entry = HeaderFor(c.Name) + TwoModemsEntry().substr(UserHeader.size());
        EXPECT_EQ(Escaped(dir.Read("PARTS.ord")), Escaped(entry));
        EXPECT_EQ(Escaped(dir.Read("UserInfo.Dat")), Escaped(HeaderFor(c.Name) + PartsAnswers));
        EXPECT_EQ(Escaped(BetweenWithoutColours(call.Out(), "Order This Item ", "? [Y/N]: ")),
                  Escaped(c.Name));
        EXPECT_NE(call.door->LocalOutput().find("Current User : " + c.Name), std::string::npos)
            << call.Describe();
        for (const std::string* screen : {&call.Out(), &call.door->LocalOutput()})
            EXPECT_EQ(ForeignControl(*screen), std::string::npos) << call.Describe();
    }
}

// A caller on a code page 437 terminal types é (82h) into a form line: it is taken and stored.
TEST(BoardText, CodePage437LettersAreTakenInAFormLine) {
    ScratchDir dir;
    CopyDemo(dir);
    DemoCall call(dir);
    Script form = PartsFormScript;
    ASSERT_EQ(form[2].Keys, "jo\r");
    form[2].Keys = "jos\x82 mu\xA4oz\r"; // José Muñoz
    ASSERT_TRUE(call.Run(PartsScript + form + Script{{"\r", EnterPrompt}}));
    std::string answers = PartsAnswers;
    answers.replace(answers.find("- JO\r\n"), 6, "- JOS\x82 MU\xA4OZ\r\n");
    EXPECT_EQ(Escaped(dir.Read("UserInfo.Dat")), Escaped(UserHeader + answers));
    EXPECT_NE(call.Out().find("Jos\x82 Mu\xA4oz"), std::string::npos) << call.Describe();
    call.HangUp();
    EXPECT_EQ(call.door->WaitExit(5000), 0) << call.Describe();
}

// The sysop at a UTF-8 console types é and ñ in a local call: the keyboard sends them as UTF-8,
// and the door takes each as its one code page 437 byte; € has no such byte and is dropped.
TEST(BoardText, LettersTypedAtAUtf8ConsoleAreTakenAsCodePage437) {
    ScratchDir dir;
    CopyDemo(dir);
    DoorRunOptions o;
    o.Args = {"/L", "/J:VENDRIX.CFG"};
    o.ComSocket = false;
    o.Env = {{"VENDRIX_CLOCK_START", ClockStart}, {"VENDRIX_CONSOLE", "utf8"}};
    DoorProcess door(dir, o);
    Script form = PartsFormScript;
    form[2].Keys = "jos\xc3\xa9 mu\xc3\xb1oz\xe2\x82\xac\r";
    for (const reliability::Step& step : PartsScript + form) {
        std::size_t mark = door.LocalOutput().size();
        door.TypeLocal(step.Keys);
        ASSERT_TRUE(door.WaitLocal(step.Then, 5000, mark)) << "typed " << Escaped(step.Keys) << "\n"
                                                           << door.Describe();
        door.Pump(20);
    }
    std::string answers = PartsAnswers;
    answers.replace(answers.find("- JO\r\n"), 6, "- JOS\x82 MU\xA4OZ\r\n");
    EXPECT_EQ(Escaped(dir.Read("UserInfo.Dat")), Escaped(UserHeader + answers));
    EXPECT_NE(door.LocalOutput().find("Jos\xc3\xa9 Mu\xc3\xb1oz"), std::string::npos)
        << door.Describe();
    kill(door.Pid(), SIGTERM);
    EXPECT_EQ(door.WaitExit(5000), 0) << door.Describe();
}

// An order file whose sysop's editor left a Ctrl-Z inside its last 128 bytes and two at its
// end: the order follows every line, and only the final Ctrl-Z bytes go.
TEST(BoardText, ACtrlZInsideTheOrderFileKeepsTheLinesAfterIt) {
    ScratchDir dir;
    CopyDemo(dir);
    const std::string earlier = "an earlier entry\r\nnote \x1a kept\r\nits last line\r\n";
    dir.Write("PARTS.ord", earlier + "\x1a\x1a");
    DemoCall call(dir);
    ASSERT_TRUE(call.Run(OrderAndQuit));
    EXPECT_EQ(Escaped(dir.Read("PARTS.ord")), Escaped(earlier + TwoModemsEntry()));
}

// Two spellings of UserInfo.Dat (one with another caller's block) and of the control file:
// the door names each of its files one way, the spelling that exists as named is the one
// taken, so the order carries this caller's form and the look-alikes are left alone.
TEST(BoardText, TwoSpellingsOfOneNameAreOneFile) {
    ScratchDir dir;
    CopyDemo(dir);
    const std::string other = Lines({"Order Taken : Monday 3-4-2024 : 9:0",
                                     "BBS Users Name .... : SOMEONE ELSE", "YOUR FULL NAME - X"});
    dir.Write("UserInfo.Dat", other);
    dir.Write("USERINFO.DAT", other);
    // Not the form the script answers: asking it would stop the call at the first question.
    dir.Write("PARTS.ctl", "!\r\n10\r\nANOTHER QUESTION\r\n");
    DemoCall call(dir);
    ASSERT_TRUE(call.Run(OrderAndQuit));
    EXPECT_EQ(Escaped(dir.Read("PARTS.ord")), Escaped(TwoModemsEntry()));
    EXPECT_EQ(Escaped(dir.Read("UserInfo.Dat")), Escaped(UserHeader + PartsAnswers));
    EXPECT_EQ(dir.Read("USERINFO.DAT"), other);
    EXPECT_EQ(dir.Read("PARTS.ctl"), "!\r\n10\r\nANOTHER QUESTION\r\n");
}

// A read-only control file and help file (a catalogue on read-only media): the order is
// offered and taken, the help is shown. Root is held to the read-only attribute too.
TEST(BoardText, ReadOnlyControlAndHelpFilesAreUsed) {
    ScratchDir dir;
    CopyDemo(dir);
    for (const char* f : {"PARTS.CTL", "Help.ASC", "Help.ANS"})
        ASSERT_EQ(chmod(dir.File(f).c_str(), 0444), 0);
    DemoCall call(dir);
    ASSERT_TRUE(call.Run(MainMenuScript));
    const std::string help = ReadDemo("Help.ASC");
    const std::string firstLine = help.substr(0, help.find("\r\n"));
    ASSERT_TRUE(call.ExpectStep("?", firstLine));
    ASSERT_TRUE(call.door->WaitRemote(EnterPrompt, 5000, call.Out().find(firstLine)))
        << call.Describe();
    ASSERT_TRUE(call.ExpectStep("\r", MainPrompt));
    std::size_t mark = call.Mark();
    ASSERT_TRUE(call.ExpectStep("a", DatabasePrompt));
    EXPECT_NE(call.Out().find("Place An Order", mark), std::string::npos) << call.Describe();
    ASSERT_TRUE(call.Run(PartsFormScript + TwoModemsScript + Script{{"\r", DatabasePrompt}}));
    EXPECT_EQ(Escaped(dir.Read("PARTS.ord")), Escaped(TwoModemsEntry()));
}

// /dev/zero in place of each file the door reads is refused like a file that cannot be
// opened, with that file's usual words, and the door never hangs on it.
TEST(BoardText, ADeviceInPlaceOfAFileIsRefused) {
    struct Case {
        const char* File;
        Script Steps;           // after the call started
        std::string Expected;   // what comes, on the local console
        int ExitCode;           // -1: the call goes on, the caller hangs up
        std::string NotOffered; // a menu entry that must be missing
    };
    const Case cases[] = {
        {"VENDRIX.CFG", Script{{"", ColourPrompt}, {"n", EnterPrompt}, {"\r", ""}},
         "VENDRIX.CFG not found! ... Halting! Please Notify The Sysop!", 1, ""},
        {"Intro.ASC", Script{{"", ColourPrompt}, {"n", MainPrompt}}, " SELECT: ", -1, ""},
        {"Help.ASC", MainMenuScript + Script{{"?", MainPrompt}}, " SELECT: ", -1, ""},
        {"PARTS.DBF", PartsScript + Script{{"a", EnterPrompt}},
         "Can Not Open Current Data Base. Please Notify Sysop!", -1, ""},
        {"PARTS.CTL", PartsScript, DatabasePrompt, -1, "Place An Order"},
        {"DOOR.SYS", Script{}, "Unable to find Door.Sys.  Check implementation or notify Sysop.", 0,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        ScratchDir dir;
        CopyDemo(dir);
        unlink(dir.File(c.File).c_str());
        ASSERT_EQ(symlink("/dev/zero", dir.File(c.File).c_str()), 0);
        CallSetup setup;
        if (std::string(c.File) == "DOOR.SYS") setup.Args = {"/S", "/J:VENDRIX.CFG"};
        DemoCall call(dir, setup);
        for (const Step& s : c.Steps) {
            if (s.Then.empty())
                call.Type(s.Keys);
            else
                ASSERT_TRUE(call.ExpectStep(s.Keys, s.Then));
        }
        if (c.ExitCode >= 0) {
            EXPECT_EQ(call.door->WaitExit(5000), c.ExitCode) << call.Describe();
        } else {
            call.HangUp();
            EXPECT_EQ(call.door->WaitExit(5000), 0) << call.Describe();
        }
        EXPECT_NE(call.door->LocalOutput().find(c.Expected), std::string::npos) << call.Describe();
        if (!c.NotOffered.empty()) {
            EXPECT_EQ(call.Out().find(c.NotOffered), std::string::npos) << call.Describe();
        }
    }
}

// The sysop changes a price while a caller looks at the table: the viewer's next showing of
// the record has the new price, although the record was read a moment before.
TEST(BoardText, TheViewerShowsARecordAsItIsNow) {
    ScratchDir dir;
    CopyDemo(dir);
    DemoCall call(dir);
    ASSERT_TRUE(call.Run(PartsScript + Script{{"a", ViewerPrompt}, {"+", ViewerPrompt}}));
    {
        // Written in place, as a database program updates a record.
        std::fstream table(dir.File("PARTS.DBF"), std::ios::in | std::ios::out | std::ios::binary);
        std::stringstream bytes;
        bytes << table.rdbuf();
        std::size_t at = bytes.str().find("  129.95");
        ASSERT_NE(at, std::string::npos);
        table.seekp(static_cast<std::streamoff>(at));
        table << "  119.95";
    }
    std::size_t mark = call.Mark();
    ASSERT_TRUE(call.ExpectStep("-", ViewerPrompt));
    EXPECT_NE(call.Out().find("  119.95", mark), std::string::npos) << call.Describe();
}
