// vendrix-admin check on the demo shop and on shops broken one way each: every fault is one
// PROBLEM line that names it, and the exit code tells a script whether a caller is safe.
#include "admin_run.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {
using namespace admin_test;

// A PARTS table written by python3-dbf with the given fields and one line of Python values
// per record, in place of the demo's.
void WritePartsTable(const ScratchDir& dir, const std::string& fields,
                     const std::vector<std::string>& records) {
    std::string script = "import dbf\n"
                         "t = dbf.Table('PARTS.DBF', '" +
                         fields +
                         "', dbf_type='db3')\n"
                         "t.open(dbf.READ_WRITE)\n";
    for (const std::string& record : records)
        script += "t.append((" + record + "))\n";
    script += "t.close()\n";
    unlink(dir.File("PARTS.DBF").c_str());
    ASSERT_EQ(RunPython(dir.Path(), script), 0) << dir.Read("script.out");
}

const std::string Fields = "CATAGORY C(15); SKU_NUMBER C(10); DESCRIPT C(45); ";

struct BrokenShop {
    const char* Name;
    void (*Break)(const ScratchDir& dir);
    const char* Problem; // the one PROBLEM line holds this; nullptr: none, exit 0
    bool NeedsPermissions = false;
};

const BrokenShop Shops[] = {
    {"LeftAlignedPrice",
     [](const ScratchDir& d) {
         WritePartsTable(d, Fields + "PRICE C(8); SHIPPING N(6,2)",
                         {"'MODEMS', 'MDM-1', 'A modem', '129.95', 8.5",
                          "'MODEMS', 'MDM-2', 'Another', '   49.00', 5"});
     },
     "[A] 2 record(s) (1, 2) hold a PRICE that is not a number to the end of the field"},
    {"NoShippingField",
     [](const ScratchDir& d) {
         WritePartsTable(d, Fields + "PRICE N(8,2)", {"'MODEMS', 'MDM-1', 'A modem', 129.95"});
     },
     "[A] the table has no SHIPPING field: callers fill in the order form"},
    {"NoSkuField",
     [](const ScratchDir& d) {
         WritePartsTable(d, "CATAGORY C(15); DESCRIPT C(45); PRICE N(8,2); SHIPPING N(6,2)",
                         {"'MODEMS', 'A modem', 129.95, 8.5"});
     },
     "[A] the table has no SKU_NUMBER field"},
    {"DuplicateSku",
     [](const ScratchDir& d) {
         WritePartsTable(
             d, Fields + "PRICE N(8,2); SHIPPING N(6,2)",
             {"'MODEMS', 'MDM-1', 'A modem', 129.95, 8.5", "'MODEMS', 'MDM-1', 'Same SKU', 49, 5"});
     },
     "[A] record 2's SKU \"MDM-1\" is a duplicate of record 1"},
    {"HeaderClaimsMoreRecords",
     [](const ScratchDir& d) {
         ASSERT_EQ(truncate(d.File("PARTS.DBF").c_str(), 193 + 85 * 12), 0);
     },
     "[A] the header claims 14 records but the file holds 12"},
    {"ControlItemOfLengthZero",
     [](const ScratchDir& d) { d.Write("BOOKS.CTL", "!\r\n0\r\nYOUR NAME\r\n$\r\n5\r\nZIP\r\n"); },
     "[B] control line 1: text question \"YOUR NAME\" has length \"0\""},
    {"NoHelpScreens",
     [](const ScratchDir& d) {
         unlink(d.File("Help.ANS").c_str());
         unlink(d.File("Help.ASC").c_str());
     },
     "PROBLEM: no help screen (Help.ANS or Help.ASC) in the working directory"},
    // The door reads the control file only, so a read-only one is fine.
    {"ReadOnlyControlFile", [](const ScratchDir& d) { chmod(d.File("PARTS.CTL").c_str(), 0444); },
     nullptr, true},
    // The tables in a directory of their own, so that only the working directory is shut.
    {"UnwritableWorkingDirectory",
     [](const ScratchDir& d) {
         d.MakeDir("shop");
         for (const char* name : {"PARTS.DBF", "PARTS.CTL", "BOOKS.DBF", "BOOKS.CTL", "MERCH.DBF"})
             rename(d.File(name).c_str(), d.File(std::string("shop/") + name).c_str());
         chmod(d.File("shop").c_str(), 0777);
         d.Write("VENDRIX.CFG", "BBS\r\nMall\r\nParts\r\nshop/PARTS\r\nBooks\r\nshop\\BOOKS\r\n");
         chmod(d.Path().c_str(), 0555);
     },
     "PROBLEM: the working directory cannot be written", true},
};

class CheckBrokenShop : public testing::TestWithParam<BrokenShop> {};

