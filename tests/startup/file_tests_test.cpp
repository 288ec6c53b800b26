// File tests on DOS semantics.
#include "door_harness.h"
#include "startup/startup.h"

#include <filesystem>
#include <gtest/gtest.h>

TEST(FileTests, ExistsNeedsAFileThatOpensForWriting) {
    ScratchDir dir;
    dir.Write("Here.Dat", "x");
    dir.Write("ro.dat", "x", 0444);
    EXPECT_TRUE(FileExists(dir.File("HERE.DAT")));
    EXPECT_FALSE(FileExists(dir.File("ro.dat"))); // read-only counts as missing, root or not
    EXPECT_FALSE(FileExists(dir.File("none.dat")));
    EXPECT_FALSE(FileExists(dir.Path()));
}

TEST(FileTests, PathWritableLeavesNothingBehind) {
    ScratchDir dir;
    EXPECT_TRUE(PathWritable(dir.File("new.dat")));
    EXPECT_FALSE(dir.Exists("new.dat"));
    EXPECT_FALSE(PathWritable(dir.File("nodir/new.dat")));
    EXPECT_FALSE(dir.Exists("nodir"));
    dir.Write("old.dat", "keep");
    EXPECT_TRUE(PathWritable(dir.File("OLD.DAT")));
    EXPECT_EQ(dir.Read("old.dat"), "keep");
}

TEST(FileTests, NamesAreCutTo79Characters) {
    ScratchDir dir;
    std::string base = dir.File("");
    ASSERT_LT(base.size(), 70u);
    std::string name79 = base + std::string(79 - base.size(), 'a');
    dir.Write(name79.substr(base.size()), "x");
    EXPECT_TRUE(FileExists(name79 + "bcdef")); // only the first 79 characters count
}
