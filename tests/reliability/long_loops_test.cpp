// No loop outlives its caller: a table whose header claims 7FFFFFFFh records is searched in the
// time its real records take, and a hang-up or termination signal ends the door in the middle
// of every long scan or read, as a lost carrier ends it.
//
// The table is shapelib's (tests/fixtures), its record count patched here. For the signals it
// is also made long enough (a sparse file) to hold every record it claims, so that each scan
// really runs until the signal comes.
#include "reliability_session.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace reliability;

namespace {

const std::string CarrierDropped =
    "Program timeout.  Carrier Dropped.\r\nReturning control to BBS.";

std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(VENDRIX_SOURCE_DIR) + "/tests/fixtures/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// shapelib's table (7 records of the demo's fields) with a header claiming 7FFFFFFFh records.
std::string DamagedTable() {
    std::string table = Fixture("shapelib_dbase3.dbf");
    table.replace(4, 4, "\xFF\xFF\xFF\x7F");
    return table;
}

// Makes the file name in dir as long as size bytes without writing them (a sparse file).
bool Lengthen(const ScratchDir& dir, const std::string& name, off_t size) {
    int fd = open(dir.File(name).c_str(), O_WRONLY);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, size) == 0;
    close(fd);
    return ok;
}

void PutShop(const ScratchDir& dir) {
    CopyDemo(dir);
    dir.Write("PARTS.DBF", DamagedTable());
}

} // namespace

// The held count: "Record #1 of 7", and every scan over the damaged header comes to its end.
TEST(DamagedTable, ItsRecordCountIsHeldToTheRecordsInTheFile) {
    ScratchDir dir;
    PutShop(dir);
    DemoCall call(dir);
    ASSERT_TRUE(call.Run(PartsScript));
    std::size_t mark = call.Mark();
    ASSERT_TRUE(call.ExpectStep("a", ViewerPrompt));
    EXPECT_NE(call.Out().find("of " + Sgr(White) + "7\r\n", mark), std::string::npos)
        << call.Describe();
    ASSERT_TRUE(call.ExpectStep("r", "RANGE 1 To 7"));
    ASSERT_TRUE(call.ExpectStep("8\r", "No Such Record! Please Try Again!"));
    ASSERT_TRUE(call.Run(Script{{"\r", ViewerPrompt}, {"q", DatabasePrompt}}));
    // Generous waits: a scan that ran through the claimed records would take many minutes.
    const Script scans = {{"b", KeywordPrompt},
                          {"nowhere\r", "END Of Search!"},
                          {"\r", DatabasePrompt},
                          {"d", SkuPrompt},
                          {"nowhere\r", "END Of Search!"},
                          {"\r", DatabasePrompt},
                          {"c", CategoryPrompt},
                          {"\r", EnterPrompt},
                          {"\r", DatabasePrompt}};
    for (const Step& s : scans)
        ASSERT_TRUE(call.ExpectStep(s.Keys, s.Then, 30000));
    ASSERT_TRUE(call.Run(PartsFormScript));
    ASSERT_TRUE(call.ExpectStep("nowhere\r", "ITEM NOT FOUND. Please Try Again.", 30000));
}

// SIGTERM and SIGHUP in the middle of each long scan of a table that holds the 7FFFFFFFh
// records it claims (a scan of them takes far longer than any wait here): the door ends as a
// lost carrier ends it.
TEST(LongScans, ASignalEndsTheDoorInEveryScan) {
    struct Case {
        const char* What;
        Script To;         // from the database menu
        std::string Keys;  // start the scan
        std::string While; // what shows that it runs (empty: nothing does)
    };
    const Case cases[] = {
        {"keyword search", {{"b", KeywordPrompt}}, "nowhere\r", "Searching Record #"},
        {"SKU search", {{"d", SkuPrompt}}, "nowhere\r", "Searching Record #"},
        {"category build", {}, "c", "Sorting Catagories! Please Hold"},
        // Nothing shows it: the door sends what it wrote when it next waits for a key.
        {"order SKU scan", PartsFormScript, "nowhere\r", ""},
    };
    const off_t header = 193, recordLength = 77;
    for (const Case& c : cases)
        for (int sig : {SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(c.What) + (sig == SIGTERM ? " SIGTERM" : " SIGHUP"));
            ScratchDir dir;
            PutShop(dir);
            if (!Lengthen(dir, "PARTS.DBF", header + 0x7FFFFFFF * recordLength + 1))
                GTEST_SKIP() << "the scratch file system holds no sparse file of 150 GiB";
            DemoCall call(dir);
            ASSERT_TRUE(call.Run(PartsScript + c.To));
            if (c.While.empty())
                call.Type(c.Keys);
            else
                ASSERT_TRUE(call.ExpectStep(c.Keys, c.While));
            call.door->Pump(500);
            ASSERT_TRUE(call.door->Running()) << "the scan ended by itself\n" << call.Describe();
            kill(call.door->Pid(), sig);
            EXPECT_EQ(call.door->WaitExit(10000), 0) << call.Describe();
            EXPECT_NE(call.door->LocalOutput().find(CarrierDropped), std::string::npos)
                << call.Describe();
            EXPECT_TRUE(ConsoleRestored(*call.door));
        }
}

// The same while a file the door reads has no end in sight: a display file, the configuration
// and a control file of a terabyte without a line end. (A drop file that large is refused
// unread, so no signal can find the door reading one.)
TEST(LongReads, ASignalEndsTheDoorInTheMiddleOfAFile) {
    struct Case {
        const char* File;
        Script To; // to where the door reads the file (a last step without text: the door
                   // shows nothing before the read)
    };
    const Case cases[] = {
        {"Intro.ASC", {{"", ColourPrompt}, {"n", ""}}},
        {"VENDRIX.CFG", {{"", ColourPrompt}, {"n", EnterPrompt}, {"\r", ""}}},
        {"PARTS.CTL", PartsScript + Script{{"!", Confirm}, {"y", ""}}},
    };
    for (const Case& c : cases)
        for (int sig : {SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(c.File) + (sig == SIGTERM ? " SIGTERM" : " SIGHUP"));
            ScratchDir dir;
            CopyDemo(dir);
            dir.Write(c.File, "");
            if (!Lengthen(dir, c.File, off_t(1) << 40))
                GTEST_SKIP() << "the scratch file system holds no sparse file of 1 TiB";
            CallSetup setup;
            DemoCall call(dir, setup);
            for (const Step& s : c.To) {
                if (s.Then.empty())
                    call.Type(s.Keys);
                else
                    ASSERT_TRUE(call.ExpectStep(s.Keys, s.Then));
            }
            call.door->Pump(300);
            ASSERT_TRUE(call.door->Running()) << "the read ended by itself\n" << call.Describe();
            kill(call.door->Pid(), sig);
            EXPECT_EQ(call.door->WaitExit(10000), 0) << call.Describe();
            EXPECT_NE(call.door->LocalOutput().find(CarrierDropped), std::string::npos)
                << call.Describe();
            EXPECT_TRUE(ConsoleRestored(*call.door));
        }
}
