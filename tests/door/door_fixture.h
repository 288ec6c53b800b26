// In-process fixture for the door's screens: the shared fixture with a configuration file
// named, and keys that must be used up before the next script.
#pragma once

#include "inprocess_fixture.h"

class DoorScreenTest : public InProcessDoorTest {
  protected:
    void SetUp() override {
        InProcessDoorTest::SetUp();
        DoorSession.ConfigFileName = dir.File("x.cfg");
    }
    // The keys that the sysop will type, one at each wait of the door, once those of the last
    // script are used up.
    void ExpectKeys(const std::string& keys) {
        if (Scripted()) {
            EXPECT_FALSE(PcKeyboardPresent()) << "keys left unread";
        }
        while (PcKeyWaiting()) // a failed case must not hand its keys to the next
            PcReadKey();
        InProcessDoorTest::Keys(keys);
    }
};
