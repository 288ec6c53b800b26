// The command line of vendrix-admin as a sysop meets it: one table of every room's commands,
// in the order the usage and the help list them, and each command's own usage line when its
// arguments are wrong.
#include "admin_run.h"

#include <cctype>
#include <gtest/gtest.h>

using namespace admin_test;

namespace {
const std::string Usage =
    "Usage: vendrix-admin check [--json] CONFIG\n"
    "       vendrix-admin orders [--csv | --json] [--since YYYY-MM-DD] FILE.ord | --take "
    "FILE.ord --to ARCHIVE | --follow [--json] FILE.ord\n"
    "       vendrix-admin import [--force] [--delimiter C] [--encoding NAME] CSV TABLE.DBF "
    "[NAME:C20 | NAME:N9.2 ...]\n"
    "       vendrix-admin export TABLE.DBF\n"
    "       vendrix-admin spy PATH\n"
    "       vendrix-admin node [--minutes N] [--nodes DIR] [--line SETTING | --ssh] CONFIG\n"
    "       vendrix-admin ssh-check [--sshd PATH] USER\n"
    "       vendrix-admin web CONFIG [--listen ADDR:PORT] [--max-calls N] [--page DIR]\n"
    "       vendrix-admin --help | --version\n";

struct CommandLineCase {
    std::vector<std::string> Args;
    int Exit; // 0 all is well, 2 a bad command line
    std::string Out, Err;
};

const CommandLineCase CommandLineCases[] = {
    {{"--help"},
     0,
     Usage + "\nSysop's tool of the VENDRIX shopping door.\n\n"
             "  check   report everything a caller would trip over in a shop\n"
             "  orders  read an order file into its entries\n"
             "  import  write a dBASE III table from CSV\n"
             "  export  write a table as CSV (UTF-8) on standard output\n"
             "  spy     watch a node's screen and type on its keyboard (Ctrl-] detaches)\n"
             "  node    serve one telnet caller on standard input and output, with no board\n"
             "  ssh-check name each way sshd lets the shop's SSH user past the shop\n"
             "  web     serve the shop to web browsers, each WebSocket connection one call\n"
             "\nExit codes: 0 all is well, 1 a problem was found, 2 a bad command line.\n"
             "Manual: man vendrix-admin\n",
     ""},
    {{"--version"}, 0, "vendrix-admin (VENDRIX 1.12b)\n", ""},
    {{}, 2, "", "vendrix-admin: no command given\n" + Usage},
    {{"bogus"}, 2, "", "vendrix-admin: unknown command \"bogus\"\n" + Usage},
    // A command's --help, from each room of commands.
    {{"export", "--help"},
     0,
     "Usage: vendrix-admin export TABLE.DBF\nwrite a table as CSV (UTF-8) on standard output\n"
     "\nOptions:\n"
     "  TABLE.DBF         the table; memo texts come from its memo file beside it\n",
     ""},
    {{"spy", "--help"},
     0,
     "Usage: vendrix-admin spy PATH\n"
     "watch a node's screen and type on its keyboard (Ctrl-] detaches)\n"
     "\nOptions:\n"
     "  PATH              the node's VENDRIX_SPY socket\n"
     "  Ctrl-]            detaches; the terminal is cleared and given back as it was\n",
     ""},
    // Wrong arguments: the message and that command's usage line alone.
    {{"export"},
     2,
     "",
     "vendrix-admin: a table is needed\nUsage: vendrix-admin export TABLE.DBF\n"},
    {{"spy"},
     2,
     "",
     "vendrix-admin: give the path of one node's socket\nUsage: vendrix-admin spy PATH\n"},
    {{"web", "--max-calls"},
     2,
     "",
     "vendrix-admin: --max-calls needs a value\n"
     "Usage: vendrix-admin web CONFIG [--listen ADDR:PORT] [--max-calls N] [--page DIR]\n"},
};
} // namespace

TEST(CommandLine, EveryRoomsCommandsInOneTableAndEachItsOwnUsage) {
    for (const CommandLineCase& c : CommandLineCases) {
        ScratchDir dir;
        AdminResult r = RunAdmin(dir.Path(), c.Args);
        std::string what;
        for (const std::string& a : c.Args)
            what += "[" + a + "]";
        EXPECT_EQ(r.Exit, c.Exit) << what;
        EXPECT_EQ(r.Out, c.Out) << what;
        EXPECT_EQ(r.Err, c.Err) << what;
    }
}

// Each command's --help lists every option of its usage line, each on a line of its own with
// what its value is, and its default where it has a value.
TEST(CommandLine, EachCommandsHelpListsItsOptionsWithTheirDefaults) {
    for (const char* name :
         {"check", "orders", "import", "export", "spy", "node", "ssh-check", "web"}) {
        ScratchDir dir;
        AdminResult r = RunAdmin(dir.Path(), {name, "--help"});
        ASSERT_EQ(r.Exit, 0) << name;
        std::size_t options = r.Out.find("\nOptions:\n");
        ASSERT_NE(options, std::string::npos) << name << ": " << r.Out;
        std::string usage = r.Out.substr(0, r.Out.find('\n'));
        std::string list = r.Out.substr(options);
        for (std::size_t at = usage.find("--"); at != std::string::npos;
             at = usage.find("--", at + 2)) {
            std::size_t end = usage.find_first_of(" ]|", at);
            std::string option = usage.substr(at, end - at);
            // Or named within another's line, as --to is with --take.
            std::size_t listed = list.find("\n  " + option);
            if (listed == std::string::npos) listed = list.find(" " + option + " ");
            ASSERT_NE(listed, std::string::npos) << name << " " << option << ": " << r.Out;
            // An option with a value (the usage's next word in capitals) names its default.
            bool hasValue = end < usage.size() && usage[end] == ' ' && end + 1 < usage.size() &&
                            std::isupper(static_cast<unsigned char>(usage[end + 1]));
            std::size_t entryEnd = list.find("\n  -", listed + 1);
            std::string entry = list.substr(listed, entryEnd - listed);
            if (hasValue && option != "--take" && option != "--to") {
                EXPECT_NE(entry.find("default"), std::string::npos) << name << " " << option;
            }
        }
    }
}
