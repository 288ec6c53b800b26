// Faults of the files around a call, end to end on the demo catalogue: a full disk and an I/O
// error while the order file, the shopping log and the category list are written, a working
// directory the door may not write, files that go away or become unreadable between two
// passes of a menu, and a table cut short while a search runs. Each ends with the message or
// run-time error the door gives for it, and what was written before stays as it was.
#include "reliability_session.h"

#include <cstdint>
#include <cstring>
#include <sys/stat.h>

using namespace reliability;

namespace {
const std::string EarlierOrders = Lines({"Order Taken : an earlier call", EndRule});
const std::string EarlierUser = "the block of an earlier caller\r\n";

// The user the door runs as in the permission tests, when the tests run as root (who may
// write anywhere): the owner of the scratch tree, without root's privileges.
constexpr int DoorUser = 65534;

// The working directory made read-only for the door while the object lives.
class ReadOnlyDirectory {
  public:
    explicit ReadOnlyDirectory(const std::string& path) : path_(path) {
        chmod(path_.c_str(), 0555);
    }
    ~ReadOnlyDirectory() { chmod(path_.c_str(), 0755); }
    ReadOnlyDirectory(const ReadOnlyDirectory&) = delete;
    ReadOnlyDirectory& operator=(const ReadOnlyDirectory&) = delete;