TEST_P(CheckBrokenShop, ReportsItsOneFaultInOneLine) {
    const BrokenShop& shop = GetParam();
    ScratchDir dir;
    CopyDemo(dir);
    chmod(dir.Path().c_str(), 0777);
    shop.Break(dir);
    if (HasFatalFailure()) return;
    int uid = -1;
    if (shop.NeedsPermissions && geteuid() == 0) {
        std::string why = WhyDoorCannotRunAs(65534);
        if (!why.empty()) GTEST_SKIP() << "file modes do not bind root, and " << why;
        uid = 65534;
    }
    AdminResult r = RunAdmin(dir.Path(), {"check", "VENDRIX.CFG"}, {}, uid);
    chmod(dir.Path().c_str(), 0755);
    std::vector<std::string> problems = LinesStarting(r.Out, "PROBLEM: ");
    if (!shop.Problem) {
        EXPECT_EQ(r.Exit, 0) << r.Out << r.Err;
        EXPECT_TRUE(problems.empty()) << r.Out;
        return;
    }
    EXPECT_EQ(r.Exit, 1) << r.Out << r.Err;
    ASSERT_EQ(problems.size(), 1u) << r.Out;
    EXPECT_NE(problems[0].find(shop.Problem), std::string::npos) << problems[0];
}

INSTANTIATE_TEST_SUITE_P(OneFaultEach, CheckBrokenShop, testing::ValuesIn(Shops),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Check, TheDemoShopIsCleanInTextAndJson) {
    ScratchDir dir;
    CopyDemo(dir);
    AdminResult text = RunAdmin(dir.Path(), {"check", "vendrix.cfg"});
    EXPECT_EQ(text.Exit, 0) << text.Out << text.Err;
    EXPECT_TRUE(LinesStarting(text.Out, "PROBLEM").empty()) << text.Out;
    EXPECT_NE(text.Out.find("menu keys: A B C D ! $ Q"), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("key ! (place an order) not offered: no control file MERCH.CTL"),
              std::string::npos)
        << text.Out;
    EXPECT_NE(text.Out.find("header: version 03h, 14 records claimed, 14 held by the file, "
                            "record length 85"),
              std::string::npos)
        << text.Out;
    EXPECT_FALSE(dir.Exists("VXCHECK.$$$"));
    EXPECT_FALSE(dir.Exists("PARTS.ord"));
    EXPECT_FALSE(dir.Exists("PARTS.ORD"));

    AdminResult json = RunAdmin(dir.Path(), {"check", "--json", "VENDRIX.CFG"});
    EXPECT_EQ(json.Exit, 0);
    dir.Write("report.json", json.Out);
    EXPECT_EQ(RunPython(dir.Path(), "import json\n"
                                    "r = json.load(open('report.json'))\n"
                                    "assert r['ok'] is True and r['problems'] == []\n"
                                    "assert [d['letter'] for d in r['databases']] == "
                                    "['A', 'B', 'C']\n"
                                    "assert r['databases'][2]['keys']['!'] is False\n"),
              0)
        << dir.Read("script.out") << json.Out;
}

TEST(Check, FindsTheShopThroughADriveMapping) {
    ScratchDir dir;
    ScratchDir shop;
    CopyDemo(shop);
    CopyDemo(dir);
    dir.Write("X.CFG", "BBS\r\nMall\r\nParts\r\nS:\\parts\r\n");
    AdminResult r = RunAdmin(dir.Path(), {"check", "x.cfg"}, {{"VENDRIX_DRIVE_S", shop.Path()}});
    EXPECT_EQ(r.Exit, 0) << r.Out << r.Err;
    EXPECT_NE(r.Out.find("table S:\\parts.DBF -> " + shop.Path() + "/PARTS.DBF"), std::string::npos)
        << r.Out;
    EXPECT_NE(r.Out.find("-> " + shop.Path() + "/PARTS.CTL"), std::string::npos) << r.Out;
}

TEST(Check, AMissingConfigurationOrABadCommandLine) {
    ScratchDir dir;
    AdminResult missing = RunAdmin(dir.Path(), {"check", "NONE.CFG"});
    EXPECT_EQ(missing.Exit, 1);
    EXPECT_EQ(LinesStarting(missing.Out, "PROBLEM: the configuration file NONE.CFG").size(), 1u)
        << missing.Out;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"check"},
                                               {"check", "--frob", "X.CFG"},
                                               {"check", "A.CFG", "B.CFG"},
                                               {"nosuch"},
                                               {}}) {
        AdminResult bad = RunAdmin(dir.Path(), args);
        EXPECT_EQ(bad.Exit, 2) << bad.Err;
        EXPECT_NE(bad.Err.find("Usage: vendrix-admin"), std::string::npos) << bad.Err;
        EXPECT_TRUE(bad.Out.empty());
    }
}

} // namespace
