// A board of today hands the door its caller's socket as a descriptor and names it in
// DOOR32.SYS: the real door, started as such a board starts it, serves the caller on it.
#include "door_harness.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {
void ExpectOneCallOnAHandedOverSocket(const std::string& handle) {
    ScratchDir dir;
    for (const char* name :
         {"VENDRIX.CFG", "PARTS.DBF", "PARTS.CTL", "BOOKS.DBF", "BOOKS.CTL", "MERCH.DBF"}) {
        std::ifstream in(std::string(VENDRIX_SOURCE_DIR) + "/demo/" + name, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        dir.Write(name, bytes.str());
    }
    dir.MakeDir("node1");
    dir.Write("node1/door32.sys",
              "2\r\n" + handle +
                  "\r\n38400\r\nMystic 1.12 A48\r\n17\r\nPat Doe\r\nPDOE\r\n100\r\n"
                  "45\r\n1\r\n1\r\n");
    DoorRunOptions board;
    board.ComSocket = handle == "3";
    board.ComStdio = handle == "0";
    board.Args = {"/J:VENDRIX.CFG"};
    // A clock that starts on a whole minute: the seconds of ,auto never take one off.
    board.Env = {{"VENDRIX_COM1", ""},
                 {"VENDRIX_DOOR32", dir.File("node1/DOOR32.SYS")},
                 {"VENDRIX_CLOCK_START", "2026-12-22 14:05:00"}};
    DoorProcess door(dir, board);

    std::size_t seen = 0;
    auto at = [&](const std::string& prompt, const std::string& keys) {
        if (!door.WaitRemote(prompt, 5000, seen)) return false;
        seen = door.RemoteOutput().find(prompt, seen) + prompt.size();
        door.SendRemote(keys);
        return true;
    };
    ASSERT_TRUE(at("Select ANSI Color? [Y/N] ", "n")) << door.Describe();
    // A telnet line: the door offers to echo and to suppress go-ahead before anything else.
    EXPECT_EQ(door.RemoteOutput().rfind("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03", 0), 0u)
        << Escaped(door.RemoteOutput());
    ASSERT_TRUE(at(" SELECT: ", "b")) << door.Describe();
    EXPECT_NE(door.RemoteOutput().find("You have 43 minutes left!"), std::string::npos)
        << door.Describe();
    EXPECT_NE(door.LocalOutput().find("Pat Doe"), std::string::npos) << door.Describe();
    // The sysop's view never reaches the caller's line, not even on standard output.
    EXPECT_EQ(door.RemoteOutput().find("Current User"), std::string::npos) << door.Describe();
    ASSERT_TRUE(at("]: ", "A")) << door.Describe();
    ASSERT_TRUE(at("R=Record Number, Q = Quit ]: ", "q")) << door.Describe();
    ASSERT_TRUE(at("]: ", "q")) << door.Describe();
    ASSERT_TRUE(at(" SELECT: ", "q")) << door.Describe();
    ASSERT_TRUE(door.WaitRemote("Returning To The BBS...", 5000, seen)) << door.Describe();
    EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
    EXPECT_FALSE(dir.Exists("VENDRIX.ERR")) << dir.Read("VENDRIX.ERR");
}
} // namespace

TEST(Door32, ACallerOnTheSocketTheBoardHandsOver) {
    // What Mystic writes into the node's directory for a telnet caller on descriptor 3 (the
    // harness forks, puts one end of a socketpair on descriptor 3 and runs the real door), and
    // what an inetd-style board writes for a caller on standard input and output.
    for (const char* handle : {"3", "0"}) {
        SCOPED_TRACE(std::string("handle ") + handle);
        ExpectOneCallOnAHandedOverSocket(handle);
    }
}
