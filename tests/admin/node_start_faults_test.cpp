// vendrix-admin node when the door cannot be started: the system refuses the fork, or the
// door's program cannot be run (VENDRIX_FAULT_FORK, VENDRIX_FAULT_EXEC). The sysop is told
// why in one line, the caller's line closes after the negotiation alone, and no node is left.
#include "admin_run.h"

#include <filesystem>

using namespace admin_test;

TEST(AdminNodeStart, ADoorThatCannotStartIsToldAndLeavesNoNode) {
    const struct {
        const char* Setting;
        const char* Value;
        const char* Reason;
    } cases[] = {
        {"VENDRIX_FAULT_FORK", ":EAGAIN", "Resource temporarily unavailable"},
        {"VENDRIX_FAULT_EXEC", "vendrix:ENOEXEC", "Exec format error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Setting);
        ScratchDir shop;
        shop.MakeDir("nodes");
        shop.Write("VENDRIX.CFG", "BBS\r\nShop\r\nParts\r\nPARTS\r\n");
        DoorRunOptions run;
        run.Program = VENDRIX_ADMIN_PATH;
        run.ComStdio = true;
        run.Env[c.Setting] = c.Value;
        run.Args = {"node", "--nodes", shop.File("nodes"), shop.File("VENDRIX.CFG")};
        DoorProcess node(shop, run);
        EXPECT_EQ(node.WaitExit(20000), 1);
        std::string told = std::string("vendrix-admin node: cannot run the door: ") + c.Reason;
        EXPECT_NE(node.LocalTerminal().find(told), std::string::npos)
            << Escaped(node.LocalTerminal());
        // The node's one round of questions, erased from the line of a client that answered
        // nothing; nothing of a door.
        EXPECT_EQ(node.RemoteOutput(), "\xFF\xFD\x27\xFF\xFD\x18\xFF\xFD\x1F\xFF\xFB\x2A\r\x1b[K");
        EXPECT_TRUE(std::filesystem::is_empty(shop.File("nodes")));
    }
}
