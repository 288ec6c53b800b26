// In-process fixture for ordering: fresh globals, the console captured, a scratch directory
// as the working directory, and a scripted keyboard.
#pragma once

#include "catalog/catalog.h"
#include "dbf/dbf.h"
#include "door/door.h"
#include "door_harness.h"
#include "order/order.h"
#include "pc/pc.h"
#include "startup/startup.h"
#include "term/term.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

// The door ending the process in the middle of a test (keys used up, a fatal error) must
// fail the test, not pass it with exit code 0.
inline void FailOnOrderExit() {
    std::fputs("\nthe door tried to end the test process (keys used up or a fatal error)\n",
               stderr);
    std::_Exit(70);
}

inline std::string FixturePath(const std::string& name) {
    return std::string(VENDRIX_SOURCE_DIR) + "/tests/order/fixtures/" + name;
}

inline std::string ReadFixture(const std::string& name) {
    std::ifstream in(FixturePath(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class OrderTest : public testing::Test {
  protected:
    void SetUp() override {
        // Injected keys come one a tick: a fast tick keeps the tests quick. The date starts
        // at a known moment and runs at the same rate (an hour in some 70 seconds).
        setenv("VENDRIX_CLOCK_RATE", "50", 1);
        setenv("VENDRIX_CLOCK_START", "2024-03-05 14:05:00", 1);
        SessionInit();
        TermInit();
        DoorInit();
        DbfInit();
        CatalogInit();
        OrderInit();
        PcSetExitHook(FailOnOrderExit);
        oldDir_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.Path());
        PcConsoleCapture(&console);
    }
    void TearDown() override {
        if (scripted_) {
            EXPECT_FALSE(PcKeyboardPresent()) << "keys left unread";
        }
        PcConsoleCapture(nullptr);
        std::filesystem::current_path(oldDir_);
        PcSetExitHook(nullptr);
        PcSetFlushHook(nullptr);
    }
    // The keys that the caller will type, one at each wait of the door.
    void Keys(const std::string& keys) {
        scripted_ = true;
        PcKeyboardInject(keys);
    }
    // Lines of the caller typed as on a remote line: DoorReadLine then takes keys one by one
    // (the local console would read a whole line from its terminal instead).
    void AsRemoteCaller() {
        DoorSession.LocalMode = false;
        DoorSession.LocalEcho = true;
        DoorSession.WatchCarrier = false;
    }
    // A database entry for CurrentChoice 1 whose files are base + ".DBF", ".ctl", ".ord".
    void Database(const std::string& base) {
        DoorConfig.ChoiceCount = 1;
        DoorConfig.Entries[1].Letter = 'A';
        DoorConfig.Entries[1].Description = "Test";
        DoorConfig.Entries[1].Path = base;
        CurrentChoice = 1;
    }
    void CopyTable(const std::string& fixture, const std::string& as) {
        dir.Write(as, ReadFixture(fixture));
    }

    ScratchDir dir;
    std::string console;

  private:
    std::filesystem::path oldDir_;
    bool scripted_ = false;
};

// The colour sequences of the codes in use, written out as a terminal receives them.
namespace Sgr {
inline const std::string White = "\x1b[00;37m";          // 37
inline const std::string BoldRed = "\x1b[00;01;31m";     // 81
inline const std::string BoldGreen = "\x1b[00;01;32m";   // 82
inline const std::string BoldYellow = "\x1b[00;01;33m";  // 83
inline const std::string BoldMagenta = "\x1b[00;01;35m"; // 85
inline const std::string BoldCyan = "\x1b[00;01;36m";    // 86
inline const std::string BoldWhite = "\x1b[00;01;37m";   // 87
} // namespace Sgr

// The screen that the bytes leave (cp437 bytes, rows trailing blanks removed).
inline std::string ScreenOf(const std::string& bytes) {
    VtScreen screen(25, 80, false);
    screen.Feed(bytes);
    return screen.Text();
}
