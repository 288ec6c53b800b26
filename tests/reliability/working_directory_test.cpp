// The working directory of a node: a second door started where one is running leaves the
// files there alone and sends its caller back to the board, and VENDRIX_WORKDIR gives every
// node a directory of its own from one command line.
#include "reliability_session.h"

using namespace reliability;

namespace {
const std::string Busy =
    "Shop Busy On Another Node In This Directory! Sysop: Give Each Node Its Own Dir.\r\n";

// Every file of the directory tree with its content.
std::map<std::string, std::string> Snapshot(const ScratchDir& dir) {
    std::map<std::string, std::string> files;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir.Path()))
        if (e.is_regular_file()) {
            std::string name = std::filesystem::relative(e.path(), dir.Path()).string();
            files[name] = dir.Read(name);
        }
    return files;
}

const Script OrderTwoModems = Script{{"a", DatabasePrompt}} + PartsFormScript + TwoModemsScript +
                              Script{{"\r", DatabasePrompt}};
} // namespace

TEST(TwoDoorsInOneDirectory, TheSecondSaysSoAndTouchesNothing) {
    ScratchDir dir;
    CopyDemo(dir);
    DemoCall first(dir);
    ASSERT_TRUE(first.Run(MainMenuScript + Script{{"a", DatabasePrompt}, {"c", CategoryPrompt}}));
    const auto before = Snapshot(dir);

    DemoCall second(dir);
    EXPECT_EQ(second.door->WaitExit(), 1) << second.Describe();
    EXPECT_NE(second.Out().find(Busy), std::string::npos) << second.Describe();
    EXPECT_NE(second.door->LocalOutput().find(Busy), std::string::npos) << second.Describe();
    EXPECT_EQ(Snapshot(dir), before);

    // The first call goes on with its own files: its category list, then an order.
    ASSERT_TRUE(first.Run(Script{{"\r", "ABORTED"}, {"\r", DatabasePrompt}, {"q", MainPrompt}} +
                          OrderTwoModems));
    EXPECT_EQ(Escaped(dir.Read("Catagory.Dat")), Escaped(PartsCategories()));
    EXPECT_EQ(Escaped(dir.Read("PARTS.ord")), Escaped(TwoModemsEntry()));
    EXPECT_EQ(Escaped(dir.Read("Shopper.Dat")), Escaped(TwoModemsLog()));

    // A door that ends in any way, even killed outright, lets the next one in.
    kill(first.door->Pid(), SIGKILL);
    first.door->WaitExit();
    DemoCall third(dir);
    EXPECT_TRUE(third.ExpectMainMenu()) << third.Describe();
}

TEST(WorkDirSetting, EveryNodeRunsInItsOwnDirectoryFromOneCommandLine) {
    ScratchDir dir;
    CopyDemo(dir);
    dir.Write("VENDRIX.CFG", DemoConfigAt(dir.Path()));
    // The same command line for both nodes, the configuration named by a drive letter (a name
    // without one would be looked for in the node's directory); only the node's number differs
    // in the setting, given once as a full path and once relative to where the board starts
    // the door.
    const std::string node[2] = {dir.File("nodes/1"), "nodes/2"};
    std::vector<std::unique_ptr<DemoCall>> calls;
    for (const std::string& n : node) {
        CallSetup setup;
        setup.Args = {"/C:1", "/J:S:\\VENDRIX.CFG"};
        setup.Env["VENDRIX_DRIVE_S"] = dir.Path();
        setup.Env["VENDRIX_WORKDIR"] = n;
        calls.push_back(std::make_unique<DemoCall>(dir, setup));
    }
    // No intro in the new directories: the main menu follows the colour question.
    for (auto& c : calls)
        ASSERT_TRUE(c->Run({{"", ColourPrompt}, {"n", MainPrompt}}));
    ASSERT_TRUE(calls[0]->Run(OrderTwoModems));
    ASSERT_TRUE(calls[1]->Run({{"a", DatabasePrompt}, {"c", CategoryPrompt}}));
    ASSERT_TRUE(calls[0]->Run({{"q", MainPrompt}}));

    EXPECT_EQ(Escaped(dir.Read("nodes/1/Shopper.Dat")), Escaped(TwoModemsLog()));
    EXPECT_TRUE(dir.Exists("nodes/1/UserInfo.Dat"));
    EXPECT_EQ(Escaped(dir.Read("nodes/2/Catagory.Dat")), Escaped(PartsCategories()));
    EXPECT_FALSE(dir.Exists("nodes/2/Shopper.Dat"));
    EXPECT_EQ(Escaped(dir.Read("PARTS.ord")), Escaped(TwoModemsEntry(dir.File("PARTS"))));
    for (const char* own : {"Shopper.Dat", "UserInfo.Dat", "Catagory.Dat"})
        EXPECT_FALSE(dir.Exists(own)) << own;
}

TEST(WorkDirSetting, ADirectoryThatCannotBeMadeIsAStartupFault) {
    ScratchDir dir;
    CopyDemo(dir);
    dir.Write("afile", "not a directory\r\n");
    for (const char* name : {"afile", "afile/node1"}) {
        SCOPED_TRACE(name);
        CallSetup setup;
        setup.Env["VENDRIX_WORKDIR"] = dir.File(name);
        DemoCall call(dir, setup);
        EXPECT_EQ(call.door->WaitExit(), 0) << call.Describe();
        EXPECT_NE(call.door->LocalOutput().find("VENDRIX_WORKDIR is not a valid path.\r\n"),
                  std::string::npos)
            << call.Describe();
        EXPECT_NE(dir.Read("VENDRIX.ERR").find("VENDRIX_WORKDIR is not a valid path."),
                  std::string::npos);
        EXPECT_EQ(dir.Read("afile"), "not a directory\r\n");
    }
}
