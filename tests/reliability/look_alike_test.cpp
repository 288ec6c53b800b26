// Look-alike directories made by another local user beside the shop's own, in another letter
// case, as anyone may in a world-writable directory: they receive no order and stop no call.
#include "reliability_session.h"

#include <filesystem>

using namespace reliability;

namespace {

const Script OrderAndQuit = PartsScript + PartsFormScript + TwoModemsScript +
                            Script{{"\r", DatabasePrompt}, {"q", MainPrompt}};

} // namespace

// The shop in shop/ with a complete look-alike shop (its own configuration naming itself)
// beside it: the configuration, the tables, the control file and the order file are all the
// real shop's, and the look-alikes are left exactly as they were made.
TEST(LookAlike, AShopDirectoryInAnotherCaseReceivesNoOrder) {
    const std::vector<std::vector<std::string>> cases = {{"SHOP"}, {"Shop"}, {"SHOP", "sHOP"}};
    for (const auto& lookAlikes : cases) {
        SCOPED_TRACE(lookAlikes.front() + (lookAlikes.size() > 1 ? " and more" : ""));
        ScratchDir dir;
        CopyDemo(dir, "shop");
        dir.Write("shop/VENDRIX.CFG", DemoConfigAt(dir.File("shop")));
        std::vector<std::string> before;
        for (const std::string& other : lookAlikes) {
            CopyDemo(dir, other);
            dir.Write(other + "/VENDRIX.CFG", DemoConfigAt(dir.File(other)));
            before.push_back(dir.Listing(other));
        }
        // The display files are the working directory's.
        for (const char* f : {"Intro.ANS", "Intro.ASC", "Help.ANS", "Help.ASC"})
            dir.Write(f, ReadDemo(f));
        CallSetup setup;
        setup.Args = {"/C:1", "/J:" + dir.File("shop/VENDRIX.CFG")};
        DemoCall call(dir, setup);
        ASSERT_TRUE(call.Run(OrderAndQuit));
        EXPECT_EQ(Escaped(dir.Read("shop/PARTS.ord")),
                  Escaped(TwoModemsEntry(dir.File("shop") + "/PARTS")));
        for (std::size_t i = 0; i < lookAlikes.size(); ++i)
            EXPECT_EQ(dir.Listing(lookAlikes[i]), before[i]) << lookAlikes[i];
    }
}

// An empty look-alike of the node directory that holds the drop file: the call goes on with
// the caller the drop file names, for a line file and a record file alike.
TEST(LookAlike, AnEmptyNodeDirectoryInAnotherCaseStopsNoCall) {
    // Door.Sys of 52 lines: the name on line 10, the minutes on 19, the screen on 21.
    std::string doorSys;
    for (int line = 1; line <= 52; ++line)
        doorSys += std::string(line == 10   ? "PAT DOE"
                               : line == 19 ? "45"
                               : line == 21 ? "24"
                                            : "1") +
                   "\r\n";
    // PCBoard.Sys: the name at 84, the minutes at 61.
    std::string pcboard(128, ' ');
    pcboard.replace(84, 7, "PAT DOE");
    pcboard[61] = 45;
    pcboard[62] = 0;
    const struct {
        const char* Switch;
        const char* File;
        std::string Content;
    } cases[] = {
        {"/D", "door.sys", "PAT DOE\r\n0\r\n\r\n45\r\n"},
        {"/S", "DOOR.SYS", doorSys},
        {"/P", "pcboard.sys", pcboard},
    };
    for (const auto& c : cases) {
        for (const char* lookAlike : {"NODE1", "Node1"}) {
            SCOPED_TRACE(std::string(c.Switch) + " beside " + lookAlike);
            ScratchDir dir;
            CopyDemo(dir);
            dir.MakeDir("node1");
            dir.Write(std::string("node1/") + c.File, c.Content);
            dir.MakeDir(lookAlike);
            CallSetup setup;
            setup.Args = {"/C:1", std::string(c.Switch) + ":" + dir.File("node1"),
                          "/J:VENDRIX.CFG"};
            DemoCall call(dir, setup);
            ASSERT_TRUE(call.ExpectMainMenu());
            EXPECT_NE(call.door->LocalScreen().find("PAT DOE"), std::string::npos)
                << call.Describe();
            EXPECT_FALSE(dir.Exists("VENDRIX.ERR"));
            EXPECT_EQ(dir.Listing(lookAlike), "");
        }
    }
}
