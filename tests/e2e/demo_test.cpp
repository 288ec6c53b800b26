// A caller on the demo catalogue, over the COM line: browses, searches, orders, and the sysop
// finds the order in the order file.
#include "demo_tour.h"
#include "door_harness.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace demo_tour;

TEST(Demo, ACallerBrowsesSearchesAndOrders) {
    ScratchDir dir;
    CopyDemo(dir);
    DoorRunOptions options;
    options.ComSocket = true;
    options.Args = {"/C:1", "/N:Pat_Doe", "/Z:62", "/J:VENDRIX.CFG"};
    options.Env["VENDRIX_CLOCK_START"] = "2026-12-22 14:05:00";
    DoorProcess door(dir, options);
    Caller caller(door);
    for (const TourStep& step : DemoTour)
        ASSERT_TRUE(caller.At(step.Prompt, step.Keys)) << step.Prompt << door.Describe();
    ASSERT_EQ(door.WaitExit(), 0) << door.Describe();

    const std::string expected = DemoTourOrder();
    std::string order = dir.Read("PARTS.ord");
    EXPECT_EQ(order, expected) << Escaped(order) << "\n" << door.Describe();
    // A normal close leaves the log started for the next caller.
    EXPECT_EQ(dir.Read("Shopper.Dat"),
              "<<<<<<<<<<<<<<<<<<<<<<<<<< Online Shopping Log >>>>>>>>>>>>>>>>>>>>>>>>>>\r\n\r\n");
}

// At every key wait of the tour, the sysop's terminal (an xterm-class terminal, drawn by the
// door) shows cell for cell what the caller's PC screen shows, in both colour modes and both
// encodings of the console. The door draws before it waits, so the comparison waits for it.
TEST(Demo, TheSysopSeesTheCallersScreenAtEveryKeyWait) {
    for (bool colour : {true, false})
        for (bool utf8 : {true, false}) {
            SCOPED_TRACE(std::string(colour ? "colour" : "plain") + (utf8 ? ", utf8" : ", cp437"));
            ScratchDir dir;
            CopyDemo(dir);
            DoorRunOptions options;
            options.ComSocket = true;
            options.ConsoleUtf8 = utf8;
            // No caller name: the status line (the sysop's alone) would stand on the last row.
            options.Args = {"/C:1", "/Z:62", "/J:VENDRIX.CFG"};
            options.Env["VENDRIX_CLOCK_START"] = "2026-12-22 14:05:00";
            DoorProcess door(dir, options);
            Caller caller(door);
            const std::vector<TourStep> tour = DemoTourWith(
                {{.Prompt = "Select ANSI Color? [Y/N] ", .Typed = colour ? "y" : "n"}});
            for (const TourStep& step : tour) {
                ASSERT_TRUE(caller.Reach(step.Prompt)) << step.Prompt << door.Describe();
                std::string part;
                for (int tries = 0; tries < 200; ++tries) {
                    door.Pump(10);
                    VtScreen sysop, callers;
                    door.LocalScreenInto(sysop);
                    callers.FeedAsPcConsole(door.RemoteOutput());
                    part = ScreensPart(sysop, callers);
                    if (part.empty()) break;
                }
                EXPECT_EQ(part, "") << step.Prompt << door.Describe();
                door.SendRemote(step.Keys);
            }
            EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
        }
}
