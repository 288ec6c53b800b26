// In-process fixture for the door's dialogues: fresh globals, the console captured, a
// scratch directory as the working directory, and a scripted keyboard.
#pragma once

#include "catalog/catalog.h"
#include "catalog/catalog_internal.h"
#include "dbf/dbf.h"
#include "door/door.h"
#include "door/door_internal.h"
#include "door_harness.h"
#include "line/line.h"
#include "order/order.h"
#include "order/order_internal.h"
#include "pc/pc.h"
#include "prompts/prompts.h"
#include "screen/screen.h"
#include "startup/startup.h"
#include "term/term.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

// The door ending the process in the middle of a test (a key read with the script used up,
// a fatal error) must fail the test, not pass it with exit code 0.
inline void FailOnDoorExit() {
    std::fputs("\nthe door tried to end the test process (keys used up or a fatal error)\n",
               stderr);
    std::_Exit(70);
}

// Every room's globals back to their initial values, as in a process just started.
inline void InitEveryRoom() {
    PcStateInit();
    PcSerialInitDefaults();
    SessionInit();
    TermInit();
    DoorInit();
    PromptsInit();
    DbfInit();
    CatalogInit();
    OrderInit();
}

class InProcessDoorTest : public testing::Test {
  protected:
    void SetUp() override {
        InitEveryRoom(); // the settings too: a derived fixture may have just changed them
        PcSetExitHook(FailOnDoorExit);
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
        PcClearFlushHooks();
    }
    // The keys that will be typed, one at each wait of the door.
    void Keys(const std::string& keys) {
        scripted_ = true;
        PcKeyboardInject(keys);
    }
    bool Scripted() const { return scripted_; }

    ScratchDir dir;
    std::string console;

  private:
    std::filesystem::path oldDir_;
    bool scripted_ = false;
};
