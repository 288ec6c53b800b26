// Two commands of vendrix-admin in one process, the rooms' Init between them: the second writes
// exactly what a fresh run of the real program writes, so nothing the first left behind (a
// shop's findings, an import's encoding, an export's open table, shapelib's last message)
// reaches it.
#include "admin/admin.h"
#include "admin_run.h"
#include "pc/pc.h"
#include "shopfiles/shopfiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace admin_test;

namespace {

struct SecondCommandCase {
    const char* Name;
    std::vector<std::string> First, Second;
    std::vector<std::string> Written; // files the second command writes, compared byte for byte
};

// A CSV in code page 437 and one in UTF-8, the same letters in each; a broken configuration;
// a table cut inside its header.
void WriteInputs(const ScratchDir& dir) {
    CopyDemo(dir);
    dir.Write("DOS.CSV", "SKU,DESCRIPT,PRICE\nA-1,\x82t\xe9,1.50\n");
    dir.Write("UTF8.CSV", "SKU,DESCRIPT,PRICE\nB-1,Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9\x65,2.00\n");
    dir.Write("BROKEN.CFG", "BBS\r\nMall\r\nGone\r\nNOSUCH\r\n");
    dir.Write("CUT.DBF", ReadWhole(dir.File("PARTS.DBF")).substr(0, 100));
}

const SecondCommandCase SecondCommandCases[] = {
    {"CheckOfAGoodShopAfterABrokenOne", {"check", "BROKEN.CFG"}, {"check", "VENDRIX.CFG"}, {}},
    {"CheckOfABrokenShopAfterAGoodOne",
     {"check", "--json", "VENDRIX.CFG"},
     {"check", "BROKEN.CFG"},
     {}},
    {"ImportInUtf8AfterOneInCodePage437",
     {"import", "--encoding", "cp437", "DOS.CSV", "DOS.DBF"},
     {"import", "UTF8.CSV", "UTF8.DBF"},
     {"UTF8.DBF"}},
    {"ImportAfterARefusedOne",
     {"import", "--encoding", "cp437", "NOSUCH.CSV", "DOS.DBF"},
     {"import", "UTF8.CSV", "UTF8.DBF"},
     {"UTF8.DBF"}},
    {"ExportAfterAnImport", {"import", "UTF8.CSV", "UTF8.DBF"}, {"export", "UTF8.DBF"}, {}},
    {"ExportAfterAnotherTable", {"export", "BOOKS.DBF"}, {"export", "PARTS.DBF"}, {}},
    {"ExportAfterABrokenTable", {"export", "CUT.DBF"}, {"export", "PARTS.DBF"}, {}},
    {"ChecksAfterAnExport", {"export", "PARTS.DBF"}, {"check", "VENDRIX.CFG"}, {}},
};

// Runs both commands in a child of this process, in dir, standard output and error of each to
// files of outputs; the second's result.
AdminResult RunTwiceInOneProcess(const std::string& dir, const ScratchDir& outputs,
                                 const AdminArgs& first, const AdminArgs& second) {
    pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        int in = open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0) _exit(126);
        int code = 0;
        for (const char* run : {"first", "second"}) {
            int out = open(outputs.File(std::string(run) + ".out").c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC, 0666);
            int err = open(outputs.File(std::string(run) + ".err").c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
            PcResetSystemCalls();
            ShopFilesInit();
            code = AdminMain(std::string(run) == "first" ? first : second);
        }
        _exit(code);
    }
    AdminResult result;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.Exit = WEXITSTATUS(status);
    result.Out = outputs.Read("second.out");
    result.Err = outputs.Read("second.err");
    return result;
}

class SecondCommand : public ::testing::TestWithParam<SecondCommandCase> {};

TEST_P(SecondCommand, WritesWhatAFreshRunWrites) {
    const SecondCommandCase& c = GetParam();
    ScratchDir dir, outputs;
    WriteInputs(dir);
    AdminResult inOne = RunTwiceInOneProcess(dir.Path(), outputs, c.First, c.Second);
    std::vector<std::string> written;
    for (const std::string& name : c.Written) {
        ASSERT_TRUE(dir.Exists(name)) << name << " not written; its errors: " << inOne.Err;
        written.push_back(dir.Read(name));
        ASSERT_EQ(unlink(dir.File(name).c_str()), 0);
    }
    AdminResult fresh = RunAdmin(dir.Path(), c.Second);
    ASSERT_NE(fresh.Exit, -1) << "the real vendrix-admin did not end by itself";
    EXPECT_EQ(inOne.Exit, fresh.Exit);
    EXPECT_EQ(inOne.Out, fresh.Out);
    EXPECT_EQ(inOne.Err, fresh.Err);
    EXPECT_FALSE(fresh.Out.empty() && fresh.Err.empty()) << "the command said nothing at all";
    for (std::size_t i = 0; i < c.Written.size(); ++i)
        EXPECT_EQ(Escaped(written[i]), Escaped(dir.Read(c.Written[i]))) << c.Written[i];
}

INSTANTIATE_TEST_SUITE_P(Cases, SecondCommand, ::testing::ValuesIn(SecondCommandCases),
                         [](const ::testing::TestParamInfo<SecondCommandCase>& info) {
                             return std::string(info.param.Name);
                         });

} // namespace