  private:
    std::string path_;
};

#define REQUIRE_DOOR_USER()                                                                        \
    if (std::string why = WhyDoorCannotRunAs(DoorUser); !why.empty()) GTEST_SKIP() << why

CallSetup AsDoorUser() {
    CallSetup setup;
    setup.RunAsUid = DoorUser;
    return setup;
}

// Types the keys that end the call and checks the way it ended.
void ExpectEnd(DemoCall& call, const std::string& keys, int code, const std::string& shown) {
    std::size_t mark = call.door->LocalOutput().size();
    call.Type(keys);
    EXPECT_EQ(call.door->WaitExit(3000), code) << call.Describe();
    EXPECT_NE(call.door->LocalOutput().find(shown, mark), std::string::npos)
        << "no " << Escaped(shown) << "\n"
        << call.Describe();
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Writes that fail

TEST(WriteFaults, EndWithTheRuntimeErrorAndLeaveWhatWasWrittenBefore) {
    const Script ordered = PartsScript + PartsFormScript + TwoModemsScript;
    const Script orderedAndBack = ordered + Script{{"\r", DatabasePrompt}};
    // Up to the confirmation of the quantity: its "y" writes the order.
    const Script confirming(ordered.begin(), ordered.end() - 1);
    const std::string logBeforeTheEntry = Lines({LogTitle, ""}) + PartsAnswers;
    const Script listed = PartsScript + Script{{"c", CategoryPrompt},
                                               {"\r", EnterPrompt},
                                               {"\r", DatabasePrompt},
                                               {"q", MainPrompt}};
    const struct {
        const char* Name;
        const char* Fault;
        Script Before;
        const char* Last; // the keys whose work meets the fault
        int Code;
        std::string Orders, Log, Categories; // the files afterwards ("-": not there)
    } cases[] = {
        // The entry goes to the order file, then to the log, as the order is written; neither
        // gets any of it.
        {"order file full", "PARTS.ord:ENOSPC", confirming, "y", 101, EarlierOrders,
         logBeforeTheEntry, "-"},
        {"order file I/O error", "PARTS.ord:EIO", confirming, "y", 162, EarlierOrders,
         logBeforeTheEntry, "-"},
        // The log is started before the form; nothing reaches the order file.
        {"log full at the order", "Shopper.Dat:ENOSPC", PartsScript + Script{{"!", Confirm}}, "y",
         101, EarlierOrders, "", "-"},
        // Resetting the log at the closing; the category list of the call stays.
        {"log I/O error at the closing", "Shopper.Dat:EIO", listed, "q", 162, EarlierOrders, "",
         PartsCategories()},
        // The category list after an order of the call: the order stays whole.
        {"category list full", "Catagory.Dat:ENOSPC", orderedAndBack, "c", 101,
         EarlierOrders + TwoModemsEntry(), TwoModemsLog(), ""},
        {"category list I/O error", "Catagory.Dat:EIO", orderedAndBack, "c", 162,
         EarlierOrders + TwoModemsEntry(), TwoModemsLog(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        CopyDemo(dir);
        dir.Write("PARTS.ord", EarlierOrders);
        dir.Write("UserInfo.Dat", EarlierUser);
        CallSetup setup;
        setup.Env["VENDRIX_FAULT_WRITE"] = c.Fault;
        DemoCall call(dir, setup);
        ASSERT_TRUE(call.Run(c.Before));
        ExpectEnd(call, c.Last, c.Code, "Runtime error " + std::to_string(c.Code) + "\r\n");
        EXPECT_EQ(Escaped(dir.Read("PARTS.ord")), Escaped(c.Orders));
        EXPECT_EQ(Escaped(dir.Read("Shopper.Dat")), Escaped(c.Log));
        if (c.Categories == "-")
            EXPECT_FALSE(dir.Exists("Catagory.Dat"));
        else
            EXPECT_EQ(Escaped(dir.Read("Catagory.Dat")), Escaped(c.Categories));
    }
}

// ---------------------------------------------------------------------------------------------
// A working directory that the door may not write

namespace {
// The catalogue in a directory of its own that the door may write (its order files go there);
// the configuration and display files in the working directory.
void PutCatalogueBeside(const ScratchDir& dir) {
    CopyDemo(dir, "shop");
    for (const char* display : {"Intro.ANS", "Intro.ASC", "Help.ANS", "Help.ASC"})
        std::filesystem::rename(dir.File(std::string("shop/") + display), dir.File(display));
    dir.Write("VENDRIX.CFG", DemoConfigAt("shop"));
    dir.Write("UserInfo.Dat", EarlierUser);
    GiveTo(dir.Path(), DoorUser);
}
} // namespace

TEST(ReadOnlyWorkingDirectory, BrowsingWorksTheOrderReportsTheLogAndTheClosingEndsWithCode1) {
    REQUIRE_DOOR_USER();
    ScratchDir dir;
    PutCatalogueBeside(dir);
    ReadOnlyDirectory readOnly(dir.Path());
    DemoCall call(dir, AsDoorUser());
    ASSERT_TRUE(call.Run(PartsScript + Script{{"a", ViewerPrompt},
                                              {"+", ViewerPrompt},
                                              {"q", DatabasePrompt},
                                              {"b", KeywordPrompt},
                                              {"modem\r", OccurrencePrompt},
                                              {"q", DatabasePrompt},
                                              {"!", Confirm},
                                              {"y", "Error with purchase log!\r\n"}}));
    ASSERT_TRUE(call.Wait(DatabasePrompt, call.Out().rfind("Error with purchase log!")));
    ASSERT_TRUE(call.ExpectStep("q", MainPrompt));
    ExpectEnd(call, "q", 1, "Error with SHOPPER.DAT! Please notify sysop!");
    // The order file was opened in the catalogue's directory before the log failed; nothing
    // was ordered, and the caller file of an earlier call was not touched.
    EXPECT_TRUE(dir.Exists("shop/PARTS.ord"));
    EXPECT_EQ(dir.Read("shop/PARTS.ord"), "");
    EXPECT_EQ(dir.Read("UserInfo.Dat"), EarlierUser);
    EXPECT_FALSE(dir.Exists("Shopper.Dat"));
}

TEST(ReadOnlyWorkingDirectory, CategorySearchEndsWithRuntimeError5) {
    REQUIRE_DOOR_USER();
    ScratchDir dir;
    PutCatalogueBeside(dir);
    ReadOnlyDirectory readOnly(dir.Path());
    DemoCall call(dir, AsDoorUser());
    ASSERT_TRUE(call.Run(PartsScript));
    ExpectEnd(call, "c", 5, "Runtime error 5\r\n");
    EXPECT_FALSE(dir.Exists("Catagory.Dat"));
}

// ---------------------------------------------------------------------------------------------
// Files that go away or become unreadable between two passes of a menu

namespace {
enum class Change { Delete, Unreadable };

const char* ChangeName(Change c) {
    return c == Change::Delete ? "deleted" : "unreadable";
}

void Apply(Change change, const ScratchDir& dir, const std::string& name) {
    if (change == Change::Delete)
        std::filesystem::remove(dir.File(name));
    else
        chmod(dir.File(name).c_str(), 0);
}

// A call as the door's own user in a copy of the demo that it owns.
struct OwnedDemo {
    OwnedDemo() {
        CopyDemo(dir);
        GiveTo(dir.Path(), DoorUser);
    }
    ScratchDir dir;
};

const std::string NoTable = "Can Not Open Current Data Base. Please Notify Sysop!\r\n";
} // namespace

TEST(ChangedBetweenPasses, TableGoneShowsTheMenuWithoutItsSearchesAndSaysSo) {
    REQUIRE_DOOR_USER();
    for (Change change : {Change::Delete, Change::Unreadable}) {
        SCOPED_TRACE(ChangeName(change));
        OwnedDemo demo;
        DemoCall call(demo.dir, AsDoorUser());
        ASSERT_TRUE(call.Run(PartsScript));
        EXPECT_NE(call.Out().rfind("A,B,C,D,!,Q"), std::string::npos);
        ASSERT_TRUE(call.ExpectStep("q", MainPrompt));
        Apply(change, demo.dir, "PARTS.DBF");
        std::size_t mark = call.Mark();
        ASSERT_TRUE(call.ExpectStep("a", DatabasePrompt));
        // Without a table to look at, the menu offers what needs no field of it.
        EXPECT_NE(call.Out().find("A,B,!,Q", mark), std::string::npos) << call.Describe();
        ASSERT_TRUE(call.Run({{"a", NoTable},
                              {"\r", DatabasePrompt},
                              {"b", KeywordPrompt},
                              {"modem\r", NoTable},
                              {"\r", DatabasePrompt},
                              {"q", MainPrompt}}));
        ExpectEnd(call, "q", 0, "Returning To The BBS...");
    }
}

TEST(ChangedBetweenPasses, TableGoneBeforeTheOrderSearchIsLoggedAsNotTaken) {
    REQUIRE_DOOR_USER();
    OwnedDemo demo;
    demo.dir.Write("PARTS.ord", EarlierOrders);
    GiveTo(demo.dir.Path(), DoorUser);
    DemoCall call(demo.dir, AsDoorUser());
    ASSERT_TRUE(call.Run(PartsScript + PartsFormScript));
    Apply(Change::Delete, demo.dir, "PARTS.DBF");
    ASSERT_TRUE(call.Run({{"mdm-14400\r", "This Database Cannot Be Opened... Please Notify Sysop!"},
                          {"\r", DatabasePrompt},
                          {"q", MainPrompt}}));
    ExpectEnd(call, "q", 0, "Returning To The BBS...");
    EXPECT_EQ(Escaped(demo.dir.Read("PARTS.ord")),
              Escaped(EarlierOrders + UserHeader + PartsAnswers +
                      Lines({"*:ORDER NOT TAKEN: DATABASE CANNOT BE OPENED", EndRule})));
}

TEST(ChangedBetweenPasses, ControlFileGoneTakesTheOrderOffTheMenu) {
    REQUIRE_DOOR_USER();
    for (Change change : {Change::Delete, Change::Unreadable}) {
        for (bool whileShown : {false, true}) {
            SCOPED_TRACE(std::string(ChangeName(change)) +
                         (whileShown ? " while the menu shows" : " between passes"));
            OwnedDemo demo;
            DemoCall call(demo.dir, AsDoorUser());
            ASSERT_TRUE(call.Run(PartsScript));
            std::size_t mark = call.Mark();
            if (!whileShown) {
                ASSERT_TRUE(call.ExpectStep("q", MainPrompt));
                Apply(change, demo.dir, "PARTS.CTL");
                mark = call.Mark();
                ASSERT_TRUE(call.ExpectStep("a", DatabasePrompt));
                EXPECT_NE(call.Out().find("A,B,C,D,Q", mark), std::string::npos) << call.Describe();
            } else {
                Apply(change, demo.dir, "PARTS.CTL");
            }
            ASSERT_TRUE(
                call.Run({{"!", "Invalid Option! No CTL File Associated With This Database!\r\n"},
                          {"\r", DatabasePrompt},
                          {"q", MainPrompt}}));
            ExpectEnd(call, "q", 0, "Returning To The BBS...");
            EXPECT_FALSE(demo.dir.Exists("PARTS.ord"));
        }
    }
}

TEST(ChangedBetweenPasses, HelpFileGoneShowsNothing) {
    REQUIRE_DOOR_USER();
    for (Change change : {Change::Delete, Change::Unreadable}) {
        SCOPED_TRACE(ChangeName(change));
        OwnedDemo demo;
        DemoCall call(demo.dir, AsDoorUser());
        ASSERT_TRUE(call.Run(MainMenuScript + Script{{"?", EnterPrompt}, {"\r", MainPrompt}}));
        EXPECT_NE(call.Out().find("VENDRIX Shopping Help"), std::string::npos);
        Apply(change, demo.dir, "Help.ASC");
        std::size_t mark = call.Mark();
        ASSERT_TRUE(call.ExpectStep("?", MainPrompt));
        EXPECT_EQ(call.Out().find("VENDRIX Shopping Help", mark), std::string::npos)
            << call.Describe();
        ExpectEnd(call, "q", 0, "Returning To The BBS...");
    }
}

TEST(ChangedBetweenPasses, HelpFileThatCannotBeOpenedIsReported) {
    // Another program holds the file without sharing it: it is there but does not open.
    ScratchDir dir;
    CopyDemo(dir);
    CallSetup setup;
    setup.Env["VENDRIX_FAULT_OPEN_READ"] = "Help.ASC:13";
    DemoCall call(dir, setup);
    ASSERT_TRUE(call.Run(MainMenuScript));
    std::size_t local = call.door->LocalOutput().size();
    std::size_t mark = call.Mark();
    ASSERT_TRUE(call.ExpectStep("?", MainPrompt));
    EXPECT_NE(call.Out().find("ERROR With HELP.*! Please Notify Sysop!", mark), std::string::npos)
        << call.Describe();
    EXPECT_NE(call.door->LocalOutput().find("Notify Sysop!\a\a\a", local), std::string::npos)
        << call.Describe();
    ExpectEnd(call, "q", 0, "Returning To The BBS...");
}

TEST(ChangedBetweenPasses, ConfigurationFileGoneHaltsWithCode1) {
    REQUIRE_DOOR_USER();
    for (Change change : {Change::Delete, Change::Unreadable}) {
        SCOPED_TRACE(ChangeName(change));
        OwnedDemo demo;
        DemoCall call(demo.dir, AsDoorUser());
        ASSERT_TRUE(call.Run(MainMenuScript + Script{{"!", "Select ANSI Colors? [Y/N] "}}));
        Apply(change, demo.dir, "VENDRIX.CFG");
        // The answer ends the pass; the next one reads the file again.
        ExpectEnd(call, "n", 1, "VENDRIX.CFG not found! ... Halting! Please Notify The Sysop!");
    }
}

// ---------------------------------------------------------------------------------------------
// A table cut short while a search runs

namespace {
// PARTS.DBF (written by python3-dbf) grown to count records by repeating its records, with a
// word that no other record holds in the descriptions of the first and the next to last.
std::string GrownParts(std::int32_t count) {
    const std::string parts = ReadDemo("PARTS.DBF");
    std::uint32_t originals;
    std::uint16_t header, length;
    std::memcpy(&originals, parts.data() + 4, 4);
    std::memcpy(&header, parts.data() + 8, 2);
    std::memcpy(&length, parts.data() + 10, 2);
    std::string table = parts.substr(0, header);
    std::memcpy(table.data() + 4, &count, 4);
    for (std::int32_t n = 0; n < count; ++n) {
        std::string record = parts.substr(header + (n % originals) * length, length);
        if (n == 0 || n == count - 2) {
            std::string word = "Zebra crossing sign number " + std::to_string(n + 1);
            record.replace(26, 45, word + std::string(45 - word.size(), ' '));
        }
        table += record;
    }
    return table + "\x1A";
}
} // namespace

TEST(TableCutShort, DuringAKeywordSearchTheSearchEndsAtTheNewEnd) {
    const std::int32_t count = 3000; // beyond the reader's window of 64 KiB
    const std::size_t header = 193, length = 85;
    const struct {
        const char* Name;
        std::size_t Size; // of the file after the cut
        int Code;         // when the menu opens the table again
    } cuts[] = {
        {"to 1000 records", header + 1000 * length, 0},
        {"in the middle of a record", header + 1000 * length + 40, 0},
        {"to nothing", 0, 100}, // no descriptors left: run-time error 100 at the next open
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.Name);
        ScratchDir dir;
        CopyDemo(dir);
        dir.Write("PARTS.DBF", GrownParts(count));
        DemoCall call(dir);
        ASSERT_TRUE(
            call.Run(PartsScript + Script{{"b", KeywordPrompt}, {"zebra\r", OccurrencePrompt}}));
        EXPECT_NE(call.Out().rfind("Record #" + Sgr(White) + "1" + Sgr(White) + " of " +
                                   Sgr(White) + "3000"),
                  std::string::npos);
        std::filesystem::resize_file(dir.File("PARTS.DBF"), cut.Size);
        std::size_t mark = call.Mark();
        // The record past the cut is never shown: the search runs on to its end.
        ASSERT_TRUE(call.ExpectStep("+", "END Of Search!", 10000));
        EXPECT_EQ(call.Out().find("Record #" + Sgr(White), mark), std::string::npos)
            << call.Describe();
        if (cut.Code == 0) {
            ASSERT_TRUE(call.Run({{"\r", DatabasePrompt}, {"q", MainPrompt}}));
            ExpectEnd(call, "q", 0, "Returning To The BBS...");
        } else {
            ExpectEnd(call, "\r", cut.Code, "Runtime error 100\r\n");
        }
    }
}
