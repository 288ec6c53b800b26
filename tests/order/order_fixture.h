// In-process fixture for ordering: fresh globals, the console captured, a scratch directory
// as the working directory, and a scripted keyboard.
#pragma once

#include "inprocess_fixture.h"
#include "shop_table.h"

using shop_table::ReadFixture;

class OrderTest : public InProcessDoorTest {
  protected:
    void SetUp() override {
        // Injected keys come one a tick: a fast tick keeps the tests quick. The date starts
        // at a known moment and runs at the same rate (an hour in some 70 seconds).
        setenv("VENDRIX_CLOCK_RATE", "50", 1);
        setenv("VENDRIX_CLOCK_START", "2024-03-05 14:05:00", 1);
        InProcessDoorTest::SetUp();
    }
    void TearDown() override {
        InProcessDoorTest::TearDown();
        unsetenv("VENDRIX_CLOCK_RATE");
        unsetenv("VENDRIX_CLOCK_START");
        PcForgetSettings();
    }
    // Lines of the caller typed as on a remote line: DoorReadLine then takes keys one by one
    // (the local console would read a whole line from its terminal instead).
    void AsRemoteCaller() {
        DoorSession.LocalMode = false;
        DoorSession.LocalEcho = true;
        DoorSession.WatchCarrier = false;
    }
    // The database ordered from, whose files are base + ".DBF", ".ctl", ".ord".
    void Database(const std::string& base) { database = base; }
    std::string database;
    void CopyTable(const std::string& fixture, const std::string& as) {
        dir.Write(as, ReadFixture(fixture));
    }
};

// The screen that the bytes leave (cp437 bytes, rows trailing blanks removed).
inline std::string ScreenOf(const std::string& bytes) {
    VtScreen screen(25, 80, false);
    screen.Feed(bytes);
    return screen.Text();
}
